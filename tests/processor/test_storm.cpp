// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Automation storm: a minute of noise at a time while a host throws every
// parameter around at every block, with block lengths from 1 to 4096 samples,
// at three sample rates and in the three bus layouts. Whatever the host does,
// the output must stay finite and bounded and processBlock must not allocate.
#include "PluginProcessor.h"
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

namespace
{
// Seconds of audio per case (about 2 s of work for all nine cases in the
// Release build, half a minute under ASan + UBSan).
constexpr double kStormSeconds = 60.0;

// The bound, on the output divided by the block's output gain (the "output"
// knob alone may add 12 dB on top of whatever the reverb does):
//  - the dry path contributes at most 1 (full-scale input, dry gain ≤ 1);
//  - the wet path is a passive network: the Hadamard mix is orthonormal and
//    every loop filter's gain is at most the larger of the mid-band and bass
//    gains, both below 1 (exactly 1 when frozen, with no new input then), so
//    it settles where the input's energy balances the loop's losses. That
//    balance is highest with the longest decay (30 s, bass × 2.5) in the
//    smallest room without modulation: a minute of full-scale noise there
//    peaks at about 46 (+33 dBFS, measured at 44.1 and 96 kHz, mix 1, width
//    1.5); the storm itself, which never holds a setting long, stays below 2.
// 128 (+42 dBFS) is well above any level a stable network can reach, and a
// loop that gains energy grows exponentially and crosses it within a second.
constexpr float kBoundBeforeOutputGain = 128.0f;

enum class Layout
{
    mono,
    monoToStereo,
    stereo
};

const char* name(Layout layout)
{
    switch (layout)
    {
        case Layout::mono:
            return "mono";
        case Layout::monoToStereo:
            return "mono in, stereo out";
        case Layout::stereo:
            return "stereo";
    }
    return "?";
}

void setLayout(ZarnProcessor& p, Layout layout)
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout == Layout::stereo ? stereo : mono);
    buses.outputBuses.add(layout == Layout::mono ? mono : stereo);
    ASSERT_TRUE(p.setBusesLayout(buses));
}

// How a plug-in wrapper applies host automation: the new normalised value,
// then the parameter's listeners (the value tree state's raw value among them).
void automate(juce::AudioProcessorParameter& param, float normalised)
{
    param.setValue(normalised);
    param.sendValueChangedMessageToListeners(normalised);
}

// A normalised value: often an end of the range (where the clamps and the
// extremes of the derivation live), otherwise anywhere.
float randomNormalised(std::mt19937& rng)
{
    const auto pick = std::uniform_int_distribution<int>(0, 9)(rng);
    if (pick == 0)
        return 0.0f;
    if (pick == 1)
        return 1.0f;
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
}

// Block lengths from 1 to 4096: half of them uniform, half log-uniform so
// that very short blocks (single samples, odd lengths) come up often.
int randomBlockSize(std::mt19937& rng)
{
    if (std::uniform_int_distribution<int>(0, 1)(rng) == 0)
        return std::uniform_int_distribution<int>(1, 4096)(rng);
    const float logSize = std::uniform_real_distribution<float>(0.0f, std::log(4096.0f))(rng);
    return std::clamp(static_cast<int>(std::exp(logSize)), 1, 4096);
}

// Noise at a level chosen per block: silence (tails ring out, the gate
// closes), a whisper near the gate's threshold, moderate and full scale.
void fillNoise(juce::AudioBuffer<float>& buffer, int numSamples, std::mt19937& rng)
{
    constexpr float kLevels[] = { 0.0f, 0.01f, 0.25f, 1.0f };
    const float level = kLevels[std::uniform_int_distribution<int>(0, 3)(rng)];
    std::uniform_real_distribution<float> noise(-level, level);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* samples = buffer.getWritePointer(ch);
        for (int n = 0; n < numSamples; ++n)
            samples[n] = noise(rng);
    }
}

std::string describeParameters(ZarnProcessor& p)
{
    std::ostringstream text;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            text << ranged->getParameterID() << '=' << ranged->convertFrom0to1(ranged->getValue()) << ' ';
    return text.str();
}

struct StormCase
{
    double rate;
    Layout layout;
    int announced; // block size given to prepareToPlay at the start
    int reannounced; // and when the host restarts halfway through
    std::uint32_t seed;
};

struct StormResult
{
    long blocks = 0;
    long allocations = 0;
    float peakBeforeOutputGain = 0.0f;
};

StormResult runStorm(const StormCase& c)
{
    StormResult result;
    ZarnProcessor p;
    setLayout(p, c.layout);
    if (testing::Test::HasFatalFailure())
        return result;
    p.prepareToPlay(c.rate, c.announced);

    std::mt19937 rng(c.seed);
    const auto& params = p.getParameters();
    auto* output = p.apvts.getParameter("output");
    const int channels = c.layout == Layout::mono ? 1 : 2;
    juce::AudioBuffer<float> storage(channels, 4096);
    juce::MidiBuffer midi;

    const auto total = static_cast<long>(kStormSeconds * c.rate);
    bool restarted = false;
    for (long done = 0; done < total; ++result.blocks)
    {
        if (! restarted && done >= total / 2)
        {
            // The device restarts with another buffer size: history is cut,
            // the storm goes on from wherever the parameters are.
            p.prepareToPlay(c.rate, c.reannounced);
            restarted = true;
        }

        // Any number of parameters, any of the eighteen, jump at once.
        const int moves = std::uniform_int_distribution<int>(0, static_cast<int>(params.size()))(rng);
        for (int m = 0; m < moves; ++m)
        {
            auto* param = params[std::uniform_int_distribution<int>(0, params.size() - 1)(rng)];
            automate(*param, randomNormalised(rng));
        }

        const int numSamples = static_cast<int>(std::min<long>(randomBlockSize(rng), total - done));
        fillNoise(storage, numSamples, rng);
        juce::AudioBuffer<float> buffer(storage.getArrayOfWritePointers(), channels, numSamples);

        {
            zr::test::AllocationScope scope;
            p.processBlock(buffer, midi);
            result.allocations += scope.count();
        }

        const float gain = std::pow(10.0f, output->convertFrom0to1(output->getValue()) * 0.05f);
        float peak = 0.0f;
        bool finite = true;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* samples = buffer.getReadPointer(ch);
            for (int n = 0; n < numSamples; ++n)
            {
                finite = finite && std::isfinite(samples[n]);
                peak = std::max(peak, std::abs(samples[n]));
            }
        }
        const float level = peak / gain;
        result.peakBeforeOutputGain = std::max(result.peakBeforeOutputGain, level);
        if (! finite || ! (level <= kBoundBeforeOutputGain))
        {
            ADD_FAILURE() << (finite ? "output out of bounds" : "non-finite output") << " in block " << result.blocks
                          << " (" << numSamples << " samples, " << done << " samples in), level " << level
                          << " before the output gain; parameters: " << describeParameters(p);
            return result;
        }
        done += numSamples;
    }
    return result;
}
} // namespace

TEST(AutomationStorm, OutputStaysFiniteAndBoundedAndProcessingNeverAllocates)
{
    // Each case has its own fixed seed, so that a failure replays exactly.
    // Announced sizes below the blocks that follow make the mono layout run
    // the engine in scratch-sized chunks.
    const StormCase cases[] = {
        { 44100.0, Layout::mono, 4096, 256, 101 },
        { 44100.0, Layout::monoToStereo, 512, 4096, 102 },
        { 44100.0, Layout::stereo, 64, 1024, 103 },
        { 48000.0, Layout::mono, 256, 100, 201 },
        { 48000.0, Layout::monoToStereo, 4096, 32, 202 },
        { 48000.0, Layout::stereo, 1024, 4096, 203 },
        { 96000.0, Layout::mono, 100, 4096, 301 },
        { 96000.0, Layout::monoToStereo, 32, 512, 302 },
        { 96000.0, Layout::stereo, 4096, 64, 303 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << name(c.layout) << ", announced " << c.announced
                                        << " then " << c.reannounced << ", seed " << c.seed);
        const auto result = runStorm(c);
        if (zr::test::allocationCountingAvailable())
        {
            EXPECT_EQ(result.allocations, 0);
        }
        std::printf("storm %.0f Hz %s: %ld blocks, peak %.3f before the output gain\n", c.rate, name(c.layout),
            result.blocks, static_cast<double>(result.peakBeforeOutputGain));
    }
}
