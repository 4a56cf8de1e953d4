// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zrui
{

// The editor's whole face at its designed 1000 x 660: every child lives in
// here at its designed rectangle, and the editor shows it through a scale
// transform, so text and arcs are drawn at the window's size rather than
// stretched. The editor supplies the painting of the background.
class ScaledContent : public juce::Component
{
public:
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 660;

    ScaledContent();
    ~ScaledContent() override;

    void paint(juce::Graphics& g) override;

    std::function<void(juce::Graphics&)> onPaint;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScaledContent)
};

} // namespace zrui
