// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Engine tests: delay memory, coefficient derivation (against values worked
// out independently, in double precision, from the formulas), the behaviour of
// the sample loop, and long-run properties (stability, silence, oscillator
// amplitude). The signal flow and the rounding rules: docs/engine.md.
#include "ZarnEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <xmmintrin.h>

namespace
{

using Params = zr::ZarnEngine::Params;

constexpr double kPi = 3.14159265358979323846;

// The processor's snapshot of the default parameters (decay 2.2 s; the bare
// snapshot's own default is 2.0).
Params defaults()
{
    Params p;
    p.decay = 2.2f;
    return p;
}

// Runs the coefficient update without touching any sample.
void derive(zr::ZarnEngine& e)
{
    e.process(nullptr, nullptr, 0);
}

struct Noise
{
    std::uint32_t state;

    float next() // uniform in [−1, 1)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }

    void fill(std::vector<float>& v, float amplitude)
    {
        for (float& x : v)
            x = next() * amplitude;
    }
};

// Stereo block runner: keeps two buffers and feeds them through the engine.
struct Runner
{
    zr::ZarnEngine& engine;
    std::vector<float> left, right;

    Runner(zr::ZarnEngine& e, int blockSize)
        : engine(e)
        , left(static_cast<size_t>(blockSize))
        , right(static_cast<size_t>(blockSize))
    {
    }

    void noise(Noise& n, float amplitude)
    {
        n.fill(left, amplitude);
        n.fill(right, amplitude);
        run();
    }

    void silence()
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        run();
    }

    void run() { engine.process(left.data(), right.data(), static_cast<int>(left.size())); }

    double meanSquare() const
    {
        double sum = 0.0;
        for (size_t n = 0; n < left.size(); ++n)
            sum += double(left[n]) * left[n] + double(right[n]) * right[n];
        return sum / (2.0 * static_cast<double>(left.size()));
    }
};

bool sameBits(float a, float b)
{
    std::uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

bool isSubnormal(float x)
{
    return std::fpclassify(x) == FP_SUBNORMAL;
}

// Flush-to-zero and denormals-are-zero for a scope, as the processor runs the
// engine; the previous control state comes back at the end.
class FlushToZero
{
public:
    FlushToZero()
        : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | 0x8040u);
    }
    ~FlushToZero() { _mm_setcsr(saved); }
    FlushToZero(const FlushToZero&) = delete;
    FlushToZero& operator=(const FlushToZero&) = delete;

private:
    unsigned saved;
};

// A value printed to the given number of decimals: within half a unit of the
// last decimal, plus a couple of ulps for the float itself.
void expectDecimals(float actual, double printed, int decimals)
{
    const double tolerance
        = 0.5 * std::pow(10.0, -decimals) + 2.0 * std::numeric_limits<float>::epsilon() * std::fabs(printed);
    EXPECT_NEAR(actual, printed, tolerance);
}

// Coefficients of the form 1 − exp(−x) lose everything below 2⁻²⁴ when exp(−x)
// is rounded to a float near 1: that is the resolution to hold them to.
constexpr double kOneMinusExpResolution = 1.0 / 16777216.0;

//==============================================================================
// Delay memory

struct LayoutCase
{
    float sampleRate;
    int lineLength;
    int diffuserLength;
    int inputLength;
    size_t totalFloats;
};

class BufferLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(BufferLayout, LengthsAndCarving)
{
    const LayoutCase c = GetParam();
    zr::ZarnEngine e;
    e.prepare(c.sampleRate);

    EXPECT_EQ(e.lineMask, c.lineLength - 1);
    EXPECT_EQ(e.allpassMask, c.diffuserLength - 1);
    EXPECT_EQ(e.inputMask, c.inputLength - 1);
    ASSERT_EQ(e.memory.size(), c.totalFloats);

    // Back to back, in the order lines, diffusers, inputs, with no gap.
    const float* cursor = e.memory.data();
    for (int i = 0; i < 8; ++i, cursor += c.lineLength)
        EXPECT_EQ(e.lines[i], cursor) << "line " << i;
    for (int k = 0; k < 8; ++k, cursor += c.diffuserLength)
        EXPECT_EQ(e.allpassBuf[k], cursor) << "diffuser " << k;
    for (int ch = 0; ch < 2; ++ch, cursor += c.inputLength)
        EXPECT_EQ(e.inputBuf[ch], cursor) << "input " << ch;
    EXPECT_EQ(cursor, e.memory.data() + e.memory.size());

    EXPECT_TRUE(std::all_of(e.memory.begin(), e.memory.end(), [](float x) { return x == 0.0f; }));
}

INSTANTIATE_TEST_SUITE_P(CommonRates, BufferLayout,
    ::testing::Values(LayoutCase { 22050.0f, 8192, 512, 16384, 102400 },
        LayoutCase { 44100.0f, 16384, 1024, 32768, 204800 }, LayoutCase { 48000.0f, 16384, 1024, 32768, 204800 },
        LayoutCase { 88200.0f, 32768, 2048, 65536, 409600 }, LayoutCase { 96000.0f, 32768, 2048, 65536, 409600 },
        LayoutCase { 192000.0f, 65536, 4096, 131072, 819200 }));

TEST(EnginePrepare, OffsetsAt48k)
{
    zr::ZarnEngine e;
    e.prepare(48000.0f);
    EXPECT_EQ(e.allpassBuf[0] - e.memory.data(), 131072);
    EXPECT_EQ(e.inputBuf[0] - e.memory.data(), 139264);
    EXPECT_EQ(e.inputBuf[1] - e.memory.data(), 172032);
}

TEST(EnginePrepare, OscillatorStartPhases)
{
    zr::ZarnEngine e;
    e.prepare(48000.0f);
    // Angle i × (π/4 + 0.37) rad, the stored single-precision values.
    const double expected[8][2] = { { 1.0, 0.0 }, { 0.40355429, 0.91495568 }, { -0.67428786, 0.73846859 },
        { -0.94777775, -0.31893158 }, { -0.09067176, -0.99588084 }, { 0.87459600, -0.48485240 },
        { 0.79656529, 0.60455251 }, { -0.23168163, 0.97279167 } };
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE("oscillator " + std::to_string(i));
        // Eight decimals tell neighbouring floats apart here.
        EXPECT_NEAR(e.lfoCos[i], expected[i][0], 5.1e-9);
        EXPECT_NEAR(e.lfoSin[i], expected[i][1], 5.1e-9);
    }
}

TEST(EnginePrepare, RepreparingResetsRunningStateAndKeepsParams)
{
    zr::ZarnEngine e;
    e.params = defaults();
    e.params.gate = 0.5f;
    e.params.mode = 4;
    e.prepare(48000.0f);
    Noise noise { 77u };
    Runner run(e, 512);
    for (int b = 0; b < 40; ++b)
        run.noise(noise, 0.5f);
    ASSERT_FALSE(e.needsUpdate);
    ASSERT_NE(e.linePos, 0);
    ASSERT_NE(e.duckEnv, 0.0f);

    const float* before = e.memory.data();
    e.prepare(48000.0f);

    EXPECT_EQ(e.memory.data(), before); // the same allocation is reused
    EXPECT_EQ(e.memory.size(), 204800u);
    EXPECT_TRUE(std::all_of(e.memory.begin(), e.memory.end(), [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(e.needsUpdate);
    EXPECT_EQ(e.params.mode, 4);
    EXPECT_EQ(e.params.gate, 0.5f);
    EXPECT_EQ(e.linePos, 0);
    EXPECT_EQ(e.allpassPos, 0);
    EXPECT_EQ(e.inputPos, 0);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(e.currentDelay[i], -1.0f);
        EXPECT_EQ(e.dampState[i], 0.0f);
        EXPECT_EQ(e.bassState[i], 0.0f);
    }
    EXPECT_EQ(e.lfoCos[0], 1.0f);
    EXPECT_EQ(e.lfoSin[0], 0.0f);
    for (float s : { e.lowCutState[0], e.lowCutState[1], e.highCutState[0], e.highCutState[1], e.duckEnv, e.gateEnv,
             e.gateGain, e.wetPeakHold })
        EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(e.gateHold, 0);

    e.prepare(96000.0f);
    EXPECT_EQ(e.lineMask, 32767);
    EXPECT_EQ(e.memory.size(), 409600u);
}

//==============================================================================
// Coefficient derivation: 48 kHz, "Hall", size 0.5, decay 2.2, the defaults

class HallCoefficients : public ::testing::Test
{
protected:
    void SetUp() override
    {
        e.params = defaults();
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
// Coefficient derivation: other settings

zr::ZarnEngine derived(float sampleRate, Params p)
{
    zr::ZarnEngine e;
    e.params = p;
    e.prepare(sampleRate);
    derive(e);
    return e;
}

TEST(EngineCoefficients, FrozenLoopIsLossless)
{
    Params p = defaults();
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
    Params p = defaults();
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
    Params p = defaults();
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
    Params p = defaults();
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
        Params p = defaults();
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
        Params a = defaults(), b = defaults();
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
    Params p = defaults();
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

//==============================================================================
// The sample loop

zr::ZarnEngine prepared(float sampleRate, Params p)
{
    zr::ZarnEngine e;
    e.params = p;
    e.prepare(sampleRate);
    return e;
}

TEST(EngineProcess, FirstBlockStartsEveryLineAtItsTarget)
{
    zr::ZarnEngine e = prepared(48000.0f, defaults());
    Noise noise { 3u };
    Runner run(e, 256);
    run.noise(noise, 0.5f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(e.currentDelay[i], e.targetDelay[i]) << "line " << i;
}

// After a target change each block covers 8 % of the remaining distance,
// whatever its length.
class Glide : public ::testing::TestWithParam<int>
{
};

TEST_P(Glide, RemainingDistanceShrinksBy92PercentPerBlock)
{
    const int blockSize = GetParam();
    zr::ZarnEngine e = prepared(48000.0f, defaults());
    Noise noise { 11u };
    Runner run(e, blockSize);
    run.noise(noise, 0.1f);

    e.params.size = 0.9f;
    e.needsUpdate = true;
    derive(e);
    float start[8];
    std::copy(e.currentDelay, e.currentDelay + 8, start);

    for (int k = 1; k <= 10; ++k)
    {
        run.noise(noise, 0.1f);
        if (k != 1 && k != 3 && k != 10)
            continue;
        // The delay moves by one rounded addition per sample; below 8192
        // samples each rounds by at most 2⁻¹² of a sample.
        const double rounding = k * blockSize * std::ldexp(1.0, -12);
        for (int i = 0; i < 8; ++i)
        {
            const double distance = e.targetDelay[i] - start[i];
            ASSERT_GT(distance, 100.0);
            ASSERT_LT(e.targetDelay[i], 8192.0f);
            const double remaining = e.targetDelay[i] - e.currentDelay[i];
            EXPECT_NEAR(remaining, std::pow(0.92, k) * distance, rounding + 1e-3)
                << "line " << i << " after " << k << " blocks";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockLengths, Glide, ::testing::Values(16, 512, 4096));

TEST(EngineProcess, ZeroSamplesStillUpdatesSnapsRenormalisesAndGuards)
{
    zr::ZarnEngine e = prepared(48000.0f, defaults());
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
    e.dampState[0] = 5e-19f;
    e.dampState[1] = -2e-18f;
    e.bassState[6] = -9e-19f;
    e.bassState[7] = 3e-18f;

    e.process(run.left.data(), run.right.data(), 0);

    EXPECT_FALSE(e.needsUpdate);
    EXPECT_EQ(e.targetDelay[0], 1140.0f); // 48000 × 0.0371 × 0.64, rounded
    EXPECT_EQ(e.currentDelay[2], e.targetDelay[2]);
    EXPECT_EQ(e.currentDelay[5], gliding);
    EXPECT_NEAR(std::hypot(e.lfoCos[3], e.lfoSin[3]), 1.0, 2e-7);
    EXPECT_EQ(e.dampState[0], 0.0f);
    EXPECT_EQ(e.dampState[1], -2e-18f);
    EXPECT_EQ(e.bassState[6], 0.0f);
    EXPECT_EQ(e.bassState[7], 3e-18f);
    EXPECT_EQ(e.linePos, positions[0]);
    EXPECT_EQ(e.allpassPos, positions[1]);
    EXPECT_EQ(e.inputPos, positions[2]);
    EXPECT_EQ(e.memory, memory);
}

// Every running value lives in the engine between calls. The modulation is off
// here: each call ends by renormalising the oscillators, which moves them by
// an ulp or so and so shifts the modulated reads by a rounding error.
TEST(EngineProcess, SplitCallsMatchOneCall)
{
    Params p = defaults();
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

TEST(EngineProcess, PrepareMakesTheEngineRepeatItself)
{
    Params p = defaults();
    p.mode = 5;
    p.modDepth = 1.0f;
    Noise noise { 99u };
    std::vector<float> l(20000), r(20000);
    noise.fill(l, 0.7f);
    noise.fill(r, 0.7f);

    zr::ZarnEngine fresh = prepared(48000.0f, p);
    std::vector<float> l1 = l, r1 = r;
    fresh.process(l1.data(), r1.data(), 20000);

    // Another engine with a history of its own, re-prepared.
    zr::ZarnEngine used = prepared(48000.0f, p);
    Runner run(used, 512);
    for (int b = 0; b < 50; ++b)
        run.noise(noise, 0.9f);
    used.prepare(48000.0f);
    std::vector<float> l2 = l, r2 = r;
    used.process(l2.data(), r2.data(), 20000);

    for (size_t n = 0; n < l.size(); ++n)
        ASSERT_TRUE(sameBits(l1[n], l2[n]) && sameBits(r1[n], r2[n])) << "sample " << n;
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
        Params p = defaults();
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
        ASSERT_EQ(half.first[n], std::fma(l[n], w, wet.first[n] * w)) << n;
        ASSERT_EQ(half.second[n], std::fma(r[n], w, wet.second[n] * w)) << n;
        ASSERT_EQ(loudWet.first[n], wet.first[n] * 0.25f) << n;
        nonZeroWet += wet.first[n] != 0.0f;
    }
    EXPECT_GT(nonZeroWet, l.size() / 2);
}

TEST(EngineProcess, WidthZeroMakesTheWetSignalMono)
{
    Params p = defaults();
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
    zr::ZarnEngine e = prepared(48000.0f, defaults());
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
        Params p = defaults();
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
    Params p = defaults();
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
        Params p = defaults();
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
        Params p = defaults();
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
        Params p = defaults();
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

    const float settled = std::fma(-1.0f, 0.95f, 1.0f);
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
    Params p = defaults();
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
    Params p = defaults();
    p.modRate = 5.0f;
    zr::ZarnEngine e = prepared(48000.0f, p);
    Runner run(e, 4096);
    // One minute: without the per-call renormalisation the rotation's
    // rounding would have moved the amplitude by far more than 1e-5.
    for (int b = 0; b < 48000 * 60 / 4096; ++b)
        run.silence();
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(std::hypot(e.lfoCos[i], e.lfoSin[i]), 1.0, 1e-6) << "oscillator " << i;
}

//==============================================================================
// Long-run properties

struct StabilityCase
{
    int mode;
    float sampleRate;
};

class Stability : public ::testing::TestWithParam<StabilityCase>
{
};

// Full-scale noise (uniform, both channels) for eight seconds, at the defaults
// and at the longest and boomiest settings. With orthonormal mixing and loop
// gains below 1 the network settles where the power fed in equals the power
// lost: the slowest loop, the shortest Room line (912 samples) at the bass
// decay of 30 s × 2.5, has a gain of 0.998 per pass and so raises its input's
// RMS by at most 1/√(1 − g²) ≈ 17. Fed with half the diffused input (RMS
// about 0.3) and summed over eight lines, that keeps the wet RMS at a few
// units and the peaks near ten. An unstable loop grows without limit; the
// bound of 100 lies well between the two.
TEST_P(Stability, NoiseStaysFiniteAndBounded)
{
    const StabilityCase c = GetParam();
    for (const bool extreme : { false, true })
    {
        const std::uint32_t seed = 1000u + static_cast<std::uint32_t>(c.mode) * 7u + (extreme ? 1u : 0u);
        SCOPED_TRACE("seed " + std::to_string(seed) + (extreme ? ", longest settings" : ", defaults"));
        Params p = defaults();
        p.mode = c.mode;
        p.mix = 1.0f;
        if (extreme)
        {
            p.decay = 30.0f;
            p.bassRatio = 2.5f;
            p.hfRatio = 1.0f;
            p.size = 1.0f;
            p.early = 1.0f;
            p.width = 1.5f;
            p.modDepth = 1.0f;
            p.modRate = 5.0f;
            p.lowCut = 20.0f;
            p.highCut = 20000.0f;
        }
        zr::ZarnEngine e = prepared(c.sampleRate, p);
        Noise noise { seed };
        Runner run(e, 1024);
        float peak = 0.0f;
        const int blocks = static_cast<int>(8.0f * c.sampleRate) / 1024;
        for (int b = 0; b < blocks; ++b)
        {
            run.noise(noise, 1.0f);
            for (size_t n = 0; n < run.left.size(); ++n)
            {
                ASSERT_TRUE(std::isfinite(run.left[n]) && std::isfinite(run.right[n])) << "block " << b;
                peak = std::max({ peak, std::fabs(run.left[n]), std::fabs(run.right[n]) });
            }
        }
        EXPECT_LT(peak, 100.0f);
        EXPECT_GT(peak, 0.1f);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(std::isfinite(e.dampState[i]) && std::isfinite(e.bassState[i]));
    }
}

std::vector<StabilityCase> stabilityCases()
{
    std::vector<StabilityCase> cases;
    for (int mode = 0; mode < 6; ++mode)
        for (float rate : { 44100.0f, 48000.0f, 96000.0f })
            cases.push_back({ mode, rate });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ModesAndRates, Stability, ::testing::ValuesIn(stabilityCases()),
    [](const ::testing::TestParamInfo<StabilityCase>& p)
    { return "mode" + std::to_string(p.param.mode) + "_" + std::to_string(static_cast<int>(p.param.sampleRate)); });

// A loud burst, then a minute of silence, block by block.
void burstThenSilence(zr::ZarnEngine& e, const std::function<void(const Runner&)>& afterSilentBlock)
{
    Noise noise { 4711u };
    Runner run(e, 512);
    for (int b = 0; b < 94; ++b) // one second
        run.noise(noise, 1.0f);
    for (int b = 0; b < 60 * 48000 / 512; ++b)
    {
        run.silence();
        afterSilentBlock(run);
    }
}

// Without flush-to-zero, the guard at the end of each call keeps the two loop
// filter states out of the subnormal range.
TEST(EngineSilence, LoopFilterStatesNeverSubnormal)
{
    SCOPED_TRACE("seed 4711");
    ASSERT_EQ(_mm_getcsr() & 0x8040u, 0u);
    zr::ZarnEngine e = prepared(48000.0f, defaults());
    int blocks = 0;
    burstThenSilence(e,
        [&](const Runner&)
        {
            ++blocks;
            for (int i = 0; i < 8; ++i)
            {
                ASSERT_TRUE(e.dampState[i] == 0.0f || std::fabs(e.dampState[i]) >= 1e-18f) << "block " << blocks;
                ASSERT_TRUE(e.bassState[i] == 0.0f || std::fabs(e.bassState[i]) >= 1e-18f) << "block " << blocks;
            }
        });
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(e.dampState[i], 0.0f);
        EXPECT_EQ(e.bassState[i], 0.0f);
    }
}

// As the processor runs it (flush-to-zero on): the tail falls through the
// whole float range and nothing subnormal is left anywhere. (Without
// flush-to-zero the output filters and the line contents do end up
// subnormal: the engine's own guard covers only the two loop filter states.)
// The output filters then hold a residue near the smallest normal float: a
// one-pole step below that flushes to zero and leaves its state where it is.
TEST(EngineSilence, TailFallsThroughTheFloatRangeWithFlushToZero)
{
    SCOPED_TRACE("seed 4711");
    FlushToZero ftz;
    zr::ZarnEngine e = prepared(48000.0f, defaults());
    int block = 0;
    float lastTenSeconds = 0.0f;
    burstThenSilence(e,
        [&](const Runner& run)
        {
            ++block;
            for (size_t n = 0; n < run.left.size(); ++n)
            {
                ASSERT_FALSE(isSubnormal(run.left[n]) || isSubnormal(run.right[n])) << "block " << block;
                if (block > 50 * 48000 / 512)
                    lastTenSeconds = std::max({ lastTenSeconds, std::fabs(run.left[n]), std::fabs(run.right[n]) });
            }
        });
    EXPECT_LT(lastTenSeconds, 1e-30f);
    EXPECT_TRUE(std::none_of(e.memory.begin(), e.memory.end(), isSubnormal));
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FALSE(isSubnormal(e.dampState[i]));
        EXPECT_FALSE(isSubnormal(e.bassState[i]));
    }
    for (float s : { e.lowCutState[0], e.lowCutState[1], e.highCutState[0], e.highCutState[1], e.duckEnv, e.gateEnv,
             e.gateGain, e.wetPeakHold })
        EXPECT_FALSE(isSubnormal(s));
}

} // namespace
