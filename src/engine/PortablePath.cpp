// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The portable path: the engine's sample loop written the plain way, one
// sample at a time, top to bottom, in C++ that any CPU runs. It is the
// readable statement of the signal flow (docs/engine.md) and gives the same
// bits as the vector path: every sum, product and fused multiply-add here
// rounds exactly as its counterpart there, in the same order.
#include "EngineInternals.h"
#include "Maths.h"
#include "SampleSteps.h"
#include "ZarnEngine.h"

#include <algorithm>
#include <cmath>

namespace zr::detail
{

namespace
{
// Float to int, truncating, as the x86 conversion instructions do it: a value
// that does not fit (or a NaN) gives INT_MIN. Plain static_cast would be
// undefined there and gives other values on other CPUs; a damaged state must
// take both paths to the same place.
int truncateToInt(float x) noexcept
{
    constexpr float kTwoTo31 = 2147483648.0f;
    if (x >= -kTwoTo31 && x < kTwoTo31)
        return static_cast<int>(x);
    return -2147483647 - 1;
}

// The sample loop. Moving is false when no smoothed value has a step left to
// take, every line's delay stands on its target and the input side is not
// fading when the call starts: then nothing can move within the call, and the
// loop is the plain one, with no per-sample ramp, glide or fade work at all. With Moving true, a value that has
// already landed takes steps of exactly zero, so both give the same bits.
template <bool Moving>
void renderSamples(ZarnEngine& e, float* left, float* right, int numSamples) noexcept
{
    constexpr int kLines = ZarnEngine::kNumLines;

    // The output stage's smoothed values; the wet and dry gains carry the
    // equal-power dry/wet law.
    float wetGain, dryGain, outputGain, width, duck, earlyLevel, lowK, highK;
    auto useOutputValues = [&]
    {
        const float* const now = e.outputNow;
        wetGain = now[ZarnEngine::rampWetGain];
        dryGain = now[ZarnEngine::rampDryGain];
        outputGain = now[ZarnEngine::rampOutputGain];
        width = now[ZarnEngine::rampWidth];
        duck = now[ZarnEngine::rampDuck];
        earlyLevel = now[ZarnEngine::rampEarlyLevel];
        lowK = now[ZarnEngine::rampLowCut];
        highK = now[ZarnEngine::rampHighCut];
    };
    useOutputValues();

    for (int n = 0; n < numSamples; ++n)
    {
        // Smoothed values move one step per sample and land on their targets.
        if constexpr (Moving)
        {
            stepNetworkRamps(e);
            if (stepOutputRamps(e))
                useOutputValues();
        }

        const float xL = left[n], xR = right[n];
        const ZarnEngine::InputSettings& in = e.inputNow;

        // Input side: the dry input goes into its history; the pre-delayed
        // sample plus 0.35 × the twelve early taps feeds the diffusers.
        e.inputBuf[0][e.inputPos] = xL;
        e.inputBuf[1][e.inputPos] = xR;
        const float preL = e.inputBuf[0][(e.inputPos - in.predelay) & e.inputMask];
        const float preR = e.inputBuf[1][(e.inputPos - in.predelay) & e.inputMask];
        float earlyL = 0.0f, earlyR = 0.0f;
        for (int k = 0; k < ZarnEngine::kNumTaps; ++k)
        {
            earlyL
                = maths::fma(e.inputBuf[0][(e.inputPos - in.earlyDelayL[k]) & e.inputMask], in.earlyGainL[k], earlyL);
            earlyR
                = maths::fma(e.inputBuf[1][(e.inputPos - in.earlyDelayR[k]) & e.inputMask], in.earlyGainR[k], earlyR);
        }
        float yL = maths::fma(earlyL, 0.35f, preL);
        float yR = maths::fma(earlyR, 0.35f, preR);

        // A change of the input side fades the diffusers' input and output
        // and the early signal out, switches after the fade-out's last
        // sample, and fades them back in: the diffusers' memory never holds
        // the jump of a delay read, and diffusers that change start empty
        // (switchInputSide).
        float fade = 1.0f;
        bool switchAfter = false;
        if constexpr (Moving)
        {
            fade = nextInputFadeGain(e, switchAfter);
            yL = yL * fade;
            yR = yR * fade;
        }

        // Two diffusers of four Schroeder allpass stages each,
        // (z^−D − g) / (1 − g z^−D); buffers 0–3 left, 4–7 right.
        for (int s = 0; s < 4; ++s)
        {
            const float g = in.allpassGain[s];
            float* const bufL = e.allpassBuf[s];
            const float zL = bufL[(e.allpassPos - in.allpassLen[s]) & e.allpassMask];
            const float vL = g * zL + yL;
            bufL[e.allpassPos] = vL;
            yL = zL - g * vL;

            float* const bufR = e.allpassBuf[4 + s];
            const float zR = bufR[(e.allpassPos - in.allpassLen[4 + s]) & e.allpassMask];
            const float vR = g * zR + yR;
            bufR[e.allpassPos] = vR;
            yR = zR - g * vR;
        }

        float earlyOutL = earlyL, earlyOutR = earlyR;
        if constexpr (Moving)
        {
            yL = yL * fade;
            yR = yR * fade;
            earlyOutL = earlyL * fade;
            earlyOutR = earlyR * fade;
            if (switchAfter)
                switchInputSide(e);
        }

        // Network, read: each oscillator advances by one rotation step, the
        // delay glides, and the line is read at the write index minus the
        // modulated delay (plus the line length, to stay positive), on the
        // straight line between the two samples around that position.
        const float readBase = static_cast<float>(e.linePos + 1 + e.lineMask);
        float o[kLines];
        for (int i = 0; i < kLines; ++i)
        {
            advanceOscillator(e, i);
            if constexpr (Moving)
                glideDelay(e, i);
            const float q = readBase - maths::fma(e.modDepthSamples, e.lfoSin[i], e.currentDelay[i]);
            const int k = truncateToInt(q);
            const float f = q - static_cast<float>(k);
            const float a = e.lines[i][k & e.lineMask];
            const float b = e.lines[i][(k + 1) & e.lineMask];
            o[i] = maths::fma(b - a, f, a);
        }

        // Network, mix: the orthonormal 8-point Hadamard matrix as three
        // stages of butterflies, scaled by 1/sqrt(8).
        const float a0 = o[0] + o[1], a1 = o[2] + o[3], a2 = o[4] + o[5], a3 = o[6] + o[7];
        const float b0 = o[0] - o[1], b1 = o[2] - o[3], b2 = o[4] - o[5], b3 = o[6] - o[7];
        const float h = kHadamardScale;
        const float m[kLines] = { ((a0 + a1) + (a2 + a3)) * h, ((b0 + b1) + (b2 + b3)) * h, ((a0 - a1) + (a2 - a3)) * h,
            ((b0 - b1) + (b2 - b3)) * h, ((a0 + a1) - (a2 + a3)) * h, ((b0 + b1) - (b2 + b3)) * h,
            ((a0 - a1) - (a2 - a3)) * h, ((b0 - b1) - (b2 - b3)) * h };

        // Network, feedback: the damping low-pass carries the mid-band loop
        // gain and rolls off the top; the 250 Hz low-pass adds the difference
        // between bass and mid-band gain. Back into the line with the
        // diffused input: lines 0–3 take the left diffuser, 4–7 the right.
        const float* const dampGain = e.networkNow + ZarnEngine::kNetworkRampDampGain;
        const float* const dampPole = e.networkNow + ZarnEngine::kNetworkRampDampPole;
        const float* const bassGain = e.networkNow + ZarnEngine::kNetworkRampBassGain;
        const float inputGain = e.networkNow[ZarnEngine::kNetworkRampInputGain];
        for (int i = 0; i < kLines; ++i)
        {
            e.dampState[i] = maths::fma(dampGain[i], m[i], dampPole[i] * e.dampState[i]);
            e.bassState[i] = e.bassCoef * (m[i] - e.bassState[i]) + e.bassState[i];
            const float y = i < 4 ? yL : yR;
            e.lines[i][e.linePos] = (bassGain[i] * e.bassState[i] + e.dampState[i]) + (y * e.inSign[i]) * inputGain;
        }

        // Network, output: the two wet sums of the line outputs, from 0 in
        // line order.
        float wetL = 0.0f, wetR = 0.0f;
        for (int i = 0; i < kLines; ++i)
        {
            wetL = maths::fma(o[i], e.outSignL[i], wetL);
            wetR = maths::fma(o[i], e.outSignR[i], wetR);
        }

        // Output stage: the early reflections reach the output directly as
        // well as through the network; then low cut (the input minus its
        // one-pole low-pass) and high cut (a one-pole low-pass).
        const float wL = maths::fma(wetL, 0.5f, earlyOutL * earlyLevel);
        const float wR = maths::fma(wetR, 0.5f, earlyOutR * earlyLevel);
        e.lowCutState[0] = lowK * (wL - e.lowCutState[0]) + e.lowCutState[0];
        e.lowCutState[1] = lowK * (wR - e.lowCutState[1]) + e.lowCutState[1];
        const float hL = wL - e.lowCutState[0];
        const float hR = wR - e.lowCutState[1];

        // Ducking and the gate follow the dry input level: fast attack, slow
        // release.
        const float level = std::fabs(xL) + std::fabs(xR);
        e.duckEnv += (level > e.duckEnv ? e.envAttack : e.duckRelease) * (level - e.duckEnv);

        e.highCutState[0] = highK * (hL - e.highCutState[0]) + e.highCutState[0];
        e.highCutState[1] = highK * (hR - e.highCutState[1]) + e.highCutState[1];
        const float zL = e.highCutState[0], zR = e.highCutState[1];

        // At most 95 % of ducking; written so that a NaN envelope takes the cap.
        const float duckDepth = 4.0f * e.duckEnv < 0.95f ? 4.0f * e.duckEnv : 0.95f;
        float d = maths::fma(-duck, duckDepth, 1.0f);

        if (e.gateOn)
        {
            e.gateEnv += (level > e.gateEnv ? e.envAttack : e.gateRelease) * (level - e.gateEnv);
            // Open while the input is above the threshold, then for the hold
            // time after it falls below.
            float target = 0.0f;
            if (e.gateEnv > 0.02f)
            {
                e.gateHold = e.gateHoldSamples;
                target = e.gateHoldSamples > 0 ? 1.0f : 0.0f;
            }
            else if (e.gateHold >= 1)
            {
                --e.gateHold;
                target = e.gateHold > 0 ? 1.0f : 0.0f;
            }
            e.gateGain += (target > e.gateGain ? e.gateOpenCoef : e.gateCloseCoef) * (target - e.gateGain);
            d *= e.gateGain;
        }
        else if constexpr (Moving)
        {
            // (At rest, a switched-off gate stands at 1.)
            if (e.gateOffGain != 1.0f)
            {
                // Switched off while closed: open at the gate's speed, then rest at 1.
                e.gateOffGain += e.gateOpenCoef * (1.0f - e.gateOffGain);
                if (e.gateOffGain > 0.999999f)
                    e.gateOffGain = 1.0f;
                d *= e.gateOffGain;
            }
        }

        // Mid/side width, the wet meter, and the dry/wet mix.
        const float mid = (zL + zR) * 0.5f;
        const float side = width * ((zL - zR) * 0.5f);
        const float outL = (mid + side) * d;
        const float outR = (mid - side) * d;
        e.wetPeakHold = std::max(e.wetPeakHold * 0.9997f, std::fabs(outL) + std::fabs(outR));
        left[n] = maths::fma(xL, dryGain, outL * wetGain) * outputGain;
        right[n] = maths::fma(xR, dryGain, outR * wetGain) * outputGain;

        e.inputPos = (e.inputPos + 1) & e.inputMask;
        e.allpassPos = (e.allpassPos + 1) & e.allpassMask;
        e.linePos = (e.linePos + 1) & e.lineMask;
    }
}
} // namespace

void renderPortable(ZarnEngine& e, float* left, float* right, int numSamples) noexcept
{
    if (networkAtRest(e) && outputAtRest(e) && inputAtRest(e))
        renderSamples<false>(e, left, right, numSamples);
    else
        renderSamples<true>(e, left, right, numSamples);
}

} // namespace zr::detail
