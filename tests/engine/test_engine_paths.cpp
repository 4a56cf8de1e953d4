// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The engine's two sample loops against each other: the portable path, one
// sample at a time, top to bottom, and the vector path, in chunks and passes
// with eight lines side by side. They must produce the same bits, sample for
// sample, and leave the same state behind: any reordering of a rounding step,
// a lost or an extra fused multiply-add or a chunking mistake in either shows
// up as a difference. On a CPU without the vector path there is nothing to
// compare, and the tests say so by skipping.
#include "Presets.h"
#include "Snapshot.h"
#include "ZarnEngine.h"
#include "engine_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Params = zr::ZarnEngine::Params;
using Path = zr::ZarnEngine::Path;

using zr::test::expectSameState;
using zr::test::sameBits;

// Uniform noise in [−amplitude, amplitude) with bursts of silence, so that
// both the loud and the decaying regimes are compared.
void fillNoise(std::vector<float>& v, zr::test::Noise& noise, float amplitude)
{
    for (size_t n = 0; n < v.size(); ++n)
    {
        const bool silent = (n / 4096) % 3 == 2;
        const float r = noise.unit();
        v[n] = silent ? 0.0f : (r * 2.0f - 1.0f) * amplitude;
    }
}

// One engine per path, prepared alike, fed the same blocks.
class TwoPaths
{
public:
    TwoPaths(float sampleRate, const Params& params)
    {
        portable.params = params;
        vector.params = params;
        portable.prepare(sampleRate);
        vector.prepare(sampleRate);
    }

    void setParams(const Params& params)
    {
        for (zr::ZarnEngine* e : { &portable, &vector })
        {
            e->params = params;
            e->needsUpdate = true;
        }
    }

    // Runs `input` through both engines in blocks of the given lengths
    // (cycled); stops at the first sample that differs. With `change`, both
    // engines take those parameters from the first block at or after sample
    // `changeAt` on.
    void run(const std::vector<float>& inL, const std::vector<float>& inR, const std::vector<int>& blocks,
        int changeAt = -1, const Params* change = nullptr)
    {
        std::vector<float> portableL = inL, portableR = inR, vectorL = inL, vectorR = inR;
        const int total = static_cast<int>(inL.size());
        size_t blockIndex = 0;
        bool changed = false;
        for (int start = 0; start < total;)
        {
            if (change != nullptr && ! changed && start >= changeAt)
            {
                changed = true;
                setParams(*change);
            }
            const int n = std::min(blocks[blockIndex++ % blocks.size()], total - start);
            portable.process(portableL.data() + start, portableR.data() + start, n, Path::portable);
            vector.process(vectorL.data() + start, vectorR.data() + start, n, Path::vector);
            for (int j = start; j < start + n; ++j)
            {
                const auto at = static_cast<size_t>(j);
                ASSERT_TRUE(sameBits(portableL[at], vectorL[at]) && sameBits(portableR[at], vectorR[at]))
                    << "first difference at sample " << j << " (block of " << n << " from " << start << "): portable "
                    << portableL[at] << ", " << portableR[at] << "; vector " << vectorL[at] << ", " << vectorR[at];
            }
            start += n;
        }
        lastLeft = portableL;
    }

    zr::ZarnEngine portable, vector;
    std::vector<float> lastLeft; // the left output of the last run()
};

bool hasVectorPath()
{
    return zr::ZarnEngine::automaticPath() == Path::vector;
}

//==============================================================================
// Settings chosen for the corners of the loops.

struct Case
{
    const char* name;
    float sampleRate;
    Params params;
    std::vector<int> blocks; // block lengths, cycled
    int totalSamples;
    // The parameters from half-way on: a change there re-derives the
    // coefficients and, when the size changes, starts a glide.
    Params secondHalf;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The defaults with the given parameters (real values, by id).
Params with(std::initializer_list<std::pair<const char*, float>> values)
{
    Params p;
    for (const auto& [id, v] : values)
        if (! zr::setParam(p, id, v))
            ADD_FAILURE() << "unknown parameter " << id;
    return p;
}

Params preset(const char* name)
{
    const auto& table = zr::presets();
    for (size_t i = 0; i < table.size(); ++i)
        if (std::strcmp(table[i].name, name) == 0)
            return zr::presetParams(static_cast<int>(i));
    ADD_FAILURE() << "no factory preset " << name;
    return {};
}

Params ambientCloud()
{
    return preset("Ambient Cloud");
}

class PathsAgree : public ::testing::TestWithParam<Case>
{
};

TEST_P(PathsAgree, SameBitsAndSameState)
{
    if (! hasVectorPath())
        GTEST_SKIP() << "this CPU has no vector path to compare";
    const Case& c = GetParam();
    zr::test::Noise noise { 0x1234567u + static_cast<std::uint32_t>(c.totalSamples) };
    SCOPED_TRACE("noise seed " + std::to_string(noise.state));

    std::vector<float> inL(static_cast<size_t>(c.totalSamples)), inR(inL.size());
    fillNoise(inL, noise, 0.8f);
    fillNoise(inR, noise, 0.5f);

    TwoPaths paths(c.sampleRate, c.params);
    paths.run(inL, inR, c.blocks, c.totalSamples / 2, &c.secondHalf);
    if (HasFatalFailure())
        return;
    expectSameState(paths.portable, paths.vector);
}

// Block lengths cover the single sample, lengths that are not multiples of the
// eight-sample vectors, and blocks longer than the vector path's chunk.
INSTANTIATE_TEST_SUITE_P(Settings, PathsAgree,
    ::testing::Values(Case { "HallDefaults", 48000.0f, with({}), { 512 }, 48000, with({ { "size", 0.7f } }) },
        Case { "OddBlocks", 44100.0f, with({ { "mode", 0 }, { "size", 0.2f } }), { 1, 7, 13, 300, 1031 }, 30000,
            with({ { "mode", 0 }, { "size", 0.9f }, { "hfRatio", 1 }, { "bassRatio", 0.5f } }) },
        Case { "AmbientCloud", 48000.0f, ambientCloud(), { 64 }, 40000,
            []
            {
                auto p = ambientCloud();
                p.size = 0.5f;
                return p;
            }() },
        Case { "GateDuckPlate", 96000.0f,
            with({ { "mode", 4 }, { "gate", 0.3f }, { "duck", 0.8f }, { "predelay", 0 }, { "width", 0 },
                { "output", 6 } }),
            { 2048, 5 }, 60000, with({ { "mode", 4 }, { "gate", 0.0f }, { "duck", 0.3f } }) },
        // Every smoothed gain and filter coefficient on its way at once, in
        // blocks shorter and longer than the smoothing, with more moves after.
        Case { "GainsAndFiltersMove", 48000.0f,
            with({ { "mix", 1 }, { "width", 1 }, { "duck", 0.2f }, { "output", -3 }, { "early", 0.3f },
                { "lowCut", 80 }, { "highCut", 12000 } }),
            { 64, 5, 333, 1500 }, 30000,
            with({ { "mix", 0.4f }, { "width", 0.1f }, { "duck", 0.9f }, { "output", 4 }, { "early", 1 },
                { "lowCut", 500 }, { "highCut", 3000 } }) },
        Case { "FreezeHalfWay", 48000.0f, with({ { "mode", 3 } }), { 256 }, 40000,
            with({ { "mode", 3 }, { "freeze", 1 } }) },
        // Taps pile up at the far end of the input ring (at 52 kHz the ring is
        // barely longer than 0.62 s): the vector path then has to work in
        // chunks of two samples to read the history before overwriting it.
        Case { "TapsAtRingEnd", 52000.0f, with({ { "mode", 3 }, { "size", 1 }, { "predelay", 500 }, { "mix", 1 } }),
            { 700 }, 70000, with({ { "mode", 3 }, { "size", 0.99f }, { "predelay", 500 }, { "mix", 1 } }) },
        // A rate so low that the diffuser delays fall below eight samples.
        Case { "TinyDiffusers", 1500.0f, with({ { "mode", 0 }, { "size", 0 } }), { 100, 3 }, 8000,
            with({ { "mode", 0 }, { "size", 0.3f } }) },
        // The modulation depth on its way, alone and with a mode's scale, in
        // single samples, groups of eight and blocks past the 15 ms ramp.
        Case { "ModDepthMoves", 48000.0f, with({ { "mode", 5 }, { "modDepth", 0.1f } }), { 64, 5, 333, 1, 1000 }, 30000,
            with({ { "mode", 5 }, { "modDepth", 1 } }) },
        Case { "ModeMovesTheDepth", 96000.0f, with({ { "mode", 0 }, { "modDepth", 0.8f } }), { 8, 700, 3 }, 40000,
            with({ { "mode", 5 }, { "modDepth", 0.8f } }) },
        Case { "OutOfRangeMode", 22050.0f, with({ { "mode", -3 }, { "modRate", 5 }, { "modDepth", 1 } }), { 128 },
            20000, with({ { "mode", 9 }, { "modRate", 0.1f }, { "modDepth", 1 } }) }),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Input-side changes on top of each other: one while the last fades out (it
// is taken at the switch), one while the input side fades back in (it fades
// out again from there), and one at rest, in blocks that end inside the fades
// and blocks longer than a chunk. The vector path must switch at the same
// sample, between two chunks.
TEST(PathsAgreeOnMoves, InputSideChangesDuringItsFades)
{
    if (! hasVectorPath())
        GTEST_SKIP() << "this CPU has no vector path to compare";
    struct Segment
    {
        int samples;
        std::vector<int> blocks;
        Params params; // taken at the segment's start
    };
    // At 48 kHz a fade takes 240 samples each way.
    const Segment segments[] = {
        { 12000, { 512 }, with({ { "mix", 1 } }) },
        { 100, { 7, 13 }, with({ { "mix", 1 }, { "predelay", 150 } }) }, // fades out
        { 300, { 64 }, with({ { "mix", 1 }, { "predelay", 150 }, { "diffusion", 0.2f } }) }, // switches, fades in
        { 5000, { 1, 31, 256, 700 },
            with({ { "mix", 1 }, { "predelay", 150 }, { "diffusion", 0.2f }, { "size", 0.9f } }) },
        { 10000, { 333 },
            with({ { "mix", 1 }, { "predelay", 150 }, { "diffusion", 0.2f }, { "size", 0.9f }, { "mode", 0 } }) },
    };
    zr::test::Noise noise { 4242u };
    TwoPaths paths(48000.0f, segments[0].params);
    for (const Segment& s : segments)
    {
        std::vector<float> inL(static_cast<size_t>(s.samples)), inR(inL.size());
        fillNoise(inL, noise, 0.7f);
        fillNoise(inR, noise, 0.4f);
        paths.setParams(s.params);
        paths.run(inL, inR, s.blocks);
        if (HasFatalFailure())
            return;
        expectSameState(paths.portable, paths.vector);
    }
}

// A damaged delay or modulation depth far beyond the line: read positions no
// longer fit an int, on both sides of the range. Both paths must read the
// same samples (the x86 conversion's out-of-range value, wrapped into the
// line), not whatever a plain cast gives on the CPU at hand. After the lines
// have wrapped once, so that the samples read hold signal; one short block, so
// that the runaway values stay finite.
TEST(PathsAgreeOnDamage, ReadPositionsBeyondTheIntRange)
{
    if (! hasVectorPath())
        GTEST_SKIP() << "this CPU has no vector path to compare";
    zr::test::Noise noise { 77u };
    std::vector<float> inL(20000), inR(20000);
    fillNoise(inL, noise, 0.5f);
    fillNoise(inR, noise, 0.5f);

    TwoPaths paths(48000.0f, with({}));
    paths.run(inL, inR, { 512 });
    for (zr::ZarnEngine* e : { &paths.portable, &paths.vector })
    {
        e->currentDelay[3] = 3.0e9f;
        e->modDepthSamples = 5.0e9f;
    }
    const std::vector<float> blockL(inL.begin(), inL.begin() + 64), blockR(inR.begin(), inR.begin() + 64);
    paths.run(blockL, blockR, { 64 });
    if (HasFatalFailure())
        return;
    expectSameState(paths.portable, paths.vector);

    // The damage did reach the output (the reads landed on signal, not on
    // silence), and stayed finite.
    float loudest = 0.0f;
    for (float x : paths.lastLeft)
        loudest = std::max(loudest, std::fabs(x));
    EXPECT_GT(loudest, 1000.0f);
    EXPECT_TRUE(std::isfinite(loudest));
}

// Lines read back fewer samples than the vector path's groups of eight, in
// which it otherwise writes the lines after a group's last sample: a read
// must see every sample written before it, the group's own included.
TEST(PathsAgreeOnCorners, LinesReadWithinTheLastEightSamples)
{
    if (! hasVectorPath())
        GTEST_SKIP() << "this CPU has no vector path to compare";
    zr::test::Noise noise { 91u };
    std::vector<float> inL(6000), inR(6000);
    fillNoise(inL, noise, 0.5f);
    fillNoise(inR, noise, 0.5f);

    TwoPaths paths(48000.0f, with({ { "modDepth", 1 } }));
    paths.run(inL, inR, { 512 });
    const float shortDelays[zr::ZarnEngine::kNumLines] = { 1.0f, 2.5f, 4.0f, 6.0f, 7.5f, 9.0f, 12.0f, 30.0f };
    for (zr::ZarnEngine* e : { &paths.portable, &paths.vector })
    {
        for (int i = 0; i < zr::ZarnEngine::kNumLines; ++i)
        {
            e->targetDelay[i] = shortDelays[i];
            e->currentDelay[i] = shortDelays[i] + 4.0f;
        }
        e->modDepthSamples = 0.75f;
    }
    // First gliding down onto the short delays (128 samples), then standing
    // on them.
    paths.run(inL, inR, { 64, 512 });
    if (HasFatalFailure())
        return;
    expectSameState(paths.portable, paths.vector);
    EXPECT_EQ(std::memcmp(paths.vector.currentDelay, shortDelays, sizeof shortDelays), 0) << "the glide never landed";
}

//==============================================================================
// Every factory preset at the common rates and block lengths.

struct PresetCase
{
    int preset;
    float sampleRate;
};

void PrintTo(const PresetCase& c, std::ostream* os)
{
    *os << "preset " << c.preset << " at " << c.sampleRate << " Hz";
}

class PresetPathsAgree : public ::testing::TestWithParam<PresetCase>
{
};

// Half a second of noise per block length; the tail of the silent bursts is
// in it too.
TEST_P(PresetPathsAgree, SameBitsAndSameStateForEveryBlockLength)
{
    if (! hasVectorPath())
        GTEST_SKIP() << "this CPU has no vector path to compare";
    const PresetCase& c = GetParam();
    SCOPED_TRACE(zr::presets()[static_cast<size_t>(c.preset)].name);

    const auto length = static_cast<size_t>(c.sampleRate / 2);
    zr::test::Noise noise { 0xC0FFEEu + static_cast<std::uint32_t>(c.preset) };
    std::vector<float> inL(length), inR(length);
    fillNoise(inL, noise, 0.7f);
    fillNoise(inR, noise, 0.7f);

    for (int block : { 1, 64, 512, 4096 })
    {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        TwoPaths paths(c.sampleRate, zr::presetParams(c.preset));
        paths.run(inL, inR, { block });
        if (HasFatalFailure())
            return;
        expectSameState(paths.portable, paths.vector);
    }
}

std::vector<PresetCase> presetCases()
{
    std::vector<PresetCase> cases;
    const int count = static_cast<int>(zr::presets().size());
    for (int preset = 0; preset < count; ++preset)
        for (float rate : { 44100.0f, 48000.0f, 96000.0f })
            cases.push_back({ preset, rate });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, PresetPathsAgree, ::testing::ValuesIn(presetCases()),
    [](const ::testing::TestParamInfo<PresetCase>& p) {
        return "Preset" + std::to_string(p.param.preset) + "At" + std::to_string(static_cast<int>(p.param.sampleRate));
    });

} // namespace
