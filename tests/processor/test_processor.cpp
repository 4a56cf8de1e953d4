// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
// The processor: bus layouts and host-facing answers; block control (the
// parameter snapshot and change test, channel handling, metering and the
// published decay curve, the real-time rules of processBlock); and the
// reverb's measured behaviour through the whole processor.
#include "PluginProcessor.h"
#include "Snapshot.h"
#include "alloc_counter.h"
#include "processor_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

namespace
{
using zr::test::engineCurve;
using zr::test::sameBits;
using zr::test::setReal;

// ASSERT_TRUE inside a helper ends only this function on failure, not the calling test. The caller
// goes on with whatever layout the processor kept, so a refused layout shows up as a failure here
// and may cause more failures later.
void setLayout(ZarnProcessor& p, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    ASSERT_TRUE(p.setBusesLayout(layout));
}

// Fills channel by channel, then sample by sample, from the caller's generator. The same seed and
// buffer shape therefore always give the same noise. Values are uniform in [-amplitude,
// amplitude).
void fillNoise(juce::AudioBuffer<float>& buffer, std::mt19937& rng, float amplitude)
{
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample(c, n, dist(rng));
}

// Each call passes an empty MIDI buffer, which is enough for a processor that neither accepts nor
// produces MIDI.
void process(ZarnProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}

// Processes one block and tells whether it re-derived the engine's
// coefficients: a deliberately spoiled coefficient survives a block that does
// not update them.
bool blockUpdatesCoefficients(ZarnProcessor& p)
{
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    // Any recalculation overwrites this sentinel. If it is still there after the block, the block
    // reused the old coefficients.
    p.engine.earlyLevel = -12345.0f;
    process(p, buffer);
    const bool updated = p.engine.earlyLevel != -12345.0f;
    if (! updated)
    {
        // If nothing recalculated, the sentinel is still in the engine. Forcing one more update
        // restores real coefficients before the caller's next check. That repair block also uses
        // up any pending update, so a following call starts clean.
        p.engine.needsUpdate = true; // repair the spoiled coefficient
        buffer.clear();
        process(p, buffer);
    }
    return updated;
}
} // namespace

TEST(BlockControl, OutputGainAppliesToTheDryPathExactlyAtMixZero)
{
    struct Case
    {
        float db, gain;
    };
    const Case cases[] = { { -24.0f, 0.063095734f }, { 0.0f, 1.0f }, { 12.0f, 3.9810717f } };
    for (const auto& c : cases)
    {
        ZarnProcessor p;
        p.prepareToPlay(48000.0, 256);
        setReal(p, "mix", 0.0f);
        setReal(p, "output", c.db);

        std::mt19937 rng(7);
        juce::AudioBuffer<float> buffer(2, 256);
        fillNoise(buffer, rng, 0.5f);
        // A copy of the input taken before processing, because processBlock overwrites the buffer
        // in place.
        juce::AudioBuffer<float> dry(buffer);
        process(p, buffer);

        EXPECT_EQ(p.engine.params.outputGain, c.gain) << c.db << " dB";
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 256; ++n)
                ASSERT_EQ(buffer.getSample(ch, n), dry.getSample(ch, n) * c.gain) << c.db << " dB, sample " << n;
    }
}

TEST(BlockControl, OnlyParametersThatShapeTheCoefficientsTriggerAnUpdate)
{
    struct Case
    {
        const char* id;
        float value;
        bool updates;
    };
    // The first fourteen rows change the engine's coefficients. Width, ducking, mix and output are
    // applied without a recalculation. Each value differs from that parameter's default, so every
    // row really moves something.
    const Case cases[] = {
        { "mode", 3.0f, true },
        { "size", 0.8f, true },
        { "decay", 5.0f, true },
        { "predelay", 40.0f, true },
        { "diffusion", 0.2f, true },
        { "early", 0.9f, true },
        { "hfRatio", 0.8f, true },
        { "bassRatio", 2.0f, true },
        { "lowCut", 300.0f, true },
        { "highCut", 5000.0f, true },
        { "modDepth", 0.9f, true },
        { "modRate", 2.0f, true },
        { "gate", 0.5f, true },
        { "freeze", 1.0f, true },
        { "width", 0.2f, false },
        { "duck", 0.7f, false },
        { "mix", 0.9f, false },
        { "output", -6.0f, false },
    };

    ZarnProcessor p;
    p.prepareToPlay(48000.0, 64);
    // A freshly prepared processor always recalculates on its first block. After that, a block
    // with no parameter change must not.
    EXPECT_TRUE(blockUpdatesCoefficients(p)) << "the first block after preparation";
    EXPECT_FALSE(blockUpdatesCoefficients(p)) << "nothing moved";

    for (const auto& c : cases)
    {
        setReal(p, c.id, c.value);
        EXPECT_EQ(blockUpdatesCoefficients(p), c.updates) << c.id;
        // All cases run on one processor. This second call catches an update flag that stays
        // raised after its first block.
        EXPECT_FALSE(blockUpdatesCoefficients(p)) << c.id << " did not settle";
    }
}

TEST(BlockControl, EachParameterReachesItsOwnSnapshotField)
{
    using P = zr::ZarnEngine::Params;
    struct Case
    {
        const char* id;
        float value; // real value, away from the default
        std::function<bool(const P&)> holds; // the snapshot carries exactly it
    };
    // Exact comparisons are used where the range is 0 to 1 and linear, so the real value is the
    // normalised one. Skewed or offset ranges go through a conversion and get a tolerance. For
    // output, -12 dB gives 10^-0.6 ≈ 0.25118864.
    const Case cases[] = {
        { "mode", 4.0f, [](const P& s) { return s.mode == 4; } },
        { "size", 0.25f, [](const P& s) { return s.size == 0.25f; } },
        { "decay", 7.0f, [](const P& s) { return std::abs(s.decay - 7.0f) < 1e-5f; } },
        { "predelay", 100.0f, [](const P& s) { return std::abs(s.predelay - 100.0f) < 1e-4f; } },
        { "diffusion", 0.25f, [](const P& s) { return s.diffusion == 0.25f; } },
        { "early", 0.75f, [](const P& s) { return s.early == 0.75f; } },
        { "hfRatio", 0.8f, [](const P& s) { return std::abs(s.hfRatio - 0.8f) < 1e-6f; } },
        { "bassRatio", 2.0f, [](const P& s) { return std::abs(s.bassRatio - 2.0f) < 1e-6f; } },
        { "lowCut", 300.0f, [](const P& s) { return std::abs(s.lowCut - 300.0f) < 1e-3f; } },
        { "highCut", 5000.0f, [](const P& s) { return std::abs(s.highCut - 5000.0f) < 1e-2f; } },
        { "modDepth", 0.75f, [](const P& s) { return s.modDepth == 0.75f; } },
        { "modRate", 2.0f, [](const P& s) { return std::abs(s.modRate - 2.0f) < 1e-5f; } },
        { "width", 0.25f, [](const P& s) { return std::abs(s.width - 0.25f) < 1e-6f; } },
        { "duck", 0.5f, [](const P& s) { return s.duck == 0.5f; } },
        { "gate", 0.5f, [](const P& s) { return s.gate == 0.5f; } },
        { "freeze", 1.0f, [](const P& s) { return s.freeze; } },
        { "mix", 0.75f, [](const P& s) { return s.mix == 0.75f; } },
        { "output", -12.0f, [](const P& s) { return std::abs(s.outputGain - 0.25118864f) < 1e-7f; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // A new processor for each case, so earlier cases cannot leave a changed field behind.
        ZarnProcessor p;
        p.prepareToPlay(48000.0, 64);
        juce::AudioBuffer<float> buffer(2, 64);
        buffer.clear();
        // One block before capturing makes `before` hold the snapshot the engine actually used at
        // the defaults.
        process(p, buffer);
        const P before = p.engine.params;
        // If the case value equalled the default, the check after the change would prove nothing.
        EXPECT_FALSE(c.holds(before)) << "the case value is the default";

        setReal(p, c.id, c.value);
        buffer.clear();
        process(p, buffer);
        const P& after = p.engine.params;
        EXPECT_TRUE(c.holds(after));
        // Nothing else moved.
        for (int i = 0; i < zr::kNumParams; ++i)
            EXPECT_TRUE(std::string(zr::kParams[i].id) == c.id || zr::sameValue(before, after, i))
                << zr::kParams[i].id << " moved too";
    }
}

TEST(BlockControl, MonoInputFeedsBothSidesOfAStereoOutput)
{
    ZarnProcessor p;
    // The host buffer still has two channels, and channel 1 holds noise that no mono input would
    // carry.
    setLayout(p, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo());
    p.prepareToPlay(48000.0, 128);
    // Mix zero makes the output the dry path, so both channels can be compared with input channel
    // 0 bit for bit.
    setReal(p, "mix", 0.0f);

    std::mt19937 rng(3);
    juce::AudioBuffer<float> buffer(2, 128);
    fillNoise(buffer, rng, 0.5f);
    juce::AudioBuffer<float> dry(buffer);
    process(p, buffer);
    EXPECT_TRUE(sameBits(buffer.getReadPointer(1), dry.getReadPointer(0), 128))
        << "channel 1's own content must be replaced by channel 0";
    EXPECT_TRUE(sameBits(buffer.getReadPointer(0), dry.getReadPointer(0), 128));
}

TEST(BlockControl, MonoBuffersRunInScratchSizedChunks)
{
    ZarnProcessor p;
    setLayout(p, juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono());
    p.prepareToPlay(48000.0, 512);
    // The scratch holds the announced 512 samples. The 1000-sample buffer must therefore be run as
    // 512 and then 488.
    ASSERT_EQ(p.monoScratchSize, 512);
    setReal(p, "mix", 1.0f);

    std::mt19937 rng(11);
    juce::AudioBuffer<float> buffer(1, 1000);
    fillNoise(buffer, rng, 0.5f);
    std::vector<float> input(buffer.getReadPointer(0), buffer.getReadPointer(0) + 1000);
    process(p, buffer);

    // The same engine driven by hand with 512 and then 488 samples.
    zr::ZarnEngine reference;
    // The reference copies the processor's snapshot before prepare, so it runs with the same
    // settings from the first sample.
    reference.params = p.engine.params;
    reference.prepare(48000.0f);
    // The reference gives the mono signal to both sides and folds back with 0.5 × (L + R).
    // Matching bits shows that the processor splits and folds the same way.
    std::vector<float> left = input, right = input, expected(1000);
    reference.process(left.data(), right.data(), 512);
    reference.process(left.data() + 512, right.data() + 512, 488);
    for (int n = 0; n < 1000; ++n)
        expected[static_cast<size_t>(n)] = 0.5f * (left[static_cast<size_t>(n)] + right[static_cast<size_t>(n)]);

    EXPECT_TRUE(sameBits(buffer.getReadPointer(0), expected.data(), 1000));
}

TEST(BlockControl, ScratchSizeFollowsTheAnnouncedBlockSize)
{
    // Pairs of announced block size and expected scratch size. Announced sizes of 16 and 0 both
    // give 64, while 2048 is kept as is. The same processor is prepared again for each pair.
    const int cases[][2] = { { 16, 64 }, { 64, 64 }, { 2048, 2048 }, { 0, 64 } };
    ZarnProcessor p;
    for (const auto& c : cases)
    {
        p.prepareToPlay(48000.0, c[0]);
        EXPECT_EQ(p.monoScratchSize, c[1]) << c[0];
        ASSERT_NE(p.monoScratch, nullptr);
    }
}

TEST(BlockControl, EmptyBlocksPublishNothing)
{
    ZarnProcessor p;
    p.prepareToPlay(48000.0, 512);
    // The meters start from distinct values. A block with no samples, or one with no channels,
    // must leave them untouched and must not start the CPU average.
    p.cpuLoad = 0.25f;
    p.wetPeak = 0.5f;
    p.inputPeak = 0.75f;

    juce::AudioBuffer<float> noSamples(2, 0), noChannels(0, 64);
    process(p, noSamples);
    process(p, noChannels);
    EXPECT_EQ(p.cpuLoad.load(), 0.25f);
    EXPECT_EQ(p.wetPeak.load(), 0.5f);
    EXPECT_EQ(p.inputPeak.load(), 0.75f);
    EXPECT_EQ(p.cpuAverage, 0.0f);
}

TEST(BlockControl, MetersFollowTheInputAndDecay)
{
    ZarnProcessor p;
    p.prepareToPlay(48000.0, 100);
    juce::AudioBuffer<float> buffer(2, 100);
    buffer.clear();
    // A single -0.8 at sample 0 sets the hold to 0.8. The hold then decays over the 99 later
    // samples: 0.8 × 0.9995^99 ≈ 0.8 × 0.9517 ≈ 0.761.
    buffer.setSample(0, 0, -0.8f);
    process(p, buffer);
    // Peak of channel 0, held and decayed by 0.9995 for each later sample.
    EXPECT_NEAR(p.inputPeak.load(), 0.8f * std::pow(0.9995f, 99.0f), 1e-5f);
    // The published wet peak is the engine's own hold, copied exactly.
    EXPECT_EQ(p.wetPeak.load(), p.engine.wetPeakHold);
    // Any block that actually processed samples must report some CPU load.
    EXPECT_GT(p.cpuLoad.load(), 0.0f);
}

// The input meter runs the hold over the block in interleaved lanes; whatever
// the block length (under, at and over the lane count, with a remainder),
// across blocks, it is the hold taken sample by sample, up to rounding: the
// largest of the old hold × 0.9995^n and each |x| × 0.9995^(samples after it),
// here in double precision. A NaN sample is passed over, as the per-sample
// comparison does.
TEST(BlockControl, InputMeterIsThePerSampleHold)
{
    const int lengths[] = { 1, 7, 31, 32, 33, 100, 512, 777, 2048 };
    for (const int length : lengths)
    {
        SCOPED_TRACE(length);
        ZarnProcessor p;
        p.prepareToPlay(48000.0, length);
        zr::test::Noise noise { 0x51ed27u + static_cast<std::uint32_t>(length) };
        juce::AudioBuffer<float> buffer(2, length);
        // The expected hold is kept in double precision and carried across the 12 blocks.
        double expected = 0.0;
        for (int block = 0; block < 12; ++block)
        {
            // Loud, then quieter and quieter, so that the hold is sometimes an
            // older sample decayed and sometimes a new one.
            const float level = 1.0f / static_cast<float>(1 + block * block);
            for (int n = 0; n < length; ++n)
            {
                float x = noise.next() * level;
                // A single NaN in the middle of block 3 must be skipped by the meter rather than
                // poisoning the hold.
                if (block == 3 && n == length / 2)
                    x = std::numeric_limits<float>::quiet_NaN();
                buffer.setSample(0, n, x);
                // Channel 1 mirrors channel 0 with its sign flipped. Its magnitudes are the same,
                // so the expected hold does not depend on which channels the meter reads.
                buffer.setSample(1, n, -x);
                expected *= 0.9995;
                if (! std::isnan(x))
                    expected = std::max(expected, static_cast<double>(std::abs(x)));
            }
            process(p, buffer);
            ASSERT_NEAR(p.inputPeak.load(), expected, 2e-5 * expected) << "block " << block;
            // Restarting from the published value stops rounding differences from adding up across
            // blocks. Each block is then checked on its own against the relative 2e-5 tolerance.
            expected = p.inputPeak.load();
        }
    }
}

// In silence the hold falls all the way to zero (flush-to-zero), instead of
// sitting on a subnormal value, which every later product would slow down.
TEST(BlockControl, InputMeterFallsToZeroInSilence)
{
    for (const int length : { 16, 512 })
    {
        ZarnProcessor p;
        p.prepareToPlay(48000.0, length);
        juce::AudioBuffer<float> buffer(2, length);
        buffer.clear();
        buffer.setSample(0, 0, 1.0f);
        process(p, buffer);
        // Five seconds of silence, which is 240,000 samples, for example 15,000 blocks of 16.
        // Exact decay over that span would go far below the smallest float. Any value that remains
        // would therefore be a subnormal that never finishes falling.
        for (int n = 0; n < 5 * 48000 / length; ++n)
        {
            buffer.clear(); // processing is in place: the output is no input
            process(p, buffer);
        }
        EXPECT_EQ(p.inputPeak.load(), 0.0f) << length;
    }
}

TEST(BlockControl, CurveOfTheDefaultHall)
{
    ZarnProcessor p;
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    process(p, buffer);
    const auto curve = engineCurve(p);
    // Points of the published curve for the default Hall, in seconds, each checked within 0.005.
    const std::pair<int, float> points[] = { { 0, 2.42f }, { 21, 2.36f }, { 42, 1.79f }, { 50, 1.03f }, { 63, 0.37f } };
    for (const auto& [j, seconds] : points)
        EXPECT_NEAR(curve[static_cast<size_t>(j)], seconds, 0.005f) << "point " << j;

    // With freeze on, every point must exceed 1000 s.
    setReal(p, "freeze", 1.0f);
    buffer.clear();
    process(p, buffer);
    for (const float point : engineCurve(p))
        EXPECT_GT(point, 1000.0f) << "frozen tails last far beyond any display range";
}

TEST(BlockControl, ProcessBlockNeverAllocates)
{
    // Under sanitizers the counter is unavailable, so the test is skipped rather than failed.
    if (! zr::test::allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    struct Case
    {
        const char* what;
        juce::AudioChannelSet in, out;
        int prepared, channels, blockSize;
    };
    const Case cases[] = {
        { "stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), 512, 2, 512 },
        { "mono in, stereo out", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), 256, 2, 256 },
        { "mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), 512, 1, 512 },
        { "mono, longer than announced", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), 64, 1, 4096 },
    };
    for (const auto& c : cases)
    {
        ZarnProcessor p;
        setLayout(p, c.in, c.out);
        p.prepareToPlay(48000.0, c.prepared);
        juce::AudioBuffer<float> buffer(c.channels, c.blockSize);
        juce::MidiBuffer midi;
        std::mt19937 rng(5);
        // One parameter is changed every 20 blocks, starting at block 10, cycling through this
        // list: block 10 moves size, block 30 decay, and so on to block 110 mix, then size again.
        // This way the recalculation itself also runs under the allocation count.
        const char* moving[] = { "size", "decay", "mode", "gate", "freeze", "mix" };

        long allocations = 0;
        for (int block = 0; block < 200; ++block)
        {
            fillNoise(buffer, rng, 0.5f);
            if (block % 20 == 10) // coefficient updates happen on the audio thread too
                setReal(p, moving[(block / 20) % 6], std::uniform_real_distribution<float>(0.0f, 1.0f)(rng));
            // The scope covers only processBlock. Filling the buffer and setting parameters happen
            // before it, so they are not counted.
            zr::test::AllocationScope scope;
            p.processBlock(buffer, midi);
            allocations += scope.count();
        }
        EXPECT_EQ(allocations, 0) << c.what;
    }
}

TEST(BlockControl, EveryPresetStaysFiniteAndBoundedOnNoise)
{
    // Full-scale-ish noise (±0.5 on both channels) for 30 s: a stable network
    // with unit-or-less loop gains and these mix laws cannot grow without
    // bound; 8 (+18 dBFS) leaves room for resonant build-up in the densest
    // presets while still catching any instability or runaway feedback.
    constexpr float kBound = 8.0f;
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    for (double rate : rates)
        for (int preset = 0; preset < 20; ++preset)
        {
            // The seed is unique to each preset and rate. For example, preset 3 at 44100 Hz gives
            // 3000 + 441 = 3441.
            const unsigned seed = static_cast<unsigned>(preset * 1000 + static_cast<int>(rate / 100));
            SCOPED_TRACE(testing::Message() << "preset " << preset << " at " << rate << " Hz, seed " << seed);
            ZarnProcessor p;
            p.setCurrentProgram(preset);
            p.prepareToPlay(rate, 512);
            std::mt19937 rng(seed);
            juce::AudioBuffer<float> buffer(2, 512);
            float peak = 0.0f;
            bool finite = true;
            // Thirty seconds of blocks, truncated. At 44100 Hz that is 1,323,000 / 512, which
            // gives 2583 blocks.
            const int blocks = static_cast<int>(30.0 * rate / 512.0);
            for (int block = 0; block < blocks; ++block)
            {
                fillNoise(buffer, rng, 0.5f);
                process(p, buffer);
                for (int ch = 0; ch < 2; ++ch)
                    for (int n = 0; n < 512; ++n)
                    {
                        const float v = buffer.getSample(ch, n);
                        // Once a non-finite sample is seen, `finite` stays false for the rest of
                        // the run.
                        finite = finite && std::isfinite(v);
                        peak = std::max(peak, std::abs(v));
                    }
            }
            EXPECT_TRUE(finite);
            EXPECT_LT(peak, kBound);
        }
}

TEST(BlockControl, SameInputGivesTheSameBits)
{
    // Two independent processors get the same program, seed and odd block size of 333. Any output
    // that does not follow from the input alone would break bit equality.
    auto render = []
    {
        ZarnProcessor p;
        p.setCurrentProgram(11);
        p.prepareToPlay(48000.0, 333);
        std::mt19937 rng(99);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer(2, 333);
        for (int block = 0; block < 300; ++block)
        {
            fillNoise(buffer, rng, 0.5f);
            process(p, buffer);
            // Both channels of every block are appended, so the whole 300-block render is
            // compared.
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 333);
            out.insert(out.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + 333);
        }
        return out;
    };
    const auto first = render();
    const auto second = render();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(sameBits(first.data(), second.data(), static_cast<int>(first.size())));
}

TEST(BlockControl, SilenceAfterABurstLeavesNoSubnormals)
{
    ZarnProcessor p;
    p.setCurrentProgram(12); // the longest tail
    p.prepareToPlay(48000.0, 512);
    std::mt19937 rng(1234);
    juce::AudioBuffer<float> buffer(2, 512);
    for (int block = 0; block < 100; ++block)
    {
        fillNoise(buffer, rng, 0.9f);
        process(p, buffer);
    }
    long subnormals = 0;
    // Sixty seconds of silence at 48 kHz is 5625 blocks of 512. Every output sample is checked
    // along the way.
    for (int block = 0; block < static_cast<int>(60.0 * 48000 / 512); ++block)
    {
        buffer.clear();
        process(p, buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 512; ++n)
                subnormals += std::fpclassify(buffer.getSample(ch, n)) == FP_SUBNORMAL ? 1 : 0;
    }
    EXPECT_EQ(subnormals, 0);
    // The engine's damping and bass filter states are checked too, since a subnormal there could
    // remain even when the output shows none.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NE(std::fpclassify(p.engine.dampState[i]), FP_SUBNORMAL);
        EXPECT_NE(std::fpclassify(p.engine.bassState[i]), FP_SUBNORMAL);
    }
}

TEST(BlockControl, NaNFromTheHostHoldsTheValueInUse)
{
    // JUCE's ranges pass a NaN normalised value straight through to the raw
    // value; a host or a broken automation lane can send one. The reverb must
    // keep the setting it was using, keep sounding, and tell the host a real
    // tail length.
    for (const auto& info : zr::kParams)
    {
        const char* id = info.id;
        SCOPED_TRACE(id);
        ZarnProcessor p;
        p.setCurrentProgram(11);
        p.prepareToPlay(48000.0, 512);
        std::mt19937 rng(5);
        juce::AudioBuffer<float> buffer(2, 512);
        for (int block = 0; block < 20; ++block)
        {
            fillNoise(buffer, rng, 0.5f);
            process(p, buffer);
        }
        // The snapshot and tail length are captured after 20 blocks of program 11, so `before` is
        // the setting the NaN must leave in place.
        const zr::ZarnEngine::Params before = p.engine.params;
        const double tailBefore = p.getTailLengthSeconds();

        // A NaN normalised value, sent the same way a host's automation would send it.
        p.apvts.getParameter(id)->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
        bool finite = true;
        float peak = 0.0f, last = 0.0f;
        for (int block = 0; block < 200; ++block)
        {
            fillNoise(buffer, rng, 0.5f);
            process(p, buffer);
            // `last` is reset every block. It ends up holding only the final block's peak, which
            // must still be above 0.01 while noise is fed in.
            last = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 512; ++n)
                {
                    const float v = buffer.getSample(ch, n);
                    finite = finite && std::isfinite(v);
                    peak = std::max(peak, std::abs(v));
                    last = std::max(last, std::abs(v));
                }
        }
        EXPECT_TRUE(finite);
        EXPECT_LT(peak, 8.0f);
        EXPECT_GT(last, 0.01f) << "the reverb went silent";

        // The choice and switch parameters turn NaN into a legal value of
        // their own (JUCE rounds it to an index, the switch reads it as off):
        // the engine follows what the parameter then shows.
        const zr::ZarnEngine::Params& after = p.engine.params;
        EXPECT_EQ(after.mode, static_cast<int>(p.apvts.getRawParameterValue("mode")->load()));
        EXPECT_EQ(after.freeze, p.apvts.getRawParameterValue("freeze")->load() > 0.5f);
        // Real-valued parameters must keep their field exactly. Choice and switch fields were
        // checked above against what the parameter now holds.
        for (int i = 0; i < zr::kNumParams; ++i)
            EXPECT_TRUE(zr::kParams[i].kind != zr::ParamKind::real || zr::sameValue(after, before, i))
                << zr::kParams[i].id << " moved";
        // The host is told a real length, never shorter than before.
        const double tail = p.getTailLengthSeconds();
        // 60 s is the length reported while frozen, which is the upper limit used here.
        EXPECT_TRUE(tail >= tailBefore && tail <= 60.0) << tail;
    }
}

TEST(Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Only stereo to stereo, mono to mono and mono to stereo are accepted. Folding stereo to mono,
    // a disabled side, surround and quad are all refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };
    ZarnProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // A new processor starts stereo on both sides, with one input bus and one output bus.
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
}

TEST(Processor, HostFacingAnswers)
{
    ZarnProcessor p;
    EXPECT_EQ(p.getName(), "Zarn");
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getBypassParameter(), nullptr);
    EXPECT_FALSE(p.supportsDoublePrecisionProcessing());

    // At the default decay of 2.2 s the reported tail is 3.36 s. At 30 s decay it is 39.5 s.
    // Freeze fixes it at 60 s.
    EXPECT_NEAR(p.getTailLengthSeconds(), 3.36, 1e-6);
    setReal(p, "decay", 30.0f);
    EXPECT_NEAR(p.getTailLengthSeconds(), 39.5, 1e-6);
    setReal(p, "freeze", 1.0f);
    EXPECT_EQ(p.getTailLengthSeconds(), 60.0);
}
