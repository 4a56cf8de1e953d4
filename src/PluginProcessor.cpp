// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"
#include "Maths.h"
#include "PluginEditor.h"
#include "StateBlock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

ZarnProcessor::~ZarnProcessor() = default;

const juce::String ZarnProcessor::getName() const
{
    return "Zarn";
}

//==============================================================================
void ZarnProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    control.prepare(newSampleRate, maximumExpectedSamplesPerBlock);
}

void ZarnProcessor::releaseResources() {}

zr::ZarnEngine::Params ZarnProcessor::paramsOver(const zr::ZarnEngine::Params& fallback) const noexcept
{
    zr::RawValues values;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = raw[i]->load();
    return zr::BlockControl::paramsOver(values, fallback);
}

void ZarnProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    control.process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(),
        getTotalNumInputChannels() == 1,
        [this](int i) { return raw[static_cast<size_t>(i)]->load(std::memory_order_relaxed); });
}

float ZarnProcessor::curvePoint(const zr::ZarnEngine& curveEngine, double rate, int j) noexcept
{
    // 20 × 1000^(j/63), the power as 10^(3j/63): 3 × (j/63) is exact in double.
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
    // A NaN decay (see zr::BlockControl::paramsOver) gives the longest tail rather than NaN.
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
