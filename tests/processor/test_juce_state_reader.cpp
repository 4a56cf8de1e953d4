// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The LV2 plug-in's JUCE-free reader of saved processor states
// (src/lv2/JuceState.*) against the processor itself: for state blocks made
// up at random — values in and out of range, in every form JUCE's number
// reading meets, missing, repeated or unknown parameters, odd program numbers
// and preset names — the reader must hand the plug-in exactly what the
// processor holds after restoring the same block.
#include "JuceState.h"
#include "processor_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

using zr::test::realValue;
using zr::test::sameBits;

// A stored value's text: the forms a hand-edited or damaged session holds.
std::string valueText(std::mt19937& random, const zr::ParamInfo& info)
{
    std::uniform_real_distribution<float> across(
        info.minimum - (info.maximum - info.minimum) * 0.2f, info.maximum + (info.maximum - info.minimum) * 0.2f);
    const float v = across(random);
    switch (random() % 13)
    {
        case 0:
            return "nan";
        case 9:
            return "base64:AAAA";
        case 1:
            return (random() % 2) ? "inf" : "-inf";
        case 2:
            return "";
        case 3:
            return " " + std::to_string(v) + " ";
        case 4:
            return std::to_string(v) + "abc";
        case 5:
            return "1e" + std::to_string(static_cast<int>(random() % 80) - 40);
        case 6:
            return "-0";
        case 7:
            return std::to_string(static_cast<int>(v));
        case 8:
            return "0x" + std::to_string(random() % 100);
        case 10:
            return "2.5";
        default:
        {
            char text[64];
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
            return text;
        }
    }
}

juce::MemoryBlock madeUpState(std::mt19937& random)
{
    juce::XmlElement root("PARAMS");
    const char* programs[] = { "3", "-1", "25", "abc", " 7", "2.9", "99999999999", "19", "0", "base64:AAAA" };
    if (random() % 5 != 0)
        root.setAttribute("program", programs[random() % std::size(programs)]);
    const char* names[] = { "Vocals", "", "Drums — hall", "base64:Zm9v", "a\tb", "日本語" };
    if (random() % 3 == 0)
        root.setAttribute("userPreset", juce::String::fromUTF8(names[random() % std::size(names)]));
    if (random() % 12 == 0)
        root.setAttribute(
            random() % 2 ? "base64:program" : "base64:userPreset", juce::MemoryBlock("\x05", 1).toBase64Encoding());
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        const auto roll = random() % 10;
        if (roll == 0)
            continue; // missing
        const int copies = roll == 1 ? 2 : 1; // repeated: the first counts
        for (int c = 0; c < copies; ++c)
        {
            auto* child = root.createNewChildElement("PARAM");
            child->setAttribute("id", zr::kParams[i].id);
            const auto form = random() % 25;
            if (form == 0)
                continue; // no value
            if (form == 1) // binary data, as a value tree writes it
                child->setAttribute("base64:value", juce::MemoryBlock("\x01\x02", 2).toBase64Encoding());
            else if (form == 2) // not JUCE's Base64: an attribute of that name
                child->setAttribute("base64:value", "%%");
            else
                child->setAttribute("value", juce::String(valueText(random, zr::kParams[i])));
            if (form == 3 && random() % 10 == 0) // text and binary of one name: the processor refuses the block
                child->setAttribute("base64:value", juce::MemoryBlock("\x07", 1).toBase64Encoding());
        }
    }
    if (random() % 4 == 0)
        root.createNewChildElement("PARAM")->setAttribute("id", "unknownParameter");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(root, block);
    return block;
}

TEST(JuceStateReader, HandsThePluginWhatTheProcessorHoldsAfterTheSameRestore)
{
    std::mt19937 random(20261213);
    int compared = 0, refused = 0;
    constexpr int kRounds = 2000;
    for (int round = 0; round < kRounds; ++round)
    {
        const auto block = madeUpState(random);
        ZarnProcessor p;
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        const auto read = zr::lv2::readStateBlock(static_cast<const unsigned char*>(block.getData()), block.getSize());
        if (! read.has_value())
        {
            // Refused: so must the processor have, keeping a new processor's
            // values (a block that changes nothing cannot tell, and is rare).
            ZarnProcessor fresh;
            EXPECT_EQ(zr::test::realValues(p), zr::test::realValues(fresh))
                << "round " << round << ": the reader refused a block the processor took\n"
                << juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8);
            ++refused;
            continue;
        }
        for (int i = 0; i < zr::kNumParams; ++i)
        {
            const float held = realValue(p, zr::kParams[i].id);
            const float restored = read->values[static_cast<std::size_t>(i)];
            EXPECT_TRUE(sameBits(held, restored))
                << "round " << round << ", " << zr::kParams[i].id << ": processor " << held << ", reader " << restored
                << "\n"
                << juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8);
            ++compared;
        }
        EXPECT_EQ(read->program, p.getCurrentProgram()) << "round " << round;
        EXPECT_EQ(read->userPreset, p.userPreset.toStdString()) << "round " << round;
        if (testing::Test::HasFailure())
            break;
    }
    // Most blocks are read; the refused ones are the text-and-binary ones.
    EXPECT_EQ(compared + refused * zr::kNumParams, kRounds * zr::kNumParams);
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, kRounds / 4);
}

} // namespace
