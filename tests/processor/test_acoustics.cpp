// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
// Measured acoustics: render impulse responses through the processor, measure
// the reverberation time in the 1 kHz octave band by Schroeder backward
// integration, and hold it against the decay curve the editor displays.
#include "PluginProcessor.h"
#include "decay_measure.h"
#include "processor_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
using zr::test::BandPass;
using zr::test::schroederT20;
using zr::test::setReal;

// The displayed decay time at 1 kHz, interpolated on the curve's log axis.
double displayedAt1k(const ZarnProcessor& p)
{
    const double position = 63.0 * std::log(1000.0 / 20.0) / std::log(1000.0);
    const auto j = static_cast<size_t>(position);
    const double frac = position - static_cast<double>(j);
    const auto curve = zr::test::engineCurve(p);
    return curve[j] * (1.0 - frac) + curve[j + 1] * frac;
}
} // namespace

TEST(Acoustics, MeasuredDecayAt1kHzMatchesTheDisplayedCurve)
{
    struct Case
    {
        const char* name;
        int mode;
        float decay;
    };
    const Case cases[] = { { "Room", 0, 0.5f }, { "Hall", 2, 2.2f }, { "Cathedral", 3, 9.0f }, { "Cloud", 5, 12.0f } };
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    for (const auto& c : cases)
    {
        ZarnProcessor p;
        setReal(p, "mode", static_cast<float>(c.mode));
        setReal(p, "decay", c.decay);
        setReal(p, "mix", 1.0f);
        p.prepareToPlay(rate, block);

        // Long enough for the -25 dB point with margin; the integration is
        // truncated where the response ends, so render 1.5 decay times.
        const int total = static_cast<int>((1.5 * c.decay + 1.0) * rate);
        BandPass first(1000.0, rate), second(1000.0, rate);
        std::vector<double> energy;
        energy.reserve(static_cast<size_t>(total));
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += block)
        {
            buffer.clear();
            if (start == 0)
            {
                buffer.setSample(0, 0, 1.0f);
                buffer.setSample(1, 0, 1.0f);
            }
            p.processBlock(buffer, midi);
            for (int n = 0; n < block; ++n)
            {
                const double y = second(first(0.5 * (buffer.getSample(0, n) + buffer.getSample(1, n))));
                energy.push_back(y * y);
            }
        }

        const double measured = schroederT20(energy, rate);
        const double displayed = displayedAt1k(p);
        std::printf("[ RT60 1k ] %-9s decay %5.2f s: measured %6.3f s, displayed %6.3f s, ratio %.3f\n", c.name,
            static_cast<double>(c.decay), measured, displayed, measured / displayed);
        // The display adds the damping and bass paths' magnitudes without
        // their phases and ignores diffusion and modulation; within 15 % it
        // still tells a user the truth about the tail.
        EXPECT_NEAR(measured / displayed, 1.0, 0.15) << c.name;
    }
}
