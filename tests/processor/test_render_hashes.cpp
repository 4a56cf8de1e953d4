// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Fingerprints of every factory preset rendered through the processor at
// 44.1, 48 and 96 kHz, taken from the engine as it stood before any change
// that is meant to leave still settings alone (smoothing, new code paths,
// resting in silence). With settings that do not move, the output must keep
// every bit; a change that means to move them updates the table on purpose:
// ZARN_PRINT_RENDER_HASHES=1 prints the current one.
#include "PluginProcessor.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int kBlock = 512;

// FNV-1a over the output's bytes, left then right, block by block.
struct Fnv1a
{
    std::uint64_t value = 14695981039346656037ull;

    void add(const float* samples, int count)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(samples);
        for (size_t i = 0; i < sizeof(float) * static_cast<size_t>(count); ++i)
        {
            value ^= bytes[i];
            value *= 1099511628211ull;
        }
    }
};

// One second of seeded stereo noise at −6 dBFS, then one second of silence,
// in 512-sample blocks through the processor as a host drives it.
std::uint64_t renderHash(int program, double sampleRate)
{
    ZarnProcessor p;
    p.setCurrentProgram(program);
    p.prepareToPlay(sampleRate, kBlock);
    zr::test::Noise noise { 0x5eedu + static_cast<std::uint32_t>(program) };
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    Fnv1a hash;
    const int seconds = static_cast<int>(sampleRate);
    for (int start = 0; start < 2 * seconds; start += kBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < kBlock; ++n)
                buffer.setSample(ch, n, start + n < seconds ? noise.next() * 0.5f : 0.0f);
        p.processBlock(buffer, midi);
        hash.add(buffer.getReadPointer(0), kBlock);
        hash.add(buffer.getReadPointer(1), kBlock);
    }
    return hash.value;
}

constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };

// clang-format off
constexpr std::uint64_t kExpected[20][3] = {
    { 0xbd6a83bad63ad8a0ull, 0x012ccd523cc413f8ull, 0xc0f39179ef4dc83aull },
    { 0x23055b5b77eeb407ull, 0xc82c940af6f0db95ull, 0xa3106a4731f29f9bull },
    { 0xecaa722eb37f7d10ull, 0x132035a28580e875ull, 0xb539fe4183593071ull },
    { 0xa86022d4162fdf41ull, 0x27ef784fd0beadfeull, 0x4f5c45ce3da7425eull },
    { 0xc9bc9cc1049c393cull, 0xf6a72373f524a932ull, 0xade73ccfc592bff2ull },
    { 0x8b4f9716c54a665cull, 0x8001e198d41a1851ull, 0x01bdee9aea30ed68ull },
    { 0xe517eb5f2acaf9c8ull, 0x784e6e16ab835cb6ull, 0x022024306dbfbd8cull },
    { 0x4351ae5219b1f578ull, 0x084ffbf04c5dff8full, 0x8160a501d8ec7e00ull },
    { 0xb44c31f8540e4b28ull, 0x8065ece4cae2c9f2ull, 0x2b7b89355472b1b0ull },
    { 0x71f56d7ea3fb93b9ull, 0xa71338d465e0f270ull, 0x4763698cf0ad34ceull },
    { 0x8c3110f1dbba6b20ull, 0x2981ce3470131361ull, 0xa9dc3504efdc627aull },
    { 0x47b6f5ac37e5f253ull, 0x764bb2c56da4e728ull, 0xff7de5a2f6030ceaull },
    { 0x2f1b640c6eaa2e00ull, 0x79ebc8b569cd60b5ull, 0xcb205cf6c6ad6152ull },
    { 0x68534efb1fff71b4ull, 0x60a56974e48b252dull, 0x5ec3dd0c1d0cbed3ull },
    { 0xee27a9acb162dc28ull, 0x9298f91b2f629d60ull, 0x74477cffe7efc385ull },
    { 0x0c5d1b85bb773e43ull, 0x9e1505acbec134caull, 0x58db7384d0d23f1cull },
    { 0x870aa8162ce70b4aull, 0xf885daa76c4e6335ull, 0xc6887db4eefa3e12ull },
    { 0xce067ebfe62ec261ull, 0x20d71e5aa9332621ull, 0x971f61a341846b09ull },
    { 0xf39503bca89f8c2full, 0x2a777897ae1b34aaull, 0xf4b6e3d1b0ea016eull },
    { 0x0e05fd1bc8fb9e9bull, 0x2b055e912150a5b4ull, 0xd74d6d964f0ca14eull },
};
// clang-format on

TEST(RenderHashes, EveryPresetKeepsItsBitsWhileSettingsStandStill)
{
    if (std::getenv("ZARN_PRINT_RENDER_HASHES") != nullptr)
    {
        for (int program = 0; program < 20; ++program)
        {
            std::printf("    {");
            for (int r = 0; r < 3; ++r)
                std::printf(" 0x%016llxull%s", static_cast<unsigned long long>(renderHash(program, kRates[r])),
                    r < 2 ? "," : "");
            std::printf(" },\n");
        }
        GTEST_SKIP() << "printed the table";
    }
    for (int program = 0; program < 20; ++program)
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(renderHash(program, kRates[r]), kExpected[program][r])
                << zr::presets()[static_cast<size_t>(program)].name << " at " << kRates[r] << " Hz";
}

} // namespace
