// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_params.h"

#include "PluginProcessor.h"
#include "render_cli.h"
#include "render_failure.h"
#include "render_files.h"
#include "render_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_render
{
namespace
{

// How a parameter's real value is written on the command line: the units
// the parameter table gives it.
using Unit = zr::InputUnit;

Unit unitOf(const juce::String& id)
{
    const int index = zr::findParam(id.toStdString());
    // Ids missing from the parameter table fall back to plain numbers.
    return index >= 0 ? zr::kParams[index].unit : Unit::plain;
}

// The forms a unit accepts, shown both in --set errors and in the last column of --list-params.
const char* unitHelp(Unit unit)
{
    switch (unit)
    {
        case Unit::fraction:
            return "a fraction or percent: 0.5 or 50%";
        case Unit::seconds:
            return "seconds: 2.5, 2.5s or 450ms";
        case Unit::milliseconds:
            return "milliseconds: 20, 20ms or 0.02s";
        case Unit::hertz:
            return "hertz: 800, 800Hz or 12kHz";
        case Unit::ratio:
            return "a multiplier: 0.45 or x0.45";
        case Unit::decibels:
            return "decibels: -6 or -6dB";
        case Unit::gate:
            return "0 to 1, percent, off, or a hold time: 180ms";
        case Unit::plain:
            break;
    }
    return "a number";
}

// Only these four units carry a symbol after a number; fractions, ratios, gates and plain numbers
// print bare.
const char* unitSymbol(Unit unit)
{
    switch (unit)
    {
        case Unit::seconds:
            return " s";
        case Unit::milliseconds:
            return " ms";
        case Unit::hertz:
            return " Hz";
        case Unit::decibels:
            return " dB";
        default:
            break;
    }
    return "";
}

// Non-ranged parameters are left out; the rest keep the processor's order, which the listing and
// the id search rely on.
std::vector<juce::RangedAudioParameter*> rangedParameters(ZarnProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            result.push_back(ranged);
    return result;
}

// Linear search; the first id that matches wins, and nullptr means no parameter has that id.
juce::RangedAudioParameter* findParameter(ZarnProcessor& processor, const std::string& id)
{
    // Ids are camelCase ("highCut"); accept any capitalisation on the command
    // line, since a shell user types what they remember.
    for (auto* param : rangedParameters(processor))
        if (lower(param->getParameterID().toStdString()) == lower(id))
            return param;
    return nullptr;
}

// The real value is normalised first, because the parameter's text is produced from a normalised
// value.
std::string realText(const juce::RangedAudioParameter& param, float real)
{
    return param.getText(param.convertTo0to1(real), 0).toStdString();
}

// Turns the VALUE of --set ID=VALUE into the parameter's real value.
float parseValue(const juce::RangedAudioParameter& param, const std::string& valueText, const std::string& setting)
{
    const std::string value = trim(valueText);
    const auto id = param.getParameterID();
    const auto name = param.getName(64).toStdString();
    const auto& range = param.getNormalisableRange();
    const std::string where = "--set " + setting + ": ";

    // A choice accepts its name in any case, or a whole-number index; with three choices, "2"
    // picks the third, while "2.5", "3" or "2x" are rejected.
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&param))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
            if (lower(choice->choices[i].toStdString()) == lower(value))
                return static_cast<float>(i);
        std::string rest;
        const auto index = leadingNumber(value, rest);
        if (index && rest.empty() && *index == std::floor(*index) && *index >= 0
            && *index < static_cast<double>(choice->choices.size()))
            return static_cast<float>(*index);
        usageError(where + "unknown " + lower(name) + " " + inQuotes(value) + " ("
            + choice->choices.joinIntoString(", ").toStdString() + " or 0 to "
            + std::to_string(choice->choices.size() - 1) + ")");
    }

    // Switch words are matched after lower-casing, so "On" and "TRUE" work too.
    if (dynamic_cast<const juce::AudioParameterBool*>(&param) != nullptr)
    {
        const auto v = lower(value);
        if (v == "on" || v == "true" || v == "yes" || v == "1")
            return 1.0f;
        if (v == "off" || v == "false" || v == "no" || v == "0")
            return 0.0f;
        usageError(where + inQuotes(value) + " is not a switch value (on or off)");
    }

    const Unit unit = unitOf(id);
    std::string digits = value;
    // The value text of a ratio begins with x, so a pasted "x0.45" is read as 0.45.
    if (unit == Unit::ratio && ! digits.empty() && (digits.front() == 'x' || digits.front() == 'X'))
        digits.erase(0, 1); // the value text's own form, "x0.45"
    if (unit == Unit::gate && lower(value) == "off")
        return 0.0f;

    std::string suffix;
    // The number is split from whatever follows it; "450ms" gives 450 and the suffix "ms".
    const auto parsed = leadingNumber(digits, suffix);
    if (! parsed)
        usageError(where + inQuotes(value) + " is not a number (" + name + " takes " + unitHelp(unit) + ")");

    double v = *parsed;
    const auto s = lower(suffix);
    const auto badUnit = [&]
    { usageError(where + "unit " + inQuotes(suffix) + " does not fit " + name + " (" + unitHelp(unit) + ")"); };
    // Without a suffix the number is taken in the parameter's own unit.
    if (! s.empty())
    {
        switch (unit)
        {
            case Unit::fraction:
                if (s != "%")
                    badUnit();
                // For example, 50% becomes 0.5.
                v /= 100.0;
                break;
            case Unit::seconds:
                // For example, 450ms becomes 0.45 s.
                if (s == "ms")
                    v /= 1000.0;
                else if (s != "s")
                    badUnit();
                break;
            case Unit::milliseconds:
                if (s == "s")
                    v *= 1000.0;
                else if (s != "ms")
                    badUnit();
                break;
            case Unit::hertz:
                // For example, 12kHz becomes 12000 Hz.
                if (s == "khz")
                    v *= 1000.0;
                else if (s != "hz")
                    badUnit();
                break;
            case Unit::ratio:
                if (s != "x")
                    badUnit(); // "0.45x"
                break;
            case Unit::decibels:
                if (s != "db")
                    badUnit();
                break;
            case Unit::gate:
                // A gate takes a percent like a fraction, or a hold time in ms that is mapped back
                // to the gate value.
                if (s == "%")
                {
                    v /= 100.0;
                    break;
                }
                if (s != "ms")
                    badUnit();
                {
                    // The inverse of the value text's hold time.
                    const double hold = v;
                    v = zr::gateForHoldSeconds(hold / 1000.0);
                    // A hold time must map strictly above the gate threshold and no higher than 1;
                    // the 1e-9 allows for rounding, and the clamp to 1 that follows removes it.
                    if (! (v > static_cast<double>(zr::kGateThreshold) && v <= 1.0 + 1e-9))
                        usageError(where + number(hold) + " ms is outside " + name + "'s hold times (off, or "
                            + realText(param, zr::kGateThreshold) + " to " + realText(param, range.end) + ")");
                    v = std::min(v, 1.0);
                }
                break;
            // Plain numbers take no suffix at all.
            case Unit::plain:
                badUnit();
                break;
        }
    }

    const auto lo = static_cast<double>(range.start);
    const auto hi = static_cast<double>(range.end);
    // The range check runs after unit conversion, on the real value, so "12kHz" is compared as
    // 12000.
    if (v < lo || v > hi)
        usageError(where + number(v) + unitSymbol(unit) + " is outside " + name + "'s range " + number(lo) + " to "
            + number(hi) + unitSymbol(unit));
    return static_cast<float>(v);
}

} // namespace

void listPresets(ZarnProcessor& processor)
{
    // Programs are numbered from 0, the same numbers --preset accepts.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        (void)std::printf("%2d  %s\n", i, processor.getProgramName(i).toRawUTF8());
}

void listParams(ZarnProcessor& processor)
{
    (void)std::printf("%-10s %-11s %-22s %-9s %-10s %s\n", "ID", "NAME", "RANGE", "DEFAULT", "TEXT", "WRITTEN AS");
    for (auto* param : rangedParameters(processor))
    {
        const auto id = param->getParameterID();
        const auto& range = param->getNormalisableRange();
        // The default is stored normalised; it is converted to the real value for the DEFAULT
        // column, while the TEXT column formats the normalised default.
        const float def = param->convertFrom0to1(param->getDefaultValue());
        std::string rangeText, accepts;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param))
        {
            // A choice shows its index range, since --set takes a name or an index.
            rangeText = "0 to " + std::to_string(choice->choices.size() - 1);
            accepts = "a name or number: " + choice->choices.joinIntoString(", ").toStdString();
        }
        else if (dynamic_cast<juce::AudioParameterBool*>(param) != nullptr)
        {
            rangeText = "off/on";
            accepts = "on or off";
        }
        else
        {
            const Unit unit = unitOf(id);
            rangeText = number(range.start) + " to " + number(range.end) + unitSymbol(unit);
            accepts = unitHelp(unit);
        }
        (void)std::printf("%-10s %-11s %-22s %-9s %-10s %s\n", id.toRawUTF8(), param->getName(64).toRawUTF8(),
            rangeText.c_str(), number(def).c_str(), param->getText(param->getDefaultValue(), 0).toRawUTF8(),
            accepts.c_str());
    }
}

//==============================================================================
// Settings, in their documented order: state, preset, then each --set.

void applySettings(ZarnProcessor& processor, const Options& o)
{
    // State comes first, so a preset and any --set override what it loaded.
    if (o.state)
    {
        const auto data = readWholeFile(*o.state, "state file ");
        // The processor ignores a block it cannot parse; a command line should
        // say so instead of rendering with the defaults.
        const auto xml = juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
        // The bytes are parsed here only to check for the PARAMS root; the processor then loads
        // the same bytes.
        if (xml == nullptr || ! xml->hasTagName("PARAMS"))
            fail(kExitIo, inQuotes(*o.state) + " is not a Zarn state file");
        processor.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
    }

    if (o.preset)
    {
        const auto& wanted = *o.preset;
        int index = -1;
        std::string rest;
        // A preset given as a whole number is an index, checked against the program count; "3.5"
        // or "-1" are rejected rather than rounded.
        if (const auto n = leadingNumber(wanted, rest); n && rest.empty())
        {
            if (*n != std::floor(*n) || *n < 0 || *n >= processor.getNumPrograms())
                usageError("preset number " + wanted + " is out of range (0 to "
                    + std::to_string(processor.getNumPrograms() - 1) + ")");
            index = static_cast<int>(*n);
        }
        else
        {
            // Otherwise the preset is matched by name, trimmed and in any case; the first program
            // with that name wins.
            for (int i = 0; i < processor.getNumPrograms() && index < 0; ++i)
                if (lower(processor.getProgramName(i).toStdString()) == lower(trim(wanted)))
                    index = i;
            if (index < 0)
                usageError("unknown preset " + inQuotes(wanted) + " (--list-presets lists them)");
        }
        // The preset goes through setCurrentProgram, as a host selects a program, before any --set
        // changes its values.
        processor.setCurrentProgram(index);
    }

    for (const auto& setting : o.sets)
    {
        const auto eq = setting.find('=');
        // The split is at the first '=', so the value keeps any later '='; a missing '=' or an
        // empty id, as in "=5", is rejected.
        if (eq == std::string::npos || eq == 0)
            usageError("--set " + inQuotes(setting) + ": expected ID=VALUE");
        const auto id = trim(std::string_view(setting).substr(0, eq));
        auto* param = findParameter(processor, id);
        if (param == nullptr)
            usageError("--set " + setting + ": unknown parameter " + inQuotes(id) + " (--list-params lists them)");
        const float real = parseValue(*param, setting.substr(eq + 1), setting);
        // The value is sent normalised through setValueNotifyingHost, the path host automation
        // takes; a later --set of the same id overrides an earlier one.
        param->setValueNotifyingHost(param->convertTo0to1(real));
    }
}

} // namespace zarn_render
