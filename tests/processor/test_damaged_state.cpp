// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Damaged state blocks that JUCE's own reading lets through, each found by
// the state fuzzer (fuzz/fuzz_state.cpp): text that is not valid UTF-8, a
// processing instruction inside the tree, tags that repeat an attribute,
// numbers that overflow JUCE's readers, values that read as NaN. A damaged session must
// neither corrupt memory (the sanitizer tree runs these too) nor leave the
// reverb in a state it cannot save faithfully or play from.
#include "PluginProcessor.h"
#include "processor_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace
{
using zr::test::realValues;

// A state block around raw text bytes, exactly as the container lays it out:
// magic, little-endian text length, the text, a terminating zero.
juce::MemoryBlock blockFromText(const std::string& text)
{
    juce::MemoryBlock block;
    const std::uint32_t magic = juce::ByteOrder::swapIfBigEndian(std::uint32_t { 0x21324356 });
    const auto length = juce::ByteOrder::swapIfBigEndian(static_cast<std::uint32_t>(text.size()));
    block.append(&magic, 4);
    block.append(&length, 4);
    block.append(text.data(), text.size());
    block.append("", 1);
    return block;
}

void restore(ZarnProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// A processor with a recognisable state that a refused block must leave alone.
void setRecognisableState(ZarnProcessor& p)
{
    p.setCurrentProgram(13);
    auto* size = p.apvts.getParameter("size");
    size->setValueNotifyingHost(size->convertTo0to1(0.123f));
}

// Restores a block made of the text into a processor holding a recognisable
// state, checks that nothing of it was taken, and returns the processor.
std::unique_ptr<ZarnProcessor> expectRefused(const std::string& text)
{
    auto p = std::make_unique<ZarnProcessor>();
    setRecognisableState(*p);
    const auto before = realValues(*p);
    restore(*p, blockFromText(text));
    EXPECT_EQ(p->getCurrentProgram(), 13) << text;
    EXPECT_EQ(realValues(*p), before) << text;
    return p;
}
} // namespace

TEST(DamagedState, TextThatIsNotUtf8IsRefused)
{
    // The text of a real state, damaged: a five-byte lead (0xF9) just before
    // the end made JUCE's parser step over the terminating zero and read past
    // the buffer; a stray continuation byte inside a value, and a lead cut
    // short by the end of the text.
    ZarnProcessor source;
    juce::MemoryBlock saved;
    source.getStateInformation(saved);
    const std::string text(static_cast<const char*>(saved.getData()) + 8, saved.getSize() - 9);
    const std::string damaged[] = {
        text.substr(0, text.size() - 2) + "\xF9>",
        R"(<PARAMS program="3"><PARAM id="decay" value="4)"
        "\x80"
        R"("/></PARAMS>)",
        R"(<PARAMS program="3"><PARAM id="decay" value="4"/></PARAMS>)"
        "\xE2\x82",
    };

    for (const auto& bytes : damaged)
    {
        expectRefused(bytes);
    }

    // Well-formed UTF-8 beyond ASCII is as welcome as ever.
    ZarnProcessor p;
    restore(p,
        blockFromText(
            "<PARAMS program=\"3\" note=\"caf\xC3\xA9 \xE2\x82\xAC\"><PARAM id=\"decay\" value=\"4\"/></PARAMS>"));
    EXPECT_EQ(p.getCurrentProgram(), 3);
    EXPECT_FLOAT_EQ(realValues(p).at("decay"), 4.0f);
}

TEST(DamagedState, ProcessingInstructionsInsideTheTreeAreRefused)
{
    // JUCE's parser went round one loop for ever on a processing instruction
    // followed by text inside an element: loading such a session hung the app.
    // A saved state has one, the XML declaration at the very start.
    const std::string damaged[] = {
        R"(<PARAMS program="3"><?pi?>text<PARAM id="decay" value="4"/></PARAMS>)",
        R"(<?xml version="1.0"?><PARAMS program="3"><?pi?> x</PARAMS>)",
        R"(<PARAMS program="3"/><?xml version="1.0"?>)",
    };
    for (const auto& text : damaged)
    {
        expectRefused(text);
    }

    ZarnProcessor p;
    restore(p, blockFromText(" \n<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS program=\"3\"/>"));
    EXPECT_EQ(p.getCurrentProgram(), 3) << "the declaration, after leading white space";
}

TEST(DamagedState, RepeatedAttributesAreRefused)
{
    // JUCE keeps both copies: the parameter took the first, the next save
    // wrote the last, so the saved session did not load back as it sounded.
    const auto base64 = juce::MemoryBlock("\0\0\0\0", 4).toBase64Encoding().toStdString();
    const std::string damaged[] = {
        R"(<PARAMS program="3"><PARAM id="gate" value="0" value="0.8"/></PARAMS>)",
        R"(<PARAMS program="3" program="4"><PARAM id="gate" value="0.5"/></PARAMS>)",
        // A "base64:" attribute becomes a binary property without the prefix.
        R"(<PARAMS program="3"><PARAM id="gate" value="0.2" base64:value=")" + base64 + R"("/></PARAMS>)",
    };
    for (const auto& text : damaged)
    {
        const auto p = expectRefused(text);

        // Whatever the processor holds now saves and loads back unchanged.
        juce::MemoryBlock saved;
        p->getStateInformation(saved);
        ZarnProcessor reloaded;
        restore(reloaded, saved);
        EXPECT_EQ(realValues(reloaded), realValues(*p)) << text;
    }
}

TEST(DamagedState, NumbersBeyondAnyRangeAreReadWithoutOverflow)
{
    // JUCE's own readers overflow an int on these (undefined behaviour, which
    // the sanitizer tree turns into a failure): an exponent of ten or more
    // digits, and the most negative int as a program index.
    ZarnProcessor p;
    restore(p,
        blockFromText(R"(<PARAMS program="-2147483648"><PARAM id="decay" value="1e100000023841858"/>)"
                      R"(<PARAM id="predelay" value="7e-0000000000000000001"/>)"
                      R"(<PARAM id="size" value="-2E+12345678901"/></PARAMS>)"));
    EXPECT_EQ(p.getCurrentProgram(), std::numeric_limits<int>::min());
    const auto restored = realValues(p);
    EXPECT_FLOAT_EQ(restored.at("decay"), 30.0f) << "infinity, held at the top of the range";
    EXPECT_FLOAT_EQ(restored.at("predelay"), 0.7f) << "a long run of zeros is no long exponent";
    EXPECT_FLOAT_EQ(restored.at("size"), 0.0f) << "minus infinity, held at the bottom";
}

TEST(DamagedState, ValuesThatAreNotNumbersFallBackToTheirDefaults)
{
    ZarnProcessor defaults;
    const auto defaultValues = realValues(defaults);

    ZarnProcessor p;
    p.prepareToPlay(48000.0, 256);
    restore(p,
        blockFromText(R"(<PARAMS program="2"><PARAM id="mix" value="nan"/><PARAM id="modRate" value="-NaN"/>)"
                      R"(<PARAM id="early" value=" NAN"/><PARAM id="decay" value="5"/></PARAMS>)"));
    EXPECT_EQ(p.getCurrentProgram(), 2);
    const auto restored = realValues(p);
    for (const auto& [id, value] : restored)
    {
        EXPECT_TRUE(std::isfinite(value)) << id;
        EXPECT_FLOAT_EQ(value, id == "decay" ? 5.0f : defaultValues.at(id)) << id;
    }

    // And the reverb plays: a NaN anywhere in its filters or oscillators
    // would stay there and fill every later block.
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    juce::Random random(3);
    for (int block = 0; block < 50; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 256; ++n)
                buffer.setSample(ch, n, random.nextFloat() - 0.5f);
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 256; ++n)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, n))) << "block " << block;
    }
}
