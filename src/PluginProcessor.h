// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockControl.h"
#include "EditHistory.h"
#include "ParameterLayout.h"
#include "Presets.h"
#include "UserPresets.h"
#include "ZarnEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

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
    // The program as the host chooses it (keepMix false), or with the mix
    // left where it is: the editor's mix lock. Hosts and zarn-render only
    // ever reach the first form.
    void selectProgram(int index, bool keepMix);
    // A user preset: every value but Output (and Mix with keepMix) as a
    // program sets them, each to exactly the stored real value where the
    // parameter's range can hold it. It becomes the active user preset; the
    // factory program index stays as it was, for hosts.
    void applyUserPreset(const juce::String& name, const zr::PresetValues& values, bool keepMix);
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static constexpr int kCurvePoints = 64;

    juce::AudioProcessorValueTreeState apvts;

    // The block control every host's callback shares (src/control/); the
    // members below are its own, under the names the editor, the tools and
    // the tests know.
    zr::BlockControl control;

    // Published for the editor: written by the audio thread after each block.
    std::atomic<float>& cpuLoad = control.cpuLoad;
    std::atomic<float>& wetPeak = control.wetPeak;
    std::atomic<float>& inputPeak = control.inputPeak;

    // Point j of the RT60 curve of an engine whose coefficients are up to
    // date, at the host rate `rate`. The editor draws the curve from its own
    // engine on the message thread (the audio thread computes none); tests
    // read it from the processor's engine after a block.
    static float curvePoint(const zr::ZarnEngine& engine, double rate, int j) noexcept;

    // The same curve at any frequency (0 at or above 0.45 × `rate`): what
    // zarn-render --analyze sets its measured bands beside.
    static float curveAt(const zr::ZarnEngine& engine, double rate, float frequency) noexcept;

    // The parameters' real values as an engine snapshot; a value the engine
    // must not take (see zr::BlockControl::paramsOver) keeps the one in `fallback`. Reads only
    // the raw-value atomics, so any thread may call it.
    zr::ZarnEngine::Params paramsOver(const zr::ZarnEngine::Params& fallback) const noexcept;

    zr::ZarnEngine& engine = control.engine;
    double& sampleRate = control.sampleRate;
    int currentProgram = 0;
    // The name of the user preset chosen last, or empty once a factory
    // program is chosen (or none ever was). Saved in the state only while it
    // is set. Message thread only.
    juce::String userPreset;

    // The normalised value whose raw value comes out as `real`, or as close
    // to it as the parameter can. The plain conversion there and back can
    // land a few ulps off on a skewed range, so its neighbours are tried too.
    static float exactNormalised(const juce::RangedAudioParameter& param, float real);

    // The editor's A/B slots and undo history: kept here so they outlive a
    // closed editor window, never written to the state. Message thread only.
    zrui::EditSession editSession;

    // Block-control state, audio thread only.
    float& cpuAverage = control.cpuAverage;
    float& inputPeakHold = control.inputPeakHold;
    float*& monoScratch = control.monoScratch;
    int& monoScratchSize = control.monoScratchSize;

private:
    // The raw-value atomics in table order, looked up by id once: the
    // pointers live as long as apvts, and the audio thread then reads them
    // without a table search.
    std::array<std::atomic<float>*, zr::kNumParams> raw {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZarnProcessor)
};
