// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Resting in silence: how the engine finds out that silence has filled all
// of its memory, and what it still does while it rests (docs/engine.md,
// "Resting"). One implementation for both paths, so that both rest alike;
// every expression that still runs is the portable path's own, in its order.
#include "EngineInternals.h"
#include "SampleSteps.h"
#include "ZarnEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zr::detail
{

namespace
{
constexpr int kLongRun = 1 << 30; // where the silence counters stop counting

int longer(int run, int samples) noexcept
{
    return run > kLongRun - samples ? kLongRun : run + samples;
}

// How many of the last values of p[0, count) have every bit clear (+0.0).
// Sixteen at a time while they all are, then one by one: a ringing tail stops
// the scan at its first word.
int trailingZeroBits(const float* p, int count) noexcept
{
    int end = count;
    while (end >= 16)
    {
        std::uint32_t any = 0;
        for (int k = end - 16; k < end; ++k)
            any |= bitsOf(p[k]);
        if (any != 0)
            break;
        end -= 16;
    }
    while (end > 0 && bitsOf(p[end - 1]) == 0)
        --end;
    return count - end;
}

// The same for the last `count` (at most the ring's length) values written
// into a ring, whose next write goes to `pos`: newest first, wrapping from the
// ring's start to its end.
int trailingZeroWrites(const float* ring, int mask, int pos, int count) noexcept
{
    const int recent = std::min(pos, count);
    const int zeros = trailingZeroBits(ring + pos - recent, recent);
    if (zeros < recent || recent == count)
        return zeros;
    const int older = count - recent;
    return recent + trailingZeroBits(ring + (mask + 1) - older, older);
}

// How many samples every one of eight rings has been written +0.0, after a
// call that wrote `written` samples into each, given the count before it.
// Counting beyond the ring's length proves nothing more.
int zeroRunOf(float* const (&rings)[8], int mask, int pos, int written, int before) noexcept
{
    const int span = std::min(written, mask + 1);
    int run = span;
    for (int r = 0; r < 8 && run > 0; ++r)
        run = trailingZeroWrites(rings[r], mask, pos, run);
    if (run < span)
        return run;
    if (written > mask)
        return mask + 1;
    return longer(before, written);
}

// Every loop filter state +0.0 (the renormalisation zeroes tiny ones).
bool loopStatesZero(const ZarnEngine& e) noexcept
{
    std::uint32_t any = 0;
    for (int i = 0; i < ZarnEngine::kNumLines; ++i)
        any |= bitsOf(e.dampState[i]) | bitsOf(e.bassState[i]);
    return any == 0;
}

// Finite, with room for the few sums and products the loop forms from it;
// false for NaN.
bool bounded(float x) noexcept
{
    return std::fabs(x) <= 1e30f;
}

template <int N>
bool allBounded(const float (&values)[N]) noexcept
{
    bool ok = true;
    for (float x : values)
        ok &= bounded(x);
    return ok;
}

// True when a smoothed value never carries a sign bit for the rest of its
// ramp: it stands on a sign-clear value, or rises from one (a sum of
// sign-clear values is sign-clear), or falls to a target far enough above
// zero that the rounding of the steps left (each at most 2^-24 of a value no
// larger than `now`, plus the rounding of the step itself) cannot carry it
// below. It then lands on the target exactly.
bool staysSignClear(float now, float step, float target, int rampLeft, int rampLength) noexcept
{
    if (std::signbit(now))
        return false;
    if (rampLeft == 0)
        return true;
    if (std::signbit(target))
        return false;
    if (! std::signbit(step))
        return true;
    return target > now * (static_cast<float>(rampLength + 2) * 0x1p-22f);
}

// The output stage on silent input and a silent network runs on, with the
// wet and early sums at +0.0 (zeroStaysZero). The low- and high-cut states
// need not be zero: decaying towards silence they stall at tiny values
// (about 1e-37, where each step would be subnormal and is flushed), and so
// does what they put out.
constexpr float kSilent = 0.0f;

// A resting stretch sample by sample while something moves besides the
// oscillators: the smoothed values, the input side's fade, the glides and
// the output stage, as the portable path's moving loop takes them.
void restMoving(ZarnEngine& e, float* left, float* right, int numSamples) noexcept
{
    constexpr int kLines = ZarnEngine::kNumLines;
    OutputStage out(e);
    OutputValues values(e);
    for (int n = 0; n < numSamples; ++n)
    {
        stepNetworkRamps(e);
        if (stepOutputRamps(e))
            values = OutputValues(e);
        bool switchAfter = false;
        nextInputFadeGain(e, switchAfter);
        if (switchAfter)
            switchInputSide(e);

        for (int i = 0; i < kLines; ++i)
        {
            advanceOscillator(e, i);
            glideDelay(e, i);
        }

        out.next<true>(e, values, kSilent, kSilent, kSilent, kSilent, left[n], right[n]);
    }
    out.store(e);
}

// A resting stretch with nothing to move but the oscillators and the output
// stage's own states. The oscillators run alone, the eight lanes in locals
// that the compiler keeps in registers. The output stage then takes one
// sample; when that changes none of its states (the usual case: envelopes
// and meter at +0.0, the filters stalled), every later sample is the same
// and the rest of the output a copy; otherwise it goes on sample by sample.
void restStill(ZarnEngine& e, float* left, float* right, int numSamples) noexcept
{
    constexpr int kLines = ZarnEngine::kNumLines;
    float c[kLines], s[kLines], stepC[kLines], stepS[kLines];
    for (int i = 0; i < kLines; ++i)
    {
        c[i] = e.lfoCos[i];
        s[i] = e.lfoSin[i];
        stepC[i] = e.lfoStepCos[i];
        stepS[i] = e.lfoStepSin[i];
    }
    for (int n = 0; n < numSamples; ++n)
        for (int i = 0; i < kLines; ++i)
        {
            const float ci = c[i], si = s[i];
            c[i] = ci * stepC[i] - si * stepS[i];
            s[i] = ci * stepS[i] + si * stepC[i];
        }
    for (int i = 0; i < kLines; ++i)
    {
        e.lfoCos[i] = c[i];
        e.lfoSin[i] = s[i];
    }

    OutputStage out(e);
    const OutputValues values(e);
    out.next<false>(e, values, kSilent, kSilent, kSilent, kSilent, left[0], right[0]);
    if (out.sameAsStored(e))
    {
        std::fill(left + 1, left + numSamples, left[0]);
        std::fill(right + 1, right + numSamples, right[0]);
        return;
    }
    for (int n = 1; n < numSamples; ++n)
        out.next<false>(e, values, kSilent, kSilent, kSilent, kSilent, left[n], right[n]);
    out.store(e);
}
} // namespace

int trailingSilence(const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return 0;
    const int zerosLeft = trailingZeroBits(left, numSamples);
    return zerosLeft == 0 ? 0 : std::min(zerosLeft, trailingZeroBits(right, numSamples));
}

bool zeroStaysZero(const ZarnEngine& e) noexcept
{
    // Input side: +0.0 history times finite tap and diffuser gains is ±0.0,
    // and each sum it enters starts from, or adds, +0.0, so +0.0 comes out.
    // The targets count too: the input side may switch within the call.
    const ZarnEngine::InputSettings& in = e.inputNow;
    bool ok = allBounded(in.earlyGainL) && allBounded(in.earlyGainR) && allBounded(in.allpassGain)
        && allBounded(e.earlyGainL) && allBounded(e.earlyGainR) && allBounded(e.allpassGain);

    // Network reads: a finite read position reads +0.0 twice and
    // interpolates to +0.0. Delays glide between two bounded values; the
    // oscillators start near the unit circle and, with steps of nearly unit
    // size, stay between 0.38 and 2.6 over the 512 samples to the next
    // renormalisation, which puts them back on it.
    ok = ok && bounded(e.modDepthSamples) && allBounded(e.currentDelay) && allBounded(e.targetDelay)
        && (e.modDepthRampLeft == 0 || (bounded(e.modDepthTarget) && bounded(e.modDepthStep)));
    for (int i = 0; i < ZarnEngine::kNumLines; ++i)
    {
        const float radius = e.lfoCos[i] * e.lfoCos[i] + e.lfoSin[i] * e.lfoSin[i];
        const float step = e.lfoStepCos[i] * e.lfoStepCos[i] + e.lfoStepSin[i] * e.lfoStepSin[i];
        ok &= radius >= 0.25f && radius <= 4.0f && step >= 0.999f && step <= 1.001f;
    }

    // Feedback: finite gains keep the bass state, the line writes and the
    // wet sums at +0.0. The damping state is fma(gain, +0.0, pole × +0.0):
    // −0.0 only when both the gain and the pole carry a sign bit, so one of
    // them must stay clear of it for the whole ramp. (The output stage needs
    // no such care: it runs on, from sums of +0.0, whatever its coefficients.)
    ok = ok && bounded(e.bassCoef) && allBounded(e.inSign) && allBounded(e.outSignL) && allBounded(e.outSignR)
        && allBounded(e.networkNow) && allBounded(e.networkTarget)
        && (e.networkRampLeft == 0 || allBounded(e.networkStep));
    for (int i = 0; ok && i < ZarnEngine::kNumLines; ++i)
    {
        const int gain = ZarnEngine::kNetworkRampDampGain + i, pole = ZarnEngine::kNetworkRampDampPole + i;
        ok = staysSignClear(
                 e.networkNow[gain], e.networkStep[gain], e.networkTarget[gain], e.networkRampLeft, e.rampLength)
            || staysSignClear(
                e.networkNow[pole], e.networkStep[pole], e.networkTarget[pole], e.networkRampLeft, e.rampLength);
    }

    return ok;
}

void renderResting(ZarnEngine& e, float* left, float* right, int numSamples) noexcept
{
    // As the portable path chooses its loop: nothing else can move when no
    // smoothed value has a step left, the delays stand on their targets and
    // the input side is not fading.
    if (networkAtRest(e) && outputAtRest(e) && inputAtRest(e))
        restStill(e, left, right, numSamples);
    else
        restMoving(e, left, right, numSamples);

    // Every ring was written +0.0 over +0.0: only the positions move.
    e.inputPos = (e.inputPos + numSamples) & e.inputMask;
    e.allpassPos = (e.allpassPos + numSamples) & e.allpassMask;
    e.linePos = (e.linePos + numSamples) & e.lineMask;
    e.samplesRested += numSamples;
}

void followSilence(ZarnEngine& e, int silentTail, int numSamples) noexcept
{
    // Switched off, nothing is followed (what was counted would be stale
    // when it is switched on again).
    if (silentTail < numSamples || ! e.restEnabled)
    {
        e.silentRun = silentTail;
        e.lineZeroRun = 0;
        e.allpassZeroRun = 0;
        e.resting = false;
        return;
    }
    e.silentRun = longer(e.silentRun, numSamples);
    e.lineZeroRun = zeroRunOf(e.lines, e.lineMask, e.linePos, numSamples, e.lineZeroRun);
    // While the lines still ring the engine cannot rest, and the diffusers
    // (silent long before) would only be scanned again and again, a whole
    // call's worth of eight rings every call of a long tail. Their count is
    // dropped instead (-1: not known) and taken once over the whole ring
    // when the lines fall silent, which gives the same count.
    if (e.lineZeroRun < std::min(numSamples, e.lineMask + 1))
        e.allpassZeroRun = -1;
    else if (e.allpassZeroRun < 0)
        e.allpassZeroRun = zeroRunOf(e.allpassBuf, e.allpassMask, e.allpassPos, e.allpassMask + 1, 0);
    else
        e.allpassZeroRun = zeroRunOf(e.allpassBuf, e.allpassMask, e.allpassPos, numSamples, e.allpassZeroRun);
    // The input history holds the last inputMask + 1 input samples, each
    // line the last lineMask + 1 values written into it, and so on.
    e.resting = e.silentRun > e.inputMask && e.lineZeroRun > e.lineMask && e.allpassZeroRun > e.allpassMask
        && loopStatesZero(e);
}

} // namespace zr::detail
