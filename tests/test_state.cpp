// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
// The state block: its shape, round trips, and damaged or partial blocks.
#include "PluginProcessor.h"
#include "processor_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace
{
using zarn_test::realValues;
using zarn_test::setReal;

// Values restored into skewed ranges pass through JUCE's normalisation and
// may move by an ulp, so compare within a few ulps.
void expectSameValues(const std::map<std::string, float>& actual, const std::map<std::string, float>& expected)
{
    // A size mismatch stops the check here; after that, each expected id must also be in actual,
    // or at() throws.
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ(actual.at(id), value) << id;
}

juce::MemoryBlock stateOf(ZarnProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Wraps XML text in a state block with the processor's header, so damaged or partial trees can be
// fed to setStateInformation; the text must parse, because the result is dereferenced.
juce::MemoryBlock blockFromXml(const juce::String& xmlText)
{
    ZarnProcessor scratch;
    auto xml = juce::parseXML(xmlText);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}
} // namespace

TEST(State, BlockHeaderAndXmlShape)
{
    ZarnProcessor p;
    const auto block = stateOf(p);
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    // The block is a 4-byte magic, a 4-byte little-endian text length, the text and one zero byte,
    // so its size is the length plus 9: 500 bytes of text give 509.
    ASSERT_GT(block.getSize(), 9u);

    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    // The bytes are put together by hand so the check does not depend on the host's byte order.
    const auto textLength = static_cast<size_t>(bytes[4]) | (static_cast<size_t>(bytes[5]) << 8)
        | (static_cast<size_t>(bytes[6]) << 16) | (static_cast<size_t>(bytes[7]) << 24);
    EXPECT_EQ(textLength, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const juce::String text(juce::CharPointer_UTF8(reinterpret_cast<const char*>(bytes + 8)), textLength);
    EXPECT_FALSE(text.containsChar('\n')) << "single-line XML";
    EXPECT_TRUE(text.startsWith("<?xml"));

    auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PARAMS");
    EXPECT_EQ(xml->getStringAttribute("program"), "0");

    // The PARAM children are expected in alphabetical id order, one for each of the 18 parameters
    // and each holding its default.
    const char* sortedIds[] = { "bassRatio", "decay", "diffusion", "duck", "early", "freeze", "gate", "hfRatio",
        "highCut", "lowCut", "mix", "modDepth", "modRate", "mode", "output", "predelay", "size", "width" };
    ASSERT_EQ(xml->getNumChildElements(), 18);
    const auto defaults = realValues(p);
    int i = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "PARAM");
        EXPECT_EQ(child->getStringAttribute("id"), sortedIds[i]);
        EXPECT_FLOAT_EQ(static_cast<float>(child->getDoubleAttribute("value")), defaults.at(sortedIds[i]));
        ++i;
    }
}

TEST(State, RoundTripRestoresValuesAndProgramWithoutReapplyingIt)
{
    ZarnProcessor source;
    source.setCurrentProgram(9);
    setReal(source, "decay", 7.5f); // an edit after the program: must survive the round trip
    setReal(source, "output", -3.0f);
    setReal(source, "freeze", 1.0f);
    const auto saved = realValues(source);
    const auto block = stateOf(source);

    ZarnProcessor target;
    setReal(target, "mix", 0.9f);
    // Restoring sets program 9 without applying it, so the edited decay survives and the target's
    // earlier mix of 0.9 gives way to the saved value.
    target.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(target.getCurrentProgram(), 9);
    expectSameValues(realValues(target), saved);
}

TEST(State, DamagedBlocksChangeNothing)
{
    ZarnProcessor reference;
    const auto good = stateOf(reference);

    auto withMagic = [&](const char* magic)
    {
        juce::MemoryBlock b(good);
        std::memcpy(b.getData(), magic, 4);
        return b;
    };
    // The length field is overwritten with a raw int32 copy, and the rest of the block is left
    // intact.
    auto withLength = [&](int32_t length)
    {
        juce::MemoryBlock b(good);
        std::memcpy(static_cast<char*>(b.getData()) + 4, &length, 4);
        return b;
    };
    const juce::MemoryBlock empty;
    const juce::MemoryBlock fiveBytes(good.getData(), 5);
    // A header with no text after it.
    const juce::MemoryBlock nineBytes(good.getData(), 8);
    // A header whose length counts the text without its terminating zero, which follows as the
    // last byte.
    const juce::MemoryBlock notXml = []
    {
        juce::MemoryBlock b;
        const char text[] = "this is not < xml";
        const uint32_t magic = 0x21324356, length = sizeof(text) - 1;
        b.append(&magic, 4);
        b.append(&length, 4);
        b.append(text, sizeof(text));
        return b;
    }();

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        { "empty", empty },
        { "5 bytes", fiveBytes },
        { "8 bytes", nineBytes },
        { "wrong magic", withMagic("XC2!") },
        { "zero text length", withLength(0) },
        { "negative text length", withLength(-5) },
        { "text that is not XML", notXml },
    };

    // Each damaged block goes to a processor whose program and size were changed first, so any
    // partial restore would show as a difference.
    for (const auto& c : cases)
    {
        ZarnProcessor p;
        p.setCurrentProgram(13);
        setReal(p, "size", 0.123f);
        const auto before = realValues(p);
        p.setStateInformation(c.block.getData(), static_cast<int>(c.block.getSize()));
        EXPECT_EQ(p.getCurrentProgram(), 13) << c.what;
        EXPECT_EQ(realValues(p), before) << c.what;
    }

    // A null pointer with a size must not be read at all.
    ZarnProcessor p;
    // The processor stays on program 0, its default.
    p.setStateInformation(nullptr, 100);
    EXPECT_EQ(p.getCurrentProgram(), 0);
}

TEST(State, OverlongTextLengthReadsOnlyWhatIsThere)
{
    ZarnProcessor source;
    source.setCurrentProgram(4);
    auto block = stateOf(source);
    // The length claims about a gigabyte; the test expects the restore to succeed anyway from the
    // bytes the block holds.
    const int32_t huge = 1 << 30;
    std::memcpy(static_cast<char*>(block.getData()) + 4, &huge, 4);

    ZarnProcessor p;
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(p.getCurrentProgram(), 4);
    expectSameValues(realValues(p), realValues(source));
}

TEST(State, PartialTreesFallBackToDefaults)
{
    ZarnProcessor defaults;
    const auto defaultValues = realValues(defaults);

    {
        SCOPED_TRACE("only decay, no program");
        ZarnProcessor p;
        p.setCurrentProgram(12);
        // A tree with no program attribute resets the program to 0 and every missing parameter to
        // its default.
        const auto block = blockFromXml(R"(<PARAMS><PARAM id="decay" value="5.5"/></PARAMS>)");
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(p.getCurrentProgram(), 0);
        for (const auto& [id, value] : realValues(p))
            EXPECT_FLOAT_EQ(value, id == "decay" ? 5.5f : defaultValues.at(id)) << id;
    }
    {
        SCOPED_TRACE("other root, unknown ids, missing values, odd program text");
        ZarnProcessor p;
        // Program text 7abc gives 7, an unknown id is ignored, a PARAM without a value falls back
        // to its default, and the size set before the restore is reset.
        const auto block = blockFromXml(R"(<SOMETHING program="7abc"><PARAM id="nonsense" value="3"/>)"
                                        R"(<PARAM id="size"/><PARAM id="mix" value="0.8"/></SOMETHING>)");
        setReal(p, "size", 0.9f);
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(p.getCurrentProgram(), 7);
        for (const auto& [id, value] : realValues(p))
            EXPECT_FLOAT_EQ(value, id == "mix" ? 0.8f : defaultValues.at(id)) << id;
    }
    {
        SCOPED_TRACE("a program index out of range is kept as it is");
        ZarnProcessor p;
        // The index 42 is kept even though it names no program, and its name comes back empty.
        const auto block = blockFromXml(R"(<PARAMS program="42"/>)");
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(p.getCurrentProgram(), 42);
        EXPECT_EQ(p.getProgramName(p.getCurrentProgram()), "");
    }
}
