// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ABControls.h"

namespace zrui
{

ABControls::ABControls()
{
    // Written as UTF-8 escapes so the source stays plain ASCII.
    const juce::String arrow = juce::CharPointer_UTF8("\xe2\x86\x92");
    copyAtoB.setButtonText("A" + arrow + "B");
    copyBtoA.setButtonText("B" + arrow + "A");

    slotA.setTitle("Slot A");
    slotB.setTitle("Slot B");
    copyAtoB.setTitle("Copy A to B");
    copyBtoA.setTitle("Copy B to A");

    // The lit slot shows the session, not the last click: setActiveSlot sets it.
    int order = 1;
    for (auto* button : { &slotA, &slotB, &copyAtoB, &copyBtoA })
    {
        button->setClickingTogglesState(false);
        button->setWantsKeyboardFocus(true);
        button->setExplicitFocusOrder(order++);
        addAndMakeVisible(button);
    }
    slotA.onClick = [this]
    {
        if (onSwitch)
            onSwitch(0);
    };
    slotB.onClick = [this]
    {
        if (onSwitch)
            onSwitch(1);
    };
    copyAtoB.onClick = [this]
    {
        if (onCopy)
            onCopy(0, 1);
    };
    copyBtoA.onClick = [this]
    {
        if (onCopy)
            onCopy(1, 0);
    };
    setActiveSlot(0);
}

ABControls::~ABControls() = default;

void ABControls::resized()
{
    // The slots as one pair on the left, the copies as one on the right; the
    // gap between the pairs keeps a copy click from landing on a slot.
    auto area = getLocalBounds();
    slotA.setBounds(area.removeFromLeft(28));
    area.removeFromLeft(2);
    slotB.setBounds(area.removeFromLeft(28));
    copyBtoA.setBounds(area.removeFromRight(48));
    area.removeFromRight(2);
    copyAtoB.setBounds(area.removeFromRight(48));
}

void ABControls::setActiveSlot(int slot)
{
    slotA.setToggleState(slot == 0, juce::dontSendNotification);
    slotB.setToggleState(slot == 1, juce::dontSendNotification);
}

} // namespace zrui
