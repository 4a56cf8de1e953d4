// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zarn-snapshot out.png [--preset N]
//
// Renders the editor to a PNG without a display: builds the processor, runs
// a moment of seeded noise through it so the meters, the CPU figure and the
// decay curve show live values, and paints the editor into an image.
#include "PluginProcessor.h"
#include "safe_file.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>
#include <string>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
// About 0.4 s: long enough for several curve estimates (one every 0.1 s) and
// for the peak meters to settle on the noise.
constexpr int kNumBlocks = 40;

int usage()
{
    std::cerr << "usage: zarn-snapshot out.png [--preset N]\n";
    return 2;
}

void runNoise(ZarnProcessor& processor)
{
    processor.prepareToPlay(kSampleRate, kBlockSize);

    juce::AudioBuffer<float> buffer(2, kBlockSize);
    juce::MidiBuffer midi;
    juce::Random random(20260101); // fixed seed: the same picture every run

    for (int block = 0; block < kNumBlocks; ++block)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* samples = buffer.getWritePointer(ch);
            for (int n = 0; n < kBlockSize; ++n)
                samples[n] = 0.5f * (random.nextFloat() - 0.5f);
        }
        processor.processBlock(buffer, midi);
    }
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceGui;

    juce::String outPath;
    int preset = -1;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        if (arg == "--preset" && i + 1 < argc && juce::String(argv[i + 1]).containsOnly("0123456789"))
            preset = juce::String(argv[++i]).getIntValue();
        else if (! arg.startsWith("-") && outPath.isEmpty())
            outPath = arg;
        else
            return usage();
    }
    if (outPath.isEmpty())
        return usage();

    ZarnProcessor processor;
    if (preset >= 0)
    {
        if (preset >= processor.getNumPrograms())
        {
            std::cerr << "zarn-snapshot: preset " << preset << " out of range 0.." << processor.getNumPrograms() - 1
                      << "\n";
            return 2;
        }
        processor.setCurrentProgram(preset);
    }

    runNoise(processor);

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());

    // The mode buttons and the preset box follow the processor on the editor's
    // timer, so let it tick a few times before taking the picture.
    juce::Timer::callAfterDelay(150, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();

    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(outPath);
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;
    std::string error = "cannot encode the image";
    if (! png.writeImageToStream(image, encoded)
        || ! zarn_tools::writeFileSafely(
            file.getFullPathName().toStdString(), encoded.getData(), encoded.getDataSize(), error))
    {
        std::cerr << "zarn-snapshot: " << error << "\n";
        return 1;
    }

    editor.reset();
    processor.releaseResources();
    std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
