// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Resting in silence (docs/engine.md, "Resting"): what it saves, per mode, at
// 48 kHz in 512-sample blocks on the automatic path. Each setting is the
// parameters' defaults (decay 2 s) with the mode set, plus two from the
// edges: a Room at 0.5 s and a Hall at 9 s with the bass at × 1.5.
//   BM_RestBlock/setting/phase – ns per block: phase 0 noise into a ringing
//       tail (the active cost), 1 silence 30 s after the noise with resting
//       switched off (what silence cost before), 2 silence at rest, 15 s
//       after the rest began. Phase 2 also reports s_to_rest: how long after one second of
//       noise the engine rests.
//   BM_RestSession/setting/rest – one minute of a send that plays 3 s of
//       noise and is silent for 57 s, resting off (0) and on (1), after one
//       such minute to settle: ms per minute and the share of samples rested.
// The machine these run on is shared: run with --benchmark_repetitions=5
// --benchmark_report_aggregates_only=true and read the medians.
#include "ZarnEngine.h"
#include "bench_input.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr int kBlockSize = 512;
constexpr int kBlocksPerSecond = static_cast<int>(zr::bench::kSampleRate) / kBlockSize; // 93 (0.992 s)

struct Setting
{
    const char* name;
    int mode;
    float decay;
    float bassRatio;
};

const Setting kSettings[] = {
    { "Room", 0, 2.0f, 1.1f },
    { "Chamber", 1, 2.0f, 1.1f },
    { "Hall", 2, 2.0f, 1.1f },
    { "Cathedral", 3, 2.0f, 1.1f },
    { "Plate", 4, 2.0f, 1.1f },
    { "Cloud", 5, 2.0f, 1.1f },
    { "Room 0.5 s", 0, 0.5f, 1.1f },
    { "Hall 9 s, bass x1.5", 2, 9.0f, 1.5f },
};

class Send
{
public:
    zr::ZarnEngine engine;

    explicit Send(const Setting& setting, bool rest)
    {
        engine.params.mode = setting.mode;
        engine.params.decay = setting.decay;
        engine.params.bassRatio = setting.bassRatio;
        engine.restEnabled = rest;
        engine.prepare(static_cast<float>(zr::bench::kSampleRate));
    }

    // `blocks` blocks of the bench noise (from its start, wrapping) or of
    // silence.
    void run(int blocks, bool noise)
    {
        const zr::bench::NoiseInput& input = zr::bench::noise();
        const int noiseBlocks = static_cast<int>(input.left.size()) / kBlockSize;
        for (int b = 0; b < blocks; ++b)
        {
            if (noise)
            {
                const size_t offset = static_cast<size_t>(b % noiseBlocks) * kBlockSize;
                std::copy_n(input.left.data() + offset, kBlockSize, left.data());
                std::copy_n(input.right.data() + offset, kBlockSize, right.data());
            }
            else
            {
                std::fill(left.begin(), left.end(), 0.0f);
                std::fill(right.begin(), right.end(), 0.0f);
            }
            engine.process(left.data(), right.data(), kBlockSize);
            benchmark::ClobberMemory();
        }
    }

    // Silent blocks until the engine rests (or `limit` blocks); how many.
    int silenceUntilRest(int limit)
    {
        int blocks = 0;
        while (! engine.resting && blocks < limit)
        {
            run(1, false);
            ++blocks;
        }
        return blocks;
    }

private:
    std::vector<float> left = std::vector<float>(kBlockSize), right = std::vector<float>(kBlockSize);
};

void BM_RestBlock(benchmark::State& state)
{
    const Setting& setting = kSettings[state.range(0)];
    const int phase = static_cast<int>(state.range(1));
    state.SetLabel(setting.name);

    Send send(setting, phase == 2);
    send.run(kBlocksPerSecond, true);
    int blocksToRest = 0;
    if (phase == 1)
        send.run(30 * kBlocksPerSecond, false);
    if (phase == 2)
    {
        blocksToRest = send.silenceUntilRest(300 * kBlocksPerSecond);
        if (! send.engine.resting)
        {
            state.SkipWithError("no rest within 300 s");
            return;
        }
        // The output stage's envelopes stall some 10 s after the input stops.
        send.run(15 * kBlocksPerSecond, false);
    }

    for (auto _ : state)
        send.run(1, phase == 0);

    state.counters["ns_per_block"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (phase == 2)
        state.counters["s_to_rest"] = static_cast<double>(blocksToRest) * kBlockSize / zr::bench::kSampleRate;
}

void BM_RestSession(benchmark::State& state)
{
    const Setting& setting = kSettings[state.range(0)];
    const bool rest = state.range(1) != 0;
    state.SetLabel(setting.name);

    constexpr int kMinute = 60 * kBlocksPerSecond, kPlaying = 3 * kBlocksPerSecond;
    Send send(setting, rest);
    send.run(kPlaying, true);
    send.run(kMinute - kPlaying, false);
    const long long restedBefore = send.engine.samplesRested;

    for (auto _ : state)
    {
        send.run(kPlaying, true);
        send.run(kMinute - kPlaying, false);
    }

    const double minutes = static_cast<double>(state.iterations());
    state.counters["ms_per_minute"]
        = benchmark::Counter(minutes * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rested"]
        = static_cast<double>(send.engine.samplesRested - restedBefore) / (minutes * kMinute * kBlockSize);
}

void blockArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "setting", "phase" });
    for (int s = 0; s < static_cast<int>(std::size(kSettings)); ++s)
        for (int phase : { 0, 1, 2 })
            b->Args({ s, phase });
    b->Unit(benchmark::kMicrosecond)->Iterations(3000);
}

void sessionArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "setting", "rest" });
    for (int s = 0; s < static_cast<int>(std::size(kSettings)); ++s)
        for (int rest : { 0, 1 })
            b->Args({ s, rest });
    b->Unit(benchmark::kMillisecond)->Iterations(4);
}
} // namespace

BENCHMARK(BM_RestBlock)->Apply(blockArguments);
BENCHMARK(BM_RestSession)->Apply(sessionArguments);
