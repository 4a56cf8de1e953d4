// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Per-sample steps that the portable loop and the resting loop both take, so
// that a resting engine moves its smoothed values, oscillators and delays by
// exactly the operations the full loop would. Inline code: included only by
// files built without the vector path's instruction sets (the vector files
// must define no inline code, see EngineInternals.h).
#include "EngineInternals.h"
#include "Maths.h"
#include "ZarnEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zr::detail
{

// A float's bits, to compare values exactly (signs of zeros and NaNs included).
inline std::uint32_t bitsOf(float x) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The network's smoothed values and the modulation depth take one step and
// land on their targets.
inline void stepNetworkRamps(ZarnEngine& e) noexcept
{
    if (e.modDepthRampLeft > 0)
    {
        e.modDepthSamples = e.modDepthSamples + e.modDepthStep;
        if (--e.modDepthRampLeft == 0)
            e.modDepthSamples = e.modDepthTarget;
    }
    if (e.networkRampLeft <= 0)
        return;
    for (int j = 0; j < ZarnEngine::kNumNetworkRamps; ++j)
        e.networkNow[j] = e.networkNow[j] + e.networkStep[j];
    if (--e.networkRampLeft == 0)
        std::copy(e.networkTarget, e.networkTarget + ZarnEngine::kNumNetworkRamps, e.networkNow);
}

// The output stage's the same; true when they moved.
inline bool stepOutputRamps(ZarnEngine& e) noexcept
{
    if (e.outputRampLeft <= 0)
        return false;
    for (int j = 0; j < ZarnEngine::kNumOutputRamps; ++j)
        e.outputNow[j] = e.outputNow[j] + e.outputStep[j];
    if (--e.outputRampLeft == 0)
        std::copy(e.outputTarget, e.outputTarget + ZarnEngine::kNumOutputRamps, e.outputNow);
    return true;
}

// Oscillator i advances by one rotation step.
inline void advanceOscillator(ZarnEngine& e, int i) noexcept
{
    const float c = e.lfoCos[i], s = e.lfoSin[i];
    e.lfoCos[i] = c * e.lfoStepCos[i] - s * e.lfoStepSin[i];
    e.lfoSin[i] = c * e.lfoStepSin[i] + s * e.lfoStepCos[i];
}

// Line i's delay glides towards its target by at most kGlidePerSample
// (written as the vector path's max and min, NaN included).
inline void glideDelay(ZarnEngine& e, int i) noexcept
{
    float glide = e.targetDelay[i] - e.currentDelay[i];
    glide = glide > -kGlidePerSample ? glide : -kGlidePerSample;
    glide = glide < kGlidePerSample ? glide : kGlidePerSample;
    e.currentDelay[i] = e.currentDelay[i] + glide;
}

// The output stage's smoothed values as a sample takes them; the wet and dry
// gains carry the equal-power dry/wet law.
struct OutputValues
{
    float wetGain, dryGain, outputGain, width, duck, earlyLevel, lowCut, highCut;

    explicit OutputValues(const ZarnEngine& e) noexcept
        : wetGain(e.outputNow[ZarnEngine::rampWetGain])
        , dryGain(e.outputNow[ZarnEngine::rampDryGain])
        , outputGain(e.outputNow[ZarnEngine::rampOutputGain])
        , width(e.outputNow[ZarnEngine::rampWidth])
        , duck(e.outputNow[ZarnEngine::rampDuck])
        , earlyLevel(e.outputNow[ZarnEngine::rampEarlyLevel])
        , lowCut(e.outputNow[ZarnEngine::rampLowCut])
        , highCut(e.outputNow[ZarnEngine::rampHighCut])
    {
    }
};

// The wet output stage, one sample at a time: filters, ducking, the gate,
// width, the wet meter and the dry/wet mix. Its running states live in locals
// for the length of a stretch (load with the constructor, store() at the end),
// which the compiler keeps in registers; the coefficients are read from the
// engine, which nothing changes within a stretch.
struct OutputStage
{
    float lowCut0, lowCut1, highCut0, highCut1, duckEnv, gateEnv, gateGain, gateOffGain, peak;
    int hold;

    explicit OutputStage(const ZarnEngine& e) noexcept
        : lowCut0(e.lowCutState[0])
        , lowCut1(e.lowCutState[1])
        , highCut0(e.highCutState[0])
        , highCut1(e.highCutState[1])
        , duckEnv(e.duckEnv)
        , gateEnv(e.gateEnv)
        , gateGain(e.gateGain)
        , gateOffGain(e.gateOffGain)
        , peak(e.wetPeakHold)
        , hold(e.gateHold)
    {
    }

    void store(ZarnEngine& e) const noexcept
    {
        e.lowCutState[0] = lowCut0;
        e.lowCutState[1] = lowCut1;
        e.highCutState[0] = highCut0;
        e.highCutState[1] = highCut1;
        e.duckEnv = duckEnv;
        e.gateEnv = gateEnv;
        e.gateGain = gateGain;
        e.gateOffGain = gateOffGain;
        e.wetPeakHold = peak;
        e.gateHold = hold;
    }

    // Every state, bit for bit, as the engine holds it: a sample that changes
    // none of them has found a point that every later sample with the same
    // input and coefficients keeps.
    bool sameAsStored(const ZarnEngine& e) const noexcept
    {
        const std::uint32_t changed = (bitsOf(lowCut0) ^ bitsOf(e.lowCutState[0]))
            | (bitsOf(lowCut1) ^ bitsOf(e.lowCutState[1])) | (bitsOf(highCut0) ^ bitsOf(e.highCutState[0]))
            | (bitsOf(highCut1) ^ bitsOf(e.highCutState[1])) | (bitsOf(duckEnv) ^ bitsOf(e.duckEnv))
            | (bitsOf(gateEnv) ^ bitsOf(e.gateEnv)) | (bitsOf(gateGain) ^ bitsOf(e.gateGain))
            | (bitsOf(gateOffGain) ^ bitsOf(e.gateOffGain)) | (bitsOf(peak) ^ bitsOf(e.wetPeakHold));
        return changed == 0 && hold == e.gateHold;
    }

    // One sample from the network's wet sums, the early sums and the dry
    // input; writes the output over the dry input. Moving is false when the
    // call started with nothing left to move (see networkAtRest and
    // outputAtRest): then a switched-off gate stands at 1.
    template <bool Moving>
    void next(const ZarnEngine& e, const OutputValues& v, float wetL, float wetR, float earlyL, float earlyR,
        float& left, float& right) noexcept
    {
        const float xL = left, xR = right;

        // The early reflections reach the output directly as well as through
        // the network; then low cut (the input minus its one-pole low-pass)
        // and high cut (a one-pole low-pass).
        const float wL = maths::fma(wetL, 0.5f, earlyL * v.earlyLevel);
        const float wR = maths::fma(wetR, 0.5f, earlyR * v.earlyLevel);
        lowCut0 = v.lowCut * (wL - lowCut0) + lowCut0;
        lowCut1 = v.lowCut * (wR - lowCut1) + lowCut1;
        const float hL = wL - lowCut0;
        const float hR = wR - lowCut1;

        // Ducking and the gate follow the dry input level: fast attack, slow
        // release.
        const float level = std::fabs(xL) + std::fabs(xR);
        duckEnv += (level > duckEnv ? e.envAttack : e.duckRelease) * (level - duckEnv);

        highCut0 = v.highCut * (hL - highCut0) + highCut0;
        highCut1 = v.highCut * (hR - highCut1) + highCut1;
        const float zL = highCut0, zR = highCut1;

        // At most 95 % of ducking; written so that a NaN envelope takes the cap.
        const float duckDepth = 4.0f * duckEnv < 0.95f ? 4.0f * duckEnv : 0.95f;
        float d = maths::fma(-v.duck, duckDepth, 1.0f);

        if (e.gateOn)
        {
            gateEnv += (level > gateEnv ? e.envAttack : e.gateRelease) * (level - gateEnv);
            // Open while the input is above the threshold, then for the hold
            // time after it falls below.
            float target = 0.0f;
            if (gateEnv > 0.02f)
            {
                hold = e.gateHoldSamples;
                target = e.gateHoldSamples > 0 ? 1.0f : 0.0f;
            }
            else if (hold >= 1)
            {
                --hold;
                target = hold > 0 ? 1.0f : 0.0f;
            }
            gateGain += (target > gateGain ? e.gateOpenCoef : e.gateCloseCoef) * (target - gateGain);
            d *= gateGain;
        }
        else if constexpr (Moving)
        {
            if (gateOffGain != 1.0f)
            {
                // Switched off while closed: open at the gate's speed, then rest at 1.
                gateOffGain += e.gateOpenCoef * (1.0f - gateOffGain);
                if (gateOffGain > 0.999999f)
                    gateOffGain = 1.0f;
                d *= gateOffGain;
            }
        }

        // Mid/side width, the wet meter, and the dry/wet mix.
        const float mid = (zL + zR) * 0.5f;
        const float side = v.width * ((zL - zR) * 0.5f);
        const float outL = (mid + side) * d;
        const float outR = (mid - side) * d;
        peak = std::max(peak * 0.9997f, std::fabs(outL) + std::fabs(outR));
        left = maths::fma(xL, v.dryGain, outL * v.wetGain) * v.outputGain;
        right = maths::fma(xR, v.dryGain, outR * v.wetGain) * v.outputGain;
    }
};

} // namespace zr::detail
