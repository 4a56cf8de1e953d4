// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The engine on its own, called with the FPU's flush-to-zero and
// denormals-are-zero modes OFF: the engine must protect itself from the
// subnormal range, where arithmetic is slow on many CPUs, and leave the
// caller's modes as they were. After a burst and a minute of silence the
// reverb must have come to rest: no subnormal output sample, no running state
// or delay-memory sample stuck at a subnormal value.
#include "ZarnEngine.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
bool subnormal(float x)
{
    return std::fpclassify(x) == FP_SUBNORMAL;
}
} // namespace

TEST(EngineWithoutFlushToZero, AMinuteOfSilenceAfterABurstComesToRest)
{
    struct Case
    {
        const char* what;
        float gate, duck;
    };
    // The gate and the ducking add envelopes of their own that fade too.
    const Case cases[] = { { "Default Hall", 0.0f, 0.0f }, { "gate and ducking in use", 0.5f, 0.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const zr::test::FlushToZero noFlush(false);
        zr::ZarnEngine engine;
        engine.params.gate = c.gate;
        engine.params.duck = c.duck;
        engine.prepare(48000.0f);

        constexpr int kBlock = 512;
        std::vector<float> left(kBlock), right(kBlock);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (int block = 0; block < 2 * 48000 / kBlock; ++block)
        {
            for (int n = 0; n < kBlock; ++n)
            {
                left[static_cast<size_t>(n)] = noise(rng);
                right[static_cast<size_t>(n)] = noise(rng);
            }
            engine.process(left.data(), right.data(), kBlock);
        }
        EXPECT_FALSE(zr::test::FlushToZero::isOn()) << "the caller's flush-to-zero modes were changed";

        long subnormalOutputs = 0;
        const int silentBlocks = 60 * 48000 / kBlock;
        for (int block = 0; block < silentBlocks; ++block)
        {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            engine.process(left.data(), right.data(), kBlock);
            if (block >= silentBlocks - 48000 / kBlock) // the last second
                for (int n = 0; n < kBlock; ++n)
                    subnormalOutputs += (subnormal(left[static_cast<size_t>(n)]) ? 1 : 0)
                        + (subnormal(right[static_cast<size_t>(n)]) ? 1 : 0);
        }
        EXPECT_EQ(subnormalOutputs, 0) << "output samples of the last second that are subnormal";

        const std::pair<std::string, float> states[] = {
            { "lowCutState[0]", engine.lowCutState[0] },
            { "lowCutState[1]", engine.lowCutState[1] },
            { "highCutState[0]", engine.highCutState[0] },
            { "highCutState[1]", engine.highCutState[1] },
            { "duckEnv", engine.duckEnv },
            { "gateEnv", engine.gateEnv },
            { "gateGain", engine.gateGain },
            { "wetPeakHold", engine.wetPeakHold },
        };
        for (const auto& [name, value] : states)
            EXPECT_FALSE(subnormal(value)) << name << " = " << value;
        for (int i = 0; i < zr::ZarnEngine::kNumLines; ++i)
        {
            EXPECT_FALSE(subnormal(engine.dampState[i])) << "dampState[" << i << "]";
            EXPECT_FALSE(subnormal(engine.bassState[i])) << "bassState[" << i << "]";
        }

        long subnormalMemory = 0;
        for (float x : engine.memory)
            subnormalMemory += subnormal(x) ? 1 : 0;
        EXPECT_EQ(subnormalMemory, 0) << "delay-memory samples (lines, diffusers, inputs) left subnormal";
    }
}
