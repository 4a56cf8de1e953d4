// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The measures of zarn-render --analyze against signals whose answer is
// known: exponentially decaying noise of a set reverberation time (with and
// without a noise floor), a lone impulse and Gaussian noise for the echo
// density, identical, independent and opposite channels for the stereo
// measures, and a smooth exponential decay for clarity and definition.
#include "analysis_measures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace zr::analysis;

constexpr double kPi = 3.14159265358979323846;

// Gaussian noise of unit variance (Box and Muller) from the shared seeded
// generator, so a failure replays anywhere.
struct Gaussian
{
    zr::test::Noise uniform;

    double next()
    {
        const double u1 = (uniform.unit() + 0.5 / 16777216.0);
        const double u2 = uniform.unit();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }
};

// Gaussian noise whose energy falls 60 dB in `t60` seconds, from amplitude 1,
// over a stationary noise floor `floorDb` below the decay's start (none at
// −inf), `seconds` long.
std::vector<double> decayingNoise(double t60, double rate, double seconds, double floorDb, std::uint32_t seed)
{
    Gaussian g { { seed } };
    const double floor = std::isfinite(floorDb) ? std::pow(10.0, floorDb / 20.0) : 0.0;
    std::vector<double> x(static_cast<std::size_t>(seconds * rate));
    const double step = std::pow(10.0, -3.0 / rate / t60); // the amplitude's fall per sample
    double envelope = 1.0;
    for (double& v : x)
    {
        v = g.next() * envelope + floor * g.next();
        envelope *= step;
    }
    return x;
}

std::vector<double> squared(const std::vector<double>& x)
{
    std::vector<double> e(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        e[i] = x[i] * x[i];
    return e;
}

//==============================================================================
// The octave filter

TEST(AnalysisMeasures, OctaveFilterIsTheButterworthBandPassOfItsBand)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const double centre : kBandCentres)
        {
            SCOPED_TRACE(std::to_string(centre) + " Hz at " + std::to_string(rate));
            const OctaveFilter f(centre, rate);
            // The analogue prototype's answer, |H|² = 1 / (1 + x⁶) with
            // x = (Ω² − Ω0²) / (Ω·B), at the prewarped frequency Ω.
            const auto warp = [rate](double hz) { return std::tan(kPi * hz / rate); };
            const double lo = warp(centre / std::sqrt(2.0)), hi = warp(centre * std::sqrt(2.0));
            for (const double ratio : { 0.25, 0.5, 1.0 / std::sqrt(2.0), 1.0, std::sqrt(2.0), 2.0, 4.0 })
            {
                const double hz = centre * ratio;
                if (hz >= 0.45 * rate)
                    continue;
                const double w = warp(hz);
                const double x = (w * w - lo * hi) / (w * (hi - lo));
                EXPECT_NEAR(f.magnitudeAt(hz), 1.0 / std::sqrt(1.0 + std::pow(x, 6.0)), 1e-9) << "at x" << ratio;
            }
            EXPECT_NEAR(f.magnitudeAt(centre / std::sqrt(2.0)), std::sqrt(0.5), 1e-9) << "lower edge at -3 dB";

            // The filtering itself: a steady sine at the centre passes at
            // 0 dB, one two octaves up is cut by what the response says.
            for (const double ratio : { 1.0, 4.0 })
            {
                const double hz = centre * ratio;
                if (hz >= 0.45 * rate)
                    continue;
                std::vector<double> sine(static_cast<std::size_t>(rate));
                for (std::size_t i = 0; i < sine.size(); ++i)
                    sine[i] = std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate);
                const auto y = f.timeReversed(sine);
                // The amplitude from the mean square, away from both ends
                // where the filter settles.
                double power = 0.0;
                const std::size_t from = y.size() / 4, to = y.size() * 3 / 4;
                for (std::size_t i = from; i < to; ++i)
                    power += y[i] * y[i] / static_cast<double>(to - from);
                EXPECT_NEAR(std::sqrt(2.0 * power), f.magnitudeAt(hz), 2e-3 * f.magnitudeAt(hz))
                    << "sine at x" << ratio;
            }
        }
}

//==============================================================================
// Reverberation times

// What a reverberation time measured from decaying noise may miss by. One
// decay of noise gives a time that is itself uncertain: ISO 3382-2:2008
// (after Davy) puts the standard deviation of T20 from one decay at
// σ = 0.88·T·√(1 / (B·T)), B = 0.71·fc the octave's noise bandwidth; T30's
// wider span has 0.55/0.88 of it, and EDT's 10 dB, fitted through a third
// of T30's range, about 2.5 times T20's (what 40 seeds show here: 1.7 to 2.2
// times). The test averages four decays, which halves σ, and allows three
// of those plus 3 % for what the filter and the truncation may shift (the
// same 40 seeds show no bias beyond 3 %).
double tolerance(double t60, double centre, double spread)
{
    const double sigma = spread * 0.88 * t60 * std::sqrt(1.0 / (0.71 * centre * t60));
    return 3.0 * sigma / 2.0 + 0.03 * t60;
}

struct DecayCase
{
    double t60, rate, floorDb; // floorDb: −inf for none
};

class Decays : public ::testing::TestWithParam<DecayCase>
{
};

TEST_P(Decays, EveryBandMeasuresTheReverberationTimeOfDecayingNoise)
{
    const auto c = GetParam();
    const double seconds = std::isfinite(c.floorDb) ? 2.0 * c.t60 + 0.5 : 1.6 * c.t60 + 0.2;
    constexpr int kDecays = 4;
    for (const double centre : kBandCentres)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(centre)) + " Hz band");
        double edt = 0.0, t20 = 0.0, t30 = 0.0;
        for (int seed = 1; seed <= kDecays; ++seed)
        {
            const auto x = decayingNoise(c.t60, c.rate, seconds, c.floorDb, 0x1234u * static_cast<std::uint32_t>(seed));
            // From the broadband onset, as zarn-render --analyze measures.
            const auto band = squared(OctaveFilter(centre, c.rate).timeReversed(x));
            const auto cut = std::vector<double>(band.begin() + static_cast<long>(onset(squared(x))), band.end());
            const auto truncation = lundeby(cut, c.rate);
            ASSERT_TRUE(truncation.valid);
            const auto times = decayTimes(energyDecayCurve(cut, truncation), c.rate);
            ASSERT_TRUE(times.edt && times.t20 && times.t30);
            edt += *times.edt / kDecays;
            t20 += *times.t20 / kDecays;
            t30 += *times.t30 / kDecays;

            if (std::isfinite(c.floorDb))
            {
                // The decay meets the floor where it has fallen by the
                // floor's depth (the octave holds the same share of both,
                // being white): the crosspoint must be there, give or take
                // 8 dB of decay (the narrowest band's line wanders most).
                const double meets = -c.floorDb / 60.0 * c.t60;
                EXPECT_NEAR(static_cast<double>(truncation.crosspoint) / c.rate, meets, 8.0 / 60.0 * c.t60);

                // Without the truncation the floor's energy holds the curve
                // up and T30 comes out far too long: the handling is what
                // makes the answer right.
                const auto naive = decayTimes(energyDecayCurve(cut, Truncation { true, cut.size() }), c.rate);
                EXPECT_TRUE(! naive.t30 || *naive.t30 > 1.1 * c.t60) << "the floor did not matter";
            }
        }
        EXPECT_NEAR(t20, c.t60, tolerance(c.t60, centre, 1.0));
        EXPECT_NEAR(t30, c.t60, tolerance(c.t60, centre, 0.55 / 0.88));
        EXPECT_NEAR(edt, c.t60, tolerance(c.t60, centre, 2.5));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Decays,
    ::testing::Values(DecayCase { 0.4, 48000.0, -INFINITY }, DecayCase { 1.0, 44100.0, -INFINITY },
        DecayCase { 2.0, 96000.0, -INFINITY }, DecayCase { 1.0, 48000.0, -45.0 }, DecayCase { 3.0, 48000.0, -45.0 }),
    [](const auto& test)
    {
        const auto& c = test.param;
        return "T" + std::to_string(static_cast<int>(c.t60 * 1000)) + "msAt" + std::to_string(static_cast<int>(c.rate))
            + (std::isfinite(c.floorDb) ? "OverFloor" + std::to_string(static_cast<int>(-c.floorDb)) + "dB" : "");
    });

// The band-pass rings for a time of its own; filtered backwards in time and
// measured from the true start, a decay stays itself down to a bandwidth ×
// reverberation time of 6, where a forward filter would add its ringing
// (EDT about 1.9 times too long, T20 19 % short). A decaying sine at the
// band's centre passes at 0 dB, so its band energy decays exactly as the
// input does: no randomness, tight bounds (5 % for EDT, which sees the
// filter's anticipation in its first 10 dB; 2 % for T20 and T30).
TEST(AnalysisMeasures, TimeReversedBandsMeasureDecaysDownToBandwidthTimesTimeOfSix)
{
    const double rate = 48000.0;
    for (const double centre : kBandCentres)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(centre)) + " Hz band");
        const double t60 = 6.0 / (centre / std::sqrt(2.0)); // the octave is fc/√2 wide
        const std::size_t start = 4800;
        std::vector<double> x(start + static_cast<std::size_t>(2.0 * t60 * rate) + 4800, 0.0);
        for (std::size_t i = start; i < x.size(); ++i)
        {
            const double t = static_cast<double>(i - start) / rate;
            x[i] = std::sin(2.0 * kPi * centre * t) * std::pow(10.0, -3.0 * t / t60);
        }
        const auto band = squared(OctaveFilter(centre, rate).timeReversed(x));
        const std::vector<double> cut(band.begin() + static_cast<long>(start), band.end());
        const auto times = decayTimes(energyDecayCurve(cut, lundeby(cut, rate)), rate);
        ASSERT_TRUE(times.edt && times.t20 && times.t30);
        EXPECT_NEAR(*times.edt, t60, 0.05 * t60);
        EXPECT_NEAR(*times.t20, t60, 0.02 * t60);
        EXPECT_NEAR(*times.t30, t60, 0.02 * t60);
    }
}

// Lundeby's method on an energy envelope with no randomness at all: an
// exponential decay of 1 s over a constant floor 50 dB down, which the decay
// meets at 50/60 s. The method's own choices set what it finds. Its late line
// is fitted down to 5 dB above the noise, where the floor already holds a
// third of the envelope: the line comes out 6 % flat, so the
// crosspoint lands a dB or two late and the compensation (the energy the
// line holds past the crosspoint) some 45 % high. And it truncates, it does
// not subtract: the floor's energy before the crosspoint stays in the curve
// and holds it up by 0.45 dB at -35 dB, so T30 reads 1.4 % long, T20 less.
// The bounds leave a little room round those; a compensation of nothing, a
// crosspoint at the end or a line through the floor all fail them.
TEST(AnalysisMeasures, LundebyFindsTheFloorAndTheEnergyPastIt)
{
    const double rate = 48000.0, t60 = 1.0, floor = 1e-5;
    const double q = std::pow(10.0, -6.0 / rate / t60); // energy's fall per sample
    std::vector<double> e(static_cast<std::size_t>(2.5 * rate));
    double decay = 1.0;
    for (double& v : e)
    {
        v = decay + floor;
        decay *= q;
    }
    const auto t = lundeby(e, rate);
    ASSERT_TRUE(t.valid);
    EXPECT_NEAR(static_cast<double>(t.crosspoint) / rate, 50.0 / 60.0 * t60, 2.0 / 60.0 * t60); // within 2 dB
    EXPECT_NEAR(t.noiseDb, -50.0, 0.5);
    EXPECT_NEAR(t.lateSlope, -60.0 / t60, 0.08 * 60.0 / t60);
    const double beyond = std::pow(q, static_cast<double>(t.crosspoint)) / (1.0 - q);
    EXPECT_GT(t.compensation, beyond);
    EXPECT_LT(t.compensation, 1.6 * beyond);

    const auto times = decayTimes(energyDecayCurve(e, t), rate);
    ASSERT_TRUE(times.edt && times.t20 && times.t30);
    EXPECT_NEAR(*times.edt, t60, 0.005);
    EXPECT_NEAR(*times.t20, t60, 0.01);
    EXPECT_NEAR(*times.t30, t60, 0.02);
    std::printf("[ lundeby  ] crosspoint %.3f s, late slope %.1f dB/s, compensation %.2f of the rest, T30 %.4f s\n",
        static_cast<double>(t.crosspoint) / rate, t.lateSlope, t.compensation / beyond, *times.t30);
}

TEST(AnalysisMeasures, OnsetIsWhereTheEnergyFirstComesWithin20DbOfItsPeak)
{
    std::vector<double> e(1000, 0.0);
    e[300] = 0.009; // −20.5 dB: not yet
    e[400] = 0.011; // −19.6 dB
    e[500] = 1.0;
    EXPECT_EQ(onset(e), 400u);
    EXPECT_EQ(onset(std::vector<double>(10, 0.0)), 0u);
}

//==============================================================================
// Clarity and definition

TEST(AnalysisMeasures, ClarityAndDefinitionOfAnExponentialDecay)
{
    // Energy e^(−k·t) with k = 6·ln 10 / T from t = 0 on: the early energy
    // over 80 ms against the rest is e^(0.08·k) − 1, and the first 50 ms
    // hold 1 − e^(−0.05·k) of the whole. Random signs, so it is a response,
    // not a smooth envelope; the energy is exact whatever the signs.
    const double rate = 48000.0;
    for (const double t60 : { 0.3, 1.0, 4.0 })
    {
        const double k = 6.0 * std::log(10.0) / t60;
        zr::test::Noise signs { 9u };
        std::vector<double> e(static_cast<std::size_t>(3.0 * t60 * rate));
        std::vector<double> h(e.size());
        for (std::size_t i = 0; i < e.size(); ++i)
        {
            h[i] = std::exp(-0.5 * k * static_cast<double>(i) / rate) * (signs.next() < 0.0f ? -1.0 : 1.0);
            e[i] = h[i] * h[i];
        }
        // Sums over samples, not integrals: a sample's worth of the decay
        // (k / rate) is the largest difference, 0.006 dB at 0.3 s.
        EXPECT_NEAR(clarityC80(e, rate), 10.0 * std::log10(std::exp(0.08 * k) - 1.0), 0.01) << t60;
        EXPECT_NEAR(definitionD50(e, rate), 1.0 - std::exp(-0.05 * k), 1e-3) << t60;
    }
    // All of it early: no late energy at all.
    std::vector<double> early(48000, 0.0);
    early[10] = 1.0;
    EXPECT_EQ(clarityC80(early, 48000.0), INFINITY);
    EXPECT_EQ(definitionD50(early, 48000.0), 1.0);
}

//==============================================================================
// Echo density

TEST(AnalysisMeasures, EchoDensityIsZeroForAnImpulseAndOneForGaussianNoise)
{
    const double rate = 48000.0;
    std::vector<double> impulse(static_cast<std::size_t>(rate / 2), 0.0);
    impulse[4800] = 1.0;
    const auto sparse = echoDensity(impulse, rate, 0.020, 0.001, impulse.size());
    ASSERT_EQ(sparse.values.size(), 500u);
    EXPECT_LT(*std::max_element(sparse.values.begin(), sparse.values.end()), 0.01);
    EXPECT_FALSE(sparse.mixingTime);

    Gaussian g { { 31u } };
    std::vector<double> noise(impulse.size()), other(impulse.size());
    for (auto& v : noise)
        v = g.next();
    for (auto& v : other)
        v = g.next();
    const auto dense = echoDensity(noise, other, rate, 0.020, 0.001, noise.size());
    ASSERT_EQ(dense.values.size(), 500u);
    // Away from the ends, where the window reaches past the signal: a window
    // of about 960 samples counts the outside fraction to within a few
    // percent (its binomial spread, σ ≈ √(0.32·0.68 / 960) / 0.32 ≈ 5 %,
    // halved by averaging the two channels).
    double mean = 0.0, lowest = 2.0;
    for (std::size_t i = 20; i < 480; ++i)
    {
        mean += dense.values[i] / 460.0;
        lowest = std::min(lowest, dense.values[i]);
    }
    EXPECT_NEAR(mean, 1.0, 0.02);
    EXPECT_GT(lowest, 0.85);
    ASSERT_TRUE(dense.mixingTime);
    EXPECT_LT(*dense.mixingTime, 0.05);

    // An impulse followed by noise from 200 ms: dense from there on.
    std::vector<double> late = impulse;
    for (std::size_t i = 9600; i < late.size(); ++i)
        late[i] = noise[i];
    const auto mixed = echoDensity(late, rate, 0.020, 0.001, late.size());
    ASSERT_TRUE(mixed.mixingTime);
    EXPECT_NEAR(*mixed.mixingTime, 0.2, 0.012);
}

//==============================================================================
// Stereo

TEST(AnalysisMeasures, CoherenceAndMonoLossOfIdenticalIndependentAndOppositeChannels)
{
    Gaussian g { { 77u } };
    std::vector<double> left(480000), right(left.size()), opposite(left.size());
    for (auto& v : left)
        v = g.next();
    for (auto& v : right)
        v = g.next();
    for (std::size_t i = 0; i < left.size(); ++i)
        opposite[i] = -left[i];

    EXPECT_NEAR(coherence(left, left, 0, left.size()), 1.0, 1e-12);
    EXPECT_NEAR(monoLossDb(left, left, 0, left.size()), 0.0, 1e-9);

    // Independent: the correlation of n samples spreads by 1/√n (0.0014).
    EXPECT_NEAR(coherence(left, right, 0, left.size()), 0.0, 0.006);
    EXPECT_NEAR(monoLossDb(left, right, 0, left.size()), 10.0 * std::log10(2.0), 0.03);

    EXPECT_NEAR(coherence(left, opposite, 0, left.size()), -1.0, 1e-12);
    EXPECT_EQ(monoLossDb(left, opposite, 0, left.size()), INFINITY);

    // Only the range asked for counts.
    std::vector<double> half = left;
    std::copy(right.begin(), right.begin() + 240000, half.begin());
    EXPECT_NEAR(coherence(left, half, 240000, left.size()), 1.0, 1e-12);
    EXPECT_NEAR(coherence(left, half, 0, 240000), 0.0, 0.01);
}

} // namespace
