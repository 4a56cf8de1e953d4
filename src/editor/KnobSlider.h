// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>

namespace zrui
{

// A knob's slider that the arrow keys move by a hundredth of its travel, or
// a thousandth with Shift held (JUCE's own steps are in real units, which
// on a skewed range crawl at one end and leap at the other), and that tells
// a wheel tick's drag notifications from a drag's.
class KnobSlider : public juce::Slider
{
public:
    static constexpr double kStep = 0.01;
    static constexpr double kFineStep = 0.001;

    KnobSlider();
    ~KnobSlider() override;

    bool keyPressed(const juce::KeyPress& key) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // While a wheel tick moves the slider, the tick's time in milliseconds;
    // otherwise nothing. JUCE brackets each tick in drag notifications of its
    // own, and this tells those apart from a real drag's.
    std::optional<std::int64_t> wheelTickTime() const { return wheelTime; }

private:
    std::optional<std::int64_t> wheelTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KnobSlider)
};

} // namespace zrui
