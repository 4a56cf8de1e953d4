// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
// Factory programs: names, what a program change resets and what it keeps.
#include "PluginProcessor.h"
#include "processor_helpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

namespace
{
using zr::test::realValue;
using zr::test::realValues;
using zr::test::setReal;

// Gives a parameter's default in real units: getDefaultValue returns the normalised 0–1 default,
// and convertFrom0to1 maps it through the parameter's range. The id must name an existing
// parameter.
float defaultOf(ZarnProcessor& p, const std::string& id)
{
    auto* prm = p.apvts.getParameter(id);
    return prm->convertFrom0to1(prm->getDefaultValue());
}
} // namespace

TEST(Programs, CountAndNames)
{
    ZarnProcessor p;
    // The factory table holds twenty programs, and a fresh processor starts on the first.
    EXPECT_EQ(p.getNumPrograms(), 20);
    EXPECT_EQ(p.getCurrentProgram(), 0);

    const char* names[] = { "Default Hall", "Small Room", "Studio Room", "Drum Room", "Chamber", "Vocal Plate",
        "Bright Plate", "Snare Plate", "Concert Hall", "Large Hall", "Cathedral", "Ambient Cloud", "Endless",
        "Dark Wash", "80s Gated Snare", "Ducked Vocal Hall", "Guitar Spring-ish", "Tiny Booth", "Wide Pad Verb",
        "Freeze Canvas" };
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(p.getProgramName(i), juce::String(names[i])) << i;

    // Indices outside 0–19, down to the most negative int, give an empty name.
    for (int bad : { 20, -1, 1000, std::numeric_limits<int>::min() })
        EXPECT_TRUE(p.getProgramName(bad).isEmpty()) << bad;

    // A rename is ignored, so program names stay the factory ones.
    p.changeProgramName(4, "Renamed");
    EXPECT_EQ(p.getProgramName(4), juce::String("Chamber"));
}

TEST(Programs, EveryPresetValueLiesInItsRangeAndNamesAParameter)
{
    ZarnProcessor p;
    for (const auto& preset : zr::presets())
        for (const auto& [id, value] : preset.values)
        {
            auto* prm = p.apvts.getParameter(id);
            ASSERT_NE(prm, nullptr) << preset.name << " names " << id;
            const auto& range = prm->getNormalisableRange();
            EXPECT_GE(value, range.start) << preset.name << " " << id;
            EXPECT_LE(value, range.end) << preset.name << " " << id;
            // No preset may carry freeze or output. This lets a program change leave output with
            // the user and never switch freeze on.
            EXPECT_STRNE(id, "freeze");
            EXPECT_STRNE(id, "output");
        }
}

TEST(Programs, ChangeResetsEverythingButOutputAndAppliesThePreset)
{
    ZarnProcessor p;
    setReal(p, "output", -6.0f);
    setReal(p, "freeze", 1.0f);
    setReal(p, "width", 0.2f); // not named by the preset: must go back to its default
    setReal(p, "gate", 0.9f);

    // Program 5 is Vocal Plate, whose values are listed below.
    p.setCurrentProgram(5);
    EXPECT_EQ(p.getCurrentProgram(), 5);

    const std::map<std::string, float> expected {
        { "mode", 4.0f },
        { "size", 0.55f },
        { "decay", 2.2f },
        { "predelay", 35.0f },
        { "diffusion", 0.85f },
        { "hfRatio", 0.7f },
        { "lowCut", 180.0f },
        { "highCut", 11000.0f },
        { "duck", 0.35f },
        { "mix", 0.25f },
    };
    // Each parameter falls into one of three cases. Output keeps the −6 set above. A preset value
    // must match within a relative tolerance of 2e-6; for decay 2.2 that is about 4.4e-6.
    // Everything else, width and gate included, returns to its default.
    for (const auto& [id, value] : realValues(p))
    {
        SCOPED_TRACE(id);
        if (id == "output")
            EXPECT_EQ(value, -6.0f);
        else if (auto it = expected.find(id); it != expected.end())
            EXPECT_NEAR(value, it->second, std::abs(it->second) * 2e-6f);
        else
            EXPECT_FLOAT_EQ(value, defaultOf(p, id));
    }
    // Freeze was on before the change and must be off after it.
    EXPECT_EQ(realValue(p, "freeze"), 0.0f);
}

TEST(Programs, DefaultHallRestoresDefaultsAndFreezeCanvasLeavesFreezeOff)
{
    ZarnProcessor p;
    // Starting from another program gives the switch back to 0 values to reset.
    p.setCurrentProgram(11);
    setReal(p, "output", 3.0f);
    setReal(p, "freeze", 1.0f);

    // Default Hall names nothing beyond the defaults, so every value but output must equal them.
    p.setCurrentProgram(0);
    for (const auto& [id, value] : realValues(p))
        EXPECT_FLOAT_EQ(value, id == "output" ? 3.0f : defaultOf(p, id)) << id;

    setReal(p, "freeze", 1.0f);
    // Program 19 is Freeze Canvas: even there freeze ends off, while mode becomes 5.
    p.setCurrentProgram(19);
    EXPECT_EQ(realValue(p, "freeze"), 0.0f);
    EXPECT_EQ(realValue(p, "mode"), 5.0f);
}

TEST(Programs, OutOfRangeIndicesChangeNothing)
{
    ZarnProcessor p;
    p.setCurrentProgram(7);
    setReal(p, "decay", 4.0f);
    // The snapshot is taken after a user edit, so the checks also show that a bad index does not
    // re-apply program 7.
    const auto before = realValues(p);

    for (int bad : { 20, -1, 21, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        p.setCurrentProgram(bad);
        EXPECT_EQ(p.getCurrentProgram(), 7) << bad;
        EXPECT_EQ(realValues(p), before) << bad;
    }
}

TEST(Programs, SelectingTheSameProgramTwiceGivesTheSameValues)
{
    ZarnProcessor p;
    for (int i = 0; i < p.getNumPrograms(); ++i)
    {
        p.setCurrentProgram(i);
        const auto first = realValues(p);
        // One value is disturbed between the two selections, so equality shows that the second
        // selection rewrote it.
        setReal(p, "size", 0.01f);
        p.setCurrentProgram(i);
        EXPECT_EQ(realValues(p), first) << p.getProgramName(i);
    }
}
