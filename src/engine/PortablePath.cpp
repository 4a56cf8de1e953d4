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

// Input side: the dry input goes into its history; the pre-delayed sample
// plus 0.35 × the twelve early taps (summed from 0 in tap order) is the
// diffusers' input. Returns that input, and the early sum in `early`.
float preDelayAndEarly(ZarnEngine& e, int channel, float x, float& early) noexcept
{
    const ZarnEngine::InputSettings& in = e.inputNow;
    float* const history = e.inputBuf[channel];
    const int* const delays = channel == 0 ? in.earlyDelayL : in.earlyDelayR;
    const float* const gains = channel == 0 ? in.earlyGainL : in.earlyGainR;
    history[e.inputPos] = x;
    const float pre = history[(e.inputPos - in.predelay) & e.inputMask];
    float sum = 0.0f;
    for (int k = 0; k < ZarnEngine::kNumTaps; ++k)
        sum = maths::fma(history[(e.inputPos - delays[k]) & e.inputMask], gains[k], sum);
    early = sum;
    return maths::fma(sum, 0.35f, pre);
}

// A diffuser: four Schroeder allpass stages, (z^−D − g) / (1 − g z^−D), in
// series; buffers 0–3 for the left channel, 4–7 for the right.
float diffuse(ZarnEngine& e, int channel, float y) noexcept
{
    const ZarnEngine::InputSettings& in = e.inputNow;
    for (int s = 0; s < 4; ++s)
    {
        const float g = in.allpassGain[s];
        float* const buffer = e.allpassBuf[4 * channel + s];
        const float z = buffer[(e.allpassPos - in.allpassLen[4 * channel + s]) & e.allpassMask];
        const float v = g * z + y;
        buffer[e.allpassPos] = v;
        y = z - g * v;
    }
    return y;
}

// Line i read at the write index minus its modulated delay (plus the line
// length, to stay positive), on the straight line between the two samples
// around that position.
float readLine(const ZarnEngine& e, int i, float readBase) noexcept
{
    const float q = readBase - maths::fma(e.modDepthSamples, e.lfoSin[i], e.currentDelay[i]);
    const int k = truncateToInt(q);
    const float f = q - static_cast<float>(k);
    const float a = e.lines[i][k & e.lineMask];
    const float b = e.lines[i][(k + 1) & e.lineMask];
    return maths::fma(b - a, f, a);
}

// The orthonormal 8-point Hadamard matrix as three stages of butterflies,
// scaled by 1/sqrt(8).
void hadamard(const float (&o)[ZarnEngine::kNumLines], float (&m)[ZarnEngine::kNumLines]) noexcept
{
    const float a0 = o[0] + o[1], a1 = o[2] + o[3], a2 = o[4] + o[5], a3 = o[6] + o[7];
    const float b0 = o[0] - o[1], b1 = o[2] - o[3], b2 = o[4] - o[5], b3 = o[6] - o[7];
    const float h = kHadamardScale;
    m[0] = ((a0 + a1) + (a2 + a3)) * h;
    m[1] = ((b0 + b1) + (b2 + b3)) * h;
    m[2] = ((a0 - a1) + (a2 - a3)) * h;
    m[3] = ((b0 - b1) + (b2 - b3)) * h;
    m[4] = ((a0 + a1) - (a2 + a3)) * h;
    m[5] = ((b0 + b1) - (b2 + b3)) * h;
    m[6] = ((a0 - a1) - (a2 - a3)) * h;
    m[7] = ((b0 - b1) - (b2 - b3)) * h;
}

// The loop filters and the write back: the damping low-pass carries the
// mid-band loop gain and rolls off the top; the 250 Hz low-pass adds the
// difference between bass and mid-band gain. In with the diffused input:
// lines 0–3 take the left diffuser, 4–7 the right.
void feedBack(ZarnEngine& e, const float (&m)[ZarnEngine::kNumLines], float yL, float yR) noexcept
{
    const float* const dampGain = e.networkNow + ZarnEngine::kNetworkRampDampGain;
    const float* const dampPole = e.networkNow + ZarnEngine::kNetworkRampDampPole;
    const float* const bassGain = e.networkNow + ZarnEngine::kNetworkRampBassGain;
    const float inputGain = e.networkNow[ZarnEngine::kNetworkRampInputGain];
    for (int i = 0; i < ZarnEngine::kNumLines; ++i)
    {
        e.dampState[i] = maths::fma(dampGain[i], m[i], dampPole[i] * e.dampState[i]);
        e.bassState[i] = e.bassCoef * (m[i] - e.bassState[i]) + e.bassState[i];
        const float y = i < 4 ? yL : yR;
        e.lines[i][e.linePos] = (bassGain[i] * e.bassState[i] + e.dampState[i]) + (y * e.inSign[i]) * inputGain;
    }
}

// The sample loop. Moving is false when no smoothed value has a step left to
// take, every line's delay stands on its target and the input side is not
// fading when the call starts: then nothing can move within the call, and the
// loop is the plain one, with no per-sample ramp, glide or fade work at all.
// With Moving true, a value that has already landed takes steps of exactly
// zero, so both give the same bits.
template <bool Moving>
void renderSamples(ZarnEngine& e, float* left, float* right, int numSamples) noexcept
{
    constexpr int kLines = ZarnEngine::kNumLines;
    OutputStage output(e);
    OutputValues values(e);

    for (int n = 0; n < numSamples; ++n)
    {
        // Smoothed values move one step per sample and land on their targets.
        if constexpr (Moving)
        {
            stepNetworkRamps(e);
            if (stepOutputRamps(e))
                values = OutputValues(e);
        }

        float earlyL, earlyR;
        float yL = preDelayAndEarly(e, 0, left[n], earlyL);
        float yR = preDelayAndEarly(e, 1, right[n], earlyR);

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
        yL = diffuse(e, 0, yL);
        yR = diffuse(e, 1, yR);
        if constexpr (Moving)
        {
            yL = yL * fade;
            yR = yR * fade;
            earlyL = earlyL * fade;
            earlyR = earlyR * fade;
            if (switchAfter)
                switchInputSide(e);
        }

        // Network: each oscillator advances by one rotation step and each
        // delay glides; the lines are read, mixed and fed back, and the two
        // wet sums of the line outputs formed, from 0 in line order.
        const float readBase = static_cast<float>(e.linePos + 1 + e.lineMask);
        float o[kLines];
        for (int i = 0; i < kLines; ++i)
        {
            advanceOscillator(e, i);
            if constexpr (Moving)
                glideDelay(e, i);
            o[i] = readLine(e, i, readBase);
        }
        float m[kLines];
        hadamard(o, m);
        feedBack(e, m, yL, yR);
        float wetL = 0.0f, wetR = 0.0f;
        for (int i = 0; i < kLines; ++i)
        {
            wetL = maths::fma(o[i], e.outSignL[i], wetL);
            wetR = maths::fma(o[i], e.outSignR[i], wetR);
        }

        output.next<Moving>(e, values, wetL, wetR, earlyL, earlyR, left[n], right[n]);

        e.inputPos = (e.inputPos + 1) & e.inputMask;
        e.allpassPos = (e.allpassPos + 1) & e.allpassMask;
        e.linePos = (e.linePos + 1) & e.lineMask;
    }
    output.store(e);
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
