// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The sample loop: glide, block splits, mix law, width, signal routing,
// freeze, gate, ducking and the wet meter.
#include "EngineInternals.h"
#include "Maths.h"
#include "Snapshot.h"
#include "engine_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

using namespace zr::test;
using Path = zr::ZarnEngine::Path;

//==============================================================================
// The sample loop

TEST(EngineProcess, FirstBlockStartsEveryLineAtItsTarget)
{
    zr::ZarnEngine e = prepared(48000.0f, Params {});
    Noise noise { 3u };
    Runner run(e, 256);
    run.noise(noise, 0.5f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(e.currentDelay[i], e.targetDelay[i]) << "line " << i;
}

// After a target change each line glides at 1/32 sample per sample, whatever
// the block length: the distance shrinks by exactly that much per sample
// (up to the rounding of the additions), the delay lands on its target
// exactly, and the glide leaves the same bits for every block length.
class Glide : public ::testing::TestWithParam<int>
{
};

TEST_P(Glide, FixedRatePerSampleEndingExactlyOnTheTarget)
{
    auto glideFrom = [](int blockSize, int samples, float* delays)
    {
        zr::ZarnEngine e = prepared(48000.0f, Params {});
        Noise noise { 11u };
        Runner run(e, blockSize);
        for (int done = 0; done < 4096; done += blockSize)
            run.noise(noise, 0.1f);
        e.params.size = 0.9f;
        e.needsUpdate = true;
        derive(e);
        std::copy(e.currentDelay, e.currentDelay + 8, delays);
        for (int done = 0; done < samples; done += blockSize)
            run.noise(noise, 0.1f);
        std::copy(e.targetDelay, e.targetDelay + 8, delays + 8);
        std::copy(e.currentDelay, e.currentDelay + 8, delays + 16);
    };

    const int blockSize = GetParam();
    for (int samples : { 4096, 16384, 65536 })
    {
        float d[24];
        glideFrom(blockSize, samples, d);
        float reference[24];
        glideFrom(4096, samples, reference);
        for (int i = 0; i < 8; ++i)
        {
            const double distance = d[8 + i] - d[i];
            ASSERT_GT(distance, 100.0);
            ASSERT_LT(d[8 + i], 8192.0f);
            // Below 8192 samples each addition rounds by at most 2⁻¹² of a sample.
            const double rounding = samples * std::ldexp(1.0, -12);
            const double expected = std::max(distance - samples / 32.0, 0.0);
            EXPECT_NEAR(d[8 + i] - d[16 + i], expected, rounding) << "line " << i << " after " << samples;
            if (expected == 0.0)
            {
                EXPECT_EQ(d[16 + i], d[8 + i]) << "line " << i << " has not landed on its target";
            }
            EXPECT_TRUE(sameBits(d[16 + i], reference[16 + i])) << "line " << i << ": the block length matters";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockLengths, Glide, ::testing::Values(16, 512, 4096));

TEST(EngineProcess, ZeroSamplesStillUpdateAndSnapAndRenormaliseOnlyOnTheGrid)
{
    zr::ZarnEngine e = prepared(48000.0f, Params {});
    Noise noise { 5u };
    Runner run(e, 300);
    run.noise(noise, 0.5f);

    const std::vector<float> memory = e.memory;
    const int positions[3] = { e.linePos, e.allpassPos, e.inputPos };
    e.params.size = 0.2f;
    e.needsUpdate = true;
    e.currentDelay[2] = -1.0f;
    const float gliding = e.currentDelay[5];
    e.lfoCos[3] *= 1.5f;
    e.lfoSin[3] *= 1.5f;
    const float swollen[2] = { e.lfoCos[3], e.lfoSin[3] };
    e.dampState[0] = 5e-19f;
    e.bassState[6] = -9e-19f;

    e.process(run.left.data(), run.right.data(), 0);

    EXPECT_FALSE(e.needsUpdate);
    EXPECT_EQ(e.targetDelay[0], 1140.0f); // 48000 × 0.0371 × 0.64, rounded
    EXPECT_EQ(e.currentDelay[2], e.targetDelay[2]);
    EXPECT_EQ(e.currentDelay[5], gliding);
    // Renormalising and the tiny-state guard wait for the grid, so that a
    // call of no samples changes no later bit.
    EXPECT_EQ(e.lfoCos[3], swollen[0]);
    EXPECT_EQ(e.lfoSin[3], swollen[1]);
    EXPECT_EQ(e.dampState[0], 5e-19f);
    EXPECT_EQ(e.bassState[6], -9e-19f);
    EXPECT_EQ(e.linePos, positions[0]);
    EXPECT_EQ(e.allpassPos, positions[1]);
    EXPECT_EQ(e.inputPos, positions[2]);
    EXPECT_EQ(e.memory, memory);

    // 300 samples were played; the grid falls 512 samples after preparation.
    std::vector<float> l(211), r(211);
    e.process(l.data(), r.data(), 211);
    EXPECT_NEAR(std::hypot(e.lfoCos[3], e.lfoSin[3]), 1.5, 1e-5) << "renormalised before the grid";
    e.process(l.data(), r.data(), 1);
    EXPECT_NEAR(std::hypot(e.lfoCos[3], e.lfoSin[3]), 1.0, 2e-7) << "not renormalised at the grid";
}

// With the same settings, any split of the input into calls gives the same
// bits as one long call, modulation and all: the oscillators are renormalised
// on a grid counted from preparation, not once per call.
TEST(EngineProcess, AnySplitGivesTheSameBits)
{
    const unsigned seed = 0x2024u + static_cast<unsigned>(::testing::UnitTest::GetInstance()->random_seed());
    SCOPED_TRACE("call sizes drawn with seed " + std::to_string(seed));
    Noise sizes { seed };
    for (const float rate : { 44100.0f, 96000.0f })
        for (int mode = 0; mode < zr::kNumModes; ++mode)
        {
            SCOPED_TRACE("mode " + std::to_string(mode) + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            Params p;
            p.mode = mode;
            p.modDepth = 1.0f; // the deepest modulation shows a drifted oscillator soonest
            const int total = 3 * 4096 + 1234;
            Noise noise { 77u };
            std::vector<float> inL(static_cast<size_t>(total)), inR(inL.size());
            noise.fill(inL, 0.5f);
            noise.fill(inR, 0.5f);

            zr::ZarnEngine whole = prepared(rate, p);
            std::vector<float> wholeL = inL, wholeR = inR;
            whole.process(wholeL.data(), wholeR.data(), total);

            zr::ZarnEngine split = prepared(rate, p);
            std::vector<float> splitL = inL, splitR = inR;
            for (int start = 0; start < total;)
            {
                const int n = std::min(total - start, 1 + static_cast<int>(sizes.nextBits() % 4096u));
                split.process(splitL.data() + start, splitR.data() + start, n);
                start += n;
            }
            ASSERT_TRUE(sameBits(wholeL.data(), splitL.data(), inL.size()));
            ASSERT_TRUE(sameBits(wholeR.data(), splitR.data(), inR.size()));
        }
}

// Every running value lives in the engine between calls (with modulation
// off; AnySplitGivesTheSameBits above covers it on).
TEST(EngineProcess, SplitCallsMatchOneCall)
{
    Params p = Params {};
    p.gate = 0.4f;
    p.duck = 0.5f;
    p.modDepth = 0.0f;
    zr::ZarnEngine whole = prepared(44100.0f, p), split = prepared(44100.0f, p);
    Noise noise { 2024u };
    std::vector<float> l(3000), r(3000);
    noise.fill(l, 0.6f);
    noise.fill(r, 0.6f);
    std::vector<float> l2 = l, r2 = r;

    whole.process(l.data(), r.data(), 3000);
    int start = 0;
    for (int n : { 1, 63, 800, 1, 2135 })
    {
        split.process(l2.data() + start, r2.data() + start, n);
        start += n;
    }
    ASSERT_EQ(start, 3000);
    for (size_t n = 0; n < l.size(); ++n)
    {
        ASSERT_TRUE(sameBits(l[n], l2[n]) && sameBits(r[n], r2[n])) << "sample " << n;
    }
}

// Preparing again makes an engine repeat itself, whatever it has played:
// the same output and state as a fresh engine. Histories that end between
// two points of the renormalisation grid, and one that ends on it, so that
// a grid left where the history put it would show.
TEST(EngineProcess, PrepareMakesTheEngineRepeatItself)
{
    Params p = Params {};
    p.mode = 5;
    p.modDepth = 1.0f;
    Noise noise { 99u };
    std::vector<float> l(20000), r(20000);
    noise.fill(l, 0.7f);
    noise.fill(r, 0.7f);

    zr::ZarnEngine fresh = prepared(48000.0f, p);
    std::vector<float> l1 = l, r1 = r;
    fresh.process(l1.data(), r1.data(), 20000);

    for (const int history : { 25600, 1, 300, 700, 5000 })
    {
        SCOPED_TRACE("after a history of " + std::to_string(history) + " samples");
        // Another engine with a history of its own, re-prepared.
        zr::ZarnEngine used = prepared(48000.0f, p);
        std::vector<float> hl(static_cast<size_t>(history)), hr(hl.size());
        noise.fill(hl, 0.9f);
        noise.fill(hr, 0.9f);
        used.process(hl.data(), hr.data(), history);
        used.prepare(48000.0f);
        std::vector<float> l2 = l, r2 = r;
        used.process(l2.data(), r2.data(), 20000);

        for (size_t n = 0; n < l.size(); ++n)
            ASSERT_TRUE(sameBits(l1[n], l2[n]) && sameBits(r1[n], r2[n])) << "sample " << n;
        expectSameState(fresh, used);
    }
}

// Runs the same input through engines that differ only in the mix, which acts
// after every state of the wet path.
TEST(EngineProcess, MixIsEqualPowerAndOutputGainScalesAll)
{
    Noise noise { 31u };
    std::vector<float> l(9000), r(9000);
    noise.fill(l, 0.8f);
    noise.fill(r, 0.8f);

    auto run = [&](float mix, float outputGain)
    {
        Params p = Params {};
        p.mix = mix;
        p.outputGain = outputGain;
        zr::ZarnEngine e = prepared(48000.0f, p);
        std::pair<std::vector<float>, std::vector<float>> out { l, r };
        e.process(out.first.data(), out.second.data(), static_cast<int>(l.size()));
        return out;
    };
    const auto dry = run(0.0f, 0.7f);
    const auto wet = run(1.0f, 1.0f);
    const auto half = run(0.5f, 1.0f);
    const auto loudWet = run(1.0f, 0.25f);

    const float w = std::sqrt(0.5f);
    EXPECT_EQ(w, 0.70710677f);
    size_t nonZeroWet = 0;
    for (size_t n = 0; n < l.size(); ++n)
    {
        ASSERT_EQ(dry.first[n], l[n] * 0.7f) << n;
        ASSERT_EQ(dry.second[n], r[n] * 0.7f) << n;
        ASSERT_EQ(half.first[n], zr::maths::fma(l[n], w, wet.first[n] * w)) << n;
        ASSERT_EQ(half.second[n], zr::maths::fma(r[n], w, wet.second[n] * w)) << n;
        ASSERT_EQ(loudWet.first[n], wet.first[n] * 0.25f) << n;
        nonZeroWet += wet.first[n] != 0.0f;
    }
    EXPECT_GT(nonZeroWet, l.size() / 2);
}

TEST(EngineProcess, WidthZeroMakesTheWetSignalMono)
{
    Params p = Params {};
    p.width = 0.0f;
    p.mix = 1.0f;
    zr::ZarnEngine e = prepared(48000.0f, p);
    Noise noise { 8u };
    Runner run(e, 1024);
    bool anyWet = false;
    for (int b = 0; b < 20; ++b)
    {
        run.noise(noise, 0.5f);
        for (size_t n = 0; n < run.left.size(); ++n)
        {
            ASSERT_EQ(run.left[n], run.right[n]) << "block " << b << " sample " << n;
            anyWet = anyWet || run.left[n] != 0.0f;
        }
    }
    EXPECT_TRUE(anyWet);
}

TEST(EngineProcess, LeftImpulseFeedsLinesZeroToThreeFirst)
{
    zr::ZarnEngine e = prepared(48000.0f, Params {});
    const int predelay = 960;
    // Until the shortest line (1781 samples) recirculates, only the left
    // diffuser has written into the network.
    std::vector<float> l(predelay + 1700, 0.0f), r(l.size(), 0.0f);
    l[0] = 1.0f;
    e.process(l.data(), r.data(), static_cast<int>(l.size()));
    ASSERT_EQ(e.predelaySamples, predelay);

    for (int i = 4; i < 8; ++i)
        EXPECT_TRUE(std::all_of(e.lines[i], e.lines[i] + e.lineMask + 1, [](float x) { return x == 0.0f; }))
            << "line " << i;
    for (int j = 0; j < predelay; ++j)
        ASSERT_EQ(e.lines[0][j], 0.0f) << j;

    // At its arrival the impulse passes each allpass stage as −g × input.
    const float g[4] = { e.allpassGain[0], e.allpassGain[1], e.allpassGain[2], e.allpassGain[3] };
    const float diffused = -(g[3] * -(g[2] * -(g[1] * -(g[0] * 1.0f))));
    EXPECT_EQ(e.lines[0][predelay], diffused * 0.5f);

    const float signs[4] = { 1, -1, 1, -1 };
    int nonZero = 0;
    for (int j = predelay; j < static_cast<int>(l.size()); ++j)
    {
        for (int i = 1; i < 4; ++i)
            ASSERT_EQ(e.lines[i][j], signs[i] * e.lines[0][j]) << "line " << i << " sample " << j;
        nonZero += e.lines[0][j] != 0.0f;
    }
    EXPECT_GT(nonZero, 100);

    // Once lines 0–3 come round, the matrix spreads the impulse to 4–7.
    std::vector<float> more(400, 0.0f), moreR(400, 0.0f);
    e.process(more.data(), moreR.data(), 400);
    for (int i = 4; i < 8; ++i)
        EXPECT_FALSE(std::all_of(e.lines[i], e.lines[i] + e.lineMask + 1, [](float x) { return x == 0.0f; }))
            << "line " << i;
}

TEST(EngineProcess, FreezeHoldsTheTail)
{
    double lastToFirst[2] = {};
    for (const bool freeze : { false, true })
    {
        Params p = Params {};
        p.mix = 1.0f;
        zr::ZarnEngine e = prepared(48000.0f, p);
        Noise noise { 404u };
        Runner run(e, 12000); // quarter seconds
        for (int b = 0; b < 8; ++b)
            run.noise(noise, 0.5f);

        e.params.freeze = freeze;
        e.needsUpdate = true;
        run.silence(); // let the diffusers and early reflections run out
        run.silence();
        double first = 0.0, previous = 0.0, last = 0.0;
        for (int b = 0; b < 20; ++b)
        {
            run.silence();
            last = std::sqrt(run.meanSquare());
            if (b == 0)
                first = last;
            else if (freeze)
            {
                EXPECT_GT(last, 0.9 * previous) << "quarter second " << b;
            }
            previous = last;
        }
        ASSERT_GT(first, 0.01);
        lastToFirst[freeze] = last / first;
    }
    // Five seconds: frozen, the level holds within 6 dB (the interpolation
    // slowly dulls the highs); the running 2.2 s tail loses over 100 dB.
    EXPECT_GT(lastToFirst[1], 0.5);
    EXPECT_LT(lastToFirst[0], 1e-5);
}

// A burst above the gate threshold, then silence: the gate stays open for the
// hold time after the input envelope falls to the threshold, then closes with
// the 15 ms coefficient.
TEST(EngineProcess, GateHoldsThenReleases)
{
    Params p = Params {};
    p.gate = 0.25f;
    p.mix = 1.0f;
    zr::ZarnEngine e = prepared(48000.0f, p);
    Noise noise { 17u };
    float l = 0.0f, r = 0.0f;
    auto step = [&](float amplitude)
    {
        l = noise.next() * amplitude;
        r = noise.next() * amplitude;
        e.process(&l, &r, 1);
    };

    for (int n = 0; n < 4800; ++n)
        step(0.5f);
    ASSERT_EQ(e.gateHoldSamples, 8640);
    ASSERT_GT(e.gateGain, 0.999f);

    int n = 0;
    while (e.gateEnv > 0.02f)
    {
        step(0.0f);
        ASSERT_LT(++n, 48000);
    }
    // The sample where the envelope fell to the threshold spent one count.
    EXPECT_EQ(e.gateHold, 8639);
    for (int k = 0; k < 8638; ++k)
    {
        step(0.0f);
        ASSERT_GT(e.gateGain, 0.999f) << k;
    }
    EXPECT_EQ(e.gateHold, 1);
    const float open = e.gateGain;
    step(0.0f); // the hold runs out: the target is now 0
    EXPECT_EQ(e.gateHold, 0);
    EXPECT_LT(e.gateGain, open);
    for (int k = 0; k < 720; ++k)
        step(0.0f);
    // 721 steps of (1 − closeCoef): about 1/e after 15 ms.
    EXPECT_NEAR(e.gateGain, open * std::pow(1.0 - e.gateCloseCoef, 721.0), 1e-4);
    EXPECT_NEAR(e.gateGain, 0.3679, 0.01);
}

TEST(EngineProcess, GateThresholdFollowsTheSumOfBothInputs)
{
    // Magnitudes held constant (random signs): the level is |left| + |right|,
    // so a mono signal of 0.01 sits right at the 0.02 threshold.
    struct Case
    {
        float left, right;
        bool opens;
    };
    for (const Case c : { Case { 0.011f, 0.011f, true }, Case { 0.009f, 0.009f, false }, Case { 0.021f, 0.0f, true },
             Case { 0.0f, 0.019f, false } })
    {
        SCOPED_TRACE(std::to_string(c.left) + " / " + std::to_string(c.right));
        Params p = Params {};
        p.gate = 0.5f;
        p.mix = 1.0f;
        zr::ZarnEngine e = prepared(48000.0f, p);
        Noise noise { 23u };
        Runner run(e, 4800);
        bool anyWet = false;
        for (int b = 0; b < 10; ++b)
        {
            for (size_t n = 0; n < run.left.size(); ++n)
            {
                run.left[n] = noise.next() < 0.0f ? -c.left : c.left;
                run.right[n] = noise.next() < 0.0f ? -c.right : c.right;
            }
            run.run();
            anyWet = anyWet || std::any_of(run.left.begin(), run.left.end(), [](float x) { return x != 0.0f; });
        }
        // Closed from the start, the wet output is exactly silent.
        EXPECT_EQ(anyWet, c.opens);
        EXPECT_EQ(e.gateGain > 0.99f, c.opens);
    }
}

TEST(EngineProcess, GateOffLeavesItsStateAlone)
{
    for (const float gate : { 0.0f, 0.001f })
    {
        Params p = Params {};
        p.gate = gate;
        p.mix = 1.0f;
        zr::ZarnEngine e = prepared(48000.0f, p);
        Noise noise { 6u };
        Runner run(e, 4800);
        run.noise(noise, 0.5f);
        EXPECT_EQ(e.gateGain, 0.0f);
        EXPECT_EQ(e.gateEnv, 0.0f);
        EXPECT_GT(run.meanSquare(), 1e-6) << "gate " << gate;
    }
}

// The ducking gain multiplies the wet signal after every state, so two engines
// differing only in "duck" tell the gain sample by sample.
TEST(EngineProcess, DuckingSettlesAtFivePercent)
{
    auto engine = [](float duck)
    {
        Params p = Params {};
        p.duck = duck;
        p.mix = 1.0f;
        return prepared(48000.0f, p);
    };
    zr::ZarnEngine ducked = engine(1.0f), plain = engine(0.0f);
    Noise noise { 1234u };
    std::vector<float> l(48000), r(48000);
    for (size_t n = 0; n < l.size(); ++n)
    {
        // Loud and steady: constant magnitude 0.3 per side, random signs.
        l[n] = noise.next() < 0.0f ? -0.3f : 0.3f;
        r[n] = noise.next() < 0.0f ? -0.3f : 0.3f;
    }
    std::vector<float> l2 = l, r2 = r;
    ducked.process(l.data(), r.data(), 48000);
    plain.process(l2.data(), r2.data(), 48000);

    const float settled = zr::maths::fma(-1.0f, 0.95f, 1.0f);
    int compared = 0;
    for (size_t n = 4800; n < l.size(); ++n) // the 4 ms attack is long over
    {
        ASSERT_EQ(l[n], l2[n] * settled) << n;
        ASSERT_EQ(r[n], r2[n] * settled) << n;
        compared += l2[n] != 0.0f;
    }
    EXPECT_GT(compared, 40000);
}

TEST(EngineProcess, WetMeterTracksTheWetSignalAndDecays)
{
    Params p = Params {};
    p.mix = 1.0f;
    p.outputGain = 2.0f; // exact: the meter sits before the output gain
    p.decay = 0.1f;
    p.early = 0.0f;
    zr::ZarnEngine e = prepared(48000.0f, p);
    Noise noise { 55u };
    Runner run(e, 480);

    float peak = 0.0f;
    auto follow = [&]
    {
        for (size_t n = 0; n < run.left.size(); ++n)
            peak = std::max(peak * 0.9997f, std::fabs(run.left[n] * 0.5f) + std::fabs(run.right[n] * 0.5f));
        ASSERT_EQ(e.wetPeakHold, peak);
    };
    for (int b = 0; b < 20; ++b)
    {
        run.noise(noise, 1.0f);
        follow();
    }
    ASSERT_GT(e.wetPeakHold, 0.1f);
    // After 0.15 s of silence the short tail is far below the held peak; from
    // then on the meter falls by 0.9997 per sample, 60 dB in 0.48 s.
    for (int b = 0; b < 15; ++b)
    {
        run.silence();
        follow();
    }
    const float held = e.wetPeakHold;
    for (int b = 0; b < 48; ++b)
    {
        run.silence();
        follow();
    }
    const double expected = std::pow(0.9997, 48.0 * 480.0);
    EXPECT_NEAR(e.wetPeakHold / held, expected, 1e-3 * expected);
    EXPECT_NEAR(20.0 * std::log10(e.wetPeakHold / held), -60.0, 0.1);
}

TEST(EngineProcess, OscillatorsStayOnTheUnitCircle)
{
    Params p = Params {};
    p.modRate = 5.0f;
    zr::ZarnEngine e = prepared(48000.0f, p);
    Runner run(e, 4096);
    // One minute: without the renormalisation every 512 samples the
    // rotation's rounding would have moved the amplitude by far more than 1e-5.
    for (int b = 0; b < 48000 * 60 / 4096; ++b)
        run.silence();
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(std::hypot(e.lfoCos[i], e.lfoSin[i]), 1.0, 1e-6) << "oscillator " << i;
}

//==============================================================================
// Moving settings

// A step and its return within 50 ms, coming back while the value is still
// on its way or after it has arrived: once the smoothing has come to rest,
// the smoothed values are bit for bit those of an engine whose setting never
// moved, so nothing drifts. Mix, output, width and ducking act after the
// network and the filters, so then every output bit is the same too; the
// early level feeds the output filters, whose memory of the step fades.
TEST(Smoothing, StepAndReturnEndsBitForBitWhereItStarted)
{
    struct Move
    {
        const char* id;
        float a, b;
        bool beforeFilters;
    };
    const Move moves[] = { { "mix", 0.8f, 0.2f, false }, { "output", -3.0f, 7.5f, false },
        { "width", 1.2f, 0.0f, false }, { "duck", 0.0f, 1.0f, false }, { "early", 0.3f, 1.0f, true } };
    constexpr int kBlock = 64;
    for (const Move& m : moves)
        for (int returnAfter : { 5, 40 }) // blocks of 64: 7 ms, and 53 ms less a block
        {
            SCOPED_TRACE(std::string(m.id) + " returning after " + std::to_string(returnAfter) + " blocks");
            Params a;
            ASSERT_TRUE(zr::setParam(a, m.id, m.a));
            zr::ZarnEngine still = prepared(48000.0f, a), moved = prepared(48000.0f, a);
            Noise stillNoise { 21u }, movedNoise { 21u };
            Runner stillRun(still, kBlock), movedRun(moved, kBlock);
            constexpr int kStepBlock = 200;
            for (int k = 0; k < 900; ++k)
            {
                if (k == kStepBlock || k == kStepBlock + returnAfter)
                {
                    zr::setParam(moved.params, m.id, k == kStepBlock ? m.b : m.a);
                    moved.needsUpdate = true;
                }
                stillRun.noise(stillNoise, 0.5f);
                movedRun.noise(movedNoise, 0.5f);
                const bool differs = ! sameBits(stillRun.left.data(), movedRun.left.data(), kBlock)
                    || ! sameBits(stillRun.right.data(), movedRun.right.data(), kBlock);
                if (k == kStepBlock)
                {
                    EXPECT_TRUE(differs) << "the step was not heard";
                }
                if (k >= kStepBlock + returnAfter + 12 && ! m.beforeFilters) // 720 samples of smoothing later
                {
                    ASSERT_FALSE(differs) << "block " << k;
                }
            }
            EXPECT_EQ(moved.outputRampLeft, 0);
            for (int j = 0; j < zr::ZarnEngine::kNumOutputRamps; ++j)
                EXPECT_TRUE(sameBits(moved.outputNow[j], still.outputNow[j])) << "smoothed value " << j;
            double largest = 0.0;
            for (size_t n = 0; n < kBlock; ++n)
                largest = std::max({ largest, std::fabs(double(movedRun.left[n]) - stillRun.left[n]),
                    std::fabs(double(movedRun.right[n]) - stillRun.right[n]) });
            EXPECT_LT(largest, 1e-6) << "the output has not come back";
        }
}

// A smoothed value moves in a straight line for 15 ms, ⌊0.015 × rate⌋
// samples, and lands on its target with the last of them, not a sample
// earlier, in one long call or in calls of one sample. The output gain shows
// it: with the mix at 0 and a steady input of 1 the output is the gain.
TEST(Smoothing, GainStepLandsAfterExactly15Ms)
{
    struct Case
    {
        float rate;
        int samples;
    };
    for (const Case c : { Case { 44100.0f, 661 }, Case { 48000.0f, 720 }, Case { 96000.0f, 1440 } })
        for (const int block : { 1, 4096 })
        {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.rate)) + " Hz in calls of " + std::to_string(block));
            Params p;
            p.mix = 0.0f;
            zr::ZarnEngine e = prepared(c.rate, p);
            std::vector<float> left(4096, 1.0f), right(4096, 1.0f);
            e.process(left.data(), right.data(), 100);
            ASSERT_EQ(left[99], 1.0f);

            e.params.outputGain = 0.25f;
            std::fill(left.begin(), left.end(), 1.0f);
            std::fill(right.begin(), right.end(), 1.0f);
            for (int start = 0; start < 4096; start += block)
                e.process(left.data() + start, right.data() + start, block);
            // (The steps' rounding adds up to some 1e-5 over 1440 of them.)
            for (int n = 0; n < c.samples - 1; ++n)
            {
                const double line = 1.0 - 0.75 * (n + 1) / c.samples;
                ASSERT_NEAR(left[static_cast<size_t>(n)], line, 1e-4) << "sample " << n;
                ASSERT_NE(left[static_cast<size_t>(n)], 0.25f) << "landed " << c.samples - 1 - n << " samples early";
            }
            for (int n = c.samples - 1; n < 4096; ++n)
                ASSERT_EQ(left[static_cast<size_t>(n)], 0.25f) << "sample " << n;
            EXPECT_EQ(e.outputRampLeft, 0);
        }
}

// The modulation depth moves on the same ramp, one step per sample on either
// path, and lands on the depth the coefficient update derived with the
// ramp's last sample; a mode change moves it by the mode's scale.
TEST(Smoothing, ModDepthLandsOnItsTargetWithTheRamp)
{
    struct Case
    {
        float rate;
        const char* id;
        float from, to;
    };
    for (const Case c : { Case { 44100.0f, "modDepth", 0.3f, 1.0f }, Case { 96000.0f, "modDepth", 1.0f, 0.0f },
             Case { 48000.0f, "mode", 0.0f, 5.0f } })
        for (const Path path : { Path::portable, Path::vector })
        {
            SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(static_cast<int>(c.rate)) + " Hz, "
                + (path == Path::portable ? "portable" : "vector") + " path");
            Params p;
            zr::setParam(p, c.id, c.from);
            zr::ZarnEngine e = prepared(c.rate, p);
            std::vector<float> left(2048, 0.25f), right(2048, -0.25f);
            e.process(left.data(), right.data(), 2048, path);
            const float before = e.modDepthSamples;

            zr::setParam(e.params, c.id, c.to);
            e.needsUpdate = true;
            e.process(left.data(), right.data(), e.rampLength - 1, path);
            const float target = e.modDepthTarget;
            ASSERT_NE(target, before);
            EXPECT_EQ(e.modDepthRampLeft, 1);
            EXPECT_NE(e.modDepthSamples, target) << "landed early";
            EXPECT_LT(std::fabs(e.modDepthSamples - target), std::fabs(before - target) / 500.0f);
            e.process(left.data(), right.data(), 1, path);
            EXPECT_EQ(e.modDepthRampLeft, 0);
            EXPECT_TRUE(sameBits(e.modDepthSamples, target));
        }
}

// An input-side change (pre-delay, early taps, diffusers) fades the input
// side out for 5 ms, switches between two samples and fades back in for
// 5 ms; diffusers whose lengths or gains change start empty. Any other
// setting leaves the input side alone. Run on the automatic path; the paths
// test holds the other to the same bits.
TEST(Smoothing, InputSideChangesFadeOutSwitchAndFadeIn)
{
    struct Move
    {
        const char* id;
        float from, to;
        bool fades, emptiesDiffusers;
    };
    const Move moves[] = {
        { "predelay", 20.0f, 200.0f, true, false },
        { "diffusion", 0.7f, 0.2f, true, true },
        { "size", 0.5f, 0.9f, true, true },
        { "mode", 2.0f, 3.0f, true, true },
        { "decay", 2.2f, 10.0f, false, false },
        { "early", 0.3f, 1.0f, false, false },
    };
    for (const Move& m : moves)
    {
        SCOPED_TRACE(m.id);
        Params p;
        ASSERT_TRUE(zr::setParam(p, m.id, m.from));
        zr::ZarnEngine e = prepared(48000.0f, p);
        ASSERT_EQ(e.inputFadeLength, 240);
        Noise noise { 5u };
        Runner block(e, 64);
        for (int k = 0; k < 750; ++k)
            block.noise(noise, 0.5f);
        const zr::ZarnEngine::InputSettings before = e.inputNow;

        zr::setParam(e.params, m.id, m.to);
        e.needsUpdate = true;
        Runner sample(e, 1);
        for (int n = 0; n < 239; ++n)
            sample.noise(noise, 0.5f);
        EXPECT_EQ(std::memcmp(&e.inputNow, &before, sizeof before), 0) << "switched before the fade-out ended";
        EXPECT_EQ(e.inputFadeOutLeft, m.fades ? 1 : 0);

        sample.noise(noise, 0.5f);
        const bool changed = std::memcmp(&e.inputNow, &before, sizeof before) != 0;
        EXPECT_EQ(changed, m.fades) << "after the fade-out's last sample";
        EXPECT_EQ(e.inputNow.predelay, e.predelaySamples);
        EXPECT_EQ(e.inputNow.allpassLen[3], e.allpassLen[3]);
        EXPECT_EQ(e.inputFadeInLeft, m.fades ? 240 : 0);
        bool empty = true;
        for (const float* buffer : e.allpassBuf)
            empty = empty && std::all_of(buffer, buffer + e.allpassMask + 1, [](float x) { return x == 0.0f; });
        EXPECT_EQ(empty, m.emptiesDiffusers);

        for (int n = 0; n < 240; ++n)
            sample.noise(noise, 0.5f);
        EXPECT_EQ(e.inputFadeInLeft, 0);
        EXPECT_EQ(e.inputFadeOutLeft, 0);
    }
}

// The fade's gains themselves: straight lines of quotients of whole numbers,
// out from 1 to exactly 0 (the last sample before the switch is silent), then
// back in from 1/L to exactly 1, as the engine takes them sample by sample.
// A change during the fade-in turns back from the gain it has reached: 60
// samples in, it fades out from 60/L.
TEST(Smoothing, InputSideFadeGainsRunFromOneToZeroAndBack)
{
    struct Case
    {
        float rate;
        int length; // the fade's length, 5 ms
        int turnBackAfter; // samples into the fade-in at which a second change comes; 0: none
    };
    for (const Case c :
        { Case { 48000.0f, 240, 0 }, Case { 44100.0f, 220, 0 }, Case { 48000.0f, 240, 60 }, Case { 96000.0f, 480, 1 } })
    {
        SCOPED_TRACE(
            std::to_string(static_cast<int>(c.rate)) + " Hz, turning back after " + std::to_string(c.turnBackAfter));
        zr::ZarnEngine e = derived(c.rate, Params {});
        ASSERT_EQ(e.inputFadeLength, c.length);
        const auto length = static_cast<float>(c.length);
        auto change = [&](float predelay)
        {
            zr::setParam(e.params, "predelay", predelay);
            e.needsUpdate = true;
            derive(e);
        };
        // Takes the next gain as the sample loop does, switching where it says.
        auto next = [&](bool expectSwitch)
        {
            bool switchAfter = false;
            const float gain = zr::detail::nextInputFadeGain(e, switchAfter);
            EXPECT_EQ(switchAfter, expectSwitch);
            if (switchAfter)
                zr::detail::switchInputSide(e);
            return gain;
        };

        change(100.0f);
        for (int k = c.length - 1; k >= 0; --k)
            ASSERT_EQ(next(k == 0), static_cast<float>(k) / length) << "fading out, " << k << " left";
        int in = 1;
        for (; in <= (c.turnBackAfter > 0 ? c.turnBackAfter : c.length); ++in)
            ASSERT_EQ(next(false), static_cast<float>(in) / length) << "fading in, sample " << in;
        if (c.turnBackAfter > 0)
        {
            change(50.0f);
            for (int k = c.turnBackAfter; k >= 0; --k)
                ASSERT_EQ(next(k == 0), static_cast<float>(k) / length) << "turning back, " << k << " left";
            for (in = 1; in <= c.length; ++in)
                ASSERT_EQ(next(false), static_cast<float>(in) / length) << "fading in again, sample " << in;
        }
        EXPECT_EQ(next(false), 1.0f);
        EXPECT_TRUE(zr::detail::inputAtRest(e));
    }
}

// An input-side setting automated on every call, as a host writes its
// automation: each change that comes during the fade-out is taken at its
// switch, so the fade-out ends after its 5 ms however often the setting
// moves, and the input side keeps switching to the newest value. Once the
// automation stops, the last value is in use within two fades.
TEST(Smoothing, InputSideAutomatedOnEveryCallReachesItsTarget)
{
    for (const int block : { 64, 1 })
    {
        SCOPED_TRACE("calls of " + std::to_string(block));
        zr::ZarnEngine e = prepared(48000.0f, Params {});
        Noise noise { 12u };
        Runner warm(e, 512);
        for (int k = 0; k < 20; ++k)
            warm.noise(noise, 0.5f);
        const int before = e.inputNow.predelay;
        ASSERT_EQ(e.inputFadeLength, 240);

        Runner run(e, block);
        int firstSwitch = -1, lastSwitch = 0, longestGap = 0, switches = 0;
        int inUse = before;
        const int automated = 4800;
        for (int done = 0; done < automated; done += block)
        {
            zr::setParam(e.params, "predelay", 25.0f + static_cast<float>(done) * 0.01f);
            e.needsUpdate = true;
            run.noise(noise, 0.5f);
            if (e.inputNow.predelay != inUse)
            {
                inUse = e.inputNow.predelay;
                const int at = done + block;
                if (firstSwitch < 0)
                    firstSwitch = at;
                longestGap = std::max(longestGap, at - lastSwitch);
                lastSwitch = at;
                ++switches;
            }
        }
        EXPECT_GT(firstSwitch, 0) << "the input side never switched";
        EXPECT_LE(firstSwitch, 240 + block - 1) << "the first switch came later than the fade-out";
        EXPECT_LE(longestGap, 2 * 240 + block) << "the input side stopped following";
        EXPECT_GT(switches, 5);

        for (int done = 0; done < 2 * 240 + block; done += block)
            run.noise(noise, 0.5f);
        EXPECT_NE(e.predelaySamples, before);
        EXPECT_EQ(e.inputNow.predelay, e.predelaySamples);
    }
}

// A change while the input side fades back in fades it out again from the
// gain it has reached, not from full level: 60 samples into the fade-in the
// gain stands at 60/240, so the fade-out takes 61 samples, from 60/240 down
// to 0, where a change at rest takes 240.
TEST(Smoothing, InputSideChangeDuringTheFadeInTurnsBackWhereItStands)
{
    zr::ZarnEngine e = prepared(48000.0f, Params {});
    Noise noise { 9u };
    Runner block(e, 60);
    for (int k = 0; k < 100; ++k)
        block.noise(noise, 0.5f);

    zr::setParam(e.params, "predelay", 100.0f);
    e.needsUpdate = true;
    derive(e);
    EXPECT_EQ(e.inputFadeOutLeft, 240);
    for (int k = 0; k < 5; ++k) // 240 samples to the switch, 60 into the fade-in
        block.noise(noise, 0.5f);
    EXPECT_EQ(e.inputFadeOutLeft, 0);
    EXPECT_EQ(e.inputFadeInLeft, 180);

    zr::setParam(e.params, "predelay", 50.0f);
    e.needsUpdate = true;
    derive(e);
    EXPECT_EQ(e.inputFadeOutLeft, 61);
    EXPECT_EQ(e.inputFadeInLeft, 0);
}

} // namespace
