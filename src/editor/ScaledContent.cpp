// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScaledContent.h"

namespace zrui
{

ScaledContent::ScaledContent()
{
    setSize(kWidth, kHeight);
    // Its paint fills the whole face with the background first.
    setOpaque(true);
}

ScaledContent::~ScaledContent() = default;

void ScaledContent::paint(juce::Graphics& g)
{
    if (onPaint)
        onPaint(g);
}

} // namespace zrui
