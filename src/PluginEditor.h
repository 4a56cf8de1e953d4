// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class ZarnProcessor;

// Builds the editor for a processor; the caller owns it.
juce::AudioProcessorEditor* createZarnEditor(ZarnProcessor& processor);
