// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "KnobSlider.h"

namespace zrui
{

KnobSlider::KnobSlider()
{
    setWantsKeyboardFocus(true);
}

KnobSlider::~KnobSlider() = default;

bool KnobSlider::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Ctrl and Alt combinations belong to the editor and the host.
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    double direction = 0.0;
    if (key.isKeyCode(juce::KeyPress::upKey) || key.isKeyCode(juce::KeyPress::rightKey))
        direction = 1.0;
    else if (key.isKeyCode(juce::KeyPress::downKey) || key.isKeyCode(juce::KeyPress::leftKey))
        direction = -1.0;
    else
        return false;

    const double step = mods.isShiftDown() ? kFineStep : kStep;
    const double position = juce::jlimit(0.0, 1.0, valueToProportionOfLength(getValue()) + direction * step);
    // One key press is one gesture to the host, as one drag is.
    const ScopedDragNotification gesture(*this);
    setValue(proportionOfLengthToValue(position), juce::sendNotificationSync);
    return true;
}

void KnobSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    wheelTime = e.eventTime.toMilliseconds();
    Slider::mouseWheelMove(e, wheel);
    wheelTime.reset();
}

} // namespace zrui
