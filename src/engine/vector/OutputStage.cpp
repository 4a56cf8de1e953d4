// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Vector path, pass 3: the wet output stage and the dry/wet mix over a chunk,
// sample by sample and in place. Scalar code; it lives with the vector path so
// that its fused multiply-adds are single instructions.
#include "VectorPath.h"

namespace zr::vec
{

namespace
{
// The output stage's smoothed values; the wet and dry gains carry the
// equal-power dry/wet law.
struct OutputValues
{
    float wetGain, dryGain, outputGain, width, duck, earlyLevel, lowK, highK;

    explicit OutputValues(const float* now) noexcept
        : wetGain(now[ZarnEngine::rampWetGain])
        , dryGain(now[ZarnEngine::rampDryGain])
        , outputGain(now[ZarnEngine::rampOutputGain])
        , width(now[ZarnEngine::rampWidth])
        , duck(now[ZarnEngine::rampDuck])
        , earlyLevel(now[ZarnEngine::rampEarlyLevel])
        , lowK(now[ZarnEngine::rampLowCut])
        , highK(now[ZarnEngine::rampHighCut])
    {
    }
};

// The output stage over one chunk. Moving is false when detail::outputAtRest
// holds at the chunk's start: then the values stay put for the whole chunk and
// the loop carries no per-sample ramp or fade work.
template <bool Moving>
void runOutputStage(ZarnEngine& e, const Chunk& c, float* __restrict left, float* __restrict right, int count) noexcept
{
    float now[ZarnEngine::kNumOutputRamps], step[ZarnEngine::kNumOutputRamps];
    for (int j = 0; j < ZarnEngine::kNumOutputRamps; ++j)
    {
        now[j] = e.outputNow[j];
        step[j] = e.outputStep[j];
    }
    int rampLeft = e.outputRampLeft;
    OutputValues v(now);
    float low0 = e.lowCutState[0], low1 = e.lowCutState[1];
    float high0 = e.highCutState[0], high1 = e.highCutState[1];
    float duckEnv = e.duckEnv;
    const float attack = e.envAttack, duckRelease = e.duckRelease, gateRelease = e.gateRelease;
    const bool gateOn = e.gateOn;
    float gateEnv = e.gateEnv;
    int hold = e.gateHold;
    const int holdSamples = e.gateHoldSamples;
    float gateGain = e.gateGain;
    float gateOffGain = e.gateOffGain;
    const float openK = e.gateOpenCoef, closeK = e.gateCloseCoef;
    float peak = e.wetPeakHold;

    for (int n = 0; n < count; ++n)
    {
        // Smoothed values move one step per sample and land on their targets.
        if constexpr (Moving)
        {
            if (rampLeft > 0)
            {
                for (int j = 0; j < ZarnEngine::kNumOutputRamps; ++j)
                    now[j] = now[j] + step[j];
                if (--rampLeft == 0)
                    for (int j = 0; j < ZarnEngine::kNumOutputRamps; ++j)
                        now[j] = e.outputTarget[j];
                v = OutputValues(now);
            }
        }
        const float earlyLevel = v.earlyLevel, lowK = v.lowK, highK = v.highK;
        const float width = v.width, duck = v.duck, outputGain = v.outputGain;
        const float wetGain = v.wetGain, dryGain = v.dryGain;

        const float xL = left[n];
        const float xR = right[n];

        // The early reflections reach the output directly as well as through
        // the network.
        const float wL = fma(c.wetL[n], 0.5f, c.earlyL[n] * earlyLevel);
        const float wR = fma(c.wetR[n], 0.5f, c.earlyR[n] * earlyLevel);

        // Low cut: the input minus its one-pole low-pass.
        low0 = lowK * (wL - low0) + low0;
        low1 = lowK * (wR - low1) + low1;
        const float hL = wL - low0;
        const float hR = wR - low1;

        // Both dynamics follow the dry input level: fast attack, slow release.
        const float level = fabs(xL) + fabs(xR);
        duckEnv += (level > duckEnv ? attack : duckRelease) * (level - duckEnv);

        high0 = highK * (hL - high0) + high0;
        high1 = highK * (hR - high1) + high1;
        const float zL = high0;
        const float zR = high1;

        // At most 95 % of ducking; written so that a NaN envelope takes the cap.
        const float duckDepth = 4.0f * duckEnv < 0.95f ? 4.0f * duckEnv : 0.95f;
        float d = fma(-duck, duckDepth, 1.0f);

        if (gateOn)
        {
            gateEnv += (level > gateEnv ? attack : gateRelease) * (level - gateEnv);
            // Open while the input is above the threshold, then for the hold
            // time after it falls below.
            float target = 0.0f;
            if (gateEnv > 0.02f)
            {
                hold = holdSamples;
                target = holdSamples > 0 ? 1.0f : 0.0f;
            }
            else if (hold >= 1)
            {
                --hold;
                target = hold > 0 ? 1.0f : 0.0f;
            }
            gateGain += (target > gateGain ? openK : closeK) * (target - gateGain);
            d *= gateGain;
        }
        else if constexpr (Moving)
        {
            // (At rest, a switched-off gate stands at 1.)
            if (gateOffGain != 1.0f)
            {
                // Switched off while closed: open at the gate's speed, then rest at 1.
                gateOffGain += openK * (1.0f - gateOffGain);
                if (gateOffGain > 0.999999f)
                    gateOffGain = 1.0f;
                d *= gateOffGain;
            }
        }

        // Mid/side width.
        const float mid = (zL + zR) * 0.5f;
        const float side = width * ((zL - zR) * 0.5f);
        const float oL = (mid + side) * d;
        const float oR = (mid - side) * d;

        peak = max(peak * 0.9997f, fabs(oL) + fabs(oR));

        left[n] = fma(xL, dryGain, oL * wetGain) * outputGain;
        right[n] = fma(xR, dryGain, oR * wetGain) * outputGain;
    }

    e.lowCutState[0] = low0;
    e.lowCutState[1] = low1;
    e.highCutState[0] = high0;
    e.highCutState[1] = high1;
    e.duckEnv = duckEnv;
    e.gateEnv = gateEnv;
    e.gateHold = hold;
    e.gateGain = gateGain;
    e.gateOffGain = gateOffGain;
    e.wetPeakHold = peak;
    for (int j = 0; j < ZarnEngine::kNumOutputRamps; ++j)
        e.outputNow[j] = now[j];
    e.outputRampLeft = rampLeft;
}
} // namespace

void outputStage(ZarnEngine& e, const Chunk& c, float* __restrict left, float* __restrict right, int count) noexcept
{
    if (detail::outputAtRest(e))
        runOutputStage<false>(e, c, left, right, count);
    else
        runOutputStage<true>(e, c, left, right, count);
}

} // namespace zr::vec
