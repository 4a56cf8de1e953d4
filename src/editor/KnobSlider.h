// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zrui
{

// A knob's slider that the arrow keys move by a hundredth of its travel, or
// a thousandth with Shift held (JUCE's own steps are in real units, which
// on a skewed range crawl at one end and leap at the other).
class KnobSlider : public juce::Slider
{
public:
    static constexpr double kStep = 0.01;
    static constexpr double kFineStep = 0.001;

    KnobSlider();
    ~KnobSlider() override;

    bool keyPressed(const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KnobSlider)
};

} // namespace zrui
