// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Coefficient derivation against values computed by hand (48 kHz Hall at the
// defaults) and at the edges of every parameter.
#include "engine_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

using namespace zr::test;

//==============================================================================
// Coefficient derivation: 48 kHz, "Hall", size 0.5, decay 2.2, the defaults

class HallCoefficients : public ::testing::Test
{
protected:
    void SetUp() override
    {
        e.params = Params {};
        e.prepare(48000.0f);
        derive(e);
    }

    // Magnitude of line i's damping low-pass at f Hz.
    double dampMagnitude(int i, double f) const
    {
        const double cw = std::cos(2.0 * kPi * f / 48000.0);
        const double a = e.dampPole[i];
        return e.dampGain[i] / std::sqrt(1.0 - 2.0 * a * cw + a * a);
    }

    zr::ZarnEngine e;
};

TEST_F(HallCoefficients, DelaysInSamples)
{
    EXPECT_FALSE(e.needsUpdate);
    const float targets[8] = { 1781, 1982, 2299, 2558, 2866, 3221, 3547, 3998 };
    const int allpass[8] = { 229, 172, 611, 446, 209, 188, 574, 484 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(e.targetDelay[i], targets[i]) << "line " << i;
        EXPECT_EQ(e.allpassLen[i], allpass[i]) << "diffuser " << i;
    }
    EXPECT_EQ(e.predelaySamples, 960);
    EXPECT_FLOAT_EQ(e.allpassGain[0], 0.665f);
    EXPECT_FLOAT_EQ(e.allpassGain[1], 0.665f);
    EXPECT_FLOAT_EQ(e.allpassGain[2], 0.56525f);
    EXPECT_FLOAT_EQ(e.allpassGain[3], 0.56525f);
    EXPECT_FLOAT_EQ(e.modDepthSamples, 1.8f);
}

TEST_F(HallCoefficients, LoopGains)
{
    // Line 0: 1781 samples. g_mid is the damping filter's DC gain, g_lo that
    // plus the bass path, g_hf its magnitude at the 5 kHz reference.
    expectDecimals(e.dampPole[0], 0.343542, 6);
    expectDecimals(e.dampGain[0], 0.584266, 6);
    expectDecimals(e.bassGain[0], 0.009477, 6);
    EXPECT_NEAR(e.dampGain[0] / (1.0 - e.dampPole[0]), 0.890027, 1e-6);
    EXPECT_NEAR(e.dampGain[0] / (1.0 - e.dampPole[0]) + e.bassGain[0], 0.899504, 1e-6);
    EXPECT_NEAR(dampMagnitude(0, 5000.0), 0.771904, 1e-6);

    // Line 7: 3998 samples.
    EXPECT_NEAR(e.dampGain[7] / (1.0 - e.dampPole[7]), 0.769875, 1e-6);
    expectDecimals(e.dampPole[7], 0.513216, 6);

    // Every line falls by 60 dB in 2.2 s in the middle, 0.99 s at 5 kHz and
    // 2.42 s at the bottom: g = 10^(−3 D / (T sr)).
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE("line " + std::to_string(i));
        const double d = e.targetDelay[i];
        const double gMid = std::pow(10.0, -3.0 * d / (2.2 * 48000.0));
        const double gHigh = std::pow(10.0, -3.0 * d / (2.2 * 0.45 * 48000.0));
        const double gLow = std::pow(10.0, -3.0 * d / (2.2 * 1.1 * 48000.0));
        EXPECT_NEAR(e.dampGain[i] / (1.0 - e.dampPole[i]), gMid, 2e-6);
        EXPECT_NEAR(dampMagnitude(i, 5000.0), gHigh, 2e-6);
        EXPECT_NEAR(e.bassGain[i], gLow - gMid, 2e-6);
    }
    EXPECT_EQ(e.inputGain, 0.5f);
}

TEST_F(HallCoefficients, Filters)
{
    EXPECT_NEAR(e.bassCoef, 0.0321953, 5e-8 + kOneMinusExpResolution);
    EXPECT_NEAR(e.lowCutCoef, 0.0104173, 5e-8 + kOneMinusExpResolution);
    expectDecimals(e.highCutCoef, 0.7921205, 7);
    EXPECT_FLOAT_EQ(e.earlyLevel, 0.42f);
}

TEST_F(HallCoefficients, EnvelopeCoefficients)
{
    // Each 1 − exp(−1 / (t × sr)); the values quoted to five significant
    // digits are those of the exact exponential, which single precision
    // resolves only to 2⁻²⁴ (duckRelease: 0.00017357 against 0.00017360).
    EXPECT_NEAR(e.envAttack, 0.0051948, 5e-8 + kOneMinusExpResolution);
    EXPECT_NEAR(e.duckRelease, 0.00017360, 5e-9 + kOneMinusExpResolution);
    EXPECT_NEAR(e.gateRelease, 0.0010411, 5e-8 + kOneMinusExpResolution);
    EXPECT_NEAR(e.gateOpenCoef, 0.0103626, 5e-8 + kOneMinusExpResolution);
    EXPECT_NEAR(e.gateCloseCoef, 0.0013879, 5e-8 + kOneMinusExpResolution);
}

TEST_F(HallCoefficients, EarlyReflections)
{
    // Seed 2654451607; taps in samples (pre-delay of 960 included) and gains.
    struct Tap
    {
        int k, left, right;
        double gainLeft, gainRight;
    };
    const Tap taps[] = { { 0, 1624, 1594, -0.2622345, 0.2622345 }, { 1, 1902, 2012, 0.2183078, 0.2183078 },
        { 2, 2348, 2251, -0.1817392, 0.1817392 }, { 11, 4195, 4682, -0.0349030, 0.0349030 } };
    for (const Tap& t : taps)
    {
        SCOPED_TRACE("tap " + std::to_string(t.k));
        EXPECT_EQ(e.earlyDelayL[t.k], t.left);
        EXPECT_EQ(e.earlyDelayR[t.k], t.right);
        expectDecimals(e.earlyGainL[t.k], t.gainLeft, 7);
        expectDecimals(e.earlyGainR[t.k], t.gainRight, 7);
    }
    // Each tap is quieter than the one before by 2.2/12 neper.
    for (int k = 1; k < 12; ++k)
        EXPECT_NEAR(std::fabs(e.earlyGainL[k]) / std::fabs(e.earlyGainL[k - 1]), std::exp(-2.2 / 12.0), 1e-6);
}

TEST_F(HallCoefficients, SignTables)
{
    const float in[8] = { 1, -1, 1, -1, 1, 1, -1, -1 };
    const float outL[8] = { 1, -1, 1, 1, -1, 1, -1, -1 };
    const float outR[8] = { 1, 1, -1, 1, 1, -1, -1, 1 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(e.inSign[i], in[i]) << "line " << i;
        EXPECT_EQ(e.outSignL[i], outL[i]) << "line " << i;
        EXPECT_EQ(e.outSignR[i], outR[i]) << "line " << i;
    }
}

TEST_F(HallCoefficients, OscillatorSteps)
{
    // 0.6 Hz on line 0, then 1 + 0.137 i times that.
    for (int i = 0; i < 8; ++i)
    {
        const double angle = 2.0 * kPi * 0.6 * (1.0 + 0.137 * i) / 48000.0;
        EXPECT_NEAR(e.lfoStepSin[i], std::sin(angle), 1e-9) << "line " << i;
        EXPECT_NEAR(e.lfoStepCos[i], std::cos(angle), 1e-7) << "line " << i;
    }
}

TEST_F(HallCoefficients, DecayCurveEstimate)
{
    // Points of the 64-point display curve: f = 20 × 1000^(j/63).
    struct Point
    {
        int j;
        double seconds;
    };
    for (const Point p :
        { Point { 0, 2.42 }, Point { 21, 2.36 }, Point { 42, 1.79 }, Point { 50, 1.03 }, Point { 63, 0.37 } })
    {
        const float f = 20.0f * std::pow(1000.0f, static_cast<float>(p.j) / 63.0f);
        EXPECT_NEAR(zr::estimateRt60(e, f), p.seconds, 0.005) << "point " << p.j << " at " << f << " Hz";
    }
}

TEST_F(HallCoefficients, GateHold)
{
    struct Case
    {
        float gate;
        bool on;
        int holdSamples;
    };
    for (const Case c : { Case { 1.0f, true, 28800 }, Case { 0.25f, true, 8640 }, Case { 0.0f, false, 1920 },
             Case { 0.001f, false, 1946 }, Case { 0.0011f, true, 1949 } })
    {
        e.params.gate = c.gate;
        e.needsUpdate = true;
        derive(e);
        EXPECT_EQ(e.gateOn, c.on) << "gate " << c.gate;
        EXPECT_EQ(e.gateHoldSamples, c.holdSamples) << "gate " << c.gate;
    }
}

//==============================================================================
// Coefficient derivation at other rates

// The rate enters every filter, envelope and sample count. Each row is held
// against the closed form in double precision, so a derivation that quietly
// keeps 48 kHz somewhere shows up at once (48 kHz itself is pinned above).
struct RateCase
{
    float sampleRate;
    float lowCut, highCut; // Hz, as set
    float predelay; // ms
    float gate;
};

// Rows pair rates with settings inside and beyond the cut filters' limits
// (10 Hz below, 0.45 × the rate above), and pre-delays and hold times whose
// sample counts are far from whole numbers, where truncating and rounding
// differ and single-precision rounding cannot tip the result either way.
const RateCase kRateCases[] = {
    { 44100.0f, 80.0f, 12000.0f, 37.3f, 0.37f },
    { 44100.0f, 3.0f, 20000.0f, 250.7f, 0.0137f }, // both cuts at their limits: 10 Hz, 19845 Hz
    { 96000.0f, 457.3f, 19000.0f, 123.45f, 0.811f },
    { 96000.0f, 20.0f, 1000.0f, 0.3f, 0.5123f },
    { 192000.0f, 1000.0f, 20000.0f, 499.9f, 0.9731f },
    { 192000.0f, 33.3f, 6000.0f, 2.71f, 0.2222f },
};

std::string describe(const RateCase& c)
{
    return std::to_string(c.sampleRate) + " Hz, lowCut " + std::to_string(c.lowCut) + ", highCut "
        + std::to_string(c.highCut) + ", predelay " + std::to_string(c.predelay) + " ms, gate "
        + std::to_string(c.gate);
}

Params paramsOf(const RateCase& c)
{
    Params p = Params {};
    p.lowCut = c.lowCut;
    p.highCut = c.highCut;
    p.predelay = c.predelay;
    p.gate = c.gate;
    return p;
}

// 1 − exp(−x) evaluated in single precision: exp(−x) near 1 resolves only to
// 2⁻²⁴, and the argument and the final subtraction each carry a rounding or
// two relative to the coefficient itself.
void expectOneMinusExp(float actual, double exact, const char* what)
{
    EXPECT_NEAR(actual, exact, kOneMinusExpResolution + 4.0 * std::numeric_limits<float>::epsilon() * exact) << what;
}

TEST(RateCoefficients, FiltersAndEnvelopesFollowTheirClosedForms)
{
    for (const RateCase& c : kRateCases)
    {
        SCOPED_TRACE(describe(c));
        const zr::ZarnEngine e = derived(c.sampleRate, paramsOf(c));
        const double sr = c.sampleRate;

        const double lowCut = std::max(static_cast<double>(c.lowCut), 10.0);
        const double highCut = std::min(static_cast<double>(c.highCut), 0.45 * sr);
        expectOneMinusExp(e.lowCutCoef, 1.0 - std::exp(-2.0 * kPi * lowCut / sr), "lowCutCoef");
        expectOneMinusExp(e.highCutCoef, 1.0 - std::exp(-2.0 * kPi * highCut / sr), "highCutCoef");
        expectOneMinusExp(e.bassCoef, 1.0 - std::exp(-2.0 * kPi * 250.0 / sr), "bassCoef");

        // One-pole smoothers that cover 1 − 1/e of a step in their time.
        const struct
        {
            const char* what;
            float actual;
            double seconds;
        } envelopes[] = {
            { "envAttack", e.envAttack, 0.004 },
            { "duckRelease", e.duckRelease, 0.120 },
            { "gateRelease", e.gateRelease, 0.020 },
            { "gateOpenCoef", e.gateOpenCoef, 0.002 },
            { "gateCloseCoef", e.gateCloseCoef, 0.015 },
        };
        for (const auto& env : envelopes)
            expectOneMinusExp(env.actual, 1.0 - std::exp(-1.0 / (env.seconds * sr)), env.what);
    }
}

TEST(RateCoefficients, PredelayAndGateHoldTruncateToSamples)
{
    for (const RateCase& c : kRateCases)
    {
        SCOPED_TRACE(describe(c));
        const zr::ZarnEngine e = derived(c.sampleRate, paramsOf(c));
        const double sr = c.sampleRate;

        const double predelay = sr * static_cast<double>(c.predelay) / 1000.0;
        const double hold = sr * (static_cast<double>(c.gate) * 0.56 + 0.04);
        // The fixture's own promise: no row sits near a whole sample.
        for (const double samples : { predelay, hold })
        {
            const double fraction = samples - std::floor(samples);
            ASSERT_GT(fraction, 0.05) << samples;
            ASSERT_LT(fraction, 0.95) << samples;
        }
        EXPECT_EQ(e.predelaySamples, static_cast<int>(std::floor(predelay)));
        EXPECT_EQ(e.gateHoldSamples, static_cast<int>(std::floor(hold)));
        EXPECT_EQ(e.gateOn, c.gate > 0.001f);
    }
}

//==============================================================================
// Coefficient derivation: other settings

TEST(EngineCoefficients, FrozenLoopIsLossless)
{
    Params p = Params {};
    p.freeze = true;
    const zr::ZarnEngine e = derived(48000.0f, p);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(e.dampPole[i], 0.0f);
        EXPECT_EQ(e.dampGain[i], 1.0f);
        EXPECT_EQ(e.bassGain[i], 0.0f);
    }
    EXPECT_EQ(e.inputGain, 0.0f);
    // The display estimate runs into the 0.99999 gain limit: tens of
    // thousands of seconds.
    EXPECT_GT(zr::estimateRt60(e, 1000.0f), 10000.0f);
}

TEST(EngineCoefficients, EvenRatiosMeanNoDampingAndNoBass)
{
    Params p = Params {};
    p.hfRatio = 1.0f;
    p.bassRatio = 1.0f;
    const zr::ZarnEngine e = derived(48000.0f, p);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(e.dampPole[i], 0.0f);
        EXPECT_EQ(e.bassGain[i], 0.0f);
        EXPECT_GT(e.dampGain[i], 0.0f);
        EXPECT_LT(e.dampGain[i], 1.0f);
    }
    // Flat response: the same time at every frequency.
    EXPECT_NEAR(zr::estimateRt60(e, 50.0f), 2.2f, 0.01f);
    EXPECT_NEAR(zr::estimateRt60(e, 10000.0f), 2.2f, 0.01f);
}

TEST(EngineCoefficients, PlateHasNoEarlyReflections)
{
    Params p = Params {};
    p.mode = 4;
    const zr::ZarnEngine e = derived(48000.0f, p);
    for (int k = 0; k < 12; ++k)
    {
        EXPECT_EQ(e.earlyGainL[k], 0.0f) << "tap " << k;
        EXPECT_EQ(e.earlyGainR[k], 0.0f) << "tap " << k;
        EXPECT_EQ(e.earlyDelayL[k], e.predelaySamples + 1) << "tap " << k;
        EXPECT_EQ(e.earlyDelayR[k], e.predelaySamples + 1) << "tap " << k;
    }
}

TEST(EngineCoefficients, LongestLineStaysInsideItsBuffer)
{
    Params p = Params {};
    p.mode = 3;
    p.size = 1.0f;
    const zr::ZarnEngine e = derived(48000.0f, p);
    EXPECT_EQ(e.targetDelay[7], 10876.0f);
    EXPECT_LE(e.targetDelay[7], static_cast<float>(e.lineMask - 80));
}

TEST(EngineCoefficients, ModulationDepthPerModeAndRate)
{
    struct Case
    {
        int mode;
        float modDepth, sampleRate, samples;
    };
    for (const Case c :
        { Case { 2, 0.3f, 48000.0f, 1.8f }, Case { 5, 1.0f, 48000.0f, 15.0f }, Case { 5, 1.0f, 96000.0f, 30.0f },
            Case { 0, 0.5f, 44100.0f, 1.65375f }, Case { 2, 0.0f, 48000.0f, 0.0f } })
    {
        Params p = Params {};
        p.mode = c.mode;
        p.modDepth = c.modDepth;
        EXPECT_FLOAT_EQ(derived(c.sampleRate, p).modDepthSamples, c.samples)
            << "mode " << c.mode << " depth " << c.modDepth << " at " << c.sampleRate;
    }
}

// Out-of-range values are clamped: a setting beyond the limit derives exactly
// what the limit itself derives.
TEST(EngineCoefficients, ClampedParametersActAsTheirLimit)
{
    struct Case
    {
        const char* what;
        void (*beyond)(Params&);
        void (*limit)(Params&);
    };
    const Case cases[] = {
        { "lowCut", [](Params& p) { p.lowCut = 3.0f; }, [](Params& p) { p.lowCut = 10.0f; } },
        { "highCut", [](Params& p) { p.highCut = 23000.0f; }, [](Params& p) { p.highCut = 0.45f * 44100.0f; } },
        { "decay", [](Params& p) { p.decay = 0.01f; }, [](Params& p) { p.decay = 0.05f; } },
        { "hfRatio", [](Params& p) { p.hfRatio = 0.001f; }, [](Params& p) { p.hfRatio = 0.03f; } },
        // Plate reaches the 0.85 cap from diffusion 2/3 on.
        { "diffusion",
            [](Params& p)
            {
                p.diffusion = 1.0f;
                p.mode = 4;
            },
            [](Params& p)
            {
                p.diffusion = 0.7f;
                p.mode = 4;
            } },
        { "mode", [](Params& p) { p.mode = -1; }, [](Params& p) { p.mode = 2; } },
        { "mode", [](Params& p) { p.mode = 6; }, [](Params& p) { p.mode = 2; } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Params a = Params {}, b = Params {};
        c.beyond(a);
        c.limit(b);
        const zr::ZarnEngine ea = derived(44100.0f, a), eb = derived(44100.0f, b);
        EXPECT_EQ(ea.lowCutCoef, eb.lowCutCoef);
        EXPECT_EQ(ea.highCutCoef, eb.highCutCoef);
        EXPECT_EQ(ea.allpassGain[0], eb.allpassGain[0]);
        EXPECT_LE(ea.allpassGain[0], 0.85f);
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(ea.targetDelay[i], eb.targetDelay[i]);
            EXPECT_EQ(ea.dampPole[i], eb.dampPole[i]);
            EXPECT_EQ(ea.dampGain[i], eb.dampGain[i]);
            EXPECT_EQ(ea.bassGain[i], eb.bassGain[i]);
        }
        // The tap pattern is seeded with the raw mode, so only its levels are
        // the fallback's.
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(std::fabs(ea.earlyGainL[k]), std::fabs(eb.earlyGainL[k]));
    }
}

TEST(EngineCoefficients, DelaysClampToTheirBuffers)
{
    Params p = Params {};
    p.predelay = 1000.0f; // beyond the input history
    p.mode = 3;
    p.size = 1.0f;
    const zr::ZarnEngine e = derived(48000.0f, p);
    EXPECT_EQ(e.predelaySamples, e.inputMask - 8);
    for (int k = 0; k < 12; ++k)
    {
        EXPECT_EQ(e.earlyDelayL[k], e.inputMask - 1);
        EXPECT_EQ(e.earlyDelayR[k], e.inputMask - 1);
    }
}

} // namespace
