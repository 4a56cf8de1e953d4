// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zarn-state-seeds DIR: writes the state fuzzer's seed corpus into DIR, made
// by the real processor: the state of a new processor, of each factory
// program, of an edited program, and a few damaged or unusual blocks that
// start the fuzzer near the restore's edge cases.
#include "PluginProcessor.h"
#include "SafeFile.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <iostream>
#include <utility>

namespace
{
juce::MemoryBlock stateOf(ZarnProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

juce::MemoryBlock blockFromXml(const char* text)
{
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML(juce::String(text)))
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

bool write(const juce::File& dir, const juce::String& name, const juce::MemoryBlock& block)
{
    std::string error;
    if (zr::files::writeFileSafely(
            dir.getChildFile(name).getFullPathName().toStdString(), block.getData(), block.getSize(), error))
        return true;
    std::cerr << "zarn-state-seeds: " << error << "\n";
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: zarn-state-seeds DIR\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (! dir.createDirectory())
        return 1;

    bool ok = true;
    ZarnProcessor fresh;
    const auto defaults = stateOf(fresh);
    ok = ok && write(dir, "defaults.state", defaults);

    for (int program = 0; program < fresh.getNumPrograms(); ++program)
    {
        ZarnProcessor p;
        p.setCurrentProgram(program);
        ok = ok && write(dir, juce::String::formatted("program-%02d.state", program), stateOf(p));
    }

    {
        // A program edited afterwards, frozen, at a quieter output.
        ZarnProcessor p;
        p.setCurrentProgram(9);
        for (auto [id, value] : { std::pair { "decay", 7.5f }, { "freeze", 1.0f }, { "output", -6.0f } })
            if (auto* param = p.apvts.getParameter(id))
                param->setValueNotifyingHost(param->convertTo0to1(value));
        ok = ok && write(dir, "edited.state", stateOf(p));
    }

    {
        // A user preset active: the state names it.
        ZarnProcessor p;
        auto values = zr::defaultPresetValues();
        values[zr::kDecay] = 4.5f;
        p.applyUserPreset("My Hall", values, false);
        ok = ok && write(dir, "user-preset.state", stateOf(p));
    }

    // Cut short in the middle of the XML: the stored length promises more.
    ok = ok && write(dir, "truncated.state", juce::MemoryBlock(defaults.getData(), defaults.getSize() / 2));

    juce::MemoryBlock wrongMagic(defaults);
    std::memcpy(wrongMagic.getData(), "XC2!", 4);
    ok = ok && write(dir, "wrong-magic.state", wrongMagic);

    // Well-formed but unusual trees: one parameter only and no program, and
    // another root with unknown ids, a missing value and a program far out
    // of range.
    ok = ok && write(dir, "partial.state", blockFromXml(R"(<PARAMS><PARAM id="decay" value="5.5"/></PARAMS>)"));
    ok = ok
        && write(dir, "foreign.state",
            blockFromXml(R"(<OTHER program="42"><PARAM id="nonsense" value="3"/><PARAM id="size"/>)"
                         R"(<PARAM id="mix" value="0.8"/></OTHER>)"));
    return ok ? 0 : 1;
}
