// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The frame of every process() call: flush-to-zero, a pending coefficient
// update, lines without a delay yet snapped to their targets, the sample loop,
// then the oscillators pulled back onto the unit circle and tiny filter states
// zeroed; and whether the call can rest in silence.
#include "EngineInternals.h"
#include "FlushDenormals.h"
#include "Maths.h"
#include "ZarnEngine.h"

#include <algorithm>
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
    bool still = e.networkRampLeft == 0 && e.modDepthRampLeft == 0;
    for (int i = 0; i < ZarnEngine::kNumLines; ++i)
        still = still && e.currentDelay[i] == e.targetDelay[i];
    return still;
}

namespace
{
// The input side's settings as updateCoefficients() last derived them.
ZarnEngine::InputSettings inputTargets(const ZarnEngine& e) noexcept
{
    ZarnEngine::InputSettings s;
    s.predelay = e.predelaySamples;
    std::copy(e.earlyDelayL, e.earlyDelayL + ZarnEngine::kNumTaps, s.earlyDelayL);
    std::copy(e.earlyDelayR, e.earlyDelayR + ZarnEngine::kNumTaps, s.earlyDelayR);
    std::copy(e.earlyGainL, e.earlyGainL + ZarnEngine::kNumTaps, s.earlyGainL);
    std::copy(e.earlyGainR, e.earlyGainR + ZarnEngine::kNumTaps, s.earlyGainR);
    std::copy(e.allpassLen, e.allpassLen + 8, s.allpassLen);
    std::copy(e.allpassGain, e.allpassGain + 4, s.allpassGain);
    return s;
}
} // namespace

bool detail::inputAtRest(const ZarnEngine& e) noexcept
{
    return e.inputFadeOutLeft == 0 && e.inputFadeInLeft == 0;
}

float detail::nextInputFadeGain(ZarnEngine& e, bool& switchAfter) noexcept
{
    // Straight lines from 1 to 0 and back, each sample's gain a quotient of
    // two whole numbers, so that both ends are exact and nothing accumulates.
    const auto length = static_cast<float>(e.inputFadeLength);
    switchAfter = false;
    if (e.inputFadeOutLeft > 0)
    {
        const float gain = static_cast<float>(e.inputFadeOutLeft - 1) / length;
        switchAfter = --e.inputFadeOutLeft == 0;
        return gain;
    }
    if (e.inputFadeInLeft > 0)
    {
        const float gain = static_cast<float>(e.inputFadeLength - e.inputFadeInLeft + 1) / length;
        --e.inputFadeInLeft;
        return gain;
    }
    return 1.0f;
}

void detail::switchInputSide(ZarnEngine& e) noexcept
{
    const ZarnEngine::InputSettings wanted = inputTargets(e);
    // Diffusers of other lengths or gains would turn what they still hold
    // into a jump that recirculates in them long after the fade is over; the
    // fade-out has already silenced their output, so they start empty.
    if (std::memcmp(wanted.allpassLen, e.inputNow.allpassLen, sizeof wanted.allpassLen) != 0
        || std::memcmp(wanted.allpassGain, e.inputNow.allpassGain, sizeof wanted.allpassGain) != 0)
        for (float* buffer : e.allpassBuf)
            std::fill(buffer, buffer + e.allpassMask + 1, 0.0f);
    e.inputNow = wanted;
    e.inputFadeInLeft = e.inputFadeLength;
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

    const bool updated = needsUpdate;
    const float depthBefore = modDepthTarget;
    if (needsUpdate)
    {
        updateCoefficients();
        needsUpdate = false;
    }

    // The input side starts at its targets, or fades out towards a change
    // (bit for bit, as the other smoothed values). From a fade-in, the
    // fade-out starts at the gain the last sample had.
    if (startAtTargets)
    {
        inputNow = inputTargets(*this);
        inputFadeOutLeft = 0;
        inputFadeInLeft = 0;
    }
    else if (updated && inputFadeOutLeft == 0)
    {
        const InputSettings wanted = inputTargets(*this);
        if (std::memcmp(&wanted, &inputNow, sizeof wanted) != 0)
        {
            inputFadeOutLeft = inputFadeInLeft > 0 ? inputFadeLength - inputFadeInLeft + 1 : inputFadeLength;
            inputFadeInLeft = 0;
        }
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
    // The depth in use is a field of its own, which damaged-state tests set
    // directly: it moves only when the update derives another target.
    if (startAtTargets)
    {
        modDepthSamples = modDepthTarget;
        modDepthRampLeft = 0;
    }
    else if (std::memcmp(&depthBefore, &modDepthTarget, sizeof depthBefore) != 0)
    {
        modDepthStep = (modDepthTarget - modDepthSamples) / static_cast<float>(rampLength);
        modDepthRampLeft = rampLength;
    }
    startAtTargets = false;

    // The vector path only where the CPU runs it; the portable path gives the
    // same bits everywhere else. The call is cut where the renormalisation
    // grid falls, so that a host's buffer size changes nothing.
#if ZARN_HAS_VECTOR_PATH
    const bool vector = path != Path::portable && automaticPath() == Path::vector;
#else
    static_cast<void>(path);
#endif
    // Resting in silence (docs/engine.md): a resting engine stays at rest
    // for a call of silent input through which zeros provably stay zeros;
    // anything else renders the call in full, from the state the rest has
    // kept exactly.
    const int silentTail = restEnabled ? detail::trailingSilence(left, right, numSamples) : 0;
    if (resting && ! (restEnabled && silentTail == numSamples && detail::zeroStaysZero(*this)))
        resting = false;
    const bool rest = resting;
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min(numSamples - done, samplesToRenormalise);
        if (rest)
            detail::renderResting(*this, left + done, right + done, count);
        else
        {
#if ZARN_HAS_VECTOR_PATH
            if (vector)
                vec::render(*this, left + done, right + done, count);
            else
                detail::renderPortable(*this, left + done, right + done, count);
#else
            detail::renderPortable(*this, left + done, right + done, count);
#endif
        }
        done += count;
        samplesToRenormalise -= count;
        if (samplesToRenormalise == 0)
        {
            renormalise();
            samplesToRenormalise = kRenormaliseEvery;
        }
    }
    if (! rest)
        detail::followSilence(*this, silentTail, numSamples);
}

void ZarnEngine::renormalise() noexcept
{
    // The per-sample rotation lets the amplitude drift by rounding; pull each
    // oscillator back onto the unit circle.
    for (int i = 0; i < kNumLines; ++i)
    {
        const float r = std::sqrt(maths::fma(lfoCos[i], lfoCos[i], lfoSin[i] * lfoSin[i]));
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
