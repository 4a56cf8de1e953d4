// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_params.h"

#include "PluginProcessor.h"
#include "UserPresets.h"
#include "ValueParser.h"
#include "render_cli.h"
#include "render_failure.h"
#include "render_files.h"
#include "render_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace zr::render
{
namespace
{

// The parameter table (src/engine/Parameters.h) says what each parameter
// is: its kind, range, default and the units its real value is written in on
// the command line. The parameter objects are what a host sees: values are
// set through them and their value texts are the host's texts.
using zr::ParamInfo;
using zr::ParamKind;
using Unit = zr::InputUnit;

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

// The table row of a parameter id, or null. Ids are camelCase ("highCut");
// accept any capitalisation on the command line, since a shell user types
// what they remember.
const ParamInfo* findInfo(const std::string& id)
{
    const auto wanted = lower(id);
    for (const auto& info : zr::kParams)
        if (lower(info.id) == wanted)
            return &info;
    return nullptr;
}

// The host-facing parameter of a table row; the layout is built from the
// table, so every row has one.
juce::RangedAudioParameter& parameterOf(ZarnProcessor& processor, const ParamInfo& info)
{
    auto* param = processor.apvts.getParameter(info.id);
    jassert(param != nullptr);
    return *param;
}

int choiceCount(const ParamInfo& info)
{
    return static_cast<int>(info.maximum) + 1;
}

// "Room, Chamber, Hall, ...": a choice's names as messages list them.
std::string choiceList(const ParamInfo& info)
{
    std::string list;
    for (int i = 0; i < choiceCount(info); ++i)
        list += (i > 0 ? ", " : "") + std::string(info.choices[i]);
    return list;
}

std::string realText(const juce::RangedAudioParameter& param, float real)
{
    return param.getText(param.convertTo0to1(real), 0).toStdString();
}

// Turns the VALUE of --set ID=VALUE (or of a point of --automate) into the
// real value of the parameter of `info`; `param` is its parameter object,
// which writes the value texts. `where` starts every message.
float parseValue(const ParamInfo& info, const juce::RangedAudioParameter& param, const std::string& valueText,
    const std::string& where)
{
    const std::string value(trim(valueText));
    const std::string name = info.name;

    if (info.kind == ParamKind::choice)
    {
        if (const auto index = zr::readChoice(info, value))
            return static_cast<float>(*index);
        usageError(where + "unknown " + lower(name) + " " + inQuotes(value) + " (" + choiceList(info) + " or 0 to "
            + std::to_string(choiceCount(info) - 1) + ")");
    }

    if (info.kind == ParamKind::toggle)
    {
        if (const auto on = zr::readSwitch(value))
            return *on ? 1.0f : 0.0f;
        usageError(where + inQuotes(value) + " is not a switch value (on or off)");
    }

    // The units are read by the same code as a knob's value box.
    const Unit unit = info.unit;
    const auto typed = zr::readTypedValue(unit, value);
    using Status = zr::TypedValue::Status;
    if (typed.status == Status::notANumber)
        usageError(where + inQuotes(value) + " is not a number (" + name + " takes " + unitHelp(unit) + ")");
    if (typed.status == Status::badUnit)
        usageError(where + "unit " + inQuotes(typed.suffix) + " does not fit " + name + " (" + unitHelp(unit) + ")");
    if (typed.status == Status::holdOutOfRange)
        usageError(where + number(typed.holdMs) + " ms is outside " + name + "'s hold times (off, or "
            + realText(param, zr::kGateThreshold) + " to " + realText(param, info.maximum) + ")");
    const double v = typed.value;

    // Decided in the parameter's own float: "0.05" is HF Decay's minimum as
    // --list-params prints it, although 0.05 itself lies a little below the
    // float minimum.
    const auto lo = static_cast<double>(info.minimum);
    const auto hi = static_cast<double>(info.maximum);
    const float real = static_cast<float>(v);
    if (! (real >= info.minimum && real <= info.maximum))
        usageError(where + number(v) + unitSymbol(unit) + " is outside " + name + "'s range " + number(lo) + " to "
            + number(hi) + unitSymbol(unit));
    return real;
}

// The TIME of a point of --automate: seconds, "s" allowed.
double parseTime(const std::string& text, const std::string& where)
{
    std::string rest;
    const auto t = leadingNumber(text, rest);
    if (! t || ! (rest.empty() || lower(rest) == "s") || *t < 0)
        usageError(where + "the time " + inQuotes(std::string(trim(text))) + " is not a number of seconds from 0 on");
    return *t;
}

// --preset user:NAME. A bare name is always a factory program, so a user
// preset never shadows one.
constexpr std::string_view kUserPrefix = "user:";

zr::PresetEntry readUserPreset(const std::string& name)
{
    if (! zr::presetNameProblem(name).empty())
        return {};
    return zr::readPresetFile(zr::presetPath(zr::userPresetFolder(), name));
}

void applyUserPreset(ZarnProcessor& processor, const std::string& name)
{
    const auto folder = zr::userPresetFolder();
    if (const auto problem = zr::presetNameProblem(name); ! problem.empty())
        usageError("--preset " + inQuotes(std::string(kUserPrefix) + name) + ": " + problem);
    const auto path = zr::presetPath(folder, name);
    std::error_code ec;
    if (! std::filesystem::exists(path, ec))
        usageError("no user preset " + inQuotes(name) + " in " + folder + " (--list-presets lists them)");
    const auto entry = zr::readPresetFile(path);
    if (! entry.usable)
        fail(kExitIo, "user preset " + inQuotes(name) + " (" + entry.path + ") cannot be used: " + entry.reason);
    // As a program change: everything but Output, the mix included.
    processor.applyUserPreset(juce::String::fromUTF8(name.c_str()), entry.values, false);
}

} // namespace

void listPresets(ZarnProcessor& processor)
{
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        (void)std::printf("%2d  %s\n", i, processor.getProgramName(i).toRawUTF8());
    // The user's, as --preset takes them; a file that cannot be used says why.
    for (const auto& entry : zr::listUserPresets(zr::userPresetFolder()))
    {
        if (entry.usable)
            (void)std::printf("user:%s\n", entry.name.c_str());
        else
            (void)std::printf("user:%s  (unusable: %s)\n", entry.name.c_str(), entry.reason.c_str());
    }
}

void listParams(ZarnProcessor& processor)
{
    (void)std::printf("%-10s %-11s %-22s %-9s %-10s %s\n", "ID", "NAME", "RANGE", "DEFAULT", "TEXT", "WRITTEN AS");
    for (const auto& info : zr::kParams)
    {
        std::string rangeText, accepts;
        switch (info.kind)
        {
            case ParamKind::choice:
                rangeText = "0 to " + std::to_string(choiceCount(info) - 1);
                accepts = "a name or number: " + choiceList(info);
                break;
            case ParamKind::toggle:
                rangeText = "off/on";
                accepts = "on or off";
                break;
            case ParamKind::real:
                rangeText = number(info.minimum) + " to " + number(info.maximum) + unitSymbol(info.unit);
                accepts = unitHelp(info.unit);
                break;
        }
        // The default's text as a host shows it.
        const auto& param = parameterOf(processor, info);
        (void)std::printf("%-10s %-11s %-22s %-9s %-10s %s\n", info.id, info.name, rangeText.c_str(),
            number(info.defaultValue).c_str(), param.getText(param.getDefaultValue(), 0).toRawUTF8(), accepts.c_str());
    }
}

//==============================================================================
// Settings, in their documented order: state, preset, then each --set.

void applySettings(ZarnProcessor& processor, const Options& o)
{
    if (o.state)
    {
        const auto data = readWholeFile(*o.state, "state file ");
        // The processor ignores a block it cannot parse; a command line should
        // say so instead of rendering with the defaults.
        const auto xml = juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
        if (xml == nullptr || ! xml->hasTagName("PARAMS"))
            fail(kExitIo, inQuotes(*o.state) + " is not a Zarn state file");
        processor.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
    }

    if (o.preset && o.preset->rfind(kUserPrefix, 0) == 0)
        applyUserPreset(processor, o.preset->substr(kUserPrefix.size()));
    else if (o.preset)
    {
        const auto& wanted = *o.preset;
        int index = -1;
        std::string rest;
        if (const auto n = leadingNumber(wanted, rest); n && rest.empty())
        {
            if (*n != std::floor(*n) || *n < 0 || *n >= processor.getNumPrograms())
                usageError("preset number " + wanted + " is out of range (0 to "
                    + std::to_string(processor.getNumPrograms() - 1) + ")");
            index = static_cast<int>(*n);
        }
        else
        {
            for (int i = 0; i < processor.getNumPrograms() && index < 0; ++i)
                if (lower(processor.getProgramName(i).toStdString()) == lower(trim(wanted)))
                    index = i;
            if (index < 0 && readUserPreset(std::string(trim(wanted))).usable)
                usageError("unknown preset " + inQuotes(wanted)
                    + " (a bare name is a factory program; the user preset is "
                    + inQuotes(std::string(kUserPrefix).append(trim(wanted))) + ")");
            if (index < 0)
                usageError("unknown preset " + inQuotes(wanted) + " (--list-presets lists them)");
        }
        processor.setCurrentProgram(index);
    }

    for (const auto& setting : o.sets)
    {
        const auto eq = setting.find('=');
        if (eq == std::string::npos || eq == 0)
            usageError("--set " + inQuotes(setting) + ": expected ID=VALUE");
        const std::string id(trim(std::string_view(setting).substr(0, eq)));
        const auto* info = findInfo(id);
        if (info == nullptr)
            usageError("--set " + setting + ": unknown parameter " + inQuotes(id) + " (--list-params lists them)");
        auto& param = parameterOf(processor, *info);
        const float real = parseValue(*info, param, setting.substr(eq + 1), "--set " + setting + ": ");
        // The value itself where the range can hold it, as a user preset
        // sets it: the plain conversion can land an ulp off on a skewed range.
        param.setValueNotifyingHost(ZarnProcessor::exactNormalised(param, real));
    }
}

//==============================================================================
// Automation: ID=TIME:VALUE[,TIME:VALUE...], read in full before any render.

std::vector<AutomationPoint> readAutomation(ZarnProcessor& processor, const Options& o)
{
    std::vector<AutomationPoint> points;
    // The latest time read so far for each parameter, across every --automate.
    std::vector<std::pair<const ParamInfo*, double>> latest;
    for (const auto& option : o.automations)
    {
        const std::string where = "--automate " + option + ": ";
        const auto eq = option.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == option.size())
            usageError("--automate " + inQuotes(option) + ": expected ID=TIME:VALUE[,TIME:VALUE...]");
        const std::string id(trim(std::string_view(option).substr(0, eq)));
        const auto* info = findInfo(id);
        if (info == nullptr)
            usageError(where + "unknown parameter " + inQuotes(id) + " (--list-params lists them)");
        auto& param = parameterOf(processor, *info);

        auto last = std::find_if(latest.begin(), latest.end(), [&](const auto& l) { return l.first == info; });
        if (last == latest.end())
            last = latest.insert(latest.end(), { info, -1.0 });

        std::string_view rest = std::string_view(option).substr(eq + 1);
        while (true)
        {
            const auto comma = rest.find(',');
            const std::string point(rest.substr(0, comma));
            const auto colon = point.find(':');
            if (colon == std::string::npos)
                usageError(where + inQuotes(point) + " is not TIME:VALUE");
            const double seconds = parseTime(point.substr(0, colon), where);
            const float real = parseValue(*info, param, point.substr(colon + 1), where);
            if (! (seconds > last->second))
                usageError(where + "the time " + number(seconds) + " s does not come after " + number(last->second)
                    + " s, the time before it for " + info->id);
            last->second = seconds;
            points.push_back({ seconds, &param, param.convertTo0to1(real), option });
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    std::stable_sort(points.begin(), points.end(),
        [](const AutomationPoint& a, const AutomationPoint& b) { return a.seconds < b.seconds; });
    return points;
}

} // namespace zr::render
