// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The engine's process() at 48 kHz stereo, block by block as the processor
// runs it: flush-to-zero on, parameters unchanged between blocks, so no
// coefficient update is timed. Each setting runs on the portable and on the
// vector path side by side (the label names the path that ran and the one
// the engine picks on this CPU); the vector path is skipped on a CPU without
// it. Counters: ns per stereo frame and how many times faster than real time.
// Apart from these, the two places that call the maths functions: a
// coefficient update (with the one sample that runs it) and the 64 points of
// the decay display.
#include "Maths.h"
#include "Presets.h"
#include "ZarnEngine.h"
#include "bench_input.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace
{

zr::ZarnEngine::Params preset(const char* name)
{
    const auto& table = zr::presets();
    for (size_t i = 0; i < table.size(); ++i)
        if (std::strcmp(table[i].name, name) == 0)
            return zr::presetParams(static_cast<int>(i));
    return {};
}

using Path = zr::ZarnEngine::Path;

void runEngine(benchmark::State& state, bool ambientCloud, Path path)
{
    const Path automatic = zr::ZarnEngine::automaticPath();
    if (path == Path::vector && automatic != Path::vector)
    {
        state.SkipWithError("this CPU has no vector path");
        return;
    }
    state.SetLabel(std::string(path == Path::vector ? "vector" : "portable")
        + " path (automatic: " + (automatic == Path::vector ? "vector" : "portable") + ")");

    const zr::test::FlushToZero flush;

    const int blockSize = static_cast<int>(state.range(0));
    zr::ZarnEngine engine;
    if (ambientCloud)
        engine.params = preset("Ambient Cloud");
    engine.prepare(static_cast<float>(zr::bench::kSampleRate));

    // One second first, so that the lines are full and the tail is dense.
    zr::bench::BlockFeeder feeder(blockSize);
    while (feeder.withinFirstSecond())
    {
        auto [left, right] = feeder.next(state);
        engine.process(left, right, blockSize, path);
    }

    for (auto _ : state)
    {
        auto [left, right] = feeder.next(state);
        engine.process(left, right, blockSize, path);
        benchmark::ClobberMemory();
    }
    zr::bench::setFrameCounters(state, blockSize);
}

void BM_EngineChain(benchmark::State& state)
{
    constexpr int kInstances = 16;
    const zr::test::FlushToZero flush;
    const int blockSize = static_cast<int>(state.range(0));
    // On the heap: sixteen engines' own members are more than a stack wants.
    auto engines = std::make_unique<std::array<zr::ZarnEngine, kInstances>>();
    for (auto& engine : *engines)
        engine.prepare(static_cast<float>(zr::bench::kSampleRate));

    zr::bench::BlockFeeder feeder(blockSize);
    while (feeder.withinFirstSecond())
    {
        auto [left, right] = feeder.next(state);
        for (auto& engine : *engines)
            engine.process(left, right, blockSize);
    }

    for (auto _ : state)
    {
        auto [left, right] = feeder.next(state);
        for (auto& engine : *engines)
            engine.process(left, right, blockSize);
        benchmark::ClobberMemory();
    }
    state.SetLabel("per instance, automatic path");
    zr::bench::setFrameCounters(state, blockSize * kInstances);
}

// A block of one sample after every parameter change: nearly all of it is
// the coefficient update (about sixty exp, exp10, sin and cos calls).
void BM_CoefficientUpdate(benchmark::State& state)
{
    const zr::test::FlushToZero flush;
    zr::ZarnEngine engine;
    engine.prepare(static_cast<float>(zr::bench::kSampleRate));
    float left = 0.0f, right = 0.0f;
    for (auto _ : state)
    {
        engine.needsUpdate = true;
        engine.process(&left, &right, 1, Path::portable);
        benchmark::ClobberMemory();
    }
    state.SetLabel("update + 1 sample, portable path");
}

// The decay display's 64 points, as the editor asks for them: the curve's
// frequencies and the estimate at each (a cos, eight log10).
void BM_DecayCurve(benchmark::State& state)
{
    zr::ZarnEngine engine;
    engine.prepare(static_cast<float>(zr::bench::kSampleRate));
    float left = 0.0f, right = 0.0f;
    engine.process(&left, &right, 1);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int j = 0; j < 64; ++j)
            sum += zr::estimateRt60(
                engine, 20.0f * zr::maths::exp10(3.0 * static_cast<double>(static_cast<float>(j) / 63.0f)));
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("64 points");
}

void BM_EngineDefaults(benchmark::State& state, Path path)
{
    runEngine(state, false, path);
}

void BM_EngineAmbientCloud(benchmark::State& state, Path path)
{
    runEngine(state, true, path);
}
} // namespace

BENCHMARK_CAPTURE(BM_EngineDefaults, portable, Path::portable)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_EngineDefaults, vector, Path::vector)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_EngineAmbientCloud, portable, Path::portable)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_EngineAmbientCloud, vector, Path::vector)->Arg(64)->Arg(512);
BENCHMARK(BM_EngineChain)->Arg(64)->Arg(512)->Arg(1024);
BENCHMARK(BM_CoefficientUpdate);
BENCHMARK(BM_DecayCurve);
