// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The processor gives the same bits whatever the host's buffer size: a null
// test between two bounces of one session at different buffer sizes must
// pass. The engine-level test (EngineProcess.AnySplitGivesTheSameBits) drives
// ZarnEngine::process directly, in stereo; this one goes through
// processBlock as a host does, so the parameter snapshot taken per call, the
// mono-in copy and the mono path's chunking (in pieces of the announced block
// size, which a host may exceed) are in the loop too.
#include "PluginProcessor.h"
#include "processor_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
using zr::test::Noise;
using zr::test::setReal;

struct Layout
{
    const char* what;
    juce::AudioChannelSet in, out;
    int announced; // the block size given to prepareToPlay
};

// The seed of the call sizes: ZARN_SPLIT_SEED when set, so that a failure
// replays exactly; otherwise a fresh one each run, printed.
std::uint32_t splitSeed()
{
    // Read on the test's own thread, before it starts any other.
    if (const char* text = std::getenv("ZARN_SPLIT_SEED")) // NOLINT(concurrency-mt-unsafe)
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
    return std::random_device {}() | 1u; // xorshift needs a nonzero state
}

// Call sizes from 1 to 4096, log-uniform: as many calls of a few samples as
// of thousands, so the renormalisation grid falls at every offset into a call.
int drawCallSize(Noise& sizes)
{
    const double u = sizes.unit();
    return std::clamp(static_cast<int>(std::exp(u * std::log(4097.0))), 1, 4096);
}

// The processor's output for `input` (one vector per buffer channel) handed
// over in calls of the given sizes; one size of the whole length is one call.
std::vector<std::vector<float>> render(int mode, double rate, const Layout& layout,
    const std::vector<std::vector<float>>& input, const std::vector<int>& calls)
{
    ZarnProcessor p;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout.in);
    buses.outputBuses.add(layout.out);
    EXPECT_TRUE(p.setBusesLayout(buses)) << layout.what;
    setReal(p, "mode", static_cast<float>(mode));
    setReal(p, "modDepth", 1.0f); // the deepest modulation shows a drifted oscillator soonest
    setReal(p, "mix", 0.8f);
    p.prepareToPlay(rate, layout.announced);

    const int channels = static_cast<int>(input.size());
    std::vector<std::vector<float>> output = input;
    juce::MidiBuffer midi;
    int start = 0;
    for (const int n : calls)
    {
        float* pointers[2] = {};
        for (int ch = 0; ch < channels; ++ch)
            pointers[ch] = output[static_cast<size_t>(ch)].data() + start;
        juce::AudioBuffer<float> view(pointers, channels, n); // processes the vectors in place
        p.processBlock(view, midi);
        start += n;
    }
    return output;
}

TEST(BlockSplit, AnySplitThroughTheProcessorGivesTheSameBits)
{
    const std::uint32_t seed = splitSeed();
    std::printf("[ seed     ] call sizes drawn with ZARN_SPLIT_SEED=%u\n", static_cast<unsigned>(seed));
    SCOPED_TRACE("call sizes drawn with seed " + std::to_string(seed) + "; ZARN_SPLIT_SEED=" + std::to_string(seed)
        + " replays them");
    Noise sizes { seed };

    const Layout layouts[] = {
        { "stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), 4096 },
        { "mono in, stereo out", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), 4096 },
        { "mono, chunked in 4096", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), 4096 },
        // A host that announced less than it sends: the long call and the
        // longer split calls are chunked at an odd size.
        { "mono, chunked in 97", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), 97 },
    };
    const int total = 40000;
    for (const double rate : { 44100.0, 96000.0 })
        for (int mode = 0; mode < zr::kNumModes; ++mode)
            for (const auto& layout : layouts)
            {
                const std::string where
                    = std::string(zr::kModeNames[mode]) + " at " + std::to_string(int(rate)) + " Hz, " + layout.what;
                // A buffer has as many channels as the wider bus.
                const int channels = layout.out == juce::AudioChannelSet::stereo() ? 2 : 1;
                Noise noise { 77u + static_cast<std::uint32_t>(mode) };
                std::vector<std::vector<float>> input(static_cast<size_t>(channels), std::vector<float>(total));
                for (auto& channel : input)
                    noise.fill(channel, 0.5f);
                if (layout.in == juce::AudioChannelSet::mono())
                    std::fill(input.back().begin(), input.back().end(), 0.0f); // what a host leaves there

                std::vector<int> calls;
                for (int done = 0; done < total;)
                {
                    calls.push_back(std::min(total - done, drawCallSize(sizes)));
                    done += calls.back();
                }
                const auto whole = render(mode, rate, layout, input, { total });
                const auto split = render(mode, rate, layout, input, calls);
                for (int ch = 0; ch < channels; ++ch)
                {
                    const auto& a = whole[static_cast<size_t>(ch)];
                    const auto& b = split[static_cast<size_t>(ch)];
                    const auto first = std::mismatch(
                        a.begin(), a.end(), b.begin(), [](float x, float y) { return zr::test::sameBits(x, y); });
                    ASSERT_TRUE(first.first == a.end())
                        << where << ", channel " << ch << ": first difference at sample " << (first.first - a.begin())
                        << " of " << total << " in " << calls.size() << " calls";
                }
            }
}

} // namespace
