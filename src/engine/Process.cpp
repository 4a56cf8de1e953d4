// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The frame of every process() call: flush-to-zero, a pending coefficient
// update, lines without a delay yet snapped to their targets, the sample loop,
// then the oscillators pulled back onto the unit circle and tiny filter states
// zeroed.
#include "EngineInternals.h"
#include "FlushDenormals.h"
#include "ZarnEngine.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace zr
{

namespace
{

// Path::automatic until the CPU has been asked. Every thread that asks gets
// the same answer, so a race only means asking twice; no lock.
std::atomic<ZarnEngine::Path> detectedPath { ZarnEngine::Path::automatic };

ZarnEngine::Path detectPath() noexcept
{
#if ZARN_HAS_VECTOR_PATH
    // The features the vector files are compiled for. __builtin_cpu_supports
    // also checks that the operating system saves the AVX registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return ZarnEngine::Path::vector;
#endif
    return ZarnEngine::Path::portable;
}
// Points a group of smoothed values at new targets. Right after preparation
// they start there; later, when any target has changed (bit for bit, so that
// a damaged NaN does not restart the move on every call), the whole group
// sets out on a straight line from where it stands and arrives together after
// `length` samples. Targets that stand still give a step of zero.
template <int N>
void retarget(float (&now)[N], float (&step)[N], float (&target)[N], const float (&wanted)[N], int& left, int length,
    bool startThere) noexcept
{
    if (startThere)
    {
        for (int i = 0; i < N; ++i)
            now[i] = target[i] = wanted[i];
        left = 0;
        return;
    }
    if (std::memcmp(target, wanted, sizeof target) == 0)
        return;
    const auto samples = static_cast<float>(length);
    for (int i = 0; i < N; ++i)
    {
        target[i] = wanted[i];
        step[i] = (wanted[i] - now[i]) / samples;
    }
    left = length;
}
} // namespace

bool detail::networkAtRest(const ZarnEngine& e) noexcept
{
    // A damaged NaN delay compares unequal and takes the gliding loop, as it
    // always has.
    bool still = e.networkRampLeft == 0;
    for (int i = 0; i < ZarnEngine::kNumLines; ++i)
        still = still && e.currentDelay[i] == e.targetDelay[i];
    return still;
}

bool detail::outputAtRest(const ZarnEngine& e) noexcept
{
    return e.outputRampLeft == 0 && (e.gateOn || e.gateOffGain == 1.0f);
}

ZarnEngine::Path ZarnEngine::automaticPath() noexcept
{
    Path path = detectedPath.load(std::memory_order_relaxed);
    if (path == Path::automatic)
    {
        path = detectPath();
        detectedPath.store(path, std::memory_order_relaxed);
    }
    return path;
}

void ZarnEngine::process(float* left, float* right, int numSamples) noexcept
{
    process(left, right, numSamples, Path::automatic);
}

void ZarnEngine::process(float* left, float* right, int numSamples, Path path) noexcept
{
    const detail::FlushDenormals flush;

    if (needsUpdate)
    {
        updateCoefficients();
        needsUpdate = false;
    }

    for (int i = 0; i < kNumLines; ++i)
        if (currentDelay[i] < 0.0f)
            currentDelay[i] = targetDelay[i];

    const float outputWanted[kNumOutputRamps] = { std::sqrt(params.mix), std::sqrt(1.0f - params.mix),
        params.outputGain, params.width, params.duck, earlyLevel, lowCutCoef, highCutCoef };
    retarget(outputNow, outputStep, outputTarget, outputWanted, outputRampLeft, rampLength, startAtTargets);
    float networkWanted[kNumNetworkRamps];
    for (int i = 0; i < kNumLines; ++i)
    {
        networkWanted[kNetworkRampDampGain + i] = dampGain[i];
        networkWanted[kNetworkRampDampPole + i] = dampPole[i];
        networkWanted[kNetworkRampBassGain + i] = bassGain[i];
    }
    networkWanted[kNetworkRampInputGain] = inputGain;
    retarget(networkNow, networkStep, networkTarget, networkWanted, networkRampLeft, rampLength, startAtTargets);
    startAtTargets = false;

    // The vector path only where the CPU runs it; the portable path gives the
    // same bits everywhere else.
    if (numSamples >= 1)
    {
#if ZARN_HAS_VECTOR_PATH
        if (path != Path::portable && automaticPath() == Path::vector)
            vec::render(*this, left, right, numSamples);
        else
            detail::renderPortable(*this, left, right, numSamples);
#else
        static_cast<void>(path);
        detail::renderPortable(*this, left, right, numSamples);
#endif
    }

    // The per-sample rotation lets the amplitude drift by rounding; pull each
    // oscillator back onto the unit circle once per call.
    for (int i = 0; i < kNumLines; ++i)
    {
        const float r = std::sqrt(std::fma(lfoCos[i], lfoCos[i], lfoSin[i] * lfoSin[i]));
        const float inv = 1.0f / r;
        lfoCos[i] *= inv;
        lfoSin[i] *= inv;
    }

    // A recursive filter state decaying towards silence can stall where each
    // step rounds away, at tiny values the flush never reaches; zero those so
    // a silent tail ends at exactly zero.
    for (int i = 0; i < kNumLines; ++i)
    {
        if (std::fabs(dampState[i]) < 1e-18f)
            dampState[i] = 0.0f;
        if (std::fabs(bassState[i]) < 1e-18f)
            bassState[i] = 0.0f;
    }
}

} // namespace zr
