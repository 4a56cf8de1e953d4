// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The coefficient update: everything the sample loop needs, derived from the
// parameter snapshot and the sample rate; and the decay-time estimate the
// editor draws from those coefficients. Rounding rules: docs/engine.md.
#include "EngineInternals.h"
#include "Maths.h"
#include "Parameters.h"
#include "ZarnEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zr
{

namespace
{
using detail::kTwoPi;

// Properties of each room mode: how the line and tap lengths scale, where the
// early reflections sit and how loud they are, how much extra diffusion and
// modulation the mode brings.
struct ModeRow
{
    float sizeScale;
    float earlyMinMs;
    float earlyMaxMs;
    float earlyGain;
    float diffusionOffset;
    float modulationScale;
};

constexpr ModeRow kModes[6] = {
    { 0.32f, 2.0f, 28.0f, 1.0f, 0.0f, 0.6f }, // Room
    { 0.55f, 4.0f, 45.0f, 0.8f, 0.05f, 0.8f }, // Chamber
    { 1.0f, 8.0f, 80.0f, 0.7f, 0.0f, 1.0f }, // Hall
    { 1.7f, 12.0f, 120.0f, 0.55f, 0.05f, 1.0f }, // Cathedral
    { 0.45f, 0.0f, 0.0f, 0.0f, 0.2f, 0.7f }, // Plate: no early reflections
    { 1.3f, 20.0f, 90.0f, 0.25f, 0.15f, 2.5f }, // Cloud: deepest modulation
};
constexpr int kHallMode = 2;

// Line delays in seconds at delay scale 1, spread so that no two lines share a
// common period over the audible tail.
constexpr float kLineBase[ZarnEngine::kNumLines]
    = { 0.0371f, 0.0413f, 0.0479f, 0.0533f, 0.0597f, 0.0671f, 0.0739f, 0.0833f };

constexpr float kAllpassBaseL[4] = { 0.004771f, 0.003595f, 0.01273f, 0.009307f };
constexpr float kAllpassBaseR[4] = { 0.00437f, 0.00393f, 0.01197f, 0.0101f };

// Each oscillator runs at its own multiple of the rate, so the eight delay
// modulations never line up.
constexpr float kRateRatio[ZarnEngine::kNumLines] = { 1.0f, 1.137f, 1.274f, 1.411f, 1.548f, 1.685f, 1.822f, 1.959f };

// Input signs keep each diffuser's contribution to its four lines balanced;
// the output signs decorrelate the two wet sums.
constexpr float kInSign[ZarnEngine::kNumLines] = { 1, -1, 1, -1, 1, 1, -1, -1 };
constexpr float kOutSignL[ZarnEngine::kNumLines] = { 1, -1, 1, 1, -1, 1, -1, -1 };
constexpr float kOutSignR[ZarnEngine::kNumLines] = { 1, 1, -1, 1, 1, -1, -1, 1 };

// Coefficient of a one-pole smoother that covers 1 − 1/e of a step in `seconds`.
float smootherCoef(float seconds, float sr) noexcept
{
    return 1.0f - maths::exp(-1.0f / (seconds * sr));
}

// Marsaglia's 32-bit xorshift, seeded afresh at every update so that the early
// reflection pattern is a pure function of the parameters.
struct Xorshift32
{
    std::uint32_t state;

    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    }
};

// A tap lands somewhere within ±20 % of its nominal spread beyond early min.
float earlyTimeMs(float spread, float r, float earlyMin) noexcept
{
    return maths::fma(spread, maths::fma(r, 0.4f, 0.8f), earlyMin);
}
} // namespace

void ZarnEngine::updateCoefficients() noexcept
{
    const float sr = sampleRate;
    const Params& p = params;
    const bool frozen = p.freeze;

    // Unsigned test: negative indices fall back to Hall as well.
    const ModeRow& mode = kModes[static_cast<unsigned>(p.mode) < 6u ? p.mode : kHallMode];

    // Line targets, kept 80 samples short of the line length: room for the
    // modulation swing and the interpolation's second sample.
    const float delayScale = mode.sizeScale * maths::fma(p.size, 1.2f, 0.4f);
    const float lineLimit = static_cast<float>(lineMask) - 80.0f;
    for (int i = 0; i < kNumLines; ++i)
    {
        const float v = (sr * kLineBase[i]) * delayScale;
        targetDelay[i] = std::round(v < lineLimit ? v : lineLimit);
    }

    // Decay times (seconds) for the middle, the top and the bottom of the
    // spectrum. Frozen: so long that every loop gain rounds to 1.
    float t = 1e9f, tHigh = 1e9f, tLow = 1e9f;
    if (! frozen)
    {
        t = std::fmax(p.decay, 0.05f);
        tHigh = t * std::fmax(p.hfRatio, 0.03f);
        tLow = t * p.bassRatio;
    }
    const float n = t * sr;
    const float nHigh = tHigh * sr;
    const float nLow = tLow * sr;

    // The damping filter is fitted at 5 kHz (lower only at very low rates).
    const float fRef = std::fmin(0.4f * sr, 5000.0f);
    const float cw = maths::cos((fRef * kTwoPi) / sr);

    for (int i = 0; i < kNumLines; ++i)
    {
        const float e = -3.0f * targetDelay[i];
        const float gMid = maths::exp10(e / n);
        const float gHigh = maths::exp10(e / nHigh);
        const float gLow = maths::exp10(e / nLow);

        // Pole of (1 − a) / (1 − a z⁻¹) whose magnitude at fRef is c = gHigh/gMid:
        // solving |H|² = c² for a gives the smaller root of a quadratic.
        float a = 0.0f;
        if (! frozen)
        {
            const float c = gHigh / gMid;
            if (c < 0.9999f)
            {
                const float q = c * c;
                const float qa = maths::fma(-q, cw, 1.0f);
                const float qb = 1.0f - q;
                a = (qa - std::sqrt(std::fmax(qa * qa - qb * qb, 0.0f))) / qb;
            }
        }
        dampPole[i] = a;
        dampGain[i] = gMid * (1.0f - a);
        bassGain[i] = frozen ? 0.0f : gLow - gMid;
    }

    bassCoef = 1.0f - maths::exp(-1570.7964f / sr); // one-pole at 250 Hz
    inputGain = frozen ? 0.0f : 0.5f;

    const float diffuserScale = maths::fma(p.size, 0.6f, 0.7f);
    for (int k = 0; k < 4; ++k)
    {
        allpassLen[k] = static_cast<int>((sr * kAllpassBaseL[k]) * diffuserScale);
        allpassLen[k + 4] = static_cast<int>((sr * kAllpassBaseR[k]) * diffuserScale);
    }
    for (int& length : allpassLen)
        length = std::max(std::min(length, allpassMask - 1), 1);

    const float g = std::fmin(maths::fma(p.diffusion, 0.45f, 0.35f) + mode.diffusionOffset, 0.85f);
    allpassGain[0] = g;
    allpassGain[1] = g;
    allpassGain[2] = g * 0.85f;
    allpassGain[3] = g * 0.85f;

    for (int i = 0; i < kNumLines; ++i)
    {
        inSign[i] = kInSign[i];
        outSignL[i] = kOutSignL[i];
        outSignR[i] = kOutSignR[i];
    }

    // Depth in samples grows with the rate so that the depth in time does not.
    modDepthTarget = (sr / 48000.0f) * ((mode.modulationScale * p.modDepth) * 6.0f);

    // Only the steps change; the phases run on, so a rate change is seamless.
    const float w = p.modRate * kTwoPi;
    for (int i = 0; i < kNumLines; ++i)
    {
        const float angle = (i == 0 ? w : w * kRateRatio[i]) / sr;
        lfoStepSin[i] = maths::sin(angle);
        lfoStepCos[i] = maths::cos(angle);
    }

    predelaySamples = static_cast<int>(sr * (p.predelay * 0.001f));
    predelaySamples = std::max(std::min(predelaySamples, inputMask - 8), 0);

    // Early reflections: twelve taps per side, spread further apart and quieter
    // with each tap, at pseudo-random times and signs.
    Xorshift32 random { static_cast<std::uint32_t>(p.mode) * 7919u + 2654435769u };
    const float earlySize = maths::fma(p.size, 0.8f, 0.6f);
    const float span = mode.earlyMaxMs - mode.earlyMinMs;
    for (int k = 0; k < kNumTaps; ++k)
    {
        const float tk = static_cast<float>(k + 1) / 12.0f;
        const float spread = span * tk;

        const float leftMs = earlyTimeMs(spread, random.next(), mode.earlyMinMs);
        const float rightMs = earlyTimeMs(spread, random.next(), mode.earlyMinMs);
        auto tapDelay = [&](float ms)
        {
            const int offset = std::max(static_cast<int>(sr * ((earlySize * ms) * 0.001f)), 1);
            return std::min(predelaySamples + offset, inputMask - 1);
        };
        earlyDelayL[k] = tapDelay(leftMs);
        earlyDelayR[k] = tapDelay(rightMs);

        const float level = (maths::exp(tk * -2.2f) * mode.earlyGain) * 0.45f;
        earlyGainL[k] = random.next() < 0.5f ? -level : level;
        earlyGainR[k] = random.next() < 0.5f ? -level : level;
    }

    earlyLevel = p.early * 1.4f;

    lowCutCoef = 1.0f - maths::exp((std::fmax(p.lowCut, 10.0f) * -kTwoPi) / sr);
    highCutCoef = 1.0f - maths::exp((std::fmin(p.highCut, 0.45f * sr) * -kTwoPi) / sr);

    envAttack = smootherCoef(0.004f, sr);
    duckRelease = smootherCoef(0.12f, sr);
    gateRelease = smootherCoef(0.02f, sr);
    gateOpenCoef = smootherCoef(0.002f, sr);
    gateCloseCoef = smootherCoef(0.015f, sr);

    const bool wasOn = gateOn;
    gateOn = p.gate > kGateThreshold;
    gateHoldSamples = static_cast<int>(sr * gateHoldSeconds(p.gate)); // 40 to 600 ms
    if (! startAtTargets && gateOn != wasOn)
    {
        if (gateOn)
        {
            // Switched on while playing: the gate starts open where the
            // switched-off gate stands, holding, with the level followed so
            // far, and closes through its own envelope if the input is quiet.
            gateGain = gateOffGain;
            gateEnv = duckEnv;
            gateHold = gateHoldSamples;
        }
        else
            gateOffGain = gateGain; // switched off: opens from where it stood
    }
}

//==============================================================================
float estimateRt60(const ZarnEngine& engine, float frequencyHz) noexcept
{
    const float sr = engine.sampleRate;
    const float beta = engine.bassCoef;
    const float cw = maths::cos((frequencyHz * kTwoPi) / sr);

    // Magnitudes of the bass one-pole and of each line's damping one-pole at
    // this frequency, added without regard to phase: a display estimate.
    const float oneMinusBeta = 1.0f - beta;
    const float bassMagnitude = beta / std::sqrt(oneMinusBeta * oneMinusBeta + 1.0f - 2.0f * oneMinusBeta * cw);

    float sum = 0.0f;
    for (int i = 0; i < ZarnEngine::kNumLines; ++i)
    {
        const float pole = engine.dampPole[i];
        const float dampMagnitude = engine.dampGain[i] / std::sqrt(1.0f - 2.0f * pole * cw + pole * pole);
        float g = std::fabs(dampMagnitude + engine.bassGain[i] * bassMagnitude);
        g = std::fmax(std::fmin(g, 0.99999f), 0.000001f);
        // 60 dB are three decades: the line needs 3 / −log10(g) passes of D
        // samples each.
        sum -= 3.0f * engine.targetDelay[i] / (sr * maths::log10(g));
    }
    return sum * 0.125f;
}

} // namespace zr
