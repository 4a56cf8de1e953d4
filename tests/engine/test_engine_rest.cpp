// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Resting in silence (docs/engine.md, "Resting") against never resting: an
// engine that rests must give the same output, sample for sample and bit for
// bit (the sign of every zero included), and leave the same state, as one
// that processes everything — through signal, the silence that brings the
// rest, settings moving while it rests, freeze, and signal coming back. Both
// paths rest, each against the same reference, and must agree on when. Short
// decays at low rates, so that the rest comes within a few seconds of audio.
#include "ZarnEngine.h"
#include "engine_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using zr::test::expectSameState;
using zr::test::Params;
using zr::test::sameBits;
using Path = zr::ZarnEngine::Path;

enum class Input
{
    noise,
    silence, // +0.0
    negativeZero, // −0.0: not silence for the rest
};

// A reference engine that never rests (portable path) and a resting engine
// on each path, prepared alike and fed the same blocks.
class RestAndFull
{
public:
    zr::ZarnEngine reference, portable, vector;
    std::vector<int> blocks { 512 }; // block lengths, cycled
    long long clock = 0; // samples fed so far

    RestAndFull(float sampleRate, const Params& params)
        : rate(sampleRate)
    {
        for (zr::ZarnEngine* e : engines())
        {
            e->params = params;
            e->prepare(sampleRate);
        }
        reference.restEnabled = false;
    }

    void change(const std::function<void(Params&)>& edit)
    {
        for (zr::ZarnEngine* e : engines())
        {
            edit(e->params);
            e->needsUpdate = true;
        }
    }

    int samples(double seconds) const { return static_cast<int>(seconds * rate); }

    // Feeds `count` samples; fails at the first output sample that differs
    // from the reference, or at the first block after which the paths
    // disagree on resting.
    ::testing::AssertionResult feed(Input input, int count)
    {
        for (int done = 0; done < count;)
        {
            const int n = std::min(count - done, blocks[blockIndex++ % blocks.size()]);
            if (auto result = feedBlock(input, n); ! result)
                return result;
            done += n;
        }
        return ::testing::AssertionSuccess();
    }

    // Feeds silence in blocks until the resting engines rest; fails if they
    // have not within `seconds`. The time it took, in seconds, in `took`.
    ::testing::AssertionResult silenceUntilRest(double seconds, double* took = nullptr)
    {
        const long long start = clock;
        while (! portable.resting)
        {
            if (clock - start > samples(seconds))
                return ::testing::AssertionFailure() << "no rest within " << seconds << " s of silence";
            if (auto result = feed(Input::silence, 1); ! result)
                return result;
        }
        if (took != nullptr)
            *took = static_cast<double>(clock - start) / rate;
        return ::testing::AssertionSuccess();
    }

    // The same state in all three, and the reference never rested.
    void expectSameStates()
    {
        expectSameState(reference, portable);
        expectSameState(reference, vector);
        EXPECT_EQ(reference.samplesRested, 0);
        EXPECT_EQ(portable.samplesRested, vector.samplesRested);
    }

private:
    float rate;
    size_t blockIndex = 0;
    zr::test::Noise noise { 0x5eed1u };

    std::vector<zr::ZarnEngine*> engines() { return { &reference, &portable, &vector }; }

    ::testing::AssertionResult feedBlock(Input input, int n)
    {
        std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
        if (input == Input::noise)
        {
            noise.fill(left, 0.5f);
            noise.fill(right, 0.5f);
        }
        else
        {
            std::fill(left.begin(), left.end(), input == Input::silence ? 0.0f : -0.0f);
            std::fill(right.begin(), right.end(), input == Input::silence ? 0.0f : -0.0f);
        }
        std::vector<float> out[3][2] = { { left, right }, { left, right }, { left, right } };
        reference.process(out[0][0].data(), out[0][1].data(), n, Path::portable);
        portable.process(out[1][0].data(), out[1][1].data(), n, Path::portable);
        vector.process(out[2][0].data(), out[2][1].data(), n, Path::vector);
        for (int k = 1; k < 3; ++k)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    if (! sameBits(out[0][c][i], out[k][c][i]))
                        return ::testing::AssertionFailure()
                            << (k == 1 ? "portable" : "vector") << " path, channel " << c << ", sample " << clock + i
                            << ((k == 1 ? portable : vector).resting ? " (resting)" : "") << ": " << out[k][c][i]
                            << " where the reference has " << out[0][c][i];
        clock += n;
        if (portable.resting != vector.resting)
            return ::testing::AssertionFailure() << "the paths disagree on resting after sample " << clock;
        return ::testing::AssertionSuccess();
    }
};

// The output stage's own states, which move on after the rest has begun.
std::vector<float> outputStates(const zr::ZarnEngine& e)
{
    return { e.duckEnv, e.gateEnv, e.gateGain, e.wetPeakHold, e.lowCutState[0], e.lowCutState[1], e.highCutState[0],
        e.highCutState[1] };
}

// Silence until the output stage's own states stand still (the ducking
// envelope takes some 10 s to stall at its smallest value), so that both
// kinds of resting stretch run: sample by sample while they move, one sample
// copied once they stand.
::testing::AssertionResult silenceUntilSettled(RestAndFull& t, double seconds)
{
    const long long start = t.clock;
    for (;;)
    {
        const std::vector<float> before = outputStates(t.portable);
        if (auto result = t.feed(Input::silence, 512); ! result)
            return result;
        if (zr::test::sameBits(before.data(), outputStates(t.portable).data(), before.size()))
            return t.feed(Input::silence, t.samples(0.2));
        if (t.clock - start > t.samples(seconds))
            return ::testing::AssertionFailure() << "the output stage still moves after " << seconds << " s";
    }
}

struct RestCase
{
    const char* name;
    float sampleRate;
    std::vector<int> blocks;
    std::function<void(Params&)> settings;
};

void PrintTo(const RestCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestMatches : public ::testing::TestWithParam<RestCase>
{
};

// Signal, the silence that brings the rest, a long rest, signal again, and
// the rest once more: the same bits throughout, and the rest really taken
// (every silent sample after it began, and none while signal played).
TEST_P(RestMatches, SignalSilenceRestAndSignalAgain)
{
    const RestCase& c = GetParam();
    Params p;
    c.settings(p);
    RestAndFull t(c.sampleRate, p);
    t.blocks = c.blocks;

    ASSERT_TRUE(t.feed(Input::noise, t.samples(0.3)));
    EXPECT_FALSE(t.portable.resting);
    EXPECT_EQ(t.portable.samplesRested, 0);
    ASSERT_TRUE(t.silenceUntilRest(10.0));

    const long long restedBefore = t.portable.samplesRested;
    const long long clockBefore = t.clock;
    ASSERT_TRUE(silenceUntilSettled(t, 15.0));
    EXPECT_EQ(t.portable.samplesRested - restedBefore, t.clock - clockBefore) << "the rest was left in silence";

    ASSERT_TRUE(t.feed(Input::noise, t.samples(0.2)));
    EXPECT_FALSE(t.portable.resting);
    ASSERT_TRUE(t.silenceUntilRest(10.0));
    ASSERT_TRUE(t.feed(Input::silence, t.samples(0.1)));
    t.expectSameStates();
}

INSTANTIATE_TEST_SUITE_P(Modes, RestMatches,
    ::testing::Values(RestCase { "Room", 22050.0f, { 512 },
                          [](Params& p)
                          {
                              p.mode = 0;
                              p.decay = 0.1f;
                              p.diffusion = 0.0f;
                          } },
        RestCase { "HallDuckGate", 22050.0f, { 64 },
            [](Params& p)
            {
                p.mode = 2;
                p.decay = 0.2f;
                p.diffusion = 0.0f;
                p.duck = 0.6f;
                p.gate = 0.3f;
            } },
        RestCase { "PlateOddBlocks", 44100.0f, { 1, 17, 300, 1024, 4096, 333 },
            [](Params& p)
            {
                p.mode = 4;
                p.decay = 0.15f;
                p.diffusion = 0.2f;
                p.mix = 1.0f;
            } },
        RestCase { "CloudWide", 22050.0f, { 4096 },
            [](Params& p)
            {
                p.mode = 5;
                p.decay = 0.1f;
                p.diffusion = 0.0f;
                p.modDepth = 1.0f;
                p.width = 1.5f;
                p.bassRatio = 0.6f;
            } }),
    [](const ::testing::TestParamInfo<RestCase>& testCase) { return std::string(testCase.param.name); });

// Brings an engine in Hall with a short decay to rest.
::testing::AssertionResult bringToRest(RestAndFull& t)
{
    if (auto result = t.feed(Input::noise, t.samples(0.3)); ! result)
        return result;
    return t.silenceUntilRest(10.0);
}

Params shortHall()
{
    Params p;
    p.decay = 0.15f;
    p.diffusion = 0.0f;
    return p;
}

// Settings that move while the engine rests: glides, ramps, the input side's
// fade and switch, the gate switched on and off, freeze, another mode. Each
// keeps the rest (silence stays silence) and changes no bit; signal after
// them plays as if the engine had never rested.
TEST(RestMatchesWhileSettingsMove, EachChangeKeepsTheRestAndTheBits)
{
    RestAndFull t(22050.0f, shortHall());
    t.blocks = { 300, 64, 1000 };
    ASSERT_TRUE(bringToRest(t));

    const std::pair<const char*, std::function<void(Params&)>> changes[] = {
        { "size (glide)", [](Params& p) { p.size = 0.95f; } },
        { "mix (ramp)", [](Params& p) { p.mix = 1.0f; } },
        { "mix back", [](Params& p) { p.mix = 0.0f; } },
        { "output and width",
            [](Params& p)
            {
                p.outputGain = 0.25f;
                p.width = 0.0f;
            } },
        { "pre-delay (fade and switch)", [](Params& p) { p.predelay = 180.0f; } },
        { "diffusion (diffusers restart)", [](Params& p) { p.diffusion = 0.9f; } },
        { "decay, damping and bass (loop ramps)",
            [](Params& p)
            {
                p.decay = 0.3f;
                p.hfRatio = 1.0f;
                p.bassRatio = 0.5f;
            } },
        { "low and high cut (output filters)",
            [](Params& p)
            {
                p.lowCut = 400.0f;
                p.highCut = 1500.0f;
            } },
        { "modulation",
            [](Params& p)
            {
                p.modRate = 4.0f;
                p.modDepth = 1.0f;
            } },
        { "gate on", [](Params& p) { p.gate = 0.5f; } },
        { "gate off (opens)", [](Params& p) { p.gate = 0.0f; } },
        { "duck and early",
            [](Params& p)
            {
                p.duck = 1.0f;
                p.early = 1.0f;
            } },
        { "freeze on", [](Params& p) { p.freeze = true; } },
        { "freeze off", [](Params& p) { p.freeze = false; } },
        { "Cathedral", [](Params& p) { p.mode = 3; } },
    };
    for (const auto& [what, edit] : changes)
    {
        SCOPED_TRACE(what);
        const long long rested = t.portable.samplesRested;
        t.change(edit);
        ASSERT_TRUE(t.feed(Input::silence, t.samples(0.1)));
        EXPECT_TRUE(t.portable.resting);
        EXPECT_EQ(t.portable.samplesRested - rested, t.samples(0.1));
        t.expectSameStates();
    }

    // Changes on every block, some ramps cut short by the next.
    for (int k = 0; k < 12; ++k)
    {
        t.change([k](Params& p) { p.mix = static_cast<float>(k % 3) * 0.5f; });
        ASSERT_TRUE(t.feed(Input::silence, 200));
    }
    EXPECT_TRUE(t.portable.resting);

    ASSERT_TRUE(t.feed(Input::noise, t.samples(0.2)));
    ASSERT_TRUE(t.silenceUntilRest(15.0));
    t.expectSameStates();
}

// The gate switched on while the engine rests, after the output stage has
// come to stand still in silence: the gate starts open and holding, so the
// resting engine must count its hold down, although nothing else of the
// output stage moves any more, and close when it runs out, exactly as an
// engine that never rests; signal after the hold then finds the gate closed.
TEST(RestMatchesWhileSettingsMove, GateSwitchedOnAfterTheOutputStageStoodStill)
{
    struct Case
    {
        float gate;
        std::vector<int> blocks;
    };
    for (const Case& c : { Case { 0.05f, { 512 } }, Case { 0.5f, { 64, 300 } }, Case { 0.2f, { 4096 } } })
    {
        SCOPED_TRACE("gate " + std::to_string(c.gate));
        RestAndFull t(22050.0f, shortHall());
        t.blocks = c.blocks;
        ASSERT_TRUE(bringToRest(t));
        ASSERT_TRUE(silenceUntilSettled(t, 15.0));

        const long long rested = t.portable.samplesRested;
        t.change([&c](Params& p) { p.gate = c.gate; });
        const int hold = t.samples(c.gate * 0.56 + 0.04);
        ASSERT_TRUE(t.feed(Input::silence, hold + t.samples(0.3)));
        EXPECT_TRUE(t.portable.resting);
        EXPECT_EQ(t.portable.samplesRested - rested, hold + t.samples(0.3));
        EXPECT_EQ(t.reference.gateHold, 0);
        EXPECT_LT(t.reference.gateGain, 1e-6f) << "the gate should have closed";
        t.expectSameStates();

        ASSERT_TRUE(t.feed(Input::noise, t.samples(0.2)));
        t.expectSameStates();
    }
}

// Freeze holds a tail that recirculates for ever: it must never rest, however
// long the silence. Unfrozen, the tail decays and the rest comes. Frozen at
// rest, the engine rests on; signal while frozen ends the rest (it still
// reaches the output through the early reflections) but not the lines.
TEST(RestMatchesWhileFrozen, NeverWhileATailRecirculates)
{
    RestAndFull t(22050.0f, shortHall());
    t.blocks = { 256 };
    ASSERT_TRUE(t.feed(Input::noise, t.samples(0.3)));
    t.change([](Params& q) { q.freeze = true; });
    ASSERT_TRUE(t.feed(Input::silence, t.samples(12.0)));
    EXPECT_EQ(t.portable.samplesRested, 0);
    EXPECT_EQ(t.vector.samplesRested, 0);
    float held = 0.0f;
    for (int i = 0; i < 256; ++i)
        held = std::max(held, std::fabs(t.reference.lines[0][i]));
    EXPECT_GT(held, 1e-4f) << "the frozen tail should still ring";

    t.change([](Params& q) { q.freeze = false; });
    ASSERT_TRUE(t.silenceUntilRest(10.0));

    t.change([](Params& q) { q.freeze = true; });
    ASSERT_TRUE(t.feed(Input::silence, t.samples(0.2)));
    EXPECT_TRUE(t.portable.resting);
    ASSERT_TRUE(t.feed(Input::noise, t.samples(0.2)));
    EXPECT_FALSE(t.portable.resting);
    ASSERT_TRUE(t.silenceUntilRest(5.0)) << "frozen lines take no input: the history and diffusers must clear";
    t.change([](Params& q) { q.freeze = false; });
    ASSERT_TRUE(t.feed(Input::silence, t.samples(0.2)));
    EXPECT_TRUE(t.portable.resting);
    t.expectSameStates();
}

// Only +0.0 on both channels is silence: a block of −0.0 ends the rest (it
// reaches the input history as −0.0), and the rest comes back once the
// history has cleared. Switching resting off ends it at once.
TEST(RestEnds, OnNegativeZeroAndWhenSwitchedOff)
{
    RestAndFull t(22050.0f, shortHall());
    t.blocks = { 300 };
    ASSERT_TRUE(bringToRest(t));
    const long long rested = t.portable.samplesRested;
    ASSERT_TRUE(t.feed(Input::negativeZero, 300));
    EXPECT_FALSE(t.portable.resting);
    EXPECT_EQ(t.portable.samplesRested, rested);
    ASSERT_TRUE(t.silenceUntilRest(2.0));

    for (zr::ZarnEngine* e : { &t.portable, &t.vector })
        e->restEnabled = false;
    ASSERT_TRUE(t.feed(Input::silence, 600));
    EXPECT_FALSE(t.portable.resting);
    for (zr::ZarnEngine* e : { &t.portable, &t.vector })
        e->restEnabled = true;
    ASSERT_TRUE(t.silenceUntilRest(2.0));
    t.expectSameStates();
}

// The rest waits until the input history holds nothing but silence, even
// where the lines and diffusers are silent long before (frozen lines take no
// input; short diffusers forget quickly): a longer pre-delay can reach back
// to anything the history still holds.
TEST(RestWaits, ForTheInputHistoryToClear)
{
    Params p = shortHall();
    p.size = 0.0f;
    p.predelay = 0.0f;
    p.freeze = true;
    RestAndFull t(22050.0f, p);
    t.blocks = { 128 };
    ASSERT_TRUE(t.feed(Input::noise, t.samples(0.05)));
    ASSERT_TRUE(t.silenceUntilRest(5.0));
    t.change([](Params& q) { q.predelay = 500.0f; });
    ASSERT_TRUE(t.feed(Input::silence, t.samples(0.6)));
    t.expectSameStates();
}

// Coefficients under which zero does not stay zero end the rest: a damping
// gain and pole that both carry a sign bit make the damping state −0.0, and
// a negative bass gain carries that into the lines whose input sign adds
// −0.0 too. No settings lead there; the fields are set by hand. The resting
// engines must leave the rest and write the same −0.0 as the reference.
TEST(RestEnds, WhenZeroWouldNotStayZero)
{
    RestAndFull t(22050.0f, shortHall());
    t.blocks = { 300 };
    ASSERT_TRUE(bringToRest(t));
    for (zr::ZarnEngine* e : { &t.reference, &t.portable, &t.vector })
        for (int i = 0; i < zr::ZarnEngine::kNumLines; ++i)
        {
            for (int ramp : { zr::ZarnEngine::kNetworkRampDampGain, zr::ZarnEngine::kNetworkRampDampPole })
                e->networkNow[ramp + i] = e->networkTarget[ramp + i] = -0.25f;
            e->networkNow[zr::ZarnEngine::kNetworkRampBassGain + i]
                = e->networkTarget[zr::ZarnEngine::kNetworkRampBassGain + i] = -0.5f;
        }
    ASSERT_TRUE(t.feed(Input::silence, 700));
    EXPECT_FALSE(t.portable.resting);
    const auto negativeZero = [](float x) { return x == 0.0f && std::signbit(x); };
    EXPECT_TRUE(std::any_of(t.reference.memory.begin(), t.reference.memory.end(), negativeZero))
        << "the case should write −0.0 into the lines";
    t.expectSameStates();
}

} // namespace
