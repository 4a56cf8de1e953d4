// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"
#include "Maths.h"
#include "PluginEditor.h"
#include "Snapshot.h"
#include "StateBlock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

//==============================================================================
ZarnProcessor::ZarnProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , apvts(*this, nullptr, "PARAMS", zr::createLayout())
{
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        raw[static_cast<size_t>(i)] = apvts.getRawParameterValue(zr::kParams[i].id);
        jassert(raw[static_cast<size_t>(i)] != nullptr);
    }
}

ZarnProcessor::~ZarnProcessor()
{
    std::free(monoScratch);
    monoScratch = nullptr;
}

const juce::String ZarnProcessor::getName() const
{
    return "Zarn";
}

//==============================================================================
void ZarnProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    engine.prepare(static_cast<float>(sampleRate));

    monoScratchSize = std::max(maximumExpectedSamplesPerBlock, 64);
    std::free(monoScratch);
    // A failed allocation leaves monoScratch null; the mono path then passes
    // the audio through untouched instead of writing through it.
    monoScratch = static_cast<float*>(std::calloc(static_cast<size_t>(monoScratchSize), sizeof(float)));
}

void ZarnProcessor::releaseResources() {}

zr::ZarnEngine::Params ZarnProcessor::readParams() const noexcept
{
    // A host or a damaged automation lane can send a NaN, and JUCE's ranges
    // pass it through to the raw value; in the engine it would spread through
    // the feedback network and never leave. Such a value, or a choice index
    // outside its list, holds the one in use.
    return paramsOver(engine.params);
}

zr::ZarnEngine::Params ZarnProcessor::paramsOver(const zr::ZarnEngine::Params& fallback) const noexcept
{
    zr::ZarnEngine::Params p = fallback;
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        const auto& info = zr::kParams[i];
        const float v = raw[static_cast<size_t>(i)]->load();
        const bool usable
            = info.kind == zr::ParamKind::choice ? v >= info.minimum && v <= info.maximum : ! std::isnan(v);
        if (usable)
            zr::setParam(p, i, v);
    }
    return p;
}

namespace
{
// The input meter's hold falls by this factor per sample.
constexpr float kInputDecay = 0.9995f;
constexpr int kMeterLanes = 32;

// kInputDecay^k for k = 0 to kMeterLanes, each the previous one times the
// factor, rounded.
constexpr std::array<float, kMeterLanes + 1> inputDecayPowers()
{
    std::array<float, kMeterLanes + 1> powers {};
    powers[0] = 1.0f;
    for (int k = 1; k <= kMeterLanes; ++k)
        powers[static_cast<size_t>(k)] = powers[static_cast<size_t>(k - 1)] * kInputDecay;
    return powers;
}
constexpr auto kInputDecayPowers = inputDecayPowers();

// The input meter's peak hold after a block: per sample, the hold falls by
// kInputDecay and rises to |x| where that is larger, so the result is the
// largest of hold × d^n and |x[k]| × d^(n − 1 − k). Taken one sample at a time
// that is a chain of a product and a comparison per sample; here the samples
// go round kMeterLanes independent holds (lane j takes samples j, j + 32, …,
// each falling by d^32 per round), which the compiler runs in vector
// registers, and the lanes are combined at the end with the decay each still
// owes. The old hold enters as the sample before the block, in the last lane.
// The result is the one-at-a-time hold up to rounding (the decay is applied
// as d^32 and d^(31 − j) instead of factor by factor); see docs/processor.md.
float inputPeakAfter(const float* in, int numSamples, float hold) noexcept
{
    int n = 0;
    if (numSamples >= kMeterLanes)
    {
        float lanes[kMeterLanes] = {};
        lanes[kMeterLanes - 1] = hold;
        const float roundDecay = kInputDecayPowers[kMeterLanes];
        for (; n + kMeterLanes <= numSamples; n += kMeterLanes)
            for (int j = 0; j < kMeterLanes; ++j)
                lanes[j] = std::max(lanes[j] * roundDecay, std::abs(in[n + j]));
        hold = 0.0f;
        for (int j = 0; j < kMeterLanes; ++j)
            hold = std::max(hold, lanes[j] * kInputDecayPowers[static_cast<size_t>(kMeterLanes - 1 - j)]);
    }
    for (; n < numSamples; ++n)
        hold = std::max(hold * kInputDecay, std::abs(in[n]));
    return hold;
}
} // namespace

void ZarnProcessor::takeSnapshot() noexcept
{
    // Most blocks find every parameter where it was: eighteen loads and a
    // comparison, and the snapshot, the conversions (the output gain is a
    // power of ten) and the change test are skipped.
    std::array<std::uint32_t, zr::kNumParams> bits;
    for (size_t i = 0; i < bits.size(); ++i)
    {
        const float v = raw[i]->load(std::memory_order_relaxed);
        std::memcpy(&bits[i], &v, sizeof v);
    }
    if (lastRawBitsValid && bits == lastRawBits)
        return;
    lastRawBits = bits;
    lastRawBitsValid = true;

    const auto snapshot = readParams();
    if (zr::coefficientInputsDiffer(snapshot, engine.params))
        engine.needsUpdate = true;
    engine.params = snapshot;
}

void ZarnProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto t0 = juce::Time::getHighResolutionTicks();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels < 1 || numSamples < 1)
        return;

    takeSnapshot();

    if (getTotalNumInputChannels() == 1 && numChannels >= 2)
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);

    inputPeakHold = inputPeakAfter(buffer.getReadPointer(0), numSamples, inputPeakHold);

    if (numChannels >= 2)
        engine.process(buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples);
    else
        processMono(buffer.getWritePointer(0), numSamples);

    const auto t1 = juce::Time::getHighResolutionTicks();
    const double seconds = juce::Time::highResolutionTicksToSeconds(t1 - t0);
    const auto ratio = static_cast<float>(seconds / (numSamples / sampleRate));
    cpuAverage = zr::maths::fma(ratio - cpuAverage, 0.05f, cpuAverage);

    // Three independent display values: the editor reads each on its own, so
    // nothing needs ordering, and relaxed stores are plain moves.
    cpuLoad.store(cpuAverage, std::memory_order_relaxed);
    wetPeak.store(engine.wetPeakHold, std::memory_order_relaxed);
    inputPeak.store(inputPeakHold, std::memory_order_relaxed);
}

void ZarnProcessor::processMono(float* channel, int numSamples) noexcept
{
    if (monoScratch == nullptr)
        return;

    for (int start = 0; start < numSamples; start += monoScratchSize)
    {
        const int n = std::min(numSamples - start, monoScratchSize);
        float* left = channel + start;
        std::copy(left, left + n, monoScratch);
        engine.process(left, monoScratch, n);
        for (int i = 0; i < n; ++i)
            left[i] = 0.5f * (left[i] + monoScratch[i]);
    }
}

float ZarnProcessor::curvePoint(const zr::ZarnEngine& curveEngine, double rate, int j) noexcept
{
    return curveAt(
        curveEngine, rate, 20.0f * zr::maths::exp10(3.0 * static_cast<double>(static_cast<float>(j) / 63.0f)));
}

float ZarnProcessor::curveAt(const zr::ZarnEngine& curveEngine, double rate, float frequency) noexcept
{
    return (0.45 * rate > frequency) ? zr::estimateRt60(curveEngine, frequency) : 0.0f;
}

double ZarnProcessor::getTailLengthSeconds() const
{
    if (raw[zr::kFreeze]->load() > 0.5f)
        return 60.0;
    // A NaN decay (see readParams) gives the longest tail rather than NaN.
    const double decay = raw[zr::kDecay]->load();
    return std::isnan(decay) ? 60.0 : std::min(zr::maths::fma(decay, 1.3, 0.5), 60.0);
}

//==============================================================================
bool ZarnProcessor::acceptsMidi() const
{
    return false;
}

bool ZarnProcessor::producesMidi() const
{
    return false;
}

bool ZarnProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* ZarnProcessor::createEditor()
{
    return new ZarnEditor(*this);
}

bool ZarnProcessor::hasEditor() const
{
    return true;
}

//==============================================================================
int ZarnProcessor::getNumPrograms()
{
    return static_cast<int>(zr::presets().size());
}

int ZarnProcessor::getCurrentProgram()
{
    return currentProgram;
}

void ZarnProcessor::setCurrentProgram(int index)
{
    selectProgram(index, false);
}

void ZarnProcessor::selectProgram(int index, bool keepMix)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(getNumPrograms()))
        return;

    currentProgram = index;
    userPreset.clear();

    // Every program starts from the defaults; what a preset leaves alone
    // (the output level, a locked mix) is never touched, so the audio thread
    // never hears the preset's value for a block in between.
    for (int i = 0; i < zr::kNumParams; ++i)
        if (! zr::presetLeavesAlone(i, keepMix))
            if (auto* param = apvts.getParameter(zr::kParams[i].id))
                param->setValueNotifyingHost(param->getDefaultValue());

    for (const auto& [id, value] : zr::presets()[static_cast<size_t>(index)].values)
    {
        const int row = zr::findParam(id);
        if (row >= 0 && ! zr::presetLeavesAlone(row, keepMix))
            if (auto* param = apvts.getParameter(id))
                param->setValueNotifyingHost(param->convertTo0to1(value));
    }
}

void ZarnProcessor::applyUserPreset(const juce::String& name, const zr::PresetValues& values, bool keepMix)
{
    userPreset = name;
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        if (zr::presetLeavesAlone(i, keepMix))
            continue;
        if (auto* param = apvts.getParameter(zr::kParams[i].id))
            param->setValueNotifyingHost(exactNormalised(*param, values[static_cast<size_t>(i)]));
    }
}

float ZarnProcessor::exactNormalised(const juce::RangedAudioParameter& param, float real)
{
    // The real value a normalised one ends up as: the parameter keeps the
    // real value of the normalised one, and the value tree state's raw value
    // (what the audio thread reads and the state saves) is that normalised
    // and converted back once more.
    const auto landsOn = [&param](float normalised)
    { return param.convertFrom0to1(param.convertTo0to1(param.convertFrom0to1(normalised))); };
    const float plain = param.convertTo0to1(real);
    float best = plain;
    float bestError = std::abs(landsOn(plain) - real);
    float below = plain, above = plain;
    // Where a neighbour lands on `real` exactly it wins. (On a steep range
    // not every float is reachable.)
    for (int i = 0; i < 64 && bestError > 0.0f; ++i)
    {
        below = std::nextafter(below, 0.0f);
        above = std::nextafter(above, 1.0f);
        for (const float candidate : { below, above })
        {
            const float error = std::abs(landsOn(candidate) - real);
            if (error < bestError)
            {
                best = candidate;
                bestError = error;
            }
        }
    }
    return best;
}

const juce::String ZarnProcessor::getProgramName(int index)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(getNumPrograms()))
        return {};
    const char* name = zr::presets()[static_cast<size_t>(index)].name;
    return name != nullptr ? juce::String(name) : juce::String();
}

void ZarnProcessor::changeProgramName(int, const juce::String&) {}

//==============================================================================
namespace
{
// The state root's attribute naming the active user preset.
const juce::Identifier kUserPresetAttribute { "userPreset" };
} // namespace

void ZarnProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty("program", currentProgram, nullptr);
    // Only while a user preset is active, so a state of factory programs
    // keeps its bytes. (The copy may hold one from a restored state.)
    if (userPreset.isNotEmpty())
        state.setProperty(kUserPresetAttribute, userPreset, nullptr);
    else
        state.removeProperty(kUserPresetAttribute, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void ZarnProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A host that hands over no data at all is ignored like any damaged block.
    if (data == nullptr || ! zr::xmlTextIsSafeToParse(data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (! tree.isValid() || zr::hasRepeatedProperty(tree))
        return;

    zr::readStoredValues(tree, apvts);
    currentProgram = zr::readInteger(tree.getProperty("program"));
    // Absent means none; anything but text (JUCE reads "base64:" as binary
    // data) names no preset either.
    const auto& named = tree.getProperty(kUserPresetAttribute);
    userPreset = named.isString() ? named.toString() : juce::String();
    tree.removeProperty(kUserPresetAttribute, nullptr);
    apvts.replaceState(tree);
    // The editor's undo steps belong to the session that was just replaced:
    // undoing one now would put back values of another song.
    editSession.history.clear();

    // The value tree state moves a parameter only when its real value
    // changes. A switch the host left at 0.2 reads as off, so restoring "off"
    // left it at 0.2, and the host, which asks for the normalised values
    // after a restore, kept showing its own. A switch or a choice takes
    // exactly the normalised value of its restored step, telling the host and
    // the listeners. (A real parameter keeps its real value and derives the
    // normalised one from it, so it cannot sit between two values; nudging it
    // by the last bits of a range's round trip would only change the next
    // saved state.)
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        if (zr::kParams[i].kind == zr::ParamKind::real)
            continue;
        auto* parameter = apvts.getParameter(zr::kParams[i].id);
        const float restored = parameter->convertTo0to1(raw[static_cast<size_t>(i)]->load());
        if (parameter->getValue() != restored)
            parameter->setValueNotifyingHost(restored);
    }
}

bool ZarnProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::stereo() && out != juce::AudioChannelSet::mono())
        return false;
    if (in == out)
        return true;
    return in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZarnProcessor();
}
