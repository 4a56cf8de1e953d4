// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockControl.h"
#include "Maths.h"
#include "Snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zr
{

BlockControl::~BlockControl()
{
    std::free(monoScratch);
    monoScratch = nullptr;
}

void BlockControl::prepare(double rate, int maximumBlockLength)
{
    sampleRate = rate;
    engine.prepare(static_cast<float>(sampleRate));

    monoScratchSize = std::max(maximumBlockLength, 64);
    std::free(monoScratch);
    // A failed allocation leaves monoScratch null; the mono path then passes
    // the audio through untouched instead of writing through it.
    monoScratch = static_cast<float*>(std::calloc(static_cast<size_t>(monoScratchSize), sizeof(float)));
}

ZarnEngine::Params BlockControl::paramsOver(const RawValues& values, const ZarnEngine::Params& fallback) noexcept
{
    ZarnEngine::Params p = fallback;
    for (int i = 0; i < kNumParams; ++i)
    {
        const auto& info = kParams[i];
        const float v = values[static_cast<size_t>(i)];
        const bool usable = info.kind == ParamKind::choice ? v >= info.minimum && v <= info.maximum : ! std::isnan(v);
        if (usable)
            setParam(p, i, v);
    }
    return p;
}

void BlockControl::takeSnapshot(const RawValues& values) noexcept
{
    // Most blocks find every parameter where it was: eighteen comparisons,
    // and the snapshot, the conversions (the output gain is a power of ten)
    // and the change test are skipped.
    std::array<std::uint32_t, kNumParams> bits;
    std::memcpy(bits.data(), values.data(), sizeof bits);
    if (lastRawBitsValid && bits == lastRawBits)
        return;
    lastRawBits = bits;
    lastRawBitsValid = true;

    const auto snapshot = paramsOver(values, engine.params);
    if (coefficientInputsDiffer(snapshot, engine.params))
        engine.needsUpdate = true;
    engine.params = snapshot;
}

namespace
{
// The input meter's hold falls by this factor per sample.
constexpr float kInputDecay = 0.9995f;
constexpr int kMeterLanes = 32;

// kInputDecay^k for k = 0 to kMeterLanes, each the previous one times the
// factor, rounded.
constexpr std::array<float, kMeterLanes + 1> inputDecayPowers()
{
    std::array<float, kMeterLanes + 1> powers {};
    powers[0] = 1.0f;
    for (int k = 1; k <= kMeterLanes; ++k)
        powers[static_cast<size_t>(k)] = powers[static_cast<size_t>(k - 1)] * kInputDecay;
    return powers;
}
constexpr auto kInputDecayPowers = inputDecayPowers();

// The input meter's peak hold after a block: per sample, the hold falls by
// kInputDecay and rises to |x| where that is larger, so the result is the
// largest of hold × d^n and |x[k]| × d^(n − 1 − k). Taken one sample at a time
// that is a chain of a product and a comparison per sample; here the samples
// go round kMeterLanes independent holds (lane j takes samples j, j + 32, …,
// each falling by d^32 per round), which the compiler runs in vector
// registers, and the lanes are combined at the end with the decay each still
// owes. The old hold enters as the sample before the block, in the last lane.
// The result is the one-at-a-time hold up to rounding (the decay is applied
// as d^32 and d^(31 − j) instead of factor by factor); see docs/processor.md.
float inputPeakAfter(const float* in, int numSamples, float hold) noexcept
{
    int n = 0;
    if (numSamples >= kMeterLanes)
    {
        float lanes[kMeterLanes] = {};
        lanes[kMeterLanes - 1] = hold;
        const float roundDecay = kInputDecayPowers[kMeterLanes];
        for (; n + kMeterLanes <= numSamples; n += kMeterLanes)
            for (int j = 0; j < kMeterLanes; ++j)
                lanes[j] = std::max(lanes[j] * roundDecay, std::abs(in[n + j]));
        hold = 0.0f;
        for (int j = 0; j < kMeterLanes; ++j)
            hold = std::max(hold, lanes[j] * kInputDecayPowers[static_cast<size_t>(kMeterLanes - 1 - j)]);
    }
    for (; n < numSamples; ++n)
        hold = std::max(hold * kInputDecay, std::abs(in[n]));
    return hold;
}
} // namespace

void BlockControl::run(float* const* channels, int numChannels, int numSamples, bool monoInput) noexcept
{
    if (monoInput && numChannels >= 2)
        std::copy(channels[0], channels[0] + numSamples, channels[1]);

    inputPeakHold = inputPeakAfter(channels[0], numSamples, inputPeakHold);

    if (numChannels >= 2)
        engine.process(channels[0], channels[1], numSamples);
    else
        processMono(channels[0], numSamples);
}

void BlockControl::processMono(float* channel, int numSamples) noexcept
{
    if (monoScratch == nullptr)
        return;

    for (int start = 0; start < numSamples; start += monoScratchSize)
    {
        const int n = std::min(numSamples - start, monoScratchSize);
        float* left = channel + start;
        std::copy(left, left + n, monoScratch);
        engine.process(left, monoScratch, n);
        for (int i = 0; i < n; ++i)
            left[i] = 0.5f * (left[i] + monoScratch[i]);
    }
}

void BlockControl::publish(Clock::time_point start, int numSamples) noexcept
{
    const std::chrono::duration<double> seconds = Clock::now() - start;
    const auto ratio = static_cast<float>(seconds.count() / (numSamples / sampleRate));
    cpuAverage = maths::fma(ratio - cpuAverage, 0.05f, cpuAverage);

    // Three independent display values: an editor reads each on its own, so
    // nothing needs ordering, and relaxed stores are plain moves.
    cpuLoad.store(cpuAverage, std::memory_order_relaxed);
    wetPeak.store(engine.wetPeakHold, std::memory_order_relaxed);
    inputPeak.store(inputPeakHold, std::memory_order_relaxed);
}

} // namespace zr
