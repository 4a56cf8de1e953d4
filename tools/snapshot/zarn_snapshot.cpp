// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zarn-snapshot out.png [--preset N] [--scale S]
//
// Renders the editor to a PNG without a display: builds the processor, runs
// a moment of seeded noise through it so the meters, the CPU figure and the
// decay curve show live values, and paints the editor into an image. --scale
// sizes the editor as its corner handle would (0.5 to 2: 2 is 2000 x 1320).
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "SafeFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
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
    std::cerr << "usage: zarn-snapshot out.png [--preset N] [--scale S]\n";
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
    double scale = 1.0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        if (arg == "--preset" && i + 1 < argc && juce::String(argv[i + 1]).containsOnly("0123456789"))
            preset = juce::String(argv[++i]).getIntValue();
        else if (arg == "--scale" && i + 1 < argc && juce::String(argv[i + 1]).containsOnly("0123456789.")
            && juce::String(argv[i + 1]).getDoubleValue() >= 0.5 && juce::String(argv[i + 1]).getDoubleValue() <= 2.0)
            scale = juce::String(argv[++i]).getDoubleValue();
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

    // The picture shows the scale asked for, whatever size the user's
    // settings remember, and the user's settings file is neither read nor
    // written: the editor gets a scratch file of its own.
    const auto scratchSettings = juce::File::createTempFile("zarn-snapshot.settings");
#ifdef _WIN32
    (void)::_putenv_s("ZARN_SETTINGS_FILE", scratchSettings.getFullPathName().toRawUTF8());
#else
    ::setenv("ZARN_SETTINGS_FILE", scratchSettings.getFullPathName().toRawUTF8(), 1);
#endif
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    if (auto* zarnEditor = dynamic_cast<ZarnEditor*>(editor.get()))
        zarnEditor->setEditorScale(scale);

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
        || ! zr::files::writeFileSafely(
            file.getFullPathName().toStdString(), encoded.getData(), encoded.getDataSize(), error))
    {
        editor.reset();
        scratchSettings.deleteFile();
        std::cerr << "zarn-snapshot: " << error << "\n";
        return 1;
    }

    editor.reset();
    scratchSettings.deleteFile();
    processor.releaseResources();
    std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
