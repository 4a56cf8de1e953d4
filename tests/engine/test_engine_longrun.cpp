// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Long-run properties: stability on noise in every mode, and silence that
// ends in exact zeros.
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
        Params p = Params {};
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
    ASSERT_FALSE(FlushToZero::isOn());
    zr::ZarnEngine e = prepared(48000.0f, Params {});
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
    zr::ZarnEngine e = prepared(48000.0f, Params {});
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
