// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZarnEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <immintrin.h>

#if ! defined(__AVX__) || ! defined(__FMA__)
#error "The engine's sample loop uses AVX and FMA: compile it with -mfma."
#endif

// Numerics: everything here is single precision, and every fused multiply-add
// is written out as std::fma. The build turns contraction off, so a plain
// `a * b + c` stays two rounded operations. The order of every sum and product
// is part of the result: the coefficient derivation and the sample loop are
// written so that each expression rounds exactly as the algorithm states it,
// and reordering an expression for speed is not allowed.

namespace zr
{

namespace
{
constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterPi = 0.78539816f;

// A fading tail passes through the subnormal range, where x86 arithmetic is
// tens of times slower, and rounding can leave recirculating samples stuck
// there for good. The processor already runs with flush-to-zero and
// denormals-are-zero on; switching them on here too (a no-op then) keeps any
// other caller from paying that cost. The caller's control state comes back.
class FlushDenormals
{
public:
    FlushDenormals() noexcept
        : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | kFlushBits);
    }
    ~FlushDenormals() { _mm_setcsr(saved); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    static constexpr unsigned kFlushBits = 0x8040u; // MXCSR FTZ | DAZ
    unsigned saved;
};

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

// 1/sqrt(8): scales the Hadamard butterflies to an orthonormal matrix.
constexpr float kHadamardScale = 0.35355338f;

// Smallest power of two at least as large as x truncated, counting from 1.
int powerOfTwoAtLeast(float x) noexcept
{
    const int n = static_cast<int>(x);
    int length = 1;
    while (length < n)
        length <<= 1;
    return length;
}

float exp10(float x) noexcept
{
    return std::pow(10.0f, x);
}

// Coefficient of a one-pole smoother that covers 1 − 1/e of a step in `seconds`.
float smootherCoef(float seconds, float sr) noexcept
{
    return 1.0f - std::exp(-1.0f / (seconds * sr));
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
    return std::fma(spread, std::fma(r, 0.4f, 0.8f), earlyMin);
}
} // namespace

//==============================================================================
void ZarnEngine::prepare(float newSampleRate)
{
    sampleRate = newSampleRate;
    const float sr = sampleRate;

    // Lines: the longest line delay (0.0833 s) at the largest delay scale
    // (2.72) plus headroom for the modulation swing; diffusers: the longest
    // diffuser delay at the largest diffuser scale, plus a little; inputs:
    // the longest pre-delay (0.5 s) with room for the early taps behind it.
    const int lineLength = powerOfTwoAtLeast(std::fma(sr, 0.22657602f, (sr / 48000.0f) * 64.0f) + 8.0f);
    const int allpassLength = powerOfTwoAtLeast(std::fma(sr, 0.01755f, 4.0f));
    const int inputLength = powerOfTwoAtLeast(std::fma(sr, 0.62f, 8.0f));
    lineMask = lineLength - 1;
    allpassMask = allpassLength - 1;
    inputMask = inputLength - 1;

    // One block for all twenty buffers; assign reuses the allocation when it
    // is large enough, so a restart at the same rate allocates nothing.
    const size_t total = 8 * static_cast<size_t>(lineLength) + 8 * static_cast<size_t>(allpassLength)
        + 2 * static_cast<size_t>(inputLength);
    memory.assign(total, 0.0f);
    std::fill(memory.begin(), memory.end(), 0.0f);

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
        // i × π/4 + i × 0.37, which gives the reference starting values;
        // multiplying i by the rounded sum would move oscillators 3, 6 and 7
        // by an ulp of their angle.
        const float fi = static_cast<float>(i);
        const float angle = fi * kQuarterPi + fi * 0.37f;
        lfoCos[i] = std::cos(angle);
        lfoSin[i] = std::sin(angle);
    }
    lowCutState[0] = lowCutState[1] = 0.0f;
    highCutState[0] = highCutState[1] = 0.0f;
    duckEnv = 0.0f;
    gateEnv = 0.0f;
    gateHold = 0;
    gateGain = 0.0f;
    wetPeakHold = 0.0f;

    needsUpdate = true;
}

//==============================================================================
void ZarnEngine::updateCoefficients() noexcept
{
    const float sr = sampleRate;
    const Params& p = params;
    const bool frozen = p.freeze;

    // Unsigned test: negative indices fall back to Hall as well.
    const ModeRow& mode = kModes[static_cast<unsigned>(p.mode) < 6u ? p.mode : kHallMode];

    // Line targets, kept 80 samples short of the line length: room for the
    // modulation swing and the interpolation's second sample.
    const float delayScale = mode.sizeScale * std::fma(p.size, 1.2f, 0.4f);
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
    const float cw = std::cos((fRef * kTwoPi) / sr);

    for (int i = 0; i < kNumLines; ++i)
    {
        const float e = -3.0f * targetDelay[i];
        const float gMid = exp10(e / n);
        const float gHigh = exp10(e / nHigh);
        const float gLow = exp10(e / nLow);

        // Pole of (1 − a) / (1 − a z⁻¹) whose magnitude at fRef is c = gHigh/gMid:
        // solving |H|² = c² for a gives the smaller root of a quadratic.
        float a = 0.0f;
        if (! frozen)
        {
            const float c = gHigh / gMid;
            if (c < 0.9999f)
            {
                const float q = c * c;
                const float qa = std::fma(-q, cw, 1.0f);
                const float qb = 1.0f - q;
                a = (qa - std::sqrt(std::fmax(qa * qa - qb * qb, 0.0f))) / qb;
            }
        }
        dampPole[i] = a;
        dampGain[i] = gMid * (1.0f - a);
        bassGain[i] = frozen ? 0.0f : gLow - gMid;
    }

    bassCoef = 1.0f - std::exp(-1570.7964f / sr); // one-pole at 250 Hz
    inputGain = frozen ? 0.0f : 0.5f;

    const float diffuserScale = std::fma(p.size, 0.6f, 0.7f);
    for (int k = 0; k < 4; ++k)
    {
        allpassLen[k] = static_cast<int>((sr * kAllpassBaseL[k]) * diffuserScale);
        allpassLen[k + 4] = static_cast<int>((sr * kAllpassBaseR[k]) * diffuserScale);
    }
    for (int& length : allpassLen)
        length = std::max(std::min(length, allpassMask - 1), 1);

    const float g = std::fmin(std::fma(p.diffusion, 0.45f, 0.35f) + mode.diffusionOffset, 0.85f);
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
    modDepthSamples = (sr / 48000.0f) * ((mode.modulationScale * p.modDepth) * 6.0f);

    // Only the steps change; the phases run on, so a rate change is seamless.
    const float w = p.modRate * kTwoPi;
    for (int i = 0; i < kNumLines; ++i)
    {
        const float angle = (i == 0 ? w : w * kRateRatio[i]) / sr;
        lfoStepSin[i] = std::sin(angle);
        lfoStepCos[i] = std::cos(angle);
    }

    predelaySamples = static_cast<int>(sr * (p.predelay * 0.001f));
    predelaySamples = std::max(std::min(predelaySamples, inputMask - 8), 0);

    // Early reflections: twelve taps per side, spread further apart and quieter
    // with each tap, at pseudo-random times and signs.
    Xorshift32 random { static_cast<std::uint32_t>(p.mode) * 7919u + 2654435769u };
    const float earlySize = std::fma(p.size, 0.8f, 0.6f);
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

        const float level = (std::exp(tk * -2.2f) * mode.earlyGain) * 0.45f;
        earlyGainL[k] = random.next() < 0.5f ? -level : level;
        earlyGainR[k] = random.next() < 0.5f ? -level : level;
    }

    earlyLevel = p.early * 1.4f;

    lowCutCoef = 1.0f - std::exp((std::fmax(p.lowCut, 10.0f) * -kTwoPi) / sr);
    highCutCoef = 1.0f - std::exp((std::fmin(p.highCut, 0.45f * sr) * -kTwoPi) / sr);

    envAttack = smootherCoef(0.004f, sr);
    duckRelease = smootherCoef(0.12f, sr);
    gateRelease = smootherCoef(0.02f, sr);
    gateOpenCoef = smootherCoef(0.002f, sr);
    gateCloseCoef = smootherCoef(0.015f, sr);

    gateOn = p.gate > 0.001f;
    gateHoldSamples = static_cast<int>(sr * std::fma(p.gate, 0.56f, 0.04f)); // 40 to 600 ms
}

//==============================================================================
void ZarnEngine::process(float* left, float* right, int numSamples) noexcept
{
    const FlushDenormals flush;

    if (needsUpdate)
    {
        updateCoefficients();
        needsUpdate = false;
    }

    for (int i = 0; i < kNumLines; ++i)
        if (currentDelay[i] < 0.0f)
            currentDelay[i] = targetDelay[i];

    if (numSamples >= 1)
        render(left, right, numSamples);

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

namespace
{
// The sample loop runs in chunks of at most this many samples, in three
// passes per chunk. The passes split the loop where no value feeds back into
// an earlier step within the chunk, so each sample sees exactly the operands,
// and each operation rounds exactly as, in a sample-by-sample loop:
//   1. input side: input history, pre-delay, early reflections and the two
//      allpass diffusers depend only on the dry input, never on the network,
//      and are computed sample-parallel;
//   2. network: the modulated line reads, the mix and the feedback, sample by
//      sample, eight lines side by side;
//   3. output stage: filters, ducking, gate, width, meter and mix, sample by
//      sample.
constexpr int kChunk = 256;

struct Chunk
{
    alignas(32) float diffusedL[kChunk]; // pre-delay + 0.35 × early, then through the diffuser
    alignas(32) float diffusedR[kChunk];
    alignas(32) float earlyL[kChunk]; // sums of the twelve early taps
    alignas(32) float earlyR[kChunk];
    alignas(32) float wetL[kChunk]; // signed sums of the eight line outputs
    alignas(32) float wetR[kChunk];
};

// Visits the `count` ring positions start, start + 1, … of a power-of-two ring
// as at most two contiguous runs: fn(first sample, first index, run length).
template <typename Fn>
void forEachRun(int start, int count, int mask, Fn&& fn)
{
    const int first = std::min(count, mask + 1 - start);
    fn(0, start, first);
    if (first < count)
        fn(first, 0, count - first);
}

// Pass 1 for one channel: writes the dry input into its history, then forms
// the diffuser input pre-delay + 0.35 × early and runs it through the four
// allpass stages. `early` receives the early sum.
void inputSide(const ZarnEngine& e, int channel, const float* __restrict dry, int count, float* __restrict diffused,
    float* __restrict early) noexcept
{
    float* __restrict const history = e.inputBuf[channel];
    const int mask = e.inputMask;
    const int pos = e.inputPos;

    forEachRun(
        pos, count, mask, [&](int n0, int i0, int length) { std::copy(dry + n0, dry + n0 + length, history + i0); });

    // Each tap accumulates into the early sums of all samples at once; per
    // sample the taps still add up in tap order, from 0, with one fused
    // multiply-add each.
    const int* delays = channel == 0 ? e.earlyDelayL : e.earlyDelayR;
    const float* gains = channel == 0 ? e.earlyGainL : e.earlyGainR;
    std::fill(early, early + count, 0.0f);
    for (int k = 0; k < ZarnEngine::kNumTaps; ++k)
    {
        const float g = gains[k];
        forEachRun((pos - delays[k]) & mask, count, mask,
            [&](int n0, int i0, int length)
            {
                for (int j = 0; j < length; ++j)
                    early[n0 + j] = std::fma(history[i0 + j], g, early[n0 + j]);
            });
    }

    forEachRun((pos - e.predelaySamples) & mask, count, mask,
        [&](int n0, int i0, int length)
        {
            for (int j = 0; j < length; ++j)
                diffused[n0 + j] = std::fma(early[n0 + j], 0.35f, history[i0 + j]);
        });

    // Schroeder allpass stages, (z^−D − g) / (1 − g z^−D), one stage over the
    // whole chunk at a time (each stage has its own buffer, so the stages only
    // meet through the signal). Eight samples go at once when the delay is at
    // least 8, so that none of the eight reads what another of them writes,
    // and neither the read nor the write run wraps around the buffer.
    const int apMask = e.allpassMask;
    const int apSize = apMask + 1;
    for (int stage = 0; stage < 4; ++stage)
    {
        float* __restrict const buffer = e.allpassBuf[channel * 4 + stage];
        const int delay = e.allpassLen[channel * 4 + stage];
        const float g = e.allpassGain[stage];
        const __m256 gv = _mm256_set1_ps(g);
        int n = 0;
        while (n < count)
        {
            const int write = (e.allpassPos + n) & apMask;
            const int read = (write - delay) & apMask;
            if (delay >= 8 && n + 8 <= count && write + 8 <= apSize && read + 8 <= apSize)
            {
                const __m256 z = _mm256_loadu_ps(buffer + read);
                const __m256 v = gv * z + _mm256_loadu_ps(diffused + n);
                _mm256_storeu_ps(buffer + write, v);
                _mm256_storeu_ps(diffused + n, z - gv * v);
                n += 8;
            }
            else
            {
                const float z = buffer[read];
                const float v = g * z + diffused[n];
                buffer[write] = v;
                diffused[n] = z - g * v;
                ++n;
            }
        }
    }
}

// One butterfly stage of the Hadamard transform on eight lanes: lane j and its
// partner j ^ distance become (lower + upper) in the lower lane and
// (lower − upper) in the upper lane. `partner` is the vector with every lane
// swapped with its partner, `upperLanes` the blend mask of the upper lanes.
template <int upperLanes>
__m256 butterfly(__m256 x, __m256 partner) noexcept
{
    return _mm256_blend_ps(x + partner, partner - x, upperLanes);
}

// Unscaled 8-point Hadamard transform in natural (Sylvester) order:
//   a = o0+o1, o2+o3, …; b = o0−o1, o2−o3, …   (distance 1)
//   then sums and differences at distance 2, then at distance 4, which
//   yields m0 = (a0+a1)+(a2+a3), m4 = (a0+a1)−(a2+a3), m1 = (b0+b1)+(b2+b3), …
// Each output is the same chain of roundings as the written-out butterflies
// (a + b and b + a round identically).
__m256 hadamard(__m256 o) noexcept
{
    const __m256 s1 = butterfly<0xAA>(o, _mm256_permute_ps(o, 0xB1));
    const __m256 s2 = butterfly<0xCC>(s1, _mm256_permute_ps(s1, 0x4E));
    return butterfly<0xF0>(s2, _mm256_permute2f128_ps(s2, s2, 0x01));
}

// Pass 2: the feedback delay network, one line per lane. Reads the diffused
// inputs of the chunk, writes the two signed sums of the line outputs.
void network(ZarnEngine& e, Chunk& c, int count, const float* increment) noexcept
{
    constexpr int kLines = ZarnEngine::kNumLines;
    // The lines lie back to back in memory, so one base and a per-lane offset
    // address all eight.
    float* __restrict const base = e.lines[0];
    const int mask = e.lineMask;
    const int lineSize = mask + 1;
    const __m128i maskv = _mm_set1_epi32(mask);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i offsetLow = _mm_setr_epi32(0, lineSize, 2 * lineSize, 3 * lineSize);
    const __m128i offsetHigh = _mm_add_epi32(offsetLow, _mm_set1_epi32(4 * lineSize));

    auto lanes = [](const float* values) { return _mm256_loadu_ps(values); };
    __m256 delay = lanes(e.currentDelay);
    __m256 cosv = lanes(e.lfoCos);
    __m256 sinv = lanes(e.lfoSin);
    __m256 damp = lanes(e.dampState);
    __m256 bass = lanes(e.bassState);
    const __m256 inc = lanes(increment);
    const __m256 stepC = lanes(e.lfoStepCos);
    const __m256 stepS = lanes(e.lfoStepSin);
    const __m256 pole = lanes(e.dampPole);
    const __m256 dGain = lanes(e.dampGain);
    const __m256 bGain = lanes(e.bassGain);
    const __m256 sIn = lanes(e.inSign);
    const __m256 depth = _mm256_set1_ps(e.modDepthSamples);
    const __m256 bassK = _mm256_set1_ps(e.bassCoef);
    const __m256 feed = _mm256_set1_ps(e.inputGain);
    const __m256 scale = _mm256_set1_ps(kHadamardScale);
    // Output signs of line i as the pair (left, right), so that both wet sums
    // accumulate side by side in two lanes.
    __m128 outSign[kLines];
    for (int i = 0; i < kLines; ++i)
        outSign[i] = _mm_setr_ps(e.outSignL[i], e.outSignR[i], 0.0f, 0.0f);
    int pos = e.linePos;

    for (int n = 0; n < count; ++n)
    {
        // Oscillators advance by rotation; the sine modulates the delay.
        const __m256 cPrev = cosv, sPrev = sinv;
        cosv = cPrev * stepC - sPrev * stepS;
        sinv = cPrev * stepS + sPrev * stepC;
        delay = delay + inc;

        // Read position: the line length plus the write index, minus the
        // modulated delay, then linear interpolation between the two samples
        // around it.
        const __m256 q = _mm256_set1_ps(static_cast<float>(pos + 1 + mask)) - _mm256_fmadd_ps(depth, sinv, delay);
        const __m256i k = _mm256_cvttps_epi32(q);
        const __m256 f = q - _mm256_cvtepi32_ps(k);
        const __m128i kLow = _mm256_castsi256_si128(k);
        const __m128i kHigh = _mm256_extractf128_si256(k, 1);
        const __m128i atLow = _mm_and_si128(kLow, maskv);
        const __m128i atHigh = _mm_and_si128(kHigh, maskv);
        alignas(16) unsigned at[kLines];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(atLow, offsetLow));
        _mm_store_si128(reinterpret_cast<__m128i*>(at + 4), _mm_add_epi32(atHigh, offsetHigh));
        __m256 a, b;
        const int lastSample = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(atLow, maskv)))
            | _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(atHigh, maskv)));
        if (lastSample == 0)
        {
            // The two samples around each read position sit side by side:
            // one 64-bit load per line, then split into firsts and seconds.
            auto pair = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[i])); };
            const __m256 lines0145 = _mm256_castsi256_ps(
                _mm256_set_m128i(_mm_unpacklo_epi64(pair(4), pair(5)), _mm_unpacklo_epi64(pair(0), pair(1))));
            const __m256 lines2367 = _mm256_castsi256_ps(
                _mm256_set_m128i(_mm_unpacklo_epi64(pair(6), pair(7)), _mm_unpacklo_epi64(pair(2), pair(3))));
            a = _mm256_shuffle_ps(lines0145, lines2367, 0x88);
            b = _mm256_shuffle_ps(lines0145, lines2367, 0xDD);
        }
        else
        {
            // Some read starts at a line's last sample: its second sample
            // wraps to the line's start.
            alignas(16) unsigned next[kLines];
            _mm_store_si128(reinterpret_cast<__m128i*>(next),
                _mm_add_epi32(_mm_and_si128(_mm_add_epi32(kLow, one), maskv), offsetLow));
            _mm_store_si128(reinterpret_cast<__m128i*>(next + 4),
                _mm_add_epi32(_mm_and_si128(_mm_add_epi32(kHigh, one), maskv), offsetHigh));
            a = _mm256_setr_ps(
                base[at[0]], base[at[1]], base[at[2]], base[at[3]], base[at[4]], base[at[5]], base[at[6]], base[at[7]]);
            b = _mm256_setr_ps(base[next[0]], base[next[1]], base[next[2]], base[next[3]], base[next[4]], base[next[5]],
                base[next[6]], base[next[7]]);
        }
        const __m256 o = _mm256_fmadd_ps(b - a, f, a);

        const __m256 m = hadamard(o) * scale;

        // Frequency-dependent loop gain: the damping low-pass carries the
        // mid-band gain and rolls off the top; the 250 Hz low-pass, fed with
        // the same mixed signal, adds the difference between bass and
        // mid-band gain. Lines 0–3 take the left diffuser, 4–7 the right.
        damp = _mm256_fmadd_ps(dGain, m, pole * damp);
        bass = bassK * (m - bass) + bass;
        const __m256 y = _mm256_set_m128(_mm_set1_ps(c.diffusedR[n]), _mm_set1_ps(c.diffusedL[n]));
        alignas(32) float written[kLines];
        _mm256_store_ps(written, (bGain * bass + damp) + (y * sIn) * feed);
        float* __restrict const row = base + pos;
        for (int i = 0; i < kLines; ++i)
            row[i * lineSize] = written[i];

        // Wet sums of the line outputs (before the mix), left in lane 0 and
        // right in lane 1, each accumulated from 0 in line order with one
        // fused multiply-add per line.
        const __m128 oLow = _mm256_castps256_ps128(o);
        const __m128 oHigh = _mm256_extractf128_ps(o, 1);
        __m128 t = _mm_setzero_ps();
        t = _mm_fmadd_ps(_mm_permute_ps(oLow, 0x00), outSign[0], t);
        t = _mm_fmadd_ps(_mm_permute_ps(oLow, 0x55), outSign[1], t);
        t = _mm_fmadd_ps(_mm_permute_ps(oLow, 0xAA), outSign[2], t);
        t = _mm_fmadd_ps(_mm_permute_ps(oLow, 0xFF), outSign[3], t);
        t = _mm_fmadd_ps(_mm_permute_ps(oHigh, 0x00), outSign[4], t);
        t = _mm_fmadd_ps(_mm_permute_ps(oHigh, 0x55), outSign[5], t);
        t = _mm_fmadd_ps(_mm_permute_ps(oHigh, 0xAA), outSign[6], t);
        t = _mm_fmadd_ps(_mm_permute_ps(oHigh, 0xFF), outSign[7], t);
        c.wetL[n] = _mm_cvtss_f32(t);
        c.wetR[n] = _mm_cvtss_f32(_mm_movehdup_ps(t));

        pos = (pos + 1) & mask;
    }

    e.linePos = pos;
    _mm256_storeu_ps(e.currentDelay, delay);
    _mm256_storeu_ps(e.lfoCos, cosv);
    _mm256_storeu_ps(e.lfoSin, sinv);
    _mm256_storeu_ps(e.dampState, damp);
    _mm256_storeu_ps(e.bassState, bass);
}

// Pass 3: the wet output stage and the dry/wet mix, in place.
void outputStage(ZarnEngine& e, const Chunk& c, float* __restrict left, float* __restrict right, int count,
    float wetGain, float dryGain) noexcept
{
    const float earlyLevel = e.earlyLevel;
    const float lowK = e.lowCutCoef, highK = e.highCutCoef;
    float low0 = e.lowCutState[0], low1 = e.lowCutState[1];
    float high0 = e.highCutState[0], high1 = e.highCutState[1];
    float duckEnv = e.duckEnv;
    const float attack = e.envAttack, duckRelease = e.duckRelease, gateRelease = e.gateRelease;
    const bool gateOn = e.gateOn;
    float gateEnv = e.gateEnv;
    int hold = e.gateHold;
    const int holdSamples = e.gateHoldSamples;
    float gateGain = e.gateGain;
    const float openK = e.gateOpenCoef, closeK = e.gateCloseCoef;
    float peak = e.wetPeakHold;
    const float width = e.params.width, duck = e.params.duck, outputGain = e.params.outputGain;

    for (int n = 0; n < count; ++n)
    {
        const float xL = left[n];
        const float xR = right[n];

        // The early reflections reach the output directly as well as through
        // the network.
        const float wL = std::fma(c.wetL[n], 0.5f, c.earlyL[n] * earlyLevel);
        const float wR = std::fma(c.wetR[n], 0.5f, c.earlyR[n] * earlyLevel);

        // Low cut: the input minus its one-pole low-pass.
        low0 = lowK * (wL - low0) + low0;
        low1 = lowK * (wR - low1) + low1;
        const float hL = wL - low0;
        const float hR = wR - low1;

        // Both dynamics follow the dry input level: fast attack, slow release.
        const float level = std::fabs(xL) + std::fabs(xR);
        duckEnv += (level > duckEnv ? attack : duckRelease) * (level - duckEnv);

        high0 = highK * (hL - high0) + high0;
        high1 = highK * (hR - high1) + high1;
        const float zL = high0;
        const float zR = high1;

        // At most 95 % of ducking; written so that a NaN envelope takes the cap.
        const float duckDepth = 4.0f * duckEnv < 0.95f ? 4.0f * duckEnv : 0.95f;
        float d = std::fma(-duck, duckDepth, 1.0f);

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

        // Mid/side width.
        const float mid = (zL + zR) * 0.5f;
        const float side = width * ((zL - zR) * 0.5f);
        const float oL = (mid + side) * d;
        const float oR = (mid - side) * d;

        peak = std::max(peak * 0.9997f, std::fabs(oL) + std::fabs(oR));

        left[n] = std::fma(xL, dryGain, oL * wetGain) * outputGain;
        right[n] = std::fma(xR, dryGain, oR * wetGain) * outputGain;
    }

    e.lowCutState[0] = low0;
    e.lowCutState[1] = low1;
    e.highCutState[0] = high0;
    e.highCutState[1] = high1;
    e.duckEnv = duckEnv;
    e.gateEnv = gateEnv;
    e.gateHold = hold;
    e.gateGain = gateGain;
    e.wetPeakHold = peak;
}
} // namespace

void ZarnEngine::render(float* left, float* right, int numSamples) noexcept
{
    // Each block moves every line 8 % of the remaining way to its target,
    // spread evenly over the block.
    const float blockLength = static_cast<float>(numSamples);
    float increment[kNumLines];
    for (int i = 0; i < kNumLines; ++i)
        increment[i]
            = (std::fma(targetDelay[i] - currentDelay[i], 0.08f, currentDelay[i]) - currentDelay[i]) / blockLength;

    // Equal-power dry/wet law.
    const float wetGain = std::sqrt(params.mix);
    const float dryGain = std::sqrt(1.0f - params.mix);

    // The input side writes a whole chunk of history before reading it, which
    // is exact only while no read reaches back to a position that a later
    // sample of the same chunk overwrites: the chunk must not be longer than
    // the ring minus the longest input delay.
    int longestInputDelay = predelaySamples;
    for (int k = 0; k < kNumTaps; ++k)
        longestInputDelay = std::max({ longestInputDelay, earlyDelayL[k], earlyDelayR[k] });
    const int chunkLimit = std::max(std::min(kChunk, inputMask + 1 - longestInputDelay), 1);

    Chunk chunk;
    for (int start = 0; start < numSamples;)
    {
        const int count = std::min(numSamples - start, chunkLimit);
        float* const l = left + start;
        float* const r = right + start;

        inputSide(*this, 0, l, count, chunk.diffusedL, chunk.earlyL);
        inputSide(*this, 1, r, count, chunk.diffusedR, chunk.earlyR);
        inputPos = (inputPos + count) & inputMask;
        allpassPos = (allpassPos + count) & allpassMask;

        network(*this, chunk, count, increment);
        outputStage(*this, chunk, l, r, count, wetGain, dryGain);
        start += count;
    }
}

//==============================================================================
float estimateRt60(const ZarnEngine& engine, float frequencyHz) noexcept
{
    const float sr = engine.sampleRate;
    const float beta = engine.bassCoef;
    const float cw = std::cos((frequencyHz * kTwoPi) / sr);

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
        sum -= 3.0f * engine.targetDelay[i] / (sr * std::log10(g));
    }
    return sum * 0.125f;
}

} // namespace zr
