// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// libFuzzer target: arbitrary bytes as a saved state. A session file can be
// damaged, truncated or hand-edited; whatever it holds, restoring it must not
// crash or corrupt memory, must leave every parameter inside its range, must
// save a state that restores to the same values, and the next block of audio
// must come out finite.
//
// One processor serves every input, prepared once, as in a host that loads
// one session after another into a running plug-in; JUCE's message manager is
// set up once for the whole run.
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int kBlockSize = 512;

struct Harness
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ZarnProcessor processor;
    juce::AudioBuffer<float> noise { 2, kBlockSize };
    juce::AudioBuffer<float> buffer { 2, kBlockSize };
    juce::MidiBuffer midi;

    Harness()
    {
        processor.prepareToPlay(48000.0, kBlockSize);
        juce::Random random(1);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < kBlockSize; ++n)
                noise.setSample(ch, n, random.nextFloat() - 0.5f);
    }
};

Harness& harness()
{
    static Harness instance;
    return instance;
}

// A broken property is a finding: say which, and crash so that libFuzzer
// keeps the input.
[[noreturn]] void fail(const char* what, const juce::String& detail = {})
{
    static_cast<void>(std::fprintf(stderr, "fuzz_state: %s %s\n", what, detail.toRawUTF8()));
    std::abort();
}

// Every parameter's normalised value, after checking it lies in 0 to 1.
juce::Array<float> checkedValues(ZarnProcessor& p)
{
    juce::Array<float> values;
    for (auto* param : p.getParameters())
    {
        const float v = param->getValue();
        if (! (v >= 0.0f && v <= 1.0f))
            fail("parameter outside its range after a restore:", param->getName(64) + " = " + juce::String(v));
        values.add(v);
    }
    return values;
}

juce::MemoryBlock save(ZarnProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    auto& p = h.processor;

    p.setStateInformation(data, size > INT_MAX ? INT_MAX : static_cast<int>(size));
    const auto restored = checkedValues(p);
    const int program = p.getCurrentProgram();
    p.getProgramName(program); // what a host shows next; any index must be safe

    // What is saved now must load back to the same values and program (up to
    // a rounding step of the skewed ranges' conversions).
    const auto saved = save(p);
    p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    if (p.getCurrentProgram() != program)
        fail("the saved program index did not restore:", juce::String(program));
    const auto reloaded = checkedValues(p);
    for (int i = 0; i < restored.size(); ++i)
        if (std::abs(reloaded[i] - restored[i]) > 1.0e-6f)
            fail("a saved value did not restore:",
                p.getParameters()[i]->getName(64) + " " + juce::String(restored[i]) + " -> "
                    + juce::String(reloaded[i]));

    // The next block of audio, with whatever the state set.
    h.buffer.makeCopyOf(h.noise, true);
    p.processBlock(h.buffer, h.midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < kBlockSize; ++n)
            if (! std::isfinite(h.buffer.getSample(ch, n)))
                fail("non-finite output after a restore");
    return 0;
}
