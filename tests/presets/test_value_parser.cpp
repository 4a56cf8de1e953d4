// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The ends of every parameter's range, as zarn-render's --list-params prints
// them and in each unit the typed-value reader takes, are values of the
// range: on the command line (the reader, then the range decided in the
// parameter's own float) and in a user preset file. A value one float past an
// end is not.
#include "Parameters.h"
#include "UserPresets.h"
#include "ValueParser.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace
{
using zr::test::sameBits;

enum class End
{
    minimum,
    maximum,
};

float endOf(const zr::ParamInfo& info, End end)
{
    return end == End::minimum ? info.minimum : info.maximum;
}

// What zarn-render's --set and --automate make of a value: a choice by name
// or index, a switch by its words, a real value in its unit and then inside
// its range. Nothing when any step refuses it.
std::optional<float> commandLineValue(const zr::ParamInfo& info, const std::string& text)
{
    switch (info.kind)
    {
        case zr::ParamKind::choice:
            if (const auto index = zr::readChoice(info, text))
                return static_cast<float>(*index);
            return std::nullopt;
        case zr::ParamKind::toggle:
            if (const auto on = zr::readSwitch(text))
                return *on ? 1.0f : 0.0f;
            return std::nullopt;
        case zr::ParamKind::real:
            break;
    }
    const auto typed = zr::readTypedValue(info.unit, text);
    if (typed.status != zr::TypedValue::Status::ok)
        return std::nullopt;
    return zr::valueInRange(info, typed.value);
}

// The default preset file with one line's value replaced by `text`.
std::string presetWith(int row, const std::string& text)
{
    std::string file = "zarn-preset 1.0\n";
    const auto defaults = zr::defaultPresetValues();
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        char value[32];
        (void)std::snprintf(value, sizeof value, "%.9g", static_cast<double>(defaults[static_cast<size_t>(i)]));
        file += std::string(zr::kParams[i].id) + " = " + (i == row ? text : value) + "\n";
    }
    return file + "end\n";
}

// "%.6g": how --list-params prints a range's ends, and so how a user copies
// them into a preset file.
std::string printed(float v)
{
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.6g", static_cast<double>(v));
    return text;
}

struct EndCase
{
    const char* id;
    End end;
    const char* typed;
};

// clang-format off
const EndCase kEnds[] = {
    // a choice by index and by name
    { "mode",      End::minimum, "0" },        { "mode",      End::minimum, "Room" },
    { "mode",      End::maximum, "5" },        { "mode",      End::maximum, "cloud" },
    // fractions: a plain number or percent
    { "size",      End::minimum, "0" },        { "size",      End::minimum, "0%" },
    { "size",      End::maximum, "1" },        { "size",      End::maximum, "100 %" },
    { "diffusion", End::minimum, "0" },        { "diffusion", End::maximum, "100%" },
    { "early",     End::minimum, "0%" },       { "early",     End::maximum, "1" },
    { "modDepth",  End::minimum, "0" },        { "modDepth",  End::maximum, "100%" },
    { "width",     End::minimum, "0%" },       { "width",     End::maximum, "1.5" },
    { "width",     End::maximum, "150%" },
    { "duck",      End::minimum, "0" },        { "duck",      End::maximum, "100%" },
    { "mix",       End::minimum, "0%" },       { "mix",       End::maximum, "1" },
    // seconds, and the same in milliseconds (0.1 is not a float)
    { "decay",     End::minimum, "0.1" },      { "decay",     End::minimum, "0.1 s" },
    { "decay",     End::minimum, "0.1s" },     { "decay",     End::minimum, "100 ms" },
    { "decay",     End::maximum, "30" },       { "decay",     End::maximum, "30 s" },
    { "decay",     End::maximum, "30000ms" },
    // milliseconds, and the same in seconds
    { "predelay",  End::minimum, "0" },        { "predelay",  End::minimum, "0 ms" },
    { "predelay",  End::minimum, "0s" },       { "predelay",  End::maximum, "500" },
    { "predelay",  End::maximum, "500 ms" },   { "predelay",  End::maximum, "0.5 s" },
    // multipliers, plain or with their x on either side
    { "hfRatio",   End::minimum, "0.05" },     { "hfRatio",   End::minimum, "x0.05" },
    { "hfRatio",   End::minimum, "0.05x" },    { "hfRatio",   End::maximum, "1" },
    { "hfRatio",   End::maximum, "x1" },       { "bassRatio", End::minimum, "0.25" },
    { "bassRatio", End::minimum, "x0.25" },    { "bassRatio", End::maximum, "2.5" },
    { "bassRatio", End::maximum, "2.5x" },
    // hertz and kilohertz
    { "lowCut",    End::minimum, "20" },       { "lowCut",    End::minimum, "20 Hz" },
    { "lowCut",    End::minimum, "0.02 kHz" }, { "lowCut",    End::maximum, "1000" },
    { "lowCut",    End::maximum, "1000 Hz" },  { "lowCut",    End::maximum, "1 kHz" },
    { "highCut",   End::minimum, "1000" },     { "highCut",   End::minimum, "1000 Hz" },
    { "highCut",   End::minimum, "1kHz" },     { "highCut",   End::maximum, "20000" },
    { "highCut",   End::maximum, "20000 Hz" }, { "highCut",   End::maximum, "20 kHz" },
    { "modRate",   End::minimum, "0.05" },     { "modRate",   End::minimum, "0.05 Hz" },
    { "modRate",   End::minimum, "0.00005 kHz" },
    { "modRate",   End::maximum, "5" },        { "modRate",   End::maximum, "5 Hz" },
    { "modRate",   End::maximum, "0.005 kHz" },
    // the gate: a fraction, percent, off, or the longest hold
    { "gate",      End::minimum, "0" },        { "gate",      End::minimum, "0%" },
    { "gate",      End::minimum, "off" },      { "gate",      End::maximum, "1" },
    { "gate",      End::maximum, "100%" },     { "gate",      End::maximum, "600 ms" },
    // a switch by its words
    { "freeze",    End::minimum, "off" },      { "freeze",    End::minimum, "0" },
    { "freeze",    End::maximum, "on" },       { "freeze",    End::maximum, "1" },
    // decibels
    { "output",    End::minimum, "-24" },      { "output",    End::minimum, "-24 dB" },
    { "output",    End::maximum, "12" },       { "output",    End::maximum, "+12dB" },
};
// clang-format on
} // namespace

// Each end in each of its forms is the end itself, to the bit.
TEST(RangeEnds, EveryFormOfEveryEndIsAccepted)
{
    for (const auto& c : kEnds)
    {
        SCOPED_TRACE(testing::Message() << c.id << " = '" << c.typed << "'");
        const int row = zr::findParam(c.id);
        ASSERT_GE(row, 0);
        const auto value = commandLineValue(zr::kParams[row], c.typed);
        ASSERT_TRUE(value.has_value());
        EXPECT_TRUE(sameBits(*value, endOf(zr::kParams[row], c.end))) << *value;
    }
}

// The table above names both ends of every parameter.
TEST(RangeEnds, TheTableCoversEveryParameter)
{
    for (int row = 0; row < zr::kNumParams; ++row)
        for (const End end : { End::minimum, End::maximum })
        {
            bool found = false;
            for (const auto& c : kEnds)
                found = found || (zr::findParam(c.id) == row && c.end == end);
            EXPECT_TRUE(found) << zr::kParams[row].id << (end == End::minimum ? " minimum" : " maximum");
        }
}

// A preset file holds the plain numbers a user copies from --list-params.
TEST(RangeEnds, PresetFilesTakeTheEndsAsPrinted)
{
    for (int row = 0; row < zr::kNumParams; ++row)
        for (const End end : { End::minimum, End::maximum })
        {
            const auto& info = zr::kParams[row];
            const auto text = printed(endOf(info, end));
            SCOPED_TRACE(testing::Message() << info.id << " = " << text);
            const auto parsed = zr::parsePreset(presetWith(row, text));
            ASSERT_TRUE(parsed.ok) << parsed.error;
            EXPECT_TRUE(sameBits(parsed.values[static_cast<size_t>(row)], endOf(info, end)));
        }
}

// One float past either end, or clearly outside, is refused on the command
// line and in a preset file alike.
TEST(RangeEnds, ValuesPastAnEndAreRefused)
{
    for (int row = 0; row < zr::kNumParams; ++row)
    {
        const auto& info = zr::kParams[row];
        if (info.kind != zr::ParamKind::real)
            continue;
        const float span = info.maximum - info.minimum;
        const float past[] = {
            std::nextafter(info.minimum, -std::numeric_limits<float>::infinity()),
            std::nextafter(info.maximum, std::numeric_limits<float>::infinity()),
            info.minimum - 0.01f * span,
            info.maximum + 0.01f * span,
            -std::numeric_limits<float>::max(),
        };
        for (const float v : past)
        {
            char text[32];
            (void)std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
            SCOPED_TRACE(testing::Message() << info.id << " = " << text);
            EXPECT_FALSE(commandLineValue(info, text).has_value());
            EXPECT_FALSE(zr::valueInRange(info, static_cast<double>(v)).has_value());
            const auto parsed = zr::parsePreset(presetWith(row, text));
            EXPECT_FALSE(parsed.ok);
            EXPECT_NE(parsed.error.find("is outside its range"), std::string::npos) << parsed.error;
        }
        // Beyond any float: refused, never converted.
        EXPECT_FALSE(zr::valueInRange(info, 1e300).has_value()) << info.id;
        EXPECT_FALSE(zr::valueInRange(info, -1e300).has_value()) << info.id;
        EXPECT_FALSE(zr::valueInRange(info, std::nan("")).has_value()) << info.id;
    }
}

// The typed forms of clearly outside values, each in its own unit.
TEST(RangeEnds, TypedValuesOutsideTheRangeAreRefused)
{
    const std::pair<const char*, const char*> cases[] = {
        { "decay", "50 ms" },
        { "decay", "31 s" },
        { "predelay", "0.6 s" },
        { "hfRatio", "x0.04" },
        { "bassRatio", "2.6x" },
        { "lowCut", "19 Hz" },
        { "highCut", "21 kHz" },
        { "modRate", "0.04 Hz" },
        { "width", "151%" },
        { "size", "-1%" },
        { "gate", "101%" },
        { "output", "-25 dB" },
        { "output", "12.1dB" },
    };
    for (const auto& [id, typed] : cases)
    {
        SCOPED_TRACE(testing::Message() << id << " = '" << typed << "'");
        const auto& info = zr::kParams[zr::findParam(id)];
        const auto read = zr::readTypedValue(info.unit, typed);
        ASSERT_EQ(read.status, zr::TypedValue::Status::ok);
        EXPECT_FALSE(zr::valueInRange(info, read.value).has_value()) << read.value;
    }
}
