// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What processBlock costs around the engine. One processor at 48 kHz, default
// settings, fed the shared noise in blocks of 16, 64, 256, 512 and 2048
// samples. The blocks alternate between the processor's processBlock and its
// own engine's process() called directly, on the same stream of input, so both
// see the same engine state, the same memory and the same cache; the
// difference of the two mean block times is what processBlock adds (parameter
// snapshot and change test, meters, load measurement, published values).
//
// Each repetition times kBlocks blocks of each kind, one block at a time, in
// pairs whose order is drawn for each pair, and reports (counters, in ns per
// block):
//   block_mean, block_p999   processBlock: mean and 99.9th percentile;
//   engine_mean, engine_p999 the engine alone;
//   around                   block_mean − engine_mean;
//   around_median            the same for the medians, which a busy machine
//                            disturbs less: a block preempted by another
//                            program counts once, not with its full time;
//   budget                   300 ns + 0.2 ns per sample, what `around` aims at.
// The clock read around each block costs the same on both sides and cancels
// in `around`. Run with repetitions and read the medians:
//   zarn-bench-processor --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "PluginProcessor.h"
#include "ZarnEngine.h"
#include "bench_input.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace
{
constexpr int kBlocks = 20000;

double percentile(std::vector<double>& times, double fraction)
{
    const size_t at = std::min(times.size() - 1, static_cast<size_t>(fraction * static_cast<double>(times.size())));
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(at), times.end());
    return times[at];
}

double mean(const std::vector<double>& times)
{
    double sum = 0.0;
    for (const double t : times)
        sum += t;
    return sum / static_cast<double>(times.size());
}

void BM_ProcessBlock(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    // The parameter state runs a timer: JUCE's message manager must exist,
    // once for the whole run.
    static juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto processor = std::make_unique<ZarnProcessor>();
    processor->prepareToPlay(zr::bench::kSampleRate, blockSize);

    const auto& noise = zr::bench::noise();
    const size_t length = noise.left.size();
    std::vector<float> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
    float* channels[] = { left.data(), right.data() };
    juce::MidiBuffer midi;
    size_t cursor = 0;
    auto fill = [&]
    {
        if (cursor + static_cast<size_t>(blockSize) > length)
            cursor = 0;
        std::copy_n(noise.left.data() + cursor, blockSize, left.data());
        std::copy_n(noise.right.data() + cursor, blockSize, right.data());
        cursor += static_cast<size_t>(blockSize);
    };

    using Clock = std::chrono::steady_clock;
    auto timed = [](auto&& run)
    {
        const auto t0 = Clock::now();
        run();
        benchmark::ClobberMemory();
        return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    };

    // One second to build the tail up (and settle the coefficients).
    for (int n = 0; n < static_cast<int>(zr::bench::kSampleRate) / blockSize + 1; ++n)
    {
        fill();
        juce::AudioBuffer<float> buffer(channels, 2, blockSize);
        processor->processBlock(buffer, midi);
    }

    std::vector<double> blockTimes(kBlocks), engineTimes(kBlocks);
    zr::test::Noise order { 0x2545f491u };
    for (auto _ : state)
    {
        double total = 0.0;
        for (int n = 0; n < kBlocks; ++n)
        {
            // Which of the two goes first is drawn per pair: with a fixed order
            // the engine's work that comes every so many samples (its
            // renormalisation every 512) would always fall to the same side.
            const bool engineFirst = (order.nextBits() & 1u) != 0;
            for (int side = 0; side < 2; ++side)
            {
                fill();
                const auto i = static_cast<size_t>(n);
                if ((side == 0) == engineFirst)
                {
                    engineTimes[i] = timed([&] { processor->engine.process(left.data(), right.data(), blockSize); });
                    total += engineTimes[i];
                }
                else
                {
                    juce::AudioBuffer<float> buffer(channels, 2, blockSize);
                    blockTimes[i] = timed([&] { processor->processBlock(buffer, midi); });
                    total += blockTimes[i];
                }
            }
        }
        state.SetIterationTime(total * 1e-9);
    }

    const double blockMean = mean(blockTimes), engineMean = mean(engineTimes);
    state.counters["block_mean"] = blockMean;
    state.counters["block_p999"] = percentile(blockTimes, 0.999);
    state.counters["engine_mean"] = engineMean;
    state.counters["engine_p999"] = percentile(engineTimes, 0.999);
    state.counters["around"] = blockMean - engineMean;
    state.counters["around_median"] = percentile(blockTimes, 0.5) - percentile(engineTimes, 0.5);
    state.counters["budget"] = 300.0 + 0.2 * blockSize;
}
} // namespace

BENCHMARK(BM_ProcessBlock)
    ->ArgName("block")
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Arg(2048)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
