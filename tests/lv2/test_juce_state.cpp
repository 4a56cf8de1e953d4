// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Reading the states JUCE's LV2 wrapper saved: the two recorded sessions give
// the values their README lists, and damaged text of every kind gives
// nothing (or, where the damage still leaves a well-formed state, values
// the parameters can hold), never a read outside the input.
#include "HeldValues.h"
#include "JuceState.h"
#include "sessions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zr::lv2;

using zr::test::programSessionString;
using zr::test::settingsSessionString;

float valueOf(const RestoredSettings& settings, const char* id)
{
    return settings.values[static_cast<size_t>(zr::findParam(id))];
}

// A copyXmlToBinary block around `xml`, its length field as given.
std::vector<unsigned char> block(const std::string& xml, std::int64_t storedLength = -1)
{
    std::vector<unsigned char> b(8 + xml.size() + 1, 0);
    const unsigned char magic[] = { 0x56, 0x43, 0x32, 0x21 };
    std::memcpy(b.data(), magic, sizeof magic);
    const auto length = static_cast<std::uint32_t>(storedLength < 0 ? xml.size() + 1 : storedLength);
    for (int i = 0; i < 4; ++i)
        b[4 + static_cast<size_t>(i)] = static_cast<unsigned char>(length >> (8 * i));
    std::memcpy(b.data() + 8, xml.data(), xml.size());
    return b;
}

std::optional<RestoredSettings> readXml(const std::string& xml)
{
    const auto b = block(xml);
    return readStateBlock(b.data(), b.size());
}

// Every value one the parameter can hold: finite, inside its range.
void expectHoldable(const RestoredSettings& settings)
{
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        const float v = settings.values[static_cast<size_t>(i)];
        EXPECT_TRUE(std::isfinite(v)) << zr::kParams[i].id;
        EXPECT_GE(v, zr::kParams[i].minimum) << zr::kParams[i].id;
        EXPECT_LE(v, zr::kParams[i].maximum) << zr::kParams[i].id;
    }
}

TEST(JuceState, TheSettingsSessionGivesItsValues)
{
    ASSERT_FALSE(settingsSessionString().empty());
    const auto settings = readStateString(settingsSessionString());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->program, 0);
    EXPECT_EQ(settings->userPreset, "");
    const std::pair<const char*, float> expected[] = { { "mode", 3.0f }, { "size", 0.8f }, { "decay", 7.9999986f },
        { "predelay", 44.999977f }, { "diffusion", 0.7f }, { "early", 0.3f }, { "hfRatio", 0.3f },
        { "bassRatio", 1.1f }, { "lowCut", 150.0f }, { "highCut", 12000.001f }, { "modDepth", 0.6f },
        { "modRate", 0.60000008f }, { "width", 1.3f }, { "duck", 0.0f }, { "gate", 0.0f }, { "freeze", 0.0f },
        { "mix", 0.45f }, { "output", -3.0f } };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR(valueOf(*settings, id), value, std::abs(value) * 2e-7f + 1e-9f) << id;
}

// The session stored program 5 with the values JUCE's processor held after
// choosing it; the program's own values, computed here without JUCE, are
// those to the bit (Output, which a program leaves alone, was at 0 dB).
TEST(JuceState, TheProgramSessionGivesTheProgramsValuesToTheBit)
{
    const auto settings = readStateString(programSessionString());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->program, 5);
    const auto program = readProgram(5);
    ASSERT_TRUE(program);
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        const auto row = static_cast<size_t>(i);
        if (zr::presetLeavesAlone(i, false))
        {
            EXPECT_TRUE(std::isnan(program->values[row])) << zr::kParams[i].id;
            EXPECT_EQ(settings->values[row], 0.0f) << zr::kParams[i].id;
        }
        else
            EXPECT_EQ(settings->values[row], program->values[row]) << zr::kParams[i].id;
    }
    EXPECT_NEAR(valueOf(*settings, "lowCut"), 180.00002f, 1e-4f);
    EXPECT_EQ(valueOf(*settings, "mode"), 4.0f);
}

TEST(JuceState, ProgramNumbersThatNameNoProgramGiveNothing)
{
    EXPECT_FALSE(readProgram(-1));
    EXPECT_FALSE(readProgram(20));
    EXPECT_FALSE(readProgram(std::numeric_limits<int>::min()));
    EXPECT_TRUE(readProgram(0));
    EXPECT_TRUE(readProgram(19));
}

TEST(JuceState, Base64IsJucesOwnAlphabetLeastSignificantBitsFirst)
{
    // "AB" in JUCE's alphabet: 'A' = 1, 'B' = 2; bits 0..5 = 1, 6..11 = 2.
    const auto bytes = decodeJuceBase64("2.AB");
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 2u);
    EXPECT_EQ((*bytes)[0], 0x81); // 1 | (2 << 6) & 0xff
    EXPECT_EQ((*bytes)[1], 0x00);
    // Characters outside the table are skipped; text short of the size
    // leaves zeros.
    EXPECT_EQ(decodeJuceBase64("2.A\n B"), bytes);
    EXPECT_EQ(decodeJuceBase64("3.AB"), (std::vector<unsigned char> { 0x81, 0, 0 }));

    for (const char* bad : { "", "AB", "0.AB", "-4.AB", "x.AB", "99999999.AB" })
        EXPECT_FALSE(decodeJuceBase64(bad)) << bad;
}

TEST(JuceState, NumbersAreReadAsJuceReadsThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<const char*, double> cases[] = { { "1.5", 1.5 }, { "  -2e3x", -2000.0 }, { "+.5", 0.5 },
        { "5.", 5.0 }, { "abc", 0.0 }, { "", 0.0 }, { "-", 0.0 }, { "1e", 1.0 }, { "-inf", -inf }, { "INF", inf },
        { "1e99999999999", inf }, { "1e-99999999999", 0.0 }, { "0.449999988079071", 0.449999988079071 } };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(readJuceNumber(text), value) << text;
    EXPECT_TRUE(std::isnan(readJuceNumber("nan")));
    EXPECT_TRUE(std::isnan(readJuceNumber(" -NaN")));
}

TEST(JuceState, StoredValuesAreTakenAsTheProcessorTakesThem)
{
    const auto mix = zr::kParams[zr::findParam("mix")];
    const auto lowCut = zr::kParams[zr::findParam("lowCut")];
    const auto settings
        = readXml("<?xml version=\"1.0\"?>\n<PARAMS program=\" 7\" userPreset=\"A &amp; B&#x2014;\">"
                  "<PARAM id=\"mix\" value=\"5\"/><PARAM id=\"mode\" value=\"2.5\"/>"
                  "<PARAM id='lowCut' value='nan'/><PARAM id=\"mix\" value=\"0.1\"/>"
                  "<!-- a comment --><OTHER id=\"size\" value=\"0.25\"><PARAM id=\"width\" value=\"2\"/></OTHER>"
                  "</PARAMS>");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->program, 7);
    EXPECT_EQ(settings->userPreset, "A & B\xE2\x80\x94");
    EXPECT_EQ(valueOf(*settings, "mix"), zr::heldAfterProgram(mix, 0.1f)); // the last child naming it counts
    EXPECT_EQ(valueOf(*settings, "mode"), 2.0f); // a half to the even step
    EXPECT_EQ(valueOf(*settings, "lowCut"), zr::heldWhenNew(lowCut)); // NaN: the default, as a new processor holds it
    EXPECT_EQ(valueOf(*settings, "size"), zr::heldAfterProgram(zr::kParams[zr::findParam("size")], 0.25f));
    const auto& width = zr::kParams[zr::findParam("width")];
    EXPECT_EQ(valueOf(*settings, "width"), zr::heldWhenNew(width)); // not a direct child
}

TEST(JuceState, BlocksTheProcessorWouldRefuseGiveNothing)
{
    const char* const refused[] = {
        "",
        "<PARAMS",
        "<PARAMS>",
        "<PARAMS><PARAM id=\"mix\" value=\"0.5\"/>",
        "<PARAMS></PARAM>",
        "<PARAMS><PARAM id=\"mix\" value=\"0.5\" value=\"0.6\"/></PARAMS>", // repeated attribute
        "<PARAMS><?pi?>x</PARAMS>", // processing instruction after the start
        "<PARAMS><PARAM id=\"mix\" value=\"0.5/></PARAMS>",
        "<PARAMS><PARAM id=\"mix\" value=0.5/></PARAMS>",
        "<PARAMS><PARAM id=\"mix\"value=\"0.5\"/></PARAMS>",
        "<PARAMS a=\"&bogus;\"/>",
        "<PARAMS a=\"&#0;\"/>",
        "<PARAMS a=\"&#xD800;\"/>",
        "<PARAMS a=\"\xC3\"/>", // a lead byte without its follower
        "<PARAMS a=\"\xE0\x80\x80\"/>", // an overlong form
        "<1PARAMS/>",
        "text",
    };
    for (const char* xml : refused)
        EXPECT_FALSE(readXml(xml)) << xml;

    // The header itself: magic, a stored length of 0 or below, a block of
    // eight bytes or fewer.
    auto b = block("<PARAMS/>");
    b[0] ^= 1;
    EXPECT_FALSE(readStateBlock(b.data(), b.size()));
    for (const std::int64_t length : { std::int64_t { 0 }, std::int64_t { 0x80000000 } })
    {
        const auto zero = block("<PARAMS/>", length);
        EXPECT_FALSE(readStateBlock(zero.data(), zero.size())) << length;
    }
    EXPECT_FALSE(readStateBlock(b.data(), 8));
    EXPECT_FALSE(readStateBlock(nullptr, 100));

    // A stored length past the block is cut to the bytes present; one short
    // of the text cuts the text.
    const auto longer = block("<PARAMS program=\"2\"/>", 4000);
    ASSERT_TRUE(readStateBlock(longer.data(), longer.size()));
    EXPECT_EQ(readStateBlock(longer.data(), longer.size())->program, 2);
    const auto shorter = block("<PARAMS program=\"2\"/>", 10);
    EXPECT_FALSE(readStateBlock(shorter.data(), shorter.size()));
}

// Damage of every kind to a recorded string: cut short, characters replaced,
// inserted or removed. Nothing may read outside the text, and whatever still
// reads as a state holds values the parameters can hold.
TEST(JuceState, DamagedStateStringsGiveNothingOrHoldableValues)
{
    std::mt19937 random(20261213);
    const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+\"<>&;/ \x80\xff";
    int readable = 0, refused = 0;
    for (const auto* source : { &settingsSessionString(), &programSessionString() })
    {
        for (size_t cut = 0; cut + 2 < source->size(); cut += 7)
        {
            const auto settings = readStateString(source->substr(0, cut));
            if (settings)
                expectHoldable(*settings);
            // A string cut anywhere after the size leaves the closing tag
            // missing or zeros in the text.
            EXPECT_FALSE(settings) << cut;
        }
        for (int round = 0; round < 3000; ++round)
        {
            std::string damaged = *source;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits && ! damaged.empty(); ++e)
            {
                const size_t at = random() % damaged.size();
                switch (random() % 3)
                {
                    case 0:
                        damaged[at] = alphabet[random() % alphabet.size()];
                        break;
                    case 1:
                        damaged.insert(at, 1, alphabet[random() % alphabet.size()]);
                        break;
                    default:
                        damaged.erase(at, 1);
                }
            }
            if (const auto settings = readStateString(damaged))
            {
                ++readable;
                expectHoldable(*settings);
            }
            else
                ++refused;
        }
    }
    // Most damage breaks the XML or the header; some lands in a value.
    EXPECT_GT(refused, readable);
}

} // namespace
