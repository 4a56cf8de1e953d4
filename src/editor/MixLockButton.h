// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zrui
{

// The small padlock beside the Mix knob. While it is on, a preset chosen in
// the editor keeps the current mix. It is a plain toggle: the editor reads
// its state when a preset is chosen and keeps it in the settings file. It
// draws itself, so the look's freeze pill never reaches it.
class MixLockButton : public juce::Button
{
public:
    MixLockButton();
    ~MixLockButton() override;

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The colours of the closed and the open padlock.
    static const juce::Colour lockedColour;
    static const juce::Colour openColour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MixLockButton)
};

} // namespace zrui
