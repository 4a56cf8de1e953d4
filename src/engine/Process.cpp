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
} // namespace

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
