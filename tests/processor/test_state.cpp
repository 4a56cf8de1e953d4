// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
// The state block: its shape, round trips, and damaged or partial blocks.
#include "PluginProcessor.h"
#include "processor_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using zr::test::realValues;
using zr::test::setReal;

// Values restored into skewed ranges pass through JUCE's normalisation and
// may move by an ulp, so compare within a few ulps.
void expectSameValues(const std::map<std::string, float>& actual, const std::map<std::string, float>& expected)
{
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
    ASSERT_GT(block.getSize(), 9u);

    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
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
    auto withLength = [&](int32_t length)
    {
        juce::MemoryBlock b(good);
        std::memcpy(static_cast<char*>(b.getData()) + 4, &length, 4);
        return b;
    };
    const juce::MemoryBlock empty;
    const juce::MemoryBlock fiveBytes(good.getData(), 5);
    const juce::MemoryBlock nineBytes(good.getData(), 8);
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
    p.setStateInformation(nullptr, 100);
    EXPECT_EQ(p.getCurrentProgram(), 0);
}

TEST(State, OverlongTextLengthReadsOnlyWhatIsThere)
{
    ZarnProcessor source;
    source.setCurrentProgram(4);
    auto block = stateOf(source);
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
        const auto block = blockFromXml(R"(<PARAMS><PARAM id="decay" value="5.5"/></PARAMS>)");
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(p.getCurrentProgram(), 0);
        for (const auto& [id, value] : realValues(p))
            EXPECT_FLOAT_EQ(value, id == "decay" ? 5.5f : defaultValues.at(id)) << id;
    }
    {
        SCOPED_TRACE("other root, unknown ids, missing values, odd program text");
        ZarnProcessor p;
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
        const auto block = blockFromXml(R"(<PARAMS program="42"/>)");
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(p.getCurrentProgram(), 42);
        EXPECT_EQ(p.getProgramName(p.getCurrentProgram()), "");
    }
}

// Restoring a state over whatever a host has set, the way an outside plug-in
// validator and a host's "revert" do it: take a state, move a parameter,
// restore the state, and expect every parameter back at its normalised value
// from before. The value tree state only moves a parameter whose real value
// changed, so a host value that reads as the stored one (a switch at 0.2 is
// off, a choice at 0.41 is its third item) used to stay where the host put
// it, and the host went on showing it.
namespace
{
// Every parameter's normalised value, in host order.
std::vector<float> normalisedValues(ZarnProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back(param->getValue());
    return values;
}

// A switch or a choice must come back exactly. A real parameter keeps its real
// value and derives the normalised one from it, so after the round trip
// through a skewed range its normalised value may differ in the last bits
// (1e-7, far below any host's resolution).
void expectNormalisedValue(int index, float actual, float expected)
{
    if (zr::kParams[index].kind == zr::ParamKind::real)
        EXPECT_FLOAT_EQ(actual, expected) << zr::kParams[index].id;
    else
        EXPECT_EQ(actual, expected) << zr::kParams[index].id;
}

// Records what a host's wrapper hears: the last value reported per parameter.
struct HostListener : juce::AudioProcessorListener
{
    std::map<int, float> last;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override { last[index] = value; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

// A state away from the defaults (a program, then edits), with the switch on
// or off as asked.
void setAwayFromDefaults(ZarnProcessor& p, bool freeze)
{
    p.setCurrentProgram(9);
    setReal(p, "mode", 4.0f);
    setReal(p, "decay", 7.5f);
    setReal(p, "output", -3.0f);
    setReal(p, "freeze", freeze ? 1.0f : 0.0f);
}
} // namespace

TEST(StateRestore, EveryParameterReturnsToItsStoredValueWhateverTheHostSetBefore)
{
    // Host values: the ends, in-between values on either side of a switch's
    // middle, and values inside one step of a choice.
    const float hostValues[] = { 0.0f, 0.206364f, 0.41f, 0.5f, 0.73f, 0.999f, 1.0f };
    for (const bool freeze : { false, true })
    {
        ZarnProcessor p;
        setAwayFromDefaults(p, freeze);
        const auto saved = stateOf(p);
        const auto expected = normalisedValues(p);
        const auto params = p.getParameters();

        for (int moved = 0; moved < params.size(); ++moved)
            for (const float host : hostValues)
            {
                SCOPED_TRACE(params[moved]->getName(64) + " set to " + juce::String(host)
                    + (freeze ? ", freeze stored on" : ", freeze stored off"));
                params[moved]->setValueNotifyingHost(host);
                p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
                const auto restored = normalisedValues(p);
                for (int i = 0; i < params.size(); ++i)
                    expectNormalisedValue(i, restored[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]);
            }
    }
}

TEST(StateRestore, AllParametersMovedAtOnceComeBackAndTheHostHearsTheSwitch)
{
    ZarnProcessor p;
    setAwayFromDefaults(p, false);
    const auto saved = stateOf(p);
    const auto expected = normalisedValues(p);
    const auto params = p.getParameters();

    // Seeded values for every parameter at once, as the validator sets them.
    juce::Random random(20260);
    for (auto* param : params)
        param->setValueNotifyingHost(random.nextFloat());
    // The switch at a value that reads as off: the stored value and the
    // state tree agree with it, so only the normalised value is wrong.
    params[zr::kFreeze]->setValueNotifyingHost(0.206364f);
    ASSERT_EQ(p.apvts.getRawParameterValue("freeze")->load(), 0.0f);
    const auto moved = normalisedValues(p);

    HostListener host;
    p.addListener(&host);
    p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    p.removeListener(&host);

    // Every parameter is back, and the host is told where each one that
    // moved went, the switch included.
    const auto restored = normalisedValues(p);
    ASSERT_NE(moved[zr::kFreeze], restored[zr::kFreeze]);
    for (int i = 0; i < params.size(); ++i)
    {
        const auto at = static_cast<size_t>(i);
        expectNormalisedValue(i, restored[at], expected[at]);
        if (moved[at] == restored[at])
            continue; // a seeded choice value inside the stored step
        ASSERT_EQ(host.last.count(i), 1u) << zr::kParams[i].id;
        expectNormalisedValue(i, host.last.at(i), restored[at]);
    }
}

TEST(StateRestore, TheSwitchListenersHearTheRestoredValue)
{
    // An editor's button listens to the parameter itself.
    struct ParameterListener : juce::AudioProcessorParameter::Listener
    {
        std::vector<float> heard;
        void parameterValueChanged(int, float value) override { heard.push_back(value); }
        void parameterGestureChanged(int, bool) override {}
    };
    struct Case
    {
        int index;
        float host; // reads as the stored value
        float stored;
    };
    const Case cases[] = { { zr::kFreeze, 0.206364f, 0.0f }, { zr::kFreeze, 0.8f, 1.0f } };
    for (const auto& c : cases)
    {
        ZarnProcessor p;
        setAwayFromDefaults(p, c.stored > 0.5f);
        const auto saved = stateOf(p);
        auto* param = p.getParameters()[c.index];
        param->setValueNotifyingHost(c.host);

        ParameterListener listener;
        param->addListener(&listener);
        p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        param->removeListener(&listener);

        EXPECT_EQ(param->getValue(), c.stored) << c.host;
        EXPECT_EQ(listener.heard, std::vector<float> { c.stored }) << c.host;
    }
}

TEST(StateRestore, RestoringTheStateAProcessorHoldsMovesNothingAndTellsNoOne)
{
    ZarnProcessor p;
    setAwayFromDefaults(p, true);
    const auto saved = stateOf(p);
    const auto before = normalisedValues(p);

    HostListener host;
    p.addListener(&host);
    p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    p.removeListener(&host);

    EXPECT_EQ(normalisedValues(p), before);
    EXPECT_TRUE(host.last.empty()) << host.last.size() << " parameters reported";
    // And the bytes saved afterwards are the bytes restored.
    EXPECT_EQ(stateOf(p), saved);
}
