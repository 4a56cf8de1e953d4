// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterLayout.h"

#include "ParameterRange.h"
#include "ValueParser.h"

#include <cmath>
#include <memory>
#include <string>

namespace zr
{

namespace text
{
// The value texts never shorten themselves, whatever length the host asks for.
juce::String percent(float v, int)
{
    return juce::String(juce::roundToInt(v * 100.0f)) + "%";
}

juce::String frequency(float v, int)
{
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
    if (v < kGateThreshold)
        return "Off";
    return juce::String(juce::roundToInt(gateHoldSeconds(v) * 1000.0f)) + " ms";
}

juce::String level(float v, int)
{
    return juce::String(v, 1) + " dB";
}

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

std::optional<float> valueForText(const ParamInfo& info, const juce::String& typed)
{
    // A fraction is only ever shown as a percentage, so a bare number typed
    // for one is a percentage too ("50" is 50 %); zarn-render's --set, which
    // documents fractions, reads it as a fraction.
    std::string text = typed.trim().toStdString();
    std::string rest;
    if (info.unit == InputUnit::fraction && leadingNumber(text, rest) && rest.empty())
        text += "%";
    const auto read = readTypedValue(info.unit, text);
    if (read.status != TypedValue::Status::ok || std::isnan(read.value))
        return std::nullopt;
    const auto range = rangeOf(info);
    const float wanted = juce::jlimit(info.minimum, info.maximum, static_cast<float>(read.value));

    // The parameter keeps convertFrom0to1(convertTo0to1(v)), which on a skewed
    // range can land a few bits away from v, and "1 s" would come back as
    // 0.9999999 s, reading "1000 ms". Among the values next to the wanted one
    // that survive the round trip unchanged, the nearest whose text is the
    // wanted value's own text is taken (the nearest of all when none is).
    const auto textOf = text::forRule(info.text);
    const juce::String wantedText = textOf != nullptr ? textOf(wanted, 0) : juce::String();
    const float centre = range.convertTo0to1(wanted);
    std::optional<float> best;
    bool bestTextMatches = false;
    float n = centre;
    for (int i = 0; i < 8; ++i)
        n = std::nextafter(n, -1.0f);
    for (int i = 0; i <= 16; ++i, n = std::nextafter(n, 2.0f))
    {
        const float candidate = range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, n));
        if (range.convertFrom0to1(range.convertTo0to1(candidate)) != candidate)
            continue;
        const bool textMatches = textOf == nullptr || textOf(candidate, 0) == wantedText;
        const bool nearer = ! best || std::abs(candidate - wanted) < std::abs(*best - wanted);
        if ((textMatches && ! bestTextMatches) || (textMatches == bestTextMatches && nearer))
        {
            best = candidate;
            bestTextMatches = textMatches;
        }
    }
    return best ? *best : wanted;
}

juce::NormalisableRange<float> rangeOf(const ParamInfo& info)
{
    // A linear range converts with plain arithmetic, which JUCE does as
    // ParameterRange does. A skewed one converts through ParameterRange's own
    // functions: JUCE's default conversions (and setSkewForCentre) call the
    // C library's log, exp and pow, whose bits differ between systems. The
    // skew member is only informative then (JUCE ignores it when conversion
    // functions are given; a slider attachment copies the functions too),
    // and holds the skew ParameterRange computes.
    if (! info.skewed)
        return { info.minimum, info.maximum };
    const float skew = ParameterRange::skewFor(info);
    juce::NormalisableRange<float> range(
        info.minimum, info.maximum,
        [skew](float start, float end, float normalised)
        { return ParameterRange(start, end, skew).fromNormalised(normalised); },
        [skew](float start, float end, float real) { return ParameterRange(start, end, skew).toNormalised(real); },
        [skew](float start, float end, float real) { return ParameterRange(start, end, skew).snap(real); });
    range.skew = skew;
    return range;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& info : kParams)
    {
        const juce::ParameterID id { info.id, 1 };
        switch (info.kind)
        {
            case ParamKind::choice:
            {
                juce::StringArray names;
                for (int i = 0; i <= static_cast<int>(info.maximum); ++i)
                    names.add(info.choices[i]);
                layout.add(std::make_unique<juce::AudioParameterChoice>(
                    id, info.name, names, static_cast<int>(info.defaultValue)));
                break;
            }
            case ParamKind::toggle:
                layout.add(std::make_unique<juce::AudioParameterBool>(id, info.name, info.defaultValue > 0.5f));
                break;
            case ParamKind::real:
            {
                // Text that cannot be read leaves the value where it is, so
                // the function needs its own parameter, which exists only
                // after the attributes that hold the function.
                auto self = std::make_shared<juce::AudioParameterFloat*>(nullptr);
                auto fromText = [&info, self](const juce::String& typed)
                {
                    if (const auto v = valueForText(info, typed))
                        return *v;
                    return *self != nullptr ? (*self)->get() : info.defaultValue;
                };
                auto param
                    = std::make_unique<juce::AudioParameterFloat>(id, info.name, rangeOf(info), info.defaultValue,
                        juce::AudioParameterFloatAttributes()
                            .withStringFromValueFunction(text::forRule(info.text))
                            .withValueFromStringFunction(fromText));
                *self = param.get();
                layout.add(std::move(param));
                break;
            }
        }
    }
    return layout;
}

} // namespace zr
