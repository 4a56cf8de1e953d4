// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterLayout.h"

namespace zr
{

namespace text
{
// The value texts never shorten themselves, whatever length the host asks for.
juce::String percent(float v, int)
{
    // `v` is a fraction, so 0.456 rounds to "46%".
    return juce::String(juce::roundToInt(v * 100.0f)) + "%";
}

juce::String frequency(float v, int)
{
    // The test comes before rounding, so 1500 Hz reads "1.5 kHz" but 999.6 Hz reads "1000 Hz".
    if (v >= 1000.0f)
        return juce::String(v / 1000.0f, 1) + " kHz";
    return juce::String(juce::roundToInt(v)) + " Hz";
}

juce::String ratio(float v, int)
{
    return "x" + juce::String(v, 2);
}

juce::String time(float v, int)
{
    // Under a second the value shows as whole milliseconds (0.25 → "250 ms"); from one second up
    // it shows two decimals (2.2 → "2.20 s").
    if (v < 1.0f)
        return juce::String(juce::roundToInt(v * 1000.0f)) + " ms";
    return juce::String(v, 2) + " s";
}

juce::String milliseconds(float v, int)
{
    return juce::String(juce::roundToInt(v)) + " ms";
}

juce::String rate(float v, int)
{
    return juce::String(v, 2) + " Hz";
}

juce::String gate(float v, int)
{
    // Values below kGateThreshold read "Off"; the rest show gateHoldSeconds of the value as whole
    // milliseconds.
    if (v < kGateThreshold)
        return "Off";
    return juce::String(juce::roundToInt(gateHoldSeconds(v) * 1000.0f)) + " ms";
}

juce::String level(float v, int)
{
    return juce::String(v, 1) + " dB";
}

// Maps a rule to its text function; `none` yields nullptr, which reaches the float parameter as an
// empty value-to-text function.
juce::String (*forRule(TextRule rule))(float, int)
{
    switch (rule)
    {
        case TextRule::percent:
            return percent;
        case TextRule::frequency:
            return frequency;
        case TextRule::ratio:
            return ratio;
        case TextRule::time:
            return time;
        case TextRule::milliseconds:
            return milliseconds;
        case TextRule::rate:
            return rate;
        case TextRule::gate:
            return gate;
        case TextRule::level:
            return level;
        case TextRule::none:
            break;
    }
    return nullptr;
}
} // namespace text

juce::NormalisableRange<float> rangeOf(const ParamSpec& spec)
{
    juce::NormalisableRange<float> range(spec.minimum, spec.maximum);
    // setSkewForCentre places `spec.centre` at normalised 0.5; an unskewed range stays linear from
    // minimum to maximum.
    if (spec.skewed)
        range.setSkewForCentre(spec.centre);
    return range;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : kParams)
    {
        // Each parameter carries version hint 1.
        const juce::ParameterID id { spec.id, 1 };
        switch (spec.kind)
        {
            case ParamKind::choice:
            {
                juce::StringArray names;
                // For a choice, `maximum` is the last index, so a maximum of 2 adds choices[0] to
                // choices[2], three names; `defaultValue` is likewise an index.
                for (int i = 0; i <= static_cast<int>(spec.maximum); ++i)
                    names.add(spec.choices[i]);
                layout.add(std::make_unique<juce::AudioParameterChoice>(
                    id, spec.name, names, static_cast<int>(spec.defaultValue)));
                break;
            }
            case ParamKind::toggle:
                // A toggle starts on only when its default is above 0.5.
                layout.add(std::make_unique<juce::AudioParameterBool>(id, spec.name, spec.defaultValue > 0.5f));
                break;
            case ParamKind::real:
                layout.add(std::make_unique<juce::AudioParameterFloat>(id, spec.name, rangeOf(spec), spec.defaultValue,
                    juce::AudioParameterFloatAttributes().withStringFromValueFunction(text::forRule(spec.text))));
                break;
        }
    }
    return layout;
}

} // namespace zr
