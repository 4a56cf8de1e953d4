// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Vector path, pass 2: the feedback delay network over a chunk, sample by
// sample, with the eight lines side by side in the eight lanes of an AVX
// register. Per sample: the oscillators advance, each line is read at its
// modulated delay, the eight outputs are mixed by the Hadamard matrix, pass
// the loop filters and go back into the lines with the diffused input, and
// the two wet sums are formed from the line outputs.
#include "VectorPath.h"

namespace zr::vec
{

namespace
{
constexpr int kLines = ZarnEngine::kNumLines;

// Eight lines in one register each for the running state and the per-line
// coefficients, loaded from the engine at the start of a chunk and stored
// back at its end.
struct Lanes
{
    __m256 delay, cos, sin, damp, bass; // running state
    __m256 target, glideUp, glideDown, stepCos, stepSin, pole, dampGain, bassGain, inSign;
    __m256 depth, bassCoef, inputGain;
    __m256 dampGainStep, poleStep, bassGainStep;
    float inputGainNow, inputGainStep;
    float depthNow, depthStep, depthTarget; // the modulation depth, moving as the portable path moves it
    int depthLeft;
};

Lanes loadLanes(const ZarnEngine& e) noexcept
{
    Lanes l;
    l.delay = _mm256_loadu_ps(e.currentDelay);
    l.cos = _mm256_loadu_ps(e.lfoCos);
    l.sin = _mm256_loadu_ps(e.lfoSin);
    l.damp = _mm256_loadu_ps(e.dampState);
    l.bass = _mm256_loadu_ps(e.bassState);
    l.target = _mm256_loadu_ps(e.targetDelay);
    l.glideUp = _mm256_set1_ps(detail::kGlidePerSample);
    l.glideDown = _mm256_set1_ps(-detail::kGlidePerSample);
    l.stepCos = _mm256_loadu_ps(e.lfoStepCos);
    l.stepSin = _mm256_loadu_ps(e.lfoStepSin);
    l.pole = _mm256_loadu_ps(e.networkNow + ZarnEngine::kNetworkRampDampPole);
    l.dampGain = _mm256_loadu_ps(e.networkNow + ZarnEngine::kNetworkRampDampGain);
    l.bassGain = _mm256_loadu_ps(e.networkNow + ZarnEngine::kNetworkRampBassGain);
    l.poleStep = _mm256_loadu_ps(e.networkStep + ZarnEngine::kNetworkRampDampPole);
    l.dampGainStep = _mm256_loadu_ps(e.networkStep + ZarnEngine::kNetworkRampDampGain);
    l.bassGainStep = _mm256_loadu_ps(e.networkStep + ZarnEngine::kNetworkRampBassGain);
    l.inputGainNow = e.networkNow[ZarnEngine::kNetworkRampInputGain];
    l.inputGainStep = e.networkStep[ZarnEngine::kNetworkRampInputGain];
    l.inSign = _mm256_loadu_ps(e.inSign);
    l.depthNow = e.modDepthSamples;
    l.depthStep = e.modDepthStep;
    l.depthTarget = e.modDepthTarget;
    l.depthLeft = e.modDepthRampLeft;
    l.depth = _mm256_set1_ps(l.depthNow);
    l.bassCoef = _mm256_set1_ps(e.bassCoef);
    l.inputGain = _mm256_set1_ps(l.inputGainNow);
    return l;
}

void storeLanes(ZarnEngine& e, const Lanes& l) noexcept
{
    _mm256_storeu_ps(e.networkNow + ZarnEngine::kNetworkRampDampPole, l.pole);
    _mm256_storeu_ps(e.networkNow + ZarnEngine::kNetworkRampDampGain, l.dampGain);
    _mm256_storeu_ps(e.networkNow + ZarnEngine::kNetworkRampBassGain, l.bassGain);
    e.networkNow[ZarnEngine::kNetworkRampInputGain] = l.inputGainNow;
    e.modDepthSamples = l.depthNow;
    e.modDepthRampLeft = l.depthLeft;
    _mm256_storeu_ps(e.currentDelay, l.delay);
    _mm256_storeu_ps(e.lfoCos, l.cos);
    _mm256_storeu_ps(e.lfoSin, l.sin);
    _mm256_storeu_ps(e.dampState, l.damp);
    _mm256_storeu_ps(e.bassState, l.bass);
}

// The oscillators advance by one rotation step.
inline void advanceOscillators(Lanes& l) noexcept
{
    const __m256 c = l.cos, s = l.sin;
    l.cos = c * l.stepCos - s * l.stepSin;
    l.sin = c * l.stepSin + s * l.stepCos;
}

// The modulation depth takes one step and lands on its target. Its own
// counter: the grouped loop works out a group's read positions ahead of the
// loop filters, which take the loop coefficients' steps.
inline void rampDepth(Lanes& l) noexcept
{
    if (l.depthLeft > 0)
    {
        l.depthNow = l.depthNow + l.depthStep;
        if (--l.depthLeft == 0)
            l.depthNow = l.depthTarget;
        l.depth = _mm256_set1_ps(l.depthNow);
    }
}

// The delays glide towards their targets by at most kGlidePerSample (max and
// min return their second operand for a NaN, as the portable path's
// comparisons do).
inline void glideDelays(Lanes& l) noexcept
{
    const __m256 glide = _mm256_min_ps(_mm256_max_ps(l.target - l.delay, l.glideDown), l.glideUp);
    l.delay = l.delay + glide;
}

// The lines lie back to back in memory, so one base pointer and a per-lane
// offset address all eight.
struct LineMemory
{
    float* base;
    int mask, size;
    __m128i maskv, one, offsetLow, offsetHigh;
    __m256i mask8, offset8; // the mask, and each line's offset from the first

    explicit LineMemory(const ZarnEngine& e) noexcept
        : base(e.lines[0])
        , mask(e.lineMask)
        , size(e.lineMask + 1)
        , maskv(_mm_set1_epi32(mask))
        , one(_mm_set1_epi32(1))
        , offsetLow(_mm_setr_epi32(0, size, 2 * size, 3 * size))
        , offsetHigh(_mm_add_epi32(offsetLow, _mm_set1_epi32(4 * size)))
        , mask8(_mm256_set1_epi32(mask))
        , offset8(_mm256_set_m128i(offsetHigh, offsetLow))
    {
    }
};

// Interpolated read of all eight lines: the read position is the line length
// plus the write index, minus the modulated delay; the result lies on the
// straight line between the two samples around it.
inline __m256 interpolatedRead(const LineMemory& m, const Lanes& l, int pos) noexcept
{
    const __m256 q = _mm256_set1_ps(static_cast<float>(pos + 1 + m.mask)) - _mm256_fmadd_ps(l.depth, l.sin, l.delay);
    const __m256i k = _mm256_cvttps_epi32(q);
    const __m256 f = q - _mm256_cvtepi32_ps(k);
    const __m128i kLow = _mm256_castsi256_si128(k);
    const __m128i kHigh = _mm256_extractf128_si256(k, 1);
    const __m128i atLow = _mm_and_si128(kLow, m.maskv);
    const __m128i atHigh = _mm_and_si128(kHigh, m.maskv);
    alignas(16) unsigned at[kLines];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(atLow, m.offsetLow));
    _mm_store_si128(reinterpret_cast<__m128i*>(at + 4), _mm_add_epi32(atHigh, m.offsetHigh));
    const float* const base = m.base;
    __m256 a, b;
    const int lastSample = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(atLow, m.maskv)))
        | _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(atHigh, m.maskv)));
    if (lastSample == 0)
    {
        // The two samples around each read position sit side by side: one
        // 64-bit load per line, then split into firsts and seconds.
        auto pair = [&](int i) noexcept { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[i])); };
        const __m256 lines0145 = _mm256_castsi256_ps(
            _mm256_set_m128i(_mm_unpacklo_epi64(pair(4), pair(5)), _mm_unpacklo_epi64(pair(0), pair(1))));
        const __m256 lines2367 = _mm256_castsi256_ps(
            _mm256_set_m128i(_mm_unpacklo_epi64(pair(6), pair(7)), _mm_unpacklo_epi64(pair(2), pair(3))));
        a = _mm256_shuffle_ps(lines0145, lines2367, 0x88);
        b = _mm256_shuffle_ps(lines0145, lines2367, 0xDD);
    }
    else
    {
        // Some read starts at a line's last sample: its second sample wraps
        // to the line's start.
        alignas(16) unsigned next[kLines];
        _mm_store_si128(reinterpret_cast<__m128i*>(next),
            _mm_add_epi32(_mm_and_si128(_mm_add_epi32(kLow, m.one), m.maskv), m.offsetLow));
        _mm_store_si128(reinterpret_cast<__m128i*>(next + 4),
            _mm_add_epi32(_mm_and_si128(_mm_add_epi32(kHigh, m.one), m.maskv), m.offsetHigh));
        a = _mm256_setr_ps(
            base[at[0]], base[at[1]], base[at[2]], base[at[3]], base[at[4]], base[at[5]], base[at[6]], base[at[7]]);
        b = _mm256_setr_ps(base[next[0]], base[next[1]], base[next[2]], base[next[3]], base[next[4]], base[next[5]],
            base[next[6]], base[next[7]]);
    }
    return _mm256_fmadd_ps(b - a, f, a);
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

// Hadamard butterflies: the unscaled 8-point Hadamard transform in natural
// (Sylvester) order:
//   a = o0+o1, o2+o3, …; b = o0−o1, o2−o3, …   (distance 1)
//   then sums and differences at distance 2, then at distance 4, which
//   yields m0 = (a0+a1)+(a2+a3), m4 = (a0+a1)−(a2+a3), m1 = (b0+b1)+(b2+b3), …
// Each output is the same chain of roundings as the written-out butterflies
// of the portable path (a + b and b + a round identically).
inline __m256 hadamardButterflies(__m256 o) noexcept
{
    const __m256 s1 = butterfly<0xAA>(o, _mm256_permute_ps(o, 0xB1));
    const __m256 s2 = butterfly<0xCC>(s1, _mm256_permute_ps(s1, 0x4E));
    return butterfly<0xF0>(s2, _mm256_permute2f128_ps(s2, s2, 0x01));
}

// Frequency-dependent loop gain: the damping low-pass carries the mid-band
// gain and rolls off the top; the 250 Hz low-pass, fed with the same mixed
// signal, adds the difference between bass and mid-band gain. Returns what
// goes back into the lines: the filtered mix plus the diffused input, which
// lines 0–3 take from the left diffuser and lines 4–7 from the right.
inline __m256 loopFiltersAndFeed(Lanes& l, __m256 mixed, float diffusedL, float diffusedR) noexcept
{
    l.damp = _mm256_fmadd_ps(l.dampGain, mixed, l.pole * l.damp);
    l.bass = l.bassCoef * (mixed - l.bass) + l.bass;
    const __m256 y = _mm256_set_m128(_mm_set1_ps(diffusedR), _mm_set1_ps(diffusedL));
    return (l.bassGain * l.bass + l.damp) + (y * l.inSign) * l.inputGain;
}

// Writes one sample into each line at the write index.
inline void writeLines(const LineMemory& m, int pos, __m256 values) noexcept
{
    alignas(32) float written[kLines];
    _mm256_store_ps(written, values);
    float* __restrict const row = m.base + pos;
    for (int i = 0; i < kLines; ++i)
        row[i * m.size] = written[i];
}

// Wet sums of the line outputs (before the mix), left in lane 0 and right in
// lane 1, each accumulated from 0 in line order with one fused multiply-add
// per line. `outSign[i]` holds line i's output signs as (left, right).
inline void wetSums(__m256 o, const __m128* outSign, float& wetL, float& wetR) noexcept
{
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
    wetL = _mm_cvtss_f32(t);
    wetR = _mm_cvtss_f32(_mm_movehdup_ps(t));
}

// Eight rows of eight floats transposed in registers: row j of the result is
// column j of the input. Only moves values.
inline void transpose8(__m256 (&r)[8]) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// The Hadamard mix of eight samples at once, sample n in lane n: row i holds
// line i's outputs and becomes line i's mix, scaled, with the butterflies
// written out as in the portable path.
inline void hadamardRows(__m256 (&r)[8]) noexcept
{
    const __m256 a0 = r[0] + r[1], a1 = r[2] + r[3], a2 = r[4] + r[5], a3 = r[6] + r[7];
    const __m256 b0 = r[0] - r[1], b1 = r[2] - r[3], b2 = r[4] - r[5], b3 = r[6] - r[7];
    const __m256 h = _mm256_set1_ps(detail::kHadamardScale);
    r[0] = ((a0 + a1) + (a2 + a3)) * h;
    r[1] = ((b0 + b1) + (b2 + b3)) * h;
    r[2] = ((a0 - a1) + (a2 - a3)) * h;
    r[3] = ((b0 - b1) + (b2 - b3)) * h;
    r[4] = ((a0 + a1) - (a2 + a3)) * h;
    r[5] = ((b0 + b1) - (b2 + b3)) * h;
    r[6] = ((a0 - a1) - (a2 - a3)) * h;
    r[7] = ((b0 - b1) - (b2 - b3)) * h;
}

// What goes into the lines for a group of eight samples, sample by sample.
struct Group
{
    alignas(32) float written[8][kLines];
};

// The group's samples into the lines after its last sample: per line, the
// eight samples with one store (unless the group wraps round the line's end).
inline void writeGroup(const LineMemory& m, int firstPos, const Group& g) noexcept
{
    __m256 rows[8];
    for (int j = 0; j < 8; ++j)
        rows[j] = _mm256_load_ps(g.written[j]);
    transpose8(rows);
    if (firstPos + 8 <= m.size)
    {
        for (int i = 0; i < kLines; ++i)
            _mm256_storeu_ps(m.base + i * m.size + firstPos, rows[i]);
    }
    else
    {
        for (int j = 0; j < 8; ++j)
            writeLines(m, (firstPos + j) & m.mask, _mm256_load_ps(g.written[j]));
    }
}

// The wet sums of eight samples side by side, sample n in lane n, from the
// line outputs in rows: each accumulated from 0 in line order with one fused
// multiply-add per line, as wetSums() does.
inline void wetSumRows(
    const __m256 (&rows)[8], const float* outSignL, const float* outSignR, float* wetL, float* wetR) noexcept
{
    __m256 tL = _mm256_setzero_ps(), tR = _mm256_setzero_ps();
    for (int i = 0; i < kLines; ++i)
    {
        tL = _mm256_fmadd_ps(rows[i], _mm256_set1_ps(outSignL[i]), tL);
        tR = _mm256_fmadd_ps(rows[i], _mm256_set1_ps(outSignR[i]), tR);
    }
    _mm256_storeu_ps(wetL, tL);
    _mm256_storeu_ps(wetR, tR);
}

// True when, for the whole chunk, every line is read at least 16 samples and
// at most a line length less two back from its write index: then no read
// within the chunk reaches a sample of its own group of eight, and the
// group's writes can wait until its last sample. The delays glide between
// their current values and their targets; the oscillators' amplitudes, and
// those of their steps, stay within rounding of 1. Every comparison fails on
// a NaN, so a damaged state takes the sample-by-sample writes.
bool groupsCannotMeetTheirReads(const ZarnEngine& e) noexcept
{
    // A moving depth stays between where it stands and its target: the sum
    // of both bounds it (and stays a NaN where either is one).
    const float deepest = fabs(e.modDepthSamples) + (e.modDepthRampLeft > 0 ? fabs(e.modDepthTarget) : 0.0f);
    const float depth = deepest * 1.01f + 2.0f;
    const float longest = static_cast<float>(e.lineMask + 1) - 2.0f;
    bool safe = depth < 1.0e6f;
    for (int i = 0; i < kLines; ++i)
    {
        const float c = e.lfoCos[i], s = e.lfoSin[i];
        const float sc = e.lfoStepCos[i], ss = e.lfoStepSin[i];
        const float d0 = e.currentDelay[i], d1 = e.targetDelay[i];
        safe = safe && c * c + s * s <= 1.001f && sc * sc + ss * ss <= 1.00001f;
        safe = safe && d0 - depth >= 16.0f && d1 - depth >= 16.0f && d0 + depth <= longest && d1 + depth <= longest;
    }
    return safe;
}

// Where a group of eight samples reads the lines: per sample, the index of
// each line's first sample (line offset included) and the fraction between
// it and the next, worked out before any of the group's reads so that the
// loads need not wait for the oscillators.
struct GroupReads
{
    alignas(32) int at[8][kLines];
    alignas(32) float fraction[8][kLines];
};

// The smoothed loop coefficients move one step per sample and land on their
// targets.
inline void rampLoopCoefficients(const ZarnEngine& e, Lanes& lanes, int& rampLeft) noexcept
{
    if (rampLeft > 0)
    {
        lanes.dampGain = lanes.dampGain + lanes.dampGainStep;
        lanes.pole = lanes.pole + lanes.poleStep;
        lanes.bassGain = lanes.bassGain + lanes.bassGainStep;
        lanes.inputGainNow = lanes.inputGainNow + lanes.inputGainStep;
        if (--rampLeft == 0)
        {
            lanes.dampGain = _mm256_loadu_ps(e.networkTarget + ZarnEngine::kNetworkRampDampGain);
            lanes.pole = _mm256_loadu_ps(e.networkTarget + ZarnEngine::kNetworkRampDampPole);
            lanes.bassGain = _mm256_loadu_ps(e.networkTarget + ZarnEngine::kNetworkRampBassGain);
            lanes.inputGainNow = e.networkTarget[ZarnEngine::kNetworkRampInputGain];
        }
        lanes.inputGain = _mm256_set1_ps(lanes.inputGainNow);
    }
}

// Sample j's read positions in a group whose first sample is at `pos`: the
// oscillators advance (and the delays glide) by one sample, as
// interpolatedRead() takes them. Returns the lanes whose read starts at a
// line's last sample.
template <bool Moving>
inline __m256i readPositions(const LineMemory& m, Lanes& l, int pos, int j, GroupReads& r) noexcept
{
    if constexpr (Moving)
        rampDepth(l);
    advanceOscillators(l);
    if constexpr (Moving)
        glideDelays(l);
    const int at = (pos + j) & m.mask;
    const __m256 q = _mm256_set1_ps(static_cast<float>(at + 1 + m.mask)) - _mm256_fmadd_ps(l.depth, l.sin, l.delay);
    const __m256i k = _mm256_cvttps_epi32(q);
    _mm256_store_ps(r.fraction[j], q - _mm256_cvtepi32_ps(k));
    const __m256i within = _mm256_and_si256(k, m.mask8);
    _mm256_store_si256(reinterpret_cast<__m256i*>(r.at[j]), _mm256_add_epi32(within, m.offset8));
    return _mm256_cmpeq_epi32(within, m.mask8);
}

// True when some lane of `lastSample` is set.
inline bool anyLane(__m256i lastSample) noexcept
{
    return _mm256_movemask_ps(_mm256_castsi256_ps(lastSample)) != 0;
}

// Sample j of a group read at the positions worked out beforehand, as
// interpolatedRead() reads it, when no read of the group starts at a line's
// last sample: the two samples around each read position sit side by side,
// one 64-bit load per line, then split into firsts and seconds.
inline __m256 groupRead(const LineMemory& m, const GroupReads& r, int j) noexcept
{
    const int* const at = r.at[j];
    const float* const base = m.base;
    auto pair = [&](int i) noexcept { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[i])); };
    const __m256 lines0145 = _mm256_castsi256_ps(
        _mm256_set_m128i(_mm_unpacklo_epi64(pair(4), pair(5)), _mm_unpacklo_epi64(pair(0), pair(1))));
    const __m256 lines2367 = _mm256_castsi256_ps(
        _mm256_set_m128i(_mm_unpacklo_epi64(pair(6), pair(7)), _mm_unpacklo_epi64(pair(2), pair(3))));
    const __m256 a = _mm256_shuffle_ps(lines0145, lines2367, 0x88);
    const __m256 b = _mm256_shuffle_ps(lines0145, lines2367, 0xDD);
    return _mm256_fmadd_ps(b - a, _mm256_load_ps(r.fraction[j]), a);
}

// The same where some read of the group starts at a line's last sample: its
// second sample wraps to the line's start.
__m256 groupReadWrapping(const LineMemory& m, const GroupReads& r, int j) noexcept
{
    const int* const at = r.at[j];
    const float* const base = m.base;
    alignas(32) float first[kLines], second[kLines];
    for (int i = 0; i < kLines; ++i)
    {
        const int line = i * m.size;
        first[i] = base[at[i]];
        second[i] = base[line + ((at[i] - line + 1) & m.mask)];
    }
    const __m256 a = _mm256_load_ps(first);
    const __m256 b = _mm256_load_ps(second);
    return _mm256_fmadd_ps(b - a, _mm256_load_ps(r.fraction[j]), a);
}

// The network over one chunk. Moving is false when detail::networkAtRest
// holds at the chunk's start: then no coefficient and no delay can move
// within the chunk, and the loop carries no per-sample ramp or glide work.
// Grouped is true when groupsCannotMeetTheirReads() holds: then the samples
// go in groups of eight, each group's read positions first, its line writes
// and wet sums after its last sample; the samples after the last whole group
// go one by one.
template <bool Moving, bool Grouped>
void runNetwork(ZarnEngine& e, Chunk& c, int count) noexcept
{
    Lanes lanes = loadLanes(e);
    const LineMemory memory(e);
    const __m256 scale = _mm256_set1_ps(detail::kHadamardScale);
    int pos = e.linePos;
    int rampLeft = e.networkRampLeft;
    int n = 0;

    if constexpr (Grouped)
    {
        Group group;
        GroupReads reads;
        // The next group's read positions are worked out while the loop
        // filters of this one run, so that the oscillators' chain from sample
        // to sample overlaps the rest of the work.
        __m256i lastSample = _mm256_setzero_si256();
        if (count >= 8)
            for (int j = 0; j < 8; ++j)
                lastSample = _mm256_or_si256(lastSample, readPositions<Moving>(memory, lanes, pos, j, reads));
        for (; n + 8 <= count; n += 8)
        {
            // The eight samples' line outputs, one row per sample; then one
            // row per line for the wet sums and the mix, and back to one row
            // per sample for the loop filters, which run from sample to sample.
            __m256 rows[8];
            if (! anyLane(lastSample))
            {
                for (int j = 0; j < 8; ++j)
                    rows[j] = groupRead(memory, reads, j);
            }
            else
            {
                for (int j = 0; j < 8; ++j)
                    rows[j] = groupReadWrapping(memory, reads, j);
            }
            transpose8(rows);
            wetSumRows(rows, e.outSignL, e.outSignR, c.wetL + n, c.wetR + n);
            hadamardRows(rows);
            transpose8(rows);
            auto filterAndFeed = [&](int j) noexcept
            {
                if constexpr (Moving)
                    rampLoopCoefficients(e, lanes, rampLeft);
                _mm256_store_ps(
                    group.written[j], loopFiltersAndFeed(lanes, rows[j], c.diffusedL[n + j], c.diffusedR[n + j]));
            };
            lastSample = _mm256_setzero_si256();
            if (n + 16 <= count)
            {
                const int next = (pos + 8) & memory.mask;
                for (int j = 0; j < 8; ++j)
                {
                    filterAndFeed(j);
                    lastSample = _mm256_or_si256(lastSample, readPositions<Moving>(memory, lanes, next, j, reads));
                }
            }
            else
            {
                for (int j = 0; j < 8; ++j)
                    filterAndFeed(j);
            }
            writeGroup(memory, pos, group);
            pos = (pos + 8) & memory.mask;
        }
    }

    // Output signs of line i as the pair (left, right), so that both wet sums
    // accumulate side by side in two lanes.
    __m128 outSign[kLines];
    for (int i = 0; i < kLines; ++i)
        outSign[i] = _mm_setr_ps(e.outSignL[i], e.outSignR[i], 0.0f, 0.0f);
    for (; n < count; ++n)
    {
        if constexpr (Moving)
        {
            rampLoopCoefficients(e, lanes, rampLeft);
            rampDepth(lanes);
        }
        advanceOscillators(lanes);
        if constexpr (Moving)
            glideDelays(lanes);
        const __m256 o = interpolatedRead(memory, lanes, pos);
        const __m256 mixed = hadamardButterflies(o) * scale;
        writeLines(memory, pos, loopFiltersAndFeed(lanes, mixed, c.diffusedL[n], c.diffusedR[n]));
        wetSums(o, outSign, c.wetL[n], c.wetR[n]);
        pos = (pos + 1) & memory.mask;
    }

    e.linePos = pos;
    e.networkRampLeft = rampLeft;
    storeLanes(e, lanes);
}
} // namespace

void network(ZarnEngine& e, Chunk& c, int count) noexcept
{
    const bool grouped = groupsCannotMeetTheirReads(e);
    if (detail::networkAtRest(e))
    {
        if (grouped)
            runNetwork<false, true>(e, c, count);
        else
            runNetwork<false, false>(e, c, count);
    }
    else if (grouped)
        runNetwork<true, true>(e, c, count);
    else
        runNetwork<true, false>(e, c, count);
}

} // namespace zr::vec
