// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The host-facing parameters, built from the parameter table
// (src/engine/Parameters.h).

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace zr
{

// Value-to-text rules of the float parameters (real value in, text out; the
// maximum length is ignored, the text is never shortened).
namespace text
{
juce::String percent(float v, int maxLength); // "50%"
juce::String frequency(float v, int maxLength); // "80 Hz", "12.0 kHz"
juce::String ratio(float v, int maxLength); // "x0.45"
juce::String time(float v, int maxLength); // "450 ms", "2.20 s"
juce::String milliseconds(float v, int maxLength); // "20 ms"
juce::String rate(float v, int maxLength); // "0.60 Hz"
juce::String gate(float v, int maxLength); // "Off", "180 ms"
juce::String level(float v, int maxLength); // "0.0 dB"

// The function of a rule; null for TextRule::none.
juce::String (*forRule(TextRule rule))(float, int);
} // namespace text

// The real value that text typed for a real parameter stands for, in the
// units zarn-render accepts (src/ValueParser.h), held to the range and
// snapped so that the parameter keeps it and reads it back as typed. Nothing
// when the text cannot be read.
std::optional<float> valueForText(const ParamInfo& info, const juce::String& typed);

// The range of a real parameter: linear, or skewed so that the middle of the
// travel lands on the table's centre.
juce::NormalisableRange<float> rangeOf(const ParamInfo& info);

// The eighteen parameters, in host order, with their ranges and texts.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

} // namespace zr
