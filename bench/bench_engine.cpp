// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The engine's process() at 48 kHz stereo, block by block as the processor
// runs it: flush-to-zero on, parameters unchanged between blocks, so no
// coefficient update is timed. Counters: ns per stereo frame and how many
// times faster than real time.
#include "ZarnEngine.h"
#include "bench_input.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

namespace
{

void setAmbientCloud(zr::ZarnEngine::Params& p)
{
    p.mode = 5;
    p.size = 0.9f;
    p.decay = 12.0f;
    p.predelay = 90.0f;
    p.modDepth = 0.8f;
    p.modRate = 0.3f;
    p.hfRatio = 0.5f;
    p.lowCut = 200.0f;
    p.width = 1.4f;
    p.mix = 0.5f;
}

void runEngine(benchmark::State& state, bool ambientCloud)
{
    const unsigned savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u); // flush-to-zero and denormals-are-zero

    const int blockSize = static_cast<int>(state.range(0));
    zr::ZarnEngine engine;
    engine.params.decay = 2.2f; // the parameter's default; the bare snapshot's is 2.0
    if (ambientCloud)
        setAmbientCloud(engine.params);
    engine.prepare(static_cast<float>(zarn_bench::kSampleRate));

    // One second first, so that the lines are full and the tail is dense.
    zarn_bench::BlockFeeder feeder(blockSize);
    while (feeder.withinFirstSecond())
    {
        auto [left, right] = feeder.next(state);
        engine.process(left, right, blockSize);
    }

    for (auto _ : state)
    {
        auto [left, right] = feeder.next(state);
        engine.process(left, right, blockSize);
        benchmark::ClobberMemory();
    }
    zarn_bench::setFrameCounters(state, blockSize);

    _mm_setcsr(savedCsr);
}

void BM_EngineDefaults(benchmark::State& state)
{
    runEngine(state, false);
}

void BM_EngineAmbientCloud(benchmark::State& state)
{
    runEngine(state, true);
}
} // namespace

BENCHMARK(BM_EngineDefaults)->Arg(64)->Arg(512);
BENCHMARK(BM_EngineAmbientCloud)->Arg(64)->Arg(512);
