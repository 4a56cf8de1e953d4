// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a saved state block without trusting it: the checks that keep
// damaged or hostile bytes away from JUCE's XML and number readers, and the
// conversion of stored values before the value tree state takes them. The
// processor's setStateInformation runs them in this order; every defence is
// explained where it is written (StateBlock.cpp).

#include <juce_audio_processors/juce_audio_processors.h>

namespace zr
{

// False when the text inside a binary XML block would make JUCE's parser
// misbehave (invalid UTF-8, a processing instruction after the start).
bool xmlTextIsSafeToParse(const void* data, int sizeInBytes);

// True when some element of the tree holds an attribute twice.
bool hasRepeatedProperty(const juce::ValueTree& tree);

// The leading integer of a stored text with JUCE's rules, without overflow;
// 0 for anything but text.
int readInteger(const juce::var& value);

// A stored text as a number with JUCE's rules, without overflow.
double readNumber(const juce::String& text);

// Every stored parameter value of the tree as a number; a NaN counts as
// missing, so the parameter returns to its default.
void readStoredValues(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters);

} // namespace zr
