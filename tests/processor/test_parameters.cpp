// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter table as hosts see it: order, ids, names, ranges, defaults and
// the value texts.
#include "ParameterRange.h"
#include "PluginProcessor.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
constexpr float kLinear = std::numeric_limits<float>::quiet_NaN();

struct ParamRow
{
    const char* id;
    const char* name;
    float min, max, def;
    float centre; // real value at normalised 0.5 on a skewed range, NaN when linear
    float skew;
};

// clang-format off
const ParamRow kTable[] = {
    { "mode",      "Mode",       0.0f,    5.0f,     2.0f,     kLinear, 1.0f },
    { "size",      "Size",       0.0f,    1.0f,     0.5f,     kLinear, 1.0f },
    { "decay",     "Decay",      0.1f,    30.0f,    2.2f,     2.0f,    0.25150436f },
    { "predelay",  "Pre-Delay",  0.0f,    500.0f,   20.0f,    60.0f,   0.32691556f },
    { "diffusion", "Diffusion",  0.0f,    1.0f,     0.7f,     kLinear, 1.0f },
    { "early",     "Early",      0.0f,    1.0f,     0.3f,     kLinear, 1.0f },
    { "hfRatio",   "HF Decay",   0.05f,   1.0f,     0.45f,    kLinear, 1.0f },
    { "bassRatio", "Bass Decay", 0.25f,   2.5f,     1.1f,     kLinear, 1.0f },
    { "lowCut",    "Low Cut",    20.0f,   1000.0f,  80.0f,    150.0f,  0.34313908f },
    { "highCut",   "High Cut",   1000.0f, 20000.0f, 12000.0f, 6000.0f, 0.51921099f },
    { "modDepth",  "Mod Depth",  0.0f,    1.0f,     0.3f,     kLinear, 1.0f },
    { "modRate",   "Mod Rate",   0.05f,   5.0f,     0.6f,     0.8f,    0.36731407f },
    { "width",     "Width",      0.0f,    1.5f,     1.0f,     kLinear, 1.0f },
    { "duck",      "Ducking",    0.0f,    1.0f,     0.0f,     kLinear, 1.0f },
    { "gate",      "Gate",       0.0f,    1.0f,     0.0f,     kLinear, 1.0f },
    { "freeze",    "Freeze",     0.0f,    1.0f,     0.0f,     kLinear, 1.0f },
    { "mix",       "Mix",        0.0f,    1.0f,     0.3f,     kLinear, 1.0f },
    { "output",    "Output",     -24.0f,  12.0f,    0.0f,     kLinear, 1.0f },
};
// clang-format on

juce::RangedAudioParameter& param(ZarnProcessor& p, const char* id)
{
    auto* result = p.apvts.getParameter(id);
    if (result == nullptr)
        throw std::runtime_error(std::string("no parameter ") + id);
    return *result;
}

// The text a host shows for a real value, through the parameter object.
juce::String hostText(ZarnProcessor& p, const char* id, float realValue)
{
    auto& prm = param(p, id);
    return static_cast<juce::AudioProcessorParameter&>(prm).getText(prm.convertTo0to1(realValue), 1024);
}
} // namespace

TEST(Parameters, TableOrderIdsNamesRangesAndDefaults)
{
    ZarnProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 18);

    for (int i = 0; i < 18; ++i)
    {
        const auto& row = kTable[i];
        SCOPED_TRACE(row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), row.id);
        EXPECT_EQ(ranged->getVersionHint(), 1);
        EXPECT_EQ(ranged->getName(100), row.name);
        EXPECT_EQ(ranged->getLabel(), "");
        EXPECT_TRUE(ranged->isAutomatable());
        EXPECT_FALSE(ranged->isMetaParameter());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ(range.start, row.min);
        EXPECT_EQ(range.end, row.max);
        EXPECT_EQ(range.skew, row.skew);
        EXPECT_FALSE(range.symmetricSkew);

        // Skewed ranges store the default through a normalise/denormalise
        // round trip, which may move it by an ulp.
        EXPECT_FLOAT_EQ(ranged->convertFrom0to1(ranged->getDefaultValue()), row.def);
        EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(row.id)->load(), row.def);

        if (! std::isnan(row.centre))
        {
            EXPECT_NEAR(ranged->convertFrom0to1(0.5f), row.centre, row.centre * 2e-6f);
        }
    }
}

TEST(Parameters, KindsOfTheChoiceAndTheSwitch)
{
    ZarnProcessor p;
    auto* mode = dynamic_cast<juce::AudioParameterChoice*>(&param(p, "mode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->choices, juce::StringArray({ "Room", "Chamber", "Hall", "Cathedral", "Plate", "Cloud" }));
    EXPECT_EQ(mode->getIndex(), 2);
    EXPECT_EQ(mode->getCurrentValueAsText(), "Hall");
    EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(&param(p, "freeze")), nullptr);
    EXPECT_NEAR(mode->convertTo0to1(3.0f), 0.6f, 1e-7f);
}

TEST(Parameters, ValueTexts)
{
    using Rule = juce::String (*)(float, int);
    struct Case
    {
        Rule rule;
        float value;
        const char* text;
    };
    using namespace zr::text;
    // clang-format off
    const Case cases[] = {
        { percent, 0.5f, "50%" },          { percent, 0.0f, "0%" },            { percent, 1.5f, "150%" },
        { percent, 0.3f, "30%" },          { percent, 1.0f, "100%" },
        { frequency, 20.0f, "20 Hz" },     { frequency, 80.0f, "80 Hz" },      { frequency, 999.6f, "1000 Hz" },
        { frequency, 1000.0f, "1.0 kHz" }, { frequency, 12000.0f, "12.0 kHz" }, { frequency, 20000.0f, "20.0 kHz" },
        { ratio, 0.45f, "x0.45" },         { ratio, 0.05f, "x0.05" },          { ratio, 2.5f, "x2.50" },
        { ratio, 1.1f, "x1.10" },
        { time, 0.1f, "100 ms" },          { time, 0.9996f, "1000 ms" },      { time, 1.0f, "1.00 s" },
        { time, 2.2f, "2.20 s" },          { time, 30.0f, "30.00 s" },
        { milliseconds, 20.0f, "20 ms" },  { milliseconds, 500.0f, "500 ms" }, { milliseconds, 0.0f, "0 ms" },
        { rate, 0.6f, "0.60 Hz" },         { rate, 5.0f, "5.00 Hz" },
        { gate, 0.0f, "Off" },             { gate, 0.0009f, "Off" },           { gate, 0.001f, "41 ms" },
        { gate, 0.25f, "180 ms" },         { gate, 1.0f, "600 ms" },
        { level, -24.0f, "-24.0 dB" },     { level, 12.0f, "12.0 dB" },        { level, 0.0f, "0.0 dB" },
        { level, -6.25f, "-6.2 dB" },
        // Values that are not round: each rule rounds to its last digit (never
        // truncates) and changes unit exactly at its threshold. Exact halves
        // (0.005 is 0.5 % once multiplied in single precision) are left out:
        // juce::roundToInt sends them to the even neighbour.
        { percent, 0.456f, "46%" },        { percent, 0.999f, "100%" },        { percent, 0.004f, "0%" },
        { percent, 0.0051f, "1%" },        { percent, 0.6667f, "67%" },        { percent, 1.4951f, "150%" },
        { percent, 0.3333f, "33%" },
        { frequency, 80.4f, "80 Hz" },     { frequency, 80.6f, "81 Hz" },      { frequency, 457.3f, "457 Hz" },
        { frequency, 999.4f, "999 Hz" },   { frequency, 1049.9f, "1.0 kHz" },  { frequency, 1050.1f, "1.1 kHz" },
        { frequency, 12345.0f, "12.3 kHz" }, { frequency, 12360.0f, "12.4 kHz" }, { frequency, 19960.0f, "20.0 kHz" },
        { ratio, 0.456f, "x0.46" },        { ratio, 1.234f, "x1.23" },         { ratio, 0.0551f, "x0.06" },
        { ratio, 0.0549f, "x0.05" },       { ratio, 2.4996f, "x2.50" },
        { time, 0.4567f, "457 ms" },       { time, 0.1234f, "123 ms" },        { time, 0.9994f, "999 ms" },
        { time, 1.004f, "1.00 s" },        { time, 1.006f, "1.01 s" },         { time, 12.344f, "12.34 s" },
        { time, 29.996f, "30.00 s" },
        { milliseconds, 37.6f, "38 ms" },  { milliseconds, 37.4f, "37 ms" },   { milliseconds, 0.6f, "1 ms" },
        { milliseconds, 0.4f, "0 ms" },    { milliseconds, 499.7f, "500 ms" },
        { rate, 0.456f, "0.46 Hz" },       { rate, 0.0549f, "0.05 Hz" },       { rate, 1.234f, "1.23 Hz" },
        { rate, 4.996f, "5.00 Hz" },
        { gate, 0.000999f, "Off" },        { gate, 0.0012f, "41 ms" },         { gate, 0.0115f, "46 ms" },
        { gate, 0.3337f, "227 ms" },       { gate, 0.9993f, "600 ms" },
        { level, -3.04f, "-3.0 dB" },      { level, -3.06f, "-3.1 dB" },       { level, 11.96f, "12.0 dB" },
        { level, 0.04f, "0.0 dB" },        { level, -23.96f, "-24.0 dB" },     { level, 5.56f, "5.6 dB" },
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(c.rule(c.value, 2), juce::String(c.text)) << "value " << c.value;
}

TEST(Parameters, EachParameterShowsItsRuleToHosts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { "mode", 3.0f, "Cathedral" },
        { "size", 0.5f, "50%" },
        { "decay", 2.2f, "2.20 s" },
        { "predelay", 20.0f, "20 ms" },
        { "diffusion", 0.7f, "70%" },
        { "early", 0.3f, "30%" },
        { "hfRatio", 0.45f, "x0.45" },
        { "bassRatio", 1.1f, "x1.10" },
        { "lowCut", 80.0f, "80 Hz" },
        { "highCut", 12000.0f, "12.0 kHz" },
        { "modDepth", 0.3f, "30%" },
        { "modRate", 0.6f, "0.60 Hz" },
        { "width", 1.5f, "150%" },
        { "duck", 0.0f, "0%" },
        { "gate", 0.0f, "Off" },
        { "mix", 0.3f, "30%" },
        { "output", -24.0f, "-24.0 dB" },
    };
    ZarnProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ(hostText(p, c.id, c.value), juce::String(c.text)) << c.id;
}

// Text typed into a value box or a host's field is read in the units
// zarn-render accepts, and the parameter then shows the text of what was
// typed: the stored value survives the skewed ranges' round trip.
TEST(Parameters, TypedTextIsReadInRealUnits)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float expected; // the real value the parameter keeps
        const char* readsBack;
    };
    // clang-format off
    const Case cases[] = {
        // seconds
        { "decay",     "2.5 s",     2.5f,    "2.50 s" },
        { "decay",     "1 s",       1.0f,    "1.00 s" },
        { "decay",     "1",         1.0f,    "1.00 s" },
        { "decay",     "450 ms",    0.45f,   "450 ms" },
        { "decay",     "450MS",     0.45f,   "450 ms" },
        { "decay",     " 12.34s ",  12.34f,  "12.34 s" },
        { "decay",     "+3 s",      3.0f,    "3.00 s" },
        // milliseconds
        { "predelay",  "35",        35.0f,   "35 ms" },
        { "predelay",  "35 ms",     35.0f,   "35 ms" },
        { "predelay",  "0.12 s",    120.0f,  "120 ms" },
        { "predelay",  "60",        60.0f,   "60 ms" },
        // hertz
        { "highCut",   "1.2 kHz",   1200.0f, "1.2 kHz" },
        { "highCut",   "1.2khz",    1200.0f, "1.2 kHz" },
        { "highCut",   "6000 Hz",   6000.0f, "6.0 kHz" },
        { "lowCut",    "150",       150.0f,  "150 Hz" },
        { "lowCut",    "1 kHz",     1000.0f, "1.0 kHz" },
        // Just under the unit's threshold the designed text shows the rounded
        // hertz; the value itself stays as typed.
        { "lowCut",    "999.9",     999.9f,  "1000 Hz" },
        { "modRate",   "0.8 Hz",    0.8f,    "0.80 Hz" },
        // fractions and percent
        { "size",      "50%",       0.5f,    "50%" },
        { "size",      "25",        0.25f,   "25%" }, // a bare number is the percentage shown
        { "mix",       " 30 ",      0.3f,    "30%" },
        { "width",     "150 %",     1.5f,    "150%" },
        { "width",     "150",       1.5f,    "150%" },
        // ratios
        { "hfRatio",   "x0.45",     0.45f,   "x0.45" },
        { "hfRatio",   "0.3",       0.3f,    "x0.30" },
        { "bassRatio", "1.5x",      1.5f,    "x1.50" },
        // decibels
        { "output",    "-6 dB",     -6.0f,   "-6.0 dB" },
        { "output",    "3db",       3.0f,    "3.0 dB" },
        // gate: off, a fraction, percent or the hold time
        { "gate",      "180 ms",    0.25f,   "180 ms" },
        { "gate",      "600ms",     1.0f,    "600 ms" },
        { "gate",      "off",       0.0f,    "Off" },
        { "gate",      "OFF",       0.0f,    "Off" },
        { "gate",      "25%",       0.25f,   "180 ms" },
        // outside the range: held to its ends
        { "decay",     "45 s",      30.0f,   "30.00 s" },
        { "lowCut",    "5 Hz",      20.0f,   "20 Hz" },
        { "highCut",   "25 kHz",    20000.0f, "20.0 kHz" },
    };
    // clang-format on
    ZarnProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id << " typed '" << c.typed << "'");
        auto& prm = param(p, c.id);
        auto& asParameter = static_cast<juce::AudioProcessorParameter&>(prm);
        prm.setValueNotifyingHost(asParameter.getValueForText(c.typed));
        const float kept = p.apvts.getRawParameterValue(c.id)->load();
        EXPECT_NEAR(kept, c.expected, std::max(std::abs(c.expected), 1.0f) * 2e-6f);
        EXPECT_EQ(asParameter.getText(prm.getValue(), 0), juce::String(c.readsBack));
    }
}

// What cannot be read, a unit of another parameter or a hold time no gate
// gives, leaves the value where it was.
TEST(Parameters, UnreadableTypedTextLeavesTheValue)
{
    const std::pair<const char*, const char*> cases[] = {
        { "decay", "long" },
        { "decay", "2 Hz" },
        { "highCut", "12 ms" },
        { "size", "50 dB" },
        { "output", "x2" },
        { "gate", "10 ms" },
        { "gate", "900 ms" },
        { "hfRatio", "" },
    };
    ZarnProcessor p;
    for (const auto& [id, typed] : cases)
    {
        SCOPED_TRACE(testing::Message() << id << " typed '" << typed << "'");
        auto& prm = param(p, id);
        // Away from the default, so that falling back to it would show.
        prm.setValueNotifyingHost(0.8f);
        const float before = prm.getValue();
        EXPECT_FLOAT_EQ(static_cast<juce::AudioProcessorParameter&>(prm).getValueForText(typed), before);
    }
}

// The layout is built from the parameter table: every row becomes the host
// parameter of the same index with the table's kind, range, default and text
// rule. (The table above holds the expected values themselves.)
TEST(Parameters, LayoutFollowsTheParameterTable)
{
    ZarnProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), zr::kNumParams);
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        const auto& info = zr::kParams[i];
        SCOPED_TRACE(info.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), info.id);
        EXPECT_EQ(ranged->getName(100), info.name);
        EXPECT_EQ(zr::findParam(info.id), i);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ(range.start, info.minimum);
        EXPECT_EQ(range.end, info.maximum);
        EXPECT_EQ(range.skew, zr::rangeOf(info).skew);
        EXPECT_FLOAT_EQ(ranged->convertFrom0to1(ranged->getDefaultValue()), info.defaultValue);

        switch (info.kind)
        {
            case zr::ParamKind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged);
                ASSERT_NE(choice, nullptr);
                ASSERT_EQ(choice->choices.size(), static_cast<int>(info.maximum) + 1);
                for (int c = 0; c < choice->choices.size(); ++c)
                    EXPECT_EQ(choice->choices[c], info.choices[c]);
                break;
            }
            case zr::ParamKind::toggle:
                EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
                break;
            case zr::ParamKind::real:
            {
                EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
                const auto rule = zr::text::forRule(info.text);
                ASSERT_NE(rule, nullptr);
                for (const float v :
                    { info.minimum, info.defaultValue, (info.minimum + info.maximum) * 0.5f, info.maximum })
                    EXPECT_EQ(hostText(p, info.id, v), rule(v, 0)) << "at " << v;
                break;
            }
        }
    }
}

namespace
{
// Counts results that differ from ParameterRange's, and shows the first.
struct Mismatches
{
    const char* what;
    long count = 0;

    void check(float got, float expected, float argument)
    {
        if (! zr::test::sameBits(got, expected) && ++count == 1)
            ADD_FAILURE() << what << " of " << argument << ": " << got << ", ParameterRange gives " << expected;
    }
};
} // namespace

// A skewed parameter converts through ParameterRange, never through JUCE's
// own skew arithmetic (the C library's log, exp and pow, whose last bits
// differ between systems): the parameter, its range and a slider attached to
// it all give ParameterRange's bits, over a sweep of the travel dense enough
// to meet the values where the C library rounds otherwise.
TEST(Parameters, SkewedRangesConvertThroughParameterRange)
{
    ZarnProcessor p;
    for (const auto& info : zr::kParams)
    {
        if (! info.skewed)
            continue;
        SCOPED_TRACE(info.id);
        auto* param = dynamic_cast<juce::RangedAudioParameter*>(p.apvts.getParameter(info.id));
        ASSERT_NE(param, nullptr);
        const zr::ParameterRange ours(info);
        EXPECT_EQ(param->getNormalisableRange().skew, ours.skew);
        juce::Slider slider;
        juce::SliderParameterAttachment attachment(*param, slider);

        Mismatches toReal { "the parameter's real value" }, toNormalised { "the parameter's normalised value" },
            slid { "the slider's value" }, slidBack { "the slider's proportion" };
        constexpr int kSteps = 1 << 16;
        for (int i = 0; i <= kSteps; ++i)
        {
            const float n = static_cast<float>(i) / static_cast<float>(kSteps);
            const float real = param->convertFrom0to1(n);
            toReal.check(real, ours.real(n), n);
            toNormalised.check(param->convertTo0to1(real), ours.normalised(real), real);
            slid.check(static_cast<float>(slider.proportionOfLengthToValue(n)), ours.fromNormalised(n), n);
            slidBack.check(static_cast<float>(slider.valueToProportionOfLength(real)), ours.toNormalised(real), real);
        }
        for (const auto* m : { &toReal, &toNormalised, &slid, &slidBack })
            EXPECT_EQ(m->count, 0) << m->what;
    }
}
