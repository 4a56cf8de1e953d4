// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The reference peer: JUCE's own juce::dsp::Reverb (a Freeverb: eight comb
// filters and four allpasses per channel) on the same noise, block sizes and
// rate as the engine benchmarks, so the two sets of figures come from one run.
#include "bench_input.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void BM_JuceReverb(benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int blockSize = static_cast<int>(state.range(0));

    juce::dsp::Reverb reverb;
    juce::dsp::Reverb::Parameters parameters; // JUCE's defaults: room 0.5, wet 0.33, dry 0.4
    reverb.setParameters(parameters);
    reverb.prepare({ zr::bench::kSampleRate, static_cast<juce::uint32>(blockSize), 2 });

    zr::bench::BlockFeeder feeder(blockSize);
    for (auto _ : state)
    {
        auto [left, right] = feeder.next(state);
        float* channels[] = { left, right };
        juce::dsp::AudioBlock<float> block(channels, 2, static_cast<size_t>(blockSize));
        reverb.process(juce::dsp::ProcessContextReplacing<float>(block));
        benchmark::ClobberMemory();
    }
    zr::bench::setFrameCounters(state, blockSize);
}
} // namespace

BENCHMARK(BM_JuceReverb)->Arg(64)->Arg(512);
