// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Vector path, pass 1: the input side of one channel over a chunk. Input
// history, pre-delay, early reflections and the allpass diffusers depend on
// the dry input alone, so the whole chunk goes through each step before the
// next step starts.
#include "VectorPath.h"

#include <cstring>

namespace zr::vec
{

namespace
{
// Visits the `count` ring positions start, start + 1, … of a power-of-two ring
// as at most two contiguous runs: fn(first sample, first index, run length).
template <typename Fn>
void forEachRun(int start, int count, int mask, Fn&& fn) noexcept
{
    const int first = min(count, mask + 1 - start);
    fn(0, start, first);
    if (first < count)
        fn(first, 0, count - first);
}

// The chunk's dry samples go into the history ring first: every read below
// reaches back at least as far as the chunk is long (the chunk limit of
// vec::render), so none of them sees a sample of this chunk written early.
void writeHistory(float* __restrict history, int pos, int mask, const float* __restrict dry, int count) noexcept
{
    forEachRun(pos, count, mask,
        [&](int n0, int i0, int length)
        { std::memcpy(history + i0, dry + n0, static_cast<size_t>(length) * sizeof(float)); });
}

// Twelve taps into the history, and the diffusers' input: the pre-delayed
// sample plus 0.35 × the early sum. Per sample the taps add up in tap order,
// from 0, with one fused multiply-add each. The chunk goes in runs in which
// no tap's reads wrap round the ring, so that each tap reads one contiguous
// run; all taps of a sample are summed in one go.
void earlyAndDiffuserInput(const float* __restrict history, int pos, int mask, const int* delays, const float* gains,
    int predelay, float* __restrict early, float* __restrict diffused, int count) noexcept
{
    constexpr int kTaps = ZarnEngine::kNumTaps;
    for (int n0 = 0; n0 < count;)
    {
        const float* tap[kTaps + 1];
        int length = count - n0;
        for (int k = 0; k <= kTaps; ++k)
        {
            const int at = (pos + n0 - (k < kTaps ? delays[k] : predelay)) & mask;
            tap[k] = history + at;
            length = min(length, mask + 1 - at);
        }
        float* const e = early + n0;
        float* const d = diffused + n0;
        int j = 0;
        for (; j + 8 <= length; j += 8)
        {
            __m256 sum = _mm256_setzero_ps();
            for (int k = 0; k < kTaps; ++k)
                sum = _mm256_fmadd_ps(_mm256_loadu_ps(tap[k] + j), _mm256_set1_ps(gains[k]), sum);
            _mm256_storeu_ps(e + j, sum);
            _mm256_storeu_ps(d + j, _mm256_fmadd_ps(sum, _mm256_set1_ps(0.35f), _mm256_loadu_ps(tap[kTaps] + j)));
        }
        for (; j < length; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < kTaps; ++k)
                sum = fma(tap[k][j], gains[k], sum);
            e[j] = sum;
            d[j] = fma(sum, 0.35f, tap[kTaps][j]);
        }
        n0 += length;
    }
}

// One Schroeder allpass stage, (z^−D − g) / (1 − g z^−D), in place over the
// chunk (each stage has its own buffer, so the stages only meet through the
// signal). Eight samples go at once when the delay is at least 8, so that
// none of the eight reads what another of them writes, and neither the read
// nor the write run wraps around the buffer.
void allpassStage(
    float* __restrict buffer, int writePos, int mask, int delay, float g, float* __restrict signal, int count) noexcept
{
    const int size = mask + 1;
    const __m256 gv = _mm256_set1_ps(g);
    int n = 0;
    while (n < count)
    {
        const int write = (writePos + n) & mask;
        const int read = (write - delay) & mask;
        if (delay >= 8 && n + 8 <= count && write + 8 <= size && read + 8 <= size)
        {
            const __m256 z = _mm256_loadu_ps(buffer + read);
            const __m256 v = gv * z + _mm256_loadu_ps(signal + n);
            _mm256_storeu_ps(buffer + write, v);
            _mm256_storeu_ps(signal + n, z - gv * v);
            n += 8;
        }
        else
        {
            const float z = buffer[read];
            const float v = g * z + signal[n];
            buffer[write] = v;
            signal[n] = z - g * v;
            ++n;
        }
    }
}
} // namespace

void inputSide(const ZarnEngine& e, int channel, const float* dry, int count, float* diffused, float* early,
    const float* fade) noexcept
{
    float* const history = e.inputBuf[channel];
    const int mask = e.inputMask;
    const int pos = e.inputPos;
    const ZarnEngine::InputSettings& in = e.inputNow;

    writeHistory(history, pos, mask, dry, count);
    earlyAndDiffuserInput(history, pos, mask, channel == 0 ? in.earlyDelayL : in.earlyDelayR,
        channel == 0 ? in.earlyGainL : in.earlyGainR, in.predelay, early, diffused, count);
    if (fade != nullptr)
        for (int n = 0; n < count; ++n)
            diffused[n] = diffused[n] * fade[n];
    for (int stage = 0; stage < 4; ++stage)
        allpassStage(e.allpassBuf[channel * 4 + stage], e.allpassPos, e.allpassMask, in.allpassLen[channel * 4 + stage],
            in.allpassGain[stage], diffused, count);
    if (fade != nullptr)
        for (int n = 0; n < count; ++n)
        {
            diffused[n] = diffused[n] * fade[n];
            early[n] = early[n] * fade[n];
        }
}

} // namespace zr::vec
