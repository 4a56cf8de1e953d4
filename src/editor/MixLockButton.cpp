// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "MixLockButton.h"
#include "Palette.h"

#include <algorithm>

namespace zrui
{

// The output section's warm colour when locked, the caption grey when open.
const juce::Colour MixLockButton::lockedColour = palette::kWarm;
const juce::Colour MixLockButton::openColour = palette::kText;

MixLockButton::MixLockButton()
    : juce::Button("Mix lock")
{
    setClickingTogglesState(true);
    setTitle("Mix lock");
    setTooltip("Keep the mix when choosing a preset");
}

MixLockButton::~MixLockButton() = default;

void MixLockButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool locked = getToggleState();
    auto colour = locked ? lockedColour : openColour;
    if (shouldDrawButtonAsDown)
        colour = colour.darker(0.3f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter(0.2f);

    const auto area = getLocalBounds().toFloat().reduced(1.0f);
    const float side = std::min(area.getWidth(), area.getHeight());
    const auto square = area.withSizeKeepingCentre(side, side);

    // The body fills the lower half; the shackle rises from its left edge
    // and, when open, comes down a little to the right of the body.
    const auto body = square.withTrimmedTop(side * 0.45f);
    const float shackleWidth = side * 0.56f;
    const float shackleLeft = square.getCentreX() - shackleWidth * 0.5f;
    const float shackleTop = square.getY() + side * 0.05f;
    const float shift = locked ? 0.0f : side * 0.2f;

    juce::Path shackle;
    shackle.startNewSubPath(shackleLeft, body.getY());
    shackle.lineTo(shackleLeft, shackleTop + shackleWidth * 0.5f - shift * 0.5f);
    shackle.addCentredArc(shackleLeft + shackleWidth * 0.5f, shackleTop + shackleWidth * 0.5f - shift * 0.5f,
        shackleWidth * 0.5f, shackleWidth * 0.5f, 0.0f, -juce::MathConstants<float>::halfPi,
        juce::MathConstants<float>::halfPi);
    shackle.lineTo(shackleLeft + shackleWidth, body.getY() - shift);

    g.setColour(colour);
    g.strokePath(shackle, juce::PathStrokeType(std::max(side * 0.12f, 1.2f)));
    g.fillRoundedRectangle(body, side * 0.1f);
}

} // namespace zrui
