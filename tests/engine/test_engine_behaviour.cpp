// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What the network does, measured from the outside against the signal flow
// in docs/engine.md: the bass decay, the width law, when an impulse leaves a
// line, the energy of a frozen loop and the dynamics envelopes. The paths test
// proves that the vector path and the portable path agree bit for bit; a slip
// made in both (a lost feedback term, swapped weights, a sign) still agrees,
// and these see it.
#include "decay_measure.h"
#include "engine_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace
{

using namespace zr::test;

constexpr float kRate = 48000.0f;

// Hall at size 0.5 scales the line delays by 1: at 48 kHz the lines are
// 37.1, 41.3, … 83.3 ms in whole samples.
constexpr double kHallLines[8] = { 1781, 1982, 2299, 2558, 2866, 3221, 3547, 3998 };

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo(size_t length)
        : left(length, 0.0f)
        , right(length, 0.0f)
    {
    }
};

// The wet output (mix 1) of a fresh engine for this input, in one call.
Stereo wet(Params p, Stereo signal, float rate = kRate)
{
    p.mix = 1.0f;
    zr::ZarnEngine e = prepared(rate, p);
    e.process(signal.left.data(), signal.right.data(), static_cast<int>(signal.left.size()));
    return signal;
}

Stereo impulse(size_t length, float left, float right)
{
    Stereo s(length);
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

size_t firstNonZero(const std::vector<float>& v)
{
    return static_cast<size_t>(std::find_if(v.begin(), v.end(), [](float x) { return x != 0.0f; }) - v.begin());
}

//==============================================================================
// Bass decay

// Reverberation time in the octave band around `centre`. At low frequencies
// one response holds few modes in the band and its decay scatters by 10 to
// 20 %; the energies of all four responses (either input to either output)
// add up to a curve that holds to the loop gains within a few per cent.
double measuredDecay(const Params& p, double centre, double seconds)
{
    const auto length = static_cast<size_t>(seconds * kRate);
    std::vector<double> energy(length, 0.0);
    for (const bool fromLeft : { true, false })
    {
        const Stereo out = wet(p, impulse(length, fromLeft ? 1.0f : 0.0f, fromLeft ? 0.0f : 1.0f));
        for (const auto* channel : { &out.left, &out.right })
        {
            BandPass first(centre, kRate), second(centre, kRate);
            for (size_t n = 0; n < length; ++n)
            {
                const double y = second(first((*channel)[n]));
                energy[n] += y * y;
            }
        }
    }
    return schroederT20(energy, kRate);
}

// The designed decay time at f Hz with no high-frequency damping: each line's
// loop gain is the mid gain plus the bass difference through the 250 Hz
// one-pole, g(f) = |g_mid + (g_low − g_mid) B(f)| with g = 10^(−3 D / (T sr)),
// and the network's time is the mean of the lines' times.
double designedDecay(double f, double decay, double bassRatio)
{
    const double sr = kRate;
    const double beta = 1.0 - std::exp(-2.0 * kPi * 250.0 / sr);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / sr);
    const std::complex<double> bass = beta / (1.0 - (1.0 - beta) * z1);
    double sum = 0.0;
    for (const double d : kHallLines)
    {
        const double gMid = std::pow(10.0, -3.0 * d / (decay * sr));
        const double gLow = std::pow(10.0, -3.0 * d / (decay * bassRatio * sr));
        const double g = std::abs(gMid + (gLow - gMid) * bass);
        sum += -3.0 * d / (sr * std::log10(g));
    }
    return sum / 8.0;
}

// The 250 Hz bass path recirculates in every line: around 100 Hz the tail
// lasts about bassRatio times the set decay (a little less: the one-pole is
// already 1.6 dB down there). 0.5 against 2.0 sets a ratio of 4, which the
// design turns into 3.2 in the 100 Hz band.
TEST(EngineBehaviour, BassRatioSetsTheDecayAround100Hz)
{
    const double decay = 1.0;
    auto params = [&](float bassRatio)
    {
        Params p = Params {};
        p.decay = static_cast<float>(decay);
        p.hfRatio = 1.0f; // no damping: the bass path alone shapes the low end
        p.bassRatio = bassRatio;
        p.lowCut = 20.0f;
        return p;
    };
    // 3 s holds the 2.0 tail well past its −25 dB point.
    const double shortTail = measuredDecay(params(0.5f), 100.0, 3.0);
    const double longTail = measuredDecay(params(2.0f), 100.0, 3.0);
    const double designedShort = designedDecay(100.0, decay, 0.5);
    const double designedLong = designedDecay(100.0, decay, 2.0);
    ASSERT_GT(designedLong / designedShort, 3.0);

    // The octave band spans 70–140 Hz, over which the designed ratio runs
    // from 3.6 to 2.8, and diffusion and modulation blur the tail; from 50 Hz
    // to 1 kHz the measurement stays within 8 % of the loop gains, so 15 % is
    // margin. Without the bass path both tails would last the set 1 s and the
    // ratio would be 1.
    EXPECT_NEAR(shortTail / designedShort, 1.0, 0.15) << "measured " << shortTail << " s";
    EXPECT_NEAR(longTail / designedLong, 1.0, 0.15) << "measured " << longTail << " s";
    EXPECT_NEAR((longTail / shortTail) / (designedLong / designedShort), 1.0, 0.15)
        << "measured ratio " << longTail / shortTail << ", designed " << designedLong / designedShort;
}

//==============================================================================
// Width

double meanSquare(const std::vector<double>& v)
{
    double sum = 0.0;
    for (const double x : v)
        sum += x * x;
    return sum / static_cast<double>(v.size());
}

// The width scales the side signal and nothing else, after every state: the
// side energy goes with width², the mid energy stays. At width 1 the wet sums
// keep the correlation their output signs give them: eight equally loud,
// uncorrelated lines summed with signs whose dot product is −2 correlate at
// −1/4, which puts the side at 5/3 of the mid.
TEST(EngineBehaviour, SideEnergyFollowsWidthSquared)
{
    Stereo input(24000);
    Noise noise { 4321u };
    noise.fill(input.left, 0.5f);
    noise.fill(input.right, 0.5f);

    double side[4] = {}, mid[4] = {};
    const float widths[4] = { 0.0f, 0.5f, 1.0f, 1.5f };
    for (int k = 0; k < 4; ++k)
    {
        Params p = Params {};
        p.width = widths[k];
        p.early = 0.0f; // the network alone
        const Stereo out = wet(p, input);
        // Past the first second the network's tail is dense.
        std::vector<double> s, m;
        for (size_t n = 12000; n < out.left.size(); ++n)
        {
            s.push_back(0.5 * (static_cast<double>(out.left[n]) - out.right[n]));
            m.push_back(0.5 * (static_cast<double>(out.left[n]) + out.right[n]));
        }
        side[k] = meanSquare(s);
        mid[k] = meanSquare(m);
    }

    EXPECT_EQ(side[0], 0.0) << "width 0 is mono";
    ASSERT_GT(mid[2], 1e-4);
    for (int k = 1; k < 4; ++k)
    {
        SCOPED_TRACE("width " + std::to_string(widths[k]));
        // A rounding or two per sample in single precision.
        EXPECT_NEAR(mid[k] / mid[2], 1.0, 1e-5);
        EXPECT_NEAR(side[k] / side[2], static_cast<double>(widths[k]) * widths[k], 1e-5);
    }
    EXPECT_NEAR(side[2] / mid[2], 5.0 / 3.0, 0.25);
}

// A left-only impulse: until the network's first output (pre-delay plus the
// shortest line), only the left early reflections reach the output, so the
// right wet signal before the width stage is exactly zero. The width law
// L = (1 + w)/2 · z, R = (1 − w)/2 · z then puts R/L at (1 − w)/(1 + w): 0 at
// width 1 (the left stays left), 1 at width 0, −1/5 at width 1.5.
TEST(EngineBehaviour, LeftOnlySignalSpreadsByTheWidthLaw)
{
    const size_t predelay = 960; // 20 ms
    const size_t window = predelay + static_cast<size_t>(kHallLines[0]);
    for (const float width : { 0.0f, 0.5f, 1.0f, 1.5f })
    {
        SCOPED_TRACE("width " + std::to_string(width));
        Params p = Params {};
        p.width = width;
        p.early = 1.0f;
        const Stereo out = wet(p, impulse(window, 1.0f, 0.0f));

        const double ratio = (1.0 - width) / (1.0 + width);
        int heard = 0;
        for (size_t n = 0; n < window; ++n)
        {
            const double l = out.left[n], r = out.right[n];
            ASSERT_NEAR(r, ratio * l, 8.0 * std::numeric_limits<float>::epsilon() * std::fabs(l))
                << "sample " << n << ": left " << l << ", right " << r;
            heard += std::fabs(l) > 1e-6;
        }
        EXPECT_GT(heard, 100) << "the early reflections reach the left output";
    }
}

//==============================================================================
// Line delays

// With the modulation off every read lands on a whole sample, and an impulse
// written into a line comes out exactly its delay later: the network's first
// output follows the pre-delay by the shortest line the impulse enters (the
// left diffuser feeds lines 0–3, the right one 4–7). Early reflections stay
// out of the output (early 0) and reach the diffusers only after this.
TEST(EngineBehaviour, ImpulseLeavesTheShortestLineItsDelayLater)
{
    const float predelayMs = 30.3f;
    const size_t predelay = static_cast<size_t>(std::floor(kRate * 30.3 / 1000.0)); // 1454.4
    const struct
    {
        const char* what;
        float left, right;
        double shortestLine;
    } cases[] = { { "left input", 1.0f, 0.0f, kHallLines[0] }, { "right input", 0.0f, 1.0f, kHallLines[4] } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Params p = Params {};
        p.modDepth = 0.0f;
        p.early = 0.0f;
        p.predelay = predelayMs;
        const Stereo out = wet(p, impulse(predelay + 4000, c.left, c.right));
        const size_t arrival = predelay + static_cast<size_t>(c.shortestLine);
        EXPECT_EQ(firstNonZero(out.left), arrival);
        EXPECT_EQ(firstNonZero(out.right), arrival);
    }
}

//==============================================================================
// Mixing matrix

// Sum of squares of what each line holds for the reads to come: its last
// targetDelay samples.
double storedEnergy(const zr::ZarnEngine& e)
{
    double sum = 0.0;
    for (int i = 0; i < 8; ++i)
        for (int j = 1; j <= static_cast<int>(e.targetDelay[i]); ++j)
        {
            const double x = e.lines[i][(e.linePos - j) & e.lineMask];
            sum += x * x;
        }
    return sum;
}

// Frozen, every loop gain is 1 and the input is shut; with the modulation off
// the reads take whole samples. Each sample then takes the oldest value out of
// each line and writes back the mixed vector, so the energy the lines hold is
// kept exactly when the mixing matrix is orthonormal. A matrix with a wrong
// lane or scale gains or loses a fixed share on every pass round the loop.
TEST(EngineBehaviour, FrozenLinesKeepTheirEnergy)
{
    Params p = Params {};
    p.modDepth = 0.0f;
    p.mix = 1.0f;
    zr::ZarnEngine e = prepared(kRate, p);
    Noise noise { 808u };
    Runner run(e, 4800);
    for (int b = 0; b < 10; ++b)
        run.noise(noise, 0.5f);

    // Freeze fades the input out and the loop gain up over 15 ms; the energy
    // is held from the end of that fade on.
    e.params.freeze = true;
    e.needsUpdate = true;
    run.noise(noise, 0.5f);
    ASSERT_EQ(e.networkRampLeft, 0);
    const double before = storedEnergy(e);
    ASSERT_GT(before, 1.0);
    // One second: some seventeen passes round the loop. 1/√8 rounded to a
    // float is 1.7e-8 short, which costs 3.4e-8 of the energy per pass; with
    // the mixed values' own rounding the drift stays near 1e-6.
    for (int b = 0; b < 10; ++b)
    {
        run.noise(noise, 0.5f); // ignored: the input is shut
        EXPECT_NEAR(storedEnergy(e) / before, 1.0, 1e-5) << "after " << (b + 1) * 100 << " ms";
    }
}

//==============================================================================
// Dynamics envelopes

// Ducking and gate follow the dry level |left| + |right| with one-pole
// envelopes: a step up is 1 − 1/e covered after the 4 ms attack, a step down
// falls to 1/e after the release (120 ms ducking, 20 ms gate). Checked at
// three rates so that the times, not sample counts, are what holds.
TEST(EngineBehaviour, DynamicsEnvelopesRiseAndFallInTheirTimes)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        Params p = Params {};
        p.duck = 1.0f;
        p.gate = 0.5f;
        p.mix = 1.0f;
        zr::ZarnEngine e = prepared(rate, p);

        // n samples of a steady level (0.25 per side: level 0.5).
        auto hold = [&](float each, double seconds)
        {
            const auto n = static_cast<size_t>(std::lround(seconds * rate));
            std::vector<float> l(n, each), r(n, each);
            e.process(l.data(), r.data(), static_cast<int>(n));
            return static_cast<double>(n);
        };
        // The share of a step left after n samples of a one-pole with time t:
        // exp(−n / (t sr)), 1/e when n is the time itself. A few hundred to
        // ten thousand single-precision steps and a coefficient resolved to
        // 2⁻²⁴ keep the envelopes within 1e-3 of it.
        auto remaining = [&](double n, double t) { return std::exp(-n / (t * rate)); };
        const double level = 0.5;

        const double attack = hold(0.25f, 0.004);
        EXPECT_NEAR(e.duckEnv / level, 1.0 - remaining(attack, 0.004), 1e-3) << "ducking attack";
        EXPECT_NEAR(e.gateEnv / level, 1.0 - remaining(attack, 0.004), 1e-3) << "gate attack";

        // Settled after 50 time constants, as far as single precision goes:
        // a step stops once the coefficient times the distance is below half
        // an ulp of the level, 2⁻²⁵ / 0.0026 ≈ 1.2e-5 away at 96 kHz.
        hold(0.25f, 0.2);
        const double duckFrom = e.duckEnv, gateFrom = e.gateEnv;
        ASSERT_NEAR(duckFrom, level, 2e-5);
        ASSERT_NEAR(gateFrom, level, 2e-5);

        const double gateFall = hold(0.0f, 0.020);
        EXPECT_NEAR(e.gateEnv / gateFrom, remaining(gateFall, 0.020), 1e-3) << "gate release";
        const double duckFall = gateFall + hold(0.0f, 0.100);
        EXPECT_NEAR(e.duckEnv / duckFrom, remaining(duckFall, 0.120), 1e-3) << "ducking release";
    }
}

} // namespace
