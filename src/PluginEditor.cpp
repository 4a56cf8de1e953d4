// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"
#include "PluginProcessor.h"

juce::AudioProcessorEditor* createZarnEditor(ZarnProcessor& processor)
{
    return new juce::GenericAudioProcessorEditor(processor);
}
