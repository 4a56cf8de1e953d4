// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ZarnEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace zr
{

// Value-to-text rules of the float parameters (real value in, text out; the
// maximum length is ignored, the text is never shortened).
namespace text
{
juce::String percent(float v, int maxLength); // "50%"
juce::String frequency(float v, int maxLength); // "80 Hz", "12.0 kHz"
juce::String ratio(float v, int maxLength); // "x0.45"
juce::String time(float v, int maxLength); // "450 ms", "2.20 s"
juce::String milliseconds(float v, int maxLength); // "20 ms"
juce::String rate(float v, int maxLength); // "0.60 Hz"
juce::String gate(float v, int maxLength); // "Off", "180 ms"
juce::String level(float v, int maxLength); // "0.0 dB"
} // namespace text

// The eighteen parameters, in host order, with their ranges and texts.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

struct Preset
{
    const char* name;
    std::vector<std::pair<const char*, float>> values; // (parameter id, real value)
};

// The twenty factory presets; built once, never modified.
const std::vector<Preset>& presets();

} // namespace zr

class ZarnProcessor : public juce::AudioProcessor
{
public:
    ZarnProcessor();
    ~ZarnProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static constexpr int kCurvePoints = 64;

    juce::AudioProcessorValueTreeState apvts;

    // Published for the editor: written by the audio thread after each block.
    std::atomic<float> cpuLoad { 0.0f };
    std::atomic<float> wetPeak { 0.0f };
    std::atomic<float> inputPeak { 0.0f };
    std::array<std::atomic<float>, kCurvePoints> rt60Curve {};

    zr::ZarnEngine engine;
    double sampleRate = 48000.0;
    int currentProgram = 0;

    // Block-control state, audio thread only.
    int curveSampleCount = 0;
    float cpuAverage = 0.0f;
    float inputPeakHold = 0.0f;
    float* monoScratch = nullptr;
    int monoScratchSize = 512;

private:
    // The raw-value atomics, looked up by id once: the pointers live as long
    // as apvts, and the audio thread then reads them without a table search.
    struct RawParams
    {
        std::atomic<float>* mode;
        std::atomic<float>* size;
        std::atomic<float>* decay;
        std::atomic<float>* predelay;
        std::atomic<float>* diffusion;
        std::atomic<float>* early;
        std::atomic<float>* hfRatio;
        std::atomic<float>* bassRatio;
        std::atomic<float>* lowCut;
        std::atomic<float>* highCut;
        std::atomic<float>* modDepth;
        std::atomic<float>* modRate;
        std::atomic<float>* width;
        std::atomic<float>* duck;
        std::atomic<float>* gate;
        std::atomic<float>* freeze;
        std::atomic<float>* mix;
        std::atomic<float>* output;
    };
    RawParams raw;

    zr::ZarnEngine::Params readParams() const noexcept;
    void processMono(float* channel, int numSamples) noexcept;
    void publishCurve() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZarnProcessor)
};
