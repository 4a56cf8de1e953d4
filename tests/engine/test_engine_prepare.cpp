// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Engine preparation: the delay memory, its carving at every rate, and what
// preparing again resets.
#include "engine_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace zr::test;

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

// Lengths needed: lines 0.0833 s × 2.72 + 64 samples per 48 kHz + 8,
// diffusers 0.01755 s + 4, inputs 0.62 s + 8, each rounded up to a power of
// two. At 72 kHz the lines need 16321.5 samples without the modulation
// headroom and 16417.5 with it: only the headroom takes them past 16384. At
// 32 kHz the diffusers need 565.6, just past 512.
INSTANTIATE_TEST_SUITE_P(OtherRates, BufferLayout,
    ::testing::Values(LayoutCase { 32000.0f, 8192, 1024, 32768, 139264 },
        LayoutCase { 72000.0f, 32768, 2048, 65536, 409600 }, LayoutCase { 176400.0f, 65536, 4096, 131072, 819200 },
        LayoutCase { 384000.0f, 131072, 8192, 262144, 1638400 }));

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
    e.params = Params {};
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
// Copies and moves

// Whether every buffer pointer aims into the engine's own memory, at the
// offsets preparation carved.
void expectOwnCarving(const zr::ZarnEngine& e)
{
    const float* const base = e.memory.data();
    const int line = e.lineMask + 1, diffuser = e.allpassMask + 1, input = e.inputMask + 1;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(e.lines[i], base + i * line) << "line " << i;
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(e.allpassBuf[k], base + 8 * line + k * diffuser) << "diffuser " << k;
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(e.inputBuf[ch], base + 8 * line + 8 * diffuser + ch * input) << "input " << ch;
}

struct CopyCase
{
    const char* name;
    // Makes the engine under test from `original`, which has played a while.
    std::function<zr::ZarnEngine(zr::ZarnEngine& original)> make;
    bool moves;
};

void PrintTo(const CopyCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineCopy : public ::testing::TestWithParam<CopyCase>
{
};

// An engine made from another by copy or move plays on from the same state
// to the same bits as a twin that was never copied (the twin and the
// original heard the same signal), while the original, where it still has
// its memory, plays something else at the same time: a copy that shared the
// original's delay memory would hear it.
TEST_P(EngineCopy, PlaysOnIndependentlyToTheSameBits)
{
    const CopyCase& c = GetParam();
    Params p;
    p.mode = 5;
    p.modDepth = 1.0f;
    zr::ZarnEngine original = prepared(48000.0f, p), twin = prepared(48000.0f, p);
    Noise history { 41u }, twinHistory { 41u };
    Runner originalRun(original, 300), twinRun(twin, 300);
    for (int b = 0; b < 30; ++b)
    {
        originalRun.noise(history, 0.5f);
        twinRun.noise(twinHistory, 0.5f);
    }
    // A change under way: ramps, glides and the input side's fade move on in
    // the copy.
    for (zr::ZarnEngine* e : { &original, &twin })
    {
        e->params.size = 0.9f;
        e->params.mix = 0.6f;
        e->needsUpdate = true;
    }
    originalRun.noise(history, 0.5f);
    twinRun.noise(twinHistory, 0.5f);

    zr::ZarnEngine copy = c.make(original);
    expectOwnCarving(copy);
    if (c.moves)
    {
        EXPECT_TRUE(original.memory.empty());
        EXPECT_EQ(original.lines[0], nullptr);
        EXPECT_EQ(original.inputBuf[1], nullptr);
    }

    Noise elsewhere { 7u }, next { 8u }, twinNext { 8u };
    Runner copyRun(copy, 300);
    for (int b = 0; b < 60; ++b)
    {
        if (! c.moves)
            originalRun.noise(elsewhere, 0.9f);
        copyRun.noise(next, 0.5f);
        twinRun.noise(twinNext, 0.5f);
        ASSERT_TRUE(sameBits(copyRun.left.data(), twinRun.left.data(), copyRun.left.size())) << "block " << b;
        ASSERT_TRUE(sameBits(copyRun.right.data(), twinRun.right.data(), copyRun.right.size())) << "block " << b;
    }
    expectSameState(copy, twin);

    // The engine moved from is as one never prepared: preparing it again
    // makes it play as a fresh one.
    if (c.moves)
    {
        original.prepare(48000.0f);
        zr::ZarnEngine fresh = prepared(48000.0f, p);
        fresh.params = original.params;
        Noise a { 3u }, b { 3u };
        Runner freshRun(fresh, 512), againRun(original, 512);
        for (int k = 0; k < 4; ++k)
        {
            freshRun.noise(a, 0.5f);
            againRun.noise(b, 0.5f);
        }
        EXPECT_TRUE(sameBits(freshRun.left.data(), againRun.left.data(), freshRun.left.size()));
        expectSameState(fresh, original);
    }
}

INSTANTIATE_TEST_SUITE_P(CopiesAndMoves, EngineCopy,
    ::testing::Values(CopyCase { "CopyConstructed", [](zr::ZarnEngine& o) { return zr::ZarnEngine(o); }, false },
        CopyCase { "CopyAssignedOverAnotherRate",
            [](zr::ZarnEngine& o)
            {
                zr::ZarnEngine e = prepared(96000.0f, Params {});
                derive(e);
                e = o;
                return e;
            },
            false },
        CopyCase { "CopyAssignedToItself",
            [](zr::ZarnEngine& o)
            {
                zr::ZarnEngine e(o);
                zr::ZarnEngine& same = e;
                e = same;
                return e;
            },
            false },
        CopyCase { "MoveConstructed", [](zr::ZarnEngine& o) { return zr::ZarnEngine(std::move(o)); }, true },
        CopyCase { "MoveAssigned",
            [](zr::ZarnEngine& o)
            {
                zr::ZarnEngine e = prepared(44100.0f, Params {});
                e = std::move(o);
                return e;
            },
            true }),
    [](const ::testing::TestParamInfo<CopyCase>& c) { return std::string(c.param.name); });

} // namespace
