// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What a block costs once the music stops. A reverb that gets slower as its
// tail fades into the subnormal range (or sits there in silence) spikes the
// CPU exactly when nothing is playing. Four moments, each timed over one
// second of 512-sample blocks at 48 kHz, Default Hall, freeze off and on:
//   ringing  – noise in, the tail fully built up (the active cost);
//   stopped  – the first second of silence right after the noise;
//   fading   – 26 to 27 s into the silence, when this tail (2.2 s to fall
//              60 dB, so some 760 dB by then) crosses into the subnormal range;
//   silent   – one more second after 60 s of silence.
// Measured through the processor's processBlock, and through the engine alone
// called with flush-to-zero and denormals-are-zero explicitly OFF, as a caller
// other than the processor might (the engine must then protect itself).
// Counters: ns per block and × real time.
#include "PluginProcessor.h"
#include "ZarnEngine.h"
#include "bench_input.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace
{
constexpr int kBlockSize = 512;
constexpr int kBlocksPerSecond = static_cast<int>(zr::bench::kSampleRate) / kBlockSize; // 93 (0.992 s)

enum Moment
{
    ringing,
    stopped,
    fading,
    silent
};

// One of the two ways in: the processor (flush-to-zero its own business) or
// the bare engine (flush-to-zero forced off around every call).
class Path
{
public:
    explicit Path(bool throughProcessor)
        : viaProcessor(throughProcessor)
    {
        if (viaProcessor)
        {
            // The parameter state runs a timer: JUCE's message manager must
            // exist, once for the whole run.
            static juce::ScopedJuceInitialiser_GUI juceInitialiser;
            processor = std::make_unique<ZarnProcessor>();
            processor->prepareToPlay(zr::bench::kSampleRate, kBlockSize);
        }
        else
        {
            engine = std::make_unique<zr::ZarnEngine>();
            engine->prepare(static_cast<float>(zr::bench::kSampleRate));
        }
    }

    void setFreeze(bool on)
    {
        if (viaProcessor)
        {
            auto* freeze = processor->apvts.getParameter(zr::paramId(zr::kFreeze));
            freeze->setValueNotifyingHost(on ? 1.0f : 0.0f);
        }
        else
        {
            engine->params.freeze = on;
            engine->needsUpdate = true;
        }
    }

    // One second of blocks, noise or silence.
    void runSecond(bool noise)
    {
        for (int block = 0; block < kBlocksPerSecond; ++block)
        {
            const size_t offset = static_cast<size_t>(block) * kBlockSize;
            if (noise)
            {
                std::copy_n(zr::bench::noise().left.data() + offset, kBlockSize, left.data());
                std::copy_n(zr::bench::noise().right.data() + offset, kBlockSize, right.data());
            }
            else
            {
                std::fill(left.begin(), left.end(), 0.0f);
                std::fill(right.begin(), right.end(), 0.0f);
            }
            runBlock();
        }
    }

    zr::ZarnEngine& reverb() { return viaProcessor ? processor->engine : *engine; }

private:
    void runBlock()
    {
        if (viaProcessor)
        {
            float* channels[] = { left.data(), right.data() };
            juce::AudioBuffer<float> buffer(channels, 2, kBlockSize);
            processor->processBlock(buffer, midi);
        }
        else
        {
            const zr::test::FlushToZero off(false);
            engine->process(left.data(), right.data(), kBlockSize);
        }
        benchmark::ClobberMemory();
    }

    bool viaProcessor;
    std::unique_ptr<ZarnProcessor> processor;
    std::unique_ptr<zr::ZarnEngine> engine;
    std::vector<float> left = std::vector<float>(kBlockSize), right = std::vector<float>(kBlockSize);
    juce::MidiBuffer midi;
};

// The reverb's state at the start of a moment, computed once per path and
// freeze setting: two seconds of noise build the tail up (freeze engages
// after them, holding it), then silence for the later moments.
const zr::ZarnEngine& startOf(Path& path, bool throughProcessor, bool freeze, Moment moment)
{
    static std::map<std::pair<bool, bool>, std::vector<zr::ZarnEngine>> cache;
    auto& states = cache[{ throughProcessor, freeze }];
    if (states.empty())
    {
        path.runSecond(true);
        path.runSecond(true);
        path.setFreeze(freeze);
        path.runSecond(true);
        states.push_back(path.reverb()); // ringing
        states.push_back(path.reverb()); // stopped: the noise has just ended
        for (int second = 0; second < 60; ++second)
        {
            if (second == 26)
                states.push_back(path.reverb()); // fading
            path.runSecond(false);
        }
        states.push_back(path.reverb()); // silent
    }
    return states[static_cast<size_t>(moment)];
}

void runIdle(benchmark::State& state, bool throughProcessor)
{
    const auto moment = static_cast<Moment>(state.range(0));
    const bool freeze = state.range(1) != 0;

    Path path(throughProcessor);
    const zr::ZarnEngine start = startOf(path, throughProcessor, freeze, moment);
    path.setFreeze(freeze); // the parameter as the restored state has it

    for (auto _ : state)
    {
        state.PauseTiming();
        path.reverb() = start; // a copy aims at its own delay memory
        state.ResumeTiming();
        path.runSecond(moment == ringing);
    }

    const double blocks = static_cast<double>(state.iterations()) * kBlocksPerSecond;
    state.counters["ns_per_block"]
        = benchmark::Counter(blocks * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"]
        = benchmark::Counter(blocks * kBlockSize / zr::bench::kSampleRate, benchmark::Counter::kIsRate);
}

void BM_IdleProcessor(benchmark::State& state)
{
    runIdle(state, true);
}

void BM_IdleEngineNoFlushToZero(benchmark::State& state)
{
    runIdle(state, false);
}

void idleArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "moment", zr::paramId(zr::kFreeze) });
    for (int freeze : { 0, 1 })
        for (int moment : { ringing, stopped, fading, silent })
            b->Args({ moment, freeze });
    b->Unit(benchmark::kMillisecond);
}
} // namespace

BENCHMARK(BM_IdleProcessor)->Apply(idleArguments);
BENCHMARK(BM_IdleEngineNoFlushToZero)->Apply(idleArguments);
