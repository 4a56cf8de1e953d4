// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Moving settings through the processor, as a host's automation moves them:
// a step in any parameter, or in all at once, must not click. The meter is
// the burst of tests/burst_measure.h on a 220 Hz tone at −10 dBFS, fully wet;
// a step may stand out from the tone before it by at most 6 dB more than a
// tone without any step does.
#include "PluginProcessor.h"
#include "burst_measure.h"
#include "processor_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
using zr::test::setReal;

constexpr double kPi = 3.14159265358979323846;

using Settings = std::vector<std::pair<const char*, float>>;

struct Step
{
    const char* name;
    Settings from, to;
};

// Each step from the defaults (mix 1) and back to the values named. The
// settings that glide: the output stage's gains and filters, the loop gains,
// the gate, freeze and the modulation.
const std::vector<Step>& glidingSteps()
{
    static const std::vector<Step> table = {
        { "width 1 -> 0", { { "width", 1.0f } }, { { "width", 0.0f } } },
        { "gate off -> 0.5", { { "gate", 0.0f } }, { { "gate", 0.5f } } },
        { "output 1 -> 0.5 (linear)", { { "output", 0.0f } }, { { "output", -6.0206f } } },
        { "duck 0 -> 0.5", { { "duck", 0.0f } }, { { "duck", 0.5f } } },
        { "mix 1 -> 0.5", { { "mix", 1.0f } }, { { "mix", 0.5f } } },
        { "early 0.3 -> 1", { { "early", 0.3f } }, { { "early", 1.0f } } },
        { "freeze off -> on", { { "freeze", 0.0f } }, { { "freeze", 1.0f } } },
        { "lowCut 80 -> 400 Hz", { { "lowCut", 80.0f } }, { { "lowCut", 400.0f } } },
        { "decay 2.2 -> 10 s", { { "decay", 2.2f } }, { { "decay", 10.0f } } },
        { "modRate 0.6 -> 3 Hz", { { "modRate", 0.6f } }, { { "modRate", 3.0f } } },
    };
    return table;
}

// The settings that switch the input side (the pre-delay, the early tap
// pattern and the diffusers' lengths and gains) behind a fade out and back in.
const std::vector<Step>& switchingSteps()
{
    static const std::vector<Step> table = {
        { "size 0.5 -> 0.9", { { "size", 0.5f } }, { { "size", 0.9f } } },
        { "predelay 20 -> 200 ms", { { "predelay", 20.0f } }, { { "predelay", 200.0f } } },
        { "diffusion 0.7 -> 0.2", { { "diffusion", 0.7f } }, { { "diffusion", 0.2f } } },
        { "mode Hall -> Cathedral", { { "mode", 2.0f } }, { { "mode", 3.0f } } },
    };
    return table;
}

Step allAtOnce()
{
    Step all { "all at once", {}, {} };
    std::vector<Step> every = glidingSteps();
    every.insert(every.end(), switchingSteps().begin(), switchingSteps().end());
    for (const auto& s : every)
    {
        all.from.insert(all.from.end(), s.from.begin(), s.from.end());
        all.to.insert(all.to.end(), s.to.begin(), s.to.end());
    }
    return all;
}

// The burst of a step at the first block boundary from one second on: the
// tone through the processor, fully wet, with `step.from` set before
// preparation and `step.to` at that boundary (nothing changes when `to` is
// empty).
double stepBurst(const Step& step, double rate, int block)
{
    ZarnProcessor p;
    setReal(p, "mix", 1.0f);
    for (const auto& [id, v] : step.from)
        setReal(p, id, v);
    p.prepareToPlay(rate, block);

    const int stepAt = (static_cast<int>(rate) + block - 1) / block * block;
    const int total = stepAt + static_cast<int>(0.25 * rate);
    std::vector<float> left(static_cast<size_t>(total)), right(left.size());
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const double amplitude = std::pow(10.0, -10.0 / 20.0);
    for (int start = 0; start + block <= total; start += block)
    {
        if (start == stepAt)
            for (const auto& [id, v] : step.to)
                setReal(p, id, v);
        for (int n = 0; n < block; ++n)
        {
            const auto x = static_cast<float>(amplitude * std::sin(2.0 * kPi * 220.0 * (start + n) / rate));
            buffer.setSample(0, n, x);
            buffer.setSample(1, n, x);
        }
        p.processBlock(buffer, midi);
        for (int n = 0; n < block; ++n)
        {
            left[static_cast<size_t>(start + n)] = buffer.getSample(0, n);
            right[static_cast<size_t>(start + n)] = buffer.getSample(1, n);
        }
    }
    return zr::test::burstDb(left, right, static_cast<size_t>(stepAt), rate);
}

struct Setting
{
    double rate;
    int block;
};

void PrintTo(const Setting& s, std::ostream* os)
{
    *os << s.rate << " Hz, blocks of " << s.block;
}

class StepBursts : public ::testing::TestWithParam<Setting>
{
};

// Every step of `cases` stays within 6 dB of the steady tone's burst.
void expectNoClicks(const std::vector<Step>& cases, double rate, int block)
{
    const double steady = stepBurst({ "steady", {}, {} }, rate, block);
    ASSERT_TRUE(std::isfinite(steady));
    std::printf("[ burst    ] %g Hz, blocks of %d: steady tone %+.1f dB\n", rate, block, steady);
    for (const auto& step : cases)
    {
        const double burst = stepBurst(step, rate, block);
        std::printf("[ burst    ]   %-26s %+.1f dB\n", step.name, burst);
        EXPECT_LE(burst, steady + 6.0) << step.name << " at " << rate << " Hz in blocks of " << block;
    }
}

TEST_P(StepBursts, EveryGlidingStepStaysWithin6DbOfASteadyTone)
{
    expectNoClicks(glidingSteps(), GetParam().rate, GetParam().block);
}

TEST_P(StepBursts, InputSideStepsAndAllAtOnceStayWithin6DbOfASteadyTone)
{
    std::vector<Step> cases = switchingSteps();
    cases.push_back(allAtOnce());
    expectNoClicks(cases, GetParam().rate, GetParam().block);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, StepBursts,
    ::testing::Values(Setting { 44100.0, 64 }, Setting { 44100.0, 512 }, Setting { 48000.0, 64 },
        Setting { 48000.0, 512 }, Setting { 96000.0, 64 }, Setting { 96000.0, 512 }),
    [](const ::testing::TestParamInfo<Setting>& p)
    { return "At" + std::to_string(static_cast<int>(p.param.rate)) + "In" + std::to_string(p.param.block); });

} // namespace
