// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Block control without JUCE: what every host's audio callback does around
// the engine. It takes the parameters' real values, turns them into the
// engine's snapshot (holding values the engine must not take), adapts a mono
// input, meters the input, runs the engine, measures the load and publishes
// the display values. The JUCE processor and the LV2 plug-in both drive one
// of these, so the two give the same bits for the same values.

#include "FlushDenormals.h"
#include "Parameters.h"
#include "ZarnEngine.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace zr
{

// The parameters' real values in table order, as one block reads them.
using RawValues = std::array<float, kNumParams>;

class BlockControl
{
public:
    BlockControl() = default;
    ~BlockControl();
    BlockControl(const BlockControl&) = delete;
    BlockControl& operator=(const BlockControl&) = delete;

    // Sizes and clears the engine for the rate, and the mono scratch buffer
    // for blocks of up to maximumBlockLength samples (at least 64). Allocates:
    // never on the audio thread.
    void prepare(double rate, int maximumBlockLength);

    // One block in place. `channels` holds numChannels pointers; the first two
    // are the engine's left and right, a lone channel runs through the engine
    // as both sides and becomes their average. With monoInput (the host feeds
    // a mono source) channel 0 is copied over channel 1 first. read(i) gives
    // parameter i's real value. An empty block changes nothing. Flush-to-zero
    // is on for the whole call; nothing allocates, locks or makes a system
    // call but reading the monotonic clock.
    template <typename Read>
    void process(float* const* channels, int numChannels, int numSamples, bool monoInput, Read&& read) noexcept
    {
        const detail::FlushDenormals flush;
        const auto start = Clock::now();
        if (numChannels < 1 || numSamples < 1)
            return;
        RawValues values;
        for (int i = 0; i < kNumParams; ++i)
            values[static_cast<size_t>(i)] = read(i);
        takeSnapshot(values);
        run(channels, numChannels, numSamples, monoInput);
        publish(start, numSamples);
    }

    // The snapshot of `values`, where a value the engine must not take keeps
    // the one in `fallback`: a NaN (a host or a damaged automation lane can
    // send one, and in the feedback network it would never leave) or a choice
    // index outside its list.
    static ZarnEngine::Params paramsOver(const RawValues& values, const ZarnEngine::Params& fallback) noexcept;

    ZarnEngine engine;
    double sampleRate = 48000.0;

    // Published for the editors: written after each block, read by any
    // thread. cpuLoad is the time spent in a block over its duration.
    std::atomic<float> cpuLoad { 0.0f };
    std::atomic<float> wetPeak { 0.0f };
    std::atomic<float> inputPeak { 0.0f };

    // Audio thread only.
    float cpuAverage = 0.0f;
    float inputPeakHold = 0.0f;
    float* monoScratch = nullptr;
    int monoScratchSize = 512;

private:
    // The load is measured on the monotonic clock of the C++ library (on
    // Linux, clock_gettime(CLOCK_MONOTONIC) through the vDSO: no system call).
    using Clock = std::chrono::steady_clock;

    // The values' bit patterns as the last block read them: while they stay
    // the same, so does the engine's snapshot (this is the only writer of
    // engine.params), and a block skips the conversion and the change test.
    std::array<std::uint32_t, kNumParams> lastRawBits {};
    bool lastRawBitsValid = false;

    void takeSnapshot(const RawValues& values) noexcept;
    void run(float* const* channels, int numChannels, int numSamples, bool monoInput) noexcept;
    void processMono(float* channel, int numSamples) noexcept;
    void publish(Clock::time_point start, int numSamples) noexcept;
};

} // namespace zr
