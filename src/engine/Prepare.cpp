// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Preparation: sizing, allocating and carving the delay memory, and resetting
// every running state. The only part of the engine that allocates.
#include "EngineInternals.h"
#include "Maths.h"
#include "ZarnEngine.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace zr
{

namespace
{
// Smallest power of two at least as large as x truncated, counting from 1.
int powerOfTwoAtLeast(float x) noexcept
{
    const int n = static_cast<int>(x);
    int length = 1;
    while (length < n)
        length <<= 1;
    return length;
}
} // namespace

void ZarnEngine::prepare(float newSampleRate)
{
    // Which sample loop this CPU runs is found out here, away from the audio
    // thread, once per program.
    automaticPath();

    sampleRate = newSampleRate;
    const float sr = sampleRate;

    // Lines: the longest line delay (0.0833 s) at the largest delay scale
    // (2.72) plus headroom for the modulation swing; diffusers: the longest
    // diffuser delay at the largest diffuser scale, plus a little; inputs:
    // the longest pre-delay (0.5 s) with room for the early taps behind it.
    const int lineLength = powerOfTwoAtLeast(maths::fma(sr, 0.22657602f, (sr / 48000.0f) * 64.0f) + 8.0f);
    const int allpassLength = powerOfTwoAtLeast(maths::fma(sr, 0.01755f, 4.0f));
    const int inputLength = powerOfTwoAtLeast(maths::fma(sr, 0.62f, 8.0f));
    lineMask = lineLength - 1;
    allpassMask = allpassLength - 1;
    inputMask = inputLength - 1;

    // One block for all twenty buffers; assign reuses the allocation when it
    // is large enough, so a restart at the same rate allocates nothing, and
    // it writes zeros over every element either way (the block is about
    // 0.8 MB at 48 kHz: zeroing it twice showed when a host loads many).
    const size_t total = 8 * static_cast<size_t>(lineLength) + 8 * static_cast<size_t>(allpassLength)
        + 2 * static_cast<size_t>(inputLength);
    memory.assign(total, 0.0f);

    float* cursor = memory.data();
    for (auto& line : lines)
    {
        line = cursor;
        cursor += lineLength;
    }
    for (auto& buffer : allpassBuf)
    {
        buffer = cursor;
        cursor += allpassLength;
    }
    for (auto& buffer : inputBuf)
    {
        buffer = cursor;
        cursor += inputLength;
    }

    linePos = 0;
    allpassPos = 0;
    inputPos = 0;
    for (int i = 0; i < kNumLines; ++i)
    {
        // Negative: the first block starts the line at its target, no glide.
        currentDelay[i] = -1.0f;
        dampState[i] = 0.0f;
        bassState[i] = 0.0f;
        // Oscillator i starts at i × (π/4 + 0.37) rad, so the eight
        // modulations start spread around the circle. The angle is formed as
        // i × π/4 + i × 0.37; multiplying i by the rounded sum instead would
        // move oscillators 3, 6 and 7 by an ulp of their angle.
        const float fi = static_cast<float>(i);
        const float angle = fi * detail::kQuarterPi + fi * 0.37f;
        lfoCos[i] = maths::cos(angle);
        lfoSin[i] = maths::sin(angle);
    }
    lowCutState[0] = lowCutState[1] = 0.0f;
    highCutState[0] = highCutState[1] = 0.0f;
    duckEnv = 0.0f;
    gateEnv = 0.0f;
    gateHold = 0;
    gateGain = 0.0f;
    wetPeakHold = 0.0f;

    // Smoothed values start at their targets in the first block.
    startAtTargets = true;
    samplesToRenormalise = kRenormaliseEvery;
    rampLength = std::max(static_cast<int>(sr * 0.015f), 1);
    outputRampLeft = 0;
    networkRampLeft = 0;
    modDepthRampLeft = 0;
    gateOffGain = 1.0f;
    inputFadeLength = std::max(static_cast<int>(sr * 0.005f), 1);
    inputFadeOutLeft = 0;
    inputFadeInLeft = 0;

    // Rest only after silence has been seen to fill every ring.
    resting = false;
    samplesRested = 0;
    silentRun = 0;
    lineZeroRun = 0;
    allpassZeroRun = 0;

    needsUpdate = true;
}

ZarnEngine::ZarnEngine(const ZarnEngine& other)
    : ZarnEngineFields(other)
{
    aimLike(other);
}

ZarnEngine::ZarnEngine(ZarnEngine&& other) noexcept
    : ZarnEngineFields(std::move(other))
{
    other.forgetMemory();
}

ZarnEngine& ZarnEngine::operator=(const ZarnEngine& other)
{
    ZarnEngineFields::operator=(other);
    aimLike(other);
    return *this;
}

ZarnEngine& ZarnEngine::operator=(ZarnEngine&& other) noexcept
{
    if (this != &other)
    {
        ZarnEngineFields::operator=(std::move(other));
        other.forgetMemory();
    }
    return *this;
}

void ZarnEngine::aimLike(const ZarnEngine& from) noexcept
{
    const float* const theirs = from.memory.data();
    float* const ours = memory.data();
    auto aim = [&](float*& pointer, const float* const their)
    { pointer = their == nullptr ? nullptr : ours + (their - theirs); };
    for (int i = 0; i < kNumLines; ++i)
        aim(lines[i], from.lines[i]);
    for (int i = 0; i < 8; ++i)
        aim(allpassBuf[i], from.allpassBuf[i]);
    for (int i = 0; i < 2; ++i)
        aim(inputBuf[i], from.inputBuf[i]);
}

void ZarnEngine::forgetMemory() noexcept
{
    memory = std::vector<float>();
    std::fill(std::begin(lines), std::end(lines), nullptr);
    std::fill(std::begin(allpassBuf), std::end(allpassBuf), nullptr);
    std::fill(std::begin(inputBuf), std::end(inputBuf), nullptr);
    lineMask = allpassMask = inputMask = 0;
    linePos = allpassPos = inputPos = 0;
    resting = false;
}

} // namespace zr
