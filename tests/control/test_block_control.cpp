// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Block control without JUCE: what the processor's tests cannot see from the
// outside (the values are read inside the timed part, on the monotonic
// clock; an empty block reads nothing) and the promise the LV2 plug-in rests
// on: any pattern of block lengths gives the same bits.
#include "BlockControl.h"
#include "Presets.h"
#include "Snapshot.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

using zr::test::Noise;
using zr::test::sameBits;

// The real values a preset sets, as a host's controls would hold them.
zr::RawValues presetValues(int index)
{
    zr::RawValues values {};
    for (int i = 0; i < zr::kNumParams; ++i)
        values[static_cast<size_t>(i)] = zr::kParams[i].defaultValue;
    for (const auto& [id, value] : zr::presets()[static_cast<size_t>(index)].values)
        values[static_cast<size_t>(zr::findParam(id))] = value;
    return values;
}

// Stereo noise through a prepared block control in blocks taken from
// `lengths` in turn; returns left then right.
std::vector<float> runInBlocks(const zr::RawValues& values, const std::vector<int>& lengths, int frames)
{
    zr::BlockControl control;
    control.prepare(48000.0, 512);
    Noise noise { 12345u };
    std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
    noise.fill(left, 0.4f);
    noise.fill(right, 0.4f);
    size_t next = 0;
    for (int start = 0; start < frames; next = (next + 1) % lengths.size())
    {
        const int n = std::min(lengths[next], frames - start);
        float* channels[2] = { left.data() + start, right.data() + start };
        control.process(channels, 2, n, false, [&values](int i) { return values[static_cast<size_t>(i)]; });
        start += n;
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(BlockControlCore, AnyPatternOfBlockLengthsGivesTheSameBits)
{
    // Ambient Cloud: modulation, long lines and the widest stereo; Gated
    // Snare: the gate's hold counter across block edges.
    for (const int preset : { 11, 14 })
    {
        const auto values = presetValues(preset);
        const int frames = 48000 + 4099;
        const auto reference = runInBlocks(values, { 512 }, frames);
        const std::vector<std::vector<int>> patterns
            = { { 1 }, { 7 }, { 64 }, { 4096 }, { 1, 7, 64, 300, 4096, 13, 2, 511 } };
        for (const auto& pattern : patterns)
        {
            const auto out = runInBlocks(values, pattern, frames);
            EXPECT_TRUE(sameBits(out.data(), reference.data(), out.size()))
                << "preset " << preset << ", blocks of " << pattern.front() << " (pattern of " << pattern.size() << ")";
        }
    }
}

TEST(BlockControlCore, UnusableValuesHoldTheOneInUse)
{
    zr::ZarnEngine::Params inUse;
    inUse.mode = 4;
    inUse.decay = 3.0f;
    inUse.freeze = true;

    // One case per kind of value the engine must not take.
    const struct
    {
        int index;
        float value;
    } cases[] = {
        { zr::kDecay, std::numeric_limits<float>::quiet_NaN() },
        { zr::kMode, std::numeric_limits<float>::quiet_NaN() },
        { zr::kMode, 6.0f },
        { zr::kMode, -1.0f },
        { zr::kFreeze, std::numeric_limits<float>::quiet_NaN() },
    };
    for (const auto& c : cases)
    {
        zr::RawValues values = presetValues(0);
        values[static_cast<size_t>(c.index)] = c.value;
        const auto p = zr::BlockControl::paramsOver(values, inUse);
        EXPECT_TRUE(zr::sameValue(p, inUse, c.index)) << zr::kParams[c.index].id << " = " << c.value;
        // Everything else follows the values.
        EXPECT_FALSE(zr::sameValue(p, inUse, c.index == zr::kDecay ? zr::kMode : zr::kDecay));
    }
}

TEST(BlockControlCore, ValuesAreReadInsideTheMeasuredTimeOnTheMonotonicClock)
{
    // Reading the values takes 2 ms here; a 64-sample block lasts 1.33 ms at
    // 48 kHz, so the block's load is at least 1.5 and the average (a twentieth
    // of the way from 0) at least 0.075.
    zr::BlockControl control;
    control.prepare(48000.0, 64);
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    float* channels[2] = { left.data(), right.data() };
    const auto values = presetValues(0);
    control.process(channels, 2, 64, false,
        [&values](int i)
        {
            if (i == 0)
            {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
                while (std::chrono::steady_clock::now() < until)
                {
                }
            }
            return values[static_cast<size_t>(i)];
        });
    EXPECT_GE(control.cpuAverage, 0.075f);
    EXPECT_EQ(control.cpuLoad.load(), control.cpuAverage);
}

TEST(BlockControlCore, AnEmptyBlockReadsAndPublishesNothing)
{
    zr::BlockControl control;
    control.prepare(48000.0, 64);
    control.cpuLoad = 0.25f;
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    float* channels[2] = { left.data(), right.data() };
    int reads = 0;
    const auto read = [&reads](int i)
    {
        ++reads;
        return zr::kParams[i].defaultValue;
    };
    control.process(channels, 2, 0, false, read);
    control.process(channels, 0, 64, false, read);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(control.cpuLoad.load(), 0.25f);
    EXPECT_EQ(control.inputPeakHold, 0.0f);
}

TEST(BlockControlCore, MonoInputIsCopiedToTheRightBeforeTheEngineRuns)
{
    // With the mix at 0 the output is the dry input: each side shows what the
    // engine was given.
    auto values = presetValues(0);
    values[zr::kMix] = 0.0f;
    for (const bool monoInput : { false, true })
    {
        zr::BlockControl control;
        control.prepare(48000.0, 64);
        std::vector<float> left(64, 0.25f), right(64, -0.5f);
        float* channels[2] = { left.data(), right.data() };
        control.process(channels, 2, 64, monoInput, [&values](int i) { return values[static_cast<size_t>(i)]; });
        EXPECT_EQ(right[10], monoInput ? 0.25f : -0.5f);
        EXPECT_EQ(left[10], 0.25f);
    }
}

} // namespace
