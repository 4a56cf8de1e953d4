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

// The output stage while nothing moves and the gate is off (its gain stands at
// 1), in three passes over the chunk. The passes apart from the middle one
// work on eight samples at once; the middle one carries everything that runs
// from sample to sample, with the two channels' filters side by side in two
// lanes (lane 0 left, lane 1 right, each lane exactly the scalar chain). Same
// operations and operand order as runOutputStage.
void runSteadyOutputStage(
    ZarnEngine& e, const Chunk& c, float* __restrict left, float* __restrict right, int count) noexcept
{
    const float* const now = e.outputNow;
    const float earlyLevel = now[ZarnEngine::rampEarlyLevel], lowK = now[ZarnEngine::rampLowCut];
    const float highK = now[ZarnEngine::rampHighCut], width = now[ZarnEngine::rampWidth];
    const float duck = now[ZarnEngine::rampDuck], outputGain = now[ZarnEngine::rampOutputGain];
    const float wetGain = now[ZarnEngine::rampWetGain], dryGain = now[ZarnEngine::rampDryGain];

    // Pass 1: the wet signal (the early reflections reach the output directly
    // as well as through the network), channels interleaved, and the dry
    // input level that both dynamics follow.
    alignas(32) float wet[2 * kChunk];
    alignas(32) float level[kChunk];
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    int n = 0;
    for (; n + 8 <= count; n += 8)
    {
        const __m256 wL = _mm256_fmadd_ps(_mm256_load_ps(c.wetL + n), _mm256_set1_ps(0.5f),
            _mm256_load_ps(c.earlyL + n) * _mm256_set1_ps(earlyLevel));
        const __m256 wR = _mm256_fmadd_ps(_mm256_load_ps(c.wetR + n), _mm256_set1_ps(0.5f),
            _mm256_load_ps(c.earlyR + n) * _mm256_set1_ps(earlyLevel));
        const __m256 low = _mm256_unpacklo_ps(wL, wR), high = _mm256_unpackhi_ps(wL, wR);
        _mm256_store_ps(wet + 2 * n, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_store_ps(wet + 2 * n + 8, _mm256_permute2f128_ps(low, high, 0x31));
        _mm256_store_ps(level + n,
            _mm256_and_ps(_mm256_loadu_ps(left + n), absMask) + _mm256_and_ps(_mm256_loadu_ps(right + n), absMask));
    }
    for (; n < count; ++n)
    {
        wet[2 * n] = fma(c.wetL[n], 0.5f, c.earlyL[n] * earlyLevel);
        wet[2 * n + 1] = fma(c.wetR[n], 0.5f, c.earlyR[n] * earlyLevel);
        level[n] = fabs(left[n]) + fabs(right[n]);
    }

    // Pass 2, sample by sample: low cut, high cut, ducking, mid/side width
    // and the wet meter. The wet outputs are left interleaved as (right, left).
    alignas(32) float out[2 * kChunk];
    __m128 lowState = _mm_setr_ps(e.lowCutState[0], e.lowCutState[1], 0.0f, 0.0f);
    __m128 highState = _mm_setr_ps(e.highCutState[0], e.highCutState[1], 0.0f, 0.0f);
    const __m128 lowKv = _mm_set1_ps(lowK), highKv = _mm_set1_ps(highK), widthv = _mm_set1_ps(width);
    const __m128 half = _mm_set1_ps(0.5f), absMask4 = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    float duckEnv = e.duckEnv;
    const float attack = e.envAttack, duckRelease = e.duckRelease;
    float peak = e.wetPeakHold;
    for (n = 0; n < count; ++n)
    {
        const __m128 w = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(wet + 2 * n)));
        // Low cut: the input minus its one-pole low-pass; then the high cut.
        lowState = lowKv * (w - lowState) + lowState;
        const __m128 h = w - lowState;
        highState = highKv * (h - highState) + highState;

        const float lv = level[n];
        duckEnv += (lv > duckEnv ? attack : duckRelease) * (lv - duckEnv);
        // At most 95 % of ducking; written so that a NaN envelope takes the cap.
        const float duckDepth = 4.0f * duckEnv < 0.95f ? 4.0f * duckEnv : 0.95f;
        const __m128 d = _mm_set1_ps(fma(-duck, duckDepth, 1.0f));

        // Mid/side width: (mid − side, mid + side), the right and the left
        // output, in lanes 0 and 1.
        const __m128 zL = _mm_moveldup_ps(highState), zR = _mm_movehdup_ps(highState);
        const __m128 mid = (zL + zR) * half;
        const __m128 side = widthv * ((zL - zR) * half);
        const __m128 o = _mm_addsub_ps(mid, side) * d;
        _mm_store_sd(reinterpret_cast<double*>(out + 2 * n), _mm_castps_pd(o));

        const __m128 magnitude = _mm_and_ps(o, absMask4);
        peak = max(peak * 0.9997f, _mm_cvtss_f32(_mm_permute_ps(magnitude, 0x01) + magnitude));
    }
    _mm_store_ss(&e.lowCutState[0], lowState);
    _mm_store_ss(&e.lowCutState[1], _mm_movehdup_ps(lowState));
    _mm_store_ss(&e.highCutState[0], highState);
    _mm_store_ss(&e.highCutState[1], _mm_movehdup_ps(highState));
    e.duckEnv = duckEnv;
    e.wetPeakHold = peak;

    // Pass 3: the dry/wet mix and the output gain.
    const __m256 dryv = _mm256_set1_ps(dryGain), wetv = _mm256_set1_ps(wetGain), outv = _mm256_set1_ps(outputGain);
    n = 0;
    for (; n + 8 <= count; n += 8)
    {
        const __m256 a = _mm256_load_ps(out + 2 * n), b = _mm256_load_ps(out + 2 * n + 8);
        // (right, left) pairs of samples 0, 1, 4, 5 and of 2, 3, 6, 7, then
        // split into the right and the left outputs of samples 0 to 7.
        const __m256 a2 = _mm256_permute2f128_ps(a, b, 0x20), b2 = _mm256_permute2f128_ps(a, b, 0x31);
        const __m256 oR = _mm256_shuffle_ps(a2, b2, 0x88), oL = _mm256_shuffle_ps(a2, b2, 0xDD);
        _mm256_storeu_ps(left + n, _mm256_fmadd_ps(_mm256_loadu_ps(left + n), dryv, oL * wetv) * outv);
        _mm256_storeu_ps(right + n, _mm256_fmadd_ps(_mm256_loadu_ps(right + n), dryv, oR * wetv) * outv);
    }
    for (; n < count; ++n)
    {
        left[n] = fma(left[n], dryGain, out[2 * n + 1] * wetGain) * outputGain;
        right[n] = fma(right[n], dryGain, out[2 * n] * wetGain) * outputGain;
    }
}
} // namespace

void outputStage(ZarnEngine& e, const Chunk& c, float* __restrict left, float* __restrict right, int count) noexcept
{
    if (detail::outputAtRest(e) && ! e.gateOn)
        runSteadyOutputStage(e, c, left, right, count);
    else if (detail::outputAtRest(e))
        runOutputStage<false>(e, c, left, right, count);
    else
        runOutputStage<true>(e, c, left, right, count);
}

} // namespace zr::vec
