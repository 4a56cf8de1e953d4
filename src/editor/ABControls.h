// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zrui
{

// The A/B row of the header: the two slot buttons, lit for the active slot,
// and the two copy buttons. It only reports clicks; the editor does the
// switching and copying and tells it which slot is active.
class ABControls : public juce::Component
{
public:
    ABControls();
    ~ABControls() override;

    void resized() override;

    // Lights the button of `slot` (0 for A, 1 for B) and no other.
    void setActiveSlot(int slot);

    std::function<void(int slot)> onSwitch;
    std::function<void(int from, int to)> onCopy;

    juce::TextButton slotA { "A" };
    juce::TextButton slotB { "B" };
    juce::TextButton copyAtoB;
    juce::TextButton copyBtoA;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ABControls)
};

} // namespace zrui
