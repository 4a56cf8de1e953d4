// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The two threads of the running app, at once: an audio thread processing
// blocks while the message thread changes programs, restores and saves
// states, moves parameters, reads the published display values and runs the
// editor with its refresh timer. Built in the ThreadSanitizer tree, where any
// data race between them fails the run; in the other trees it checks that
// both sides keep producing sane values under that load.
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace
{
juce::MemoryBlock stateOfProgram(int program)
{
    ZarnProcessor source;
    source.setCurrentProgram(program);
    juce::MemoryBlock block;
    source.getStateInformation(block);
    return block;
}

// The audio side: blocks of noise, back to back, until told to stop. Also
// asks for the tail length, as some hosts do from their audio thread.
struct AudioThread
{
    ZarnProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::atomic<bool> allFinite { true };
    std::atomic<bool> tailInRange { true };

    void run()
    {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample(ch, n, noise(rng));
            processor.processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 256; ++n)
                    if (! std::isfinite(buffer.getSample(ch, n)))
                        allFinite = false;
            const double tail = processor.getTailLengthSeconds();
            if (! (tail >= 0.5 && tail <= 60.0))
                tailInRange = false;
            ++blocks;
        }
    }
};

bool publishedValuesAreSane(ZarnProcessor& p)
{
    bool sane = std::isfinite(p.cpuLoad.load()) && p.cpuLoad.load() >= 0.0f;
    sane = sane && std::isfinite(p.wetPeak.load()) && p.wetPeak.load() >= 0.0f;
    sane = sane && std::isfinite(p.inputPeak.load()) && p.inputPeak.load() >= 0.0f;
    return sane;
}

// The message side: one round of what the editor, the host and the user do,
// at every tick of a 1 ms timer, inside the real message loop, so that the
// editor's refresh timer and the value tree state's timer (which copies
// parameter values into the tree) fire between the rounds as they would in
// the app. The editor is painted now and then, and closed and opened again.
// Stops the loop when done.
class MessageThreadWork : private juce::Timer
{
public:
    MessageThreadWork(
        ZarnProcessor& processorToUse, const AudioThread& audioToWatch, std::vector<juce::MemoryBlock> statesToRestore)
        : p(processorToUse)
        , audio(audioToWatch)
        , states(std::move(statesToRestore))
    {
    }

    void run()
    {
        editor.reset(p.createEditor());
        startTimer(1);
        juce::MessageManager::getInstance()->runDispatchLoop();
        editor.reset();
    }

    long rounds = 0;
    bool valuesSane = true;
    bool tailSane = true;
    bool programSane = true;
    bool statesSaved = true;

private:
    bool chance(int outOf) { return std::uniform_int_distribution<int>(0, outOf - 1)(rng) == 0; }

    void timerCallback() override
    {
        ++rounds;
        if (chance(8))
            p.setCurrentProgram(std::uniform_int_distribution<int>(0, 19)(rng));
        if (chance(8))
        {
            const auto& state = states[std::uniform_int_distribution<size_t>(0, states.size() - 1)(rng)];
            p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        }
        if (chance(8))
        {
            juce::MemoryBlock saved;
            p.getStateInformation(saved);
            statesSaved = statesSaved && saved.getSize() > 9;
        }
        const auto& params = p.getParameters();
        for (int m = std::uniform_int_distribution<int>(0, 3)(rng); m > 0; --m)
        {
            auto* param = params[std::uniform_int_distribution<int>(0, params.size() - 1)(rng)];
            param->beginChangeGesture();
            param->setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(rng));
            param->endChangeGesture();
        }

        valuesSane = valuesSane && publishedValuesAreSane(p);
        const double tail = p.getTailLengthSeconds();
        tailSane = tailSane && tail >= 0.5 && tail <= 60.0;
        programSane = programSane && p.getCurrentProgram() >= 0 && p.getCurrentProgram() < 20;
        if (rounds % 100 == 0)
            editor->createComponentSnapshot(editor->getLocalBounds()); // paints from the published values
        if (rounds % 150 == 0)
            editor.reset(p.createEditor()); // the window closed and opened again while audio plays

        // Enough rounds to overlap a few hundred blocks, and at least that
        // many blocks, so the two sides really ran side by side.
        if (rounds >= 400 && audio.blocks.load() >= 200)
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    ZarnProcessor& p;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const AudioThread& audio;
    std::vector<juce::MemoryBlock> states;
    std::mt19937 rng { 23 };
};
} // namespace

// Stops the message loop at its end, which JUCE cannot restart: the only test
// of this binary that runs the loop.
TEST(Concurrency, MessageThreadWorkWhileTheAudioThreadProcesses)
{
    // Saved states of a few programs, made before the race starts.
    std::vector<juce::MemoryBlock> states;
    for (int program : { 0, 5, 10, 12, 14, 19 })
        states.push_back(stateOfProgram(program));

    ZarnProcessor p;
    p.prepareToPlay(48000.0, 256);

    AudioThread audio { p };
    MessageThreadWork work(p, audio, std::move(states));
    std::thread audioThread([&audio] { audio.run(); });
    work.run();
    audio.stop = true;
    audioThread.join();

    EXPECT_GE(work.rounds, 400);
    EXPECT_GE(audio.blocks.load(), 200);
    EXPECT_TRUE(audio.allFinite.load());
    EXPECT_TRUE(audio.tailInRange.load()) << "tail length read on the audio thread";
    EXPECT_TRUE(work.tailSane) << "tail length read on the message thread";
    EXPECT_TRUE(work.valuesSane) << "published values read on the message thread";
    EXPECT_TRUE(work.programSane) << "program index seen on the message thread";
    EXPECT_TRUE(work.statesSaved);
}
