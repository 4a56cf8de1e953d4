// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every reverb benchmark shares: the same seeded noise, fed block by
// block in place, and the same counters (ns per stereo frame, × real time).
#include "test_support.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace zr::bench
{
constexpr double kSampleRate = 48000.0;

// Four seconds of uniform noise at −12 dBFS: dense enough to keep a whole
// network busy, and never near the subnormal range.
struct NoiseInput
{
    std::vector<float> left, right;

    NoiseInput()
    {
        const size_t length = 4 * 48000;
        left.resize(length);
        right.resize(length);
        zr::test::Noise noise { 0x9e3779b9u };
        for (size_t n = 0; n < length; ++n)
        {
            left[n] = noise.next() * 0.25f;
            right[n] = noise.next() * 0.25f;
        }
    }
};

inline const NoiseInput& noise()
{
    static const NoiseInput input;
    return input;
}

// Hands out consecutive blocks of a working copy of the noise (processing is
// in place) and refills it, untimed, when it runs out.
class BlockFeeder
{
public:
    explicit BlockFeeder(int blockSizeToUse)
        : blockSize(static_cast<size_t>(blockSizeToUse))
    {
        refill();
    }

    std::pair<float*, float*> next(benchmark::State& state)
    {
        if (cursor + blockSize > left.size())
        {
            state.PauseTiming();
            refill();
            state.ResumeTiming();
        }
        auto result = std::make_pair(left.data() + cursor, right.data() + cursor);
        cursor += blockSize;
        return result;
    }

    // Blocks up to one second in, for warming a reverb up before timing.
    bool withinFirstSecond() const { return cursor + blockSize <= static_cast<size_t>(kSampleRate); }

private:
    void refill()
    {
        left = noise().left;
        right = noise().right;
        cursor = 0;
    }

    size_t blockSize;
    std::vector<float> left, right;
    size_t cursor = 0;
};

inline void setFrameCounters(benchmark::State& state, int blockSize)
{
    const double frames = static_cast<double>(state.iterations()) * blockSize;
    state.counters["ns_per_frame"]
        = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(frames / kSampleRate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}
} // namespace zr::bench
