// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

namespace zr
{

namespace text
{
// The value texts never shorten themselves, whatever length the host asks for.
juce::String percent(float v, int)
{
    return juce::String(juce::roundToInt(v * 100.0f)) + "%";
}

juce::String frequency(float v, int)
{
    if (v >= 1000.0f)
        return juce::String(v / 1000.0f, 1) + " kHz";
    return juce::String(juce::roundToInt(v)) + " Hz";
}

juce::String ratio(float v, int)
{
    return "x" + juce::String(v, 2);
}

juce::String time(float v, int)
{
    if (v < 1.0f)
        return juce::String(juce::roundToInt(v * 1000.0f)) + " ms";
    return juce::String(v, 2) + " s";
}

juce::String milliseconds(float v, int)
{
    return juce::String(juce::roundToInt(v)) + " ms";
}

juce::String rate(float v, int)
{
    return juce::String(v, 2) + " Hz";
}

juce::String gate(float v, int)
{
    if (v < 0.001f)
        return "Off";
    // Hold time in ms, the same formula the engine uses for its hold counter.
    return juce::String(juce::roundToInt(std::fma(v, 0.56f, 0.04f) * 1000.0f)) + " ms";
}

juce::String level(float v, int)
{
    return juce::String(v, 1) + " dB";
}
} // namespace text

namespace
{
using TextFn = std::function<juce::String(float, int)>;

juce::NormalisableRange<float> linear(float lo, float hi)
{
    return { lo, hi };
}

// A range whose middle of travel lands on `centre`.
juce::NormalisableRange<float> centred(float lo, float hi, float centre)
{
    juce::NormalisableRange<float> range(lo, hi);
    range.setSkewForCentre(centre);
    return range;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto add = [&layout](const char* id, const char* name, const juce::NormalisableRange<float>& range,
                   float defaultValue, TextFn toText)
    {
        layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, 1 }, name, range, defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction(std::move(toText))));
    };

    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { "mode", 1 }, "Mode",
        juce::StringArray { "Room", "Chamber", "Hall", "Cathedral", "Plate", "Cloud" }, 2));

    add("size", "Size", linear(0.0f, 1.0f), 0.5f, text::percent);
    add("decay", "Decay", centred(0.1f, 30.0f, 2.0f), 2.2f, text::time);
    add("predelay", "Pre-Delay", centred(0.0f, 500.0f, 60.0f), 20.0f, text::milliseconds);
    add("diffusion", "Diffusion", linear(0.0f, 1.0f), 0.7f, text::percent);
    add("early", "Early", linear(0.0f, 1.0f), 0.3f, text::percent);
    add("hfRatio", "HF Decay", linear(0.05f, 1.0f), 0.45f, text::ratio);
    add("bassRatio", "Bass Decay", linear(0.25f, 2.5f), 1.1f, text::ratio);
    add("lowCut", "Low Cut", centred(20.0f, 1000.0f, 150.0f), 80.0f, text::frequency);
    add("highCut", "High Cut", centred(1000.0f, 20000.0f, 6000.0f), 12000.0f, text::frequency);
    add("modDepth", "Mod Depth", linear(0.0f, 1.0f), 0.3f, text::percent);
    add("modRate", "Mod Rate", centred(0.05f, 5.0f, 0.8f), 0.6f, text::rate);
    add("width", "Width", linear(0.0f, 1.5f), 1.0f, text::percent);
    add("duck", "Ducking", linear(0.0f, 1.0f), 0.0f, text::percent);
    add("gate", "Gate", linear(0.0f, 1.0f), 0.0f, text::gate);

    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "freeze", 1 }, "Freeze", false));

    add("mix", "Mix", linear(0.0f, 1.0f), 0.3f, text::percent);
    add("output", "Output", linear(-24.0f, 12.0f), 0.0f, text::level);

    return layout;
}

const std::vector<Preset>& presets()
{
    static const std::vector<Preset> table {
        { "Default Hall", {} },
        { "Small Room",
            { { "mode", 0 }, { "size", 0.3f }, { "decay", 0.45f }, { "predelay", 3 }, { "early", 0.6f },
                { "hfRatio", 0.5f }, { "mix", 0.2f } } },
        { "Studio Room",
            { { "mode", 0 }, { "size", 0.55f }, { "decay", 0.8f }, { "predelay", 8 }, { "early", 0.5f },
                { "hfRatio", 0.55f }, { "mix", 0.22f } } },
        { "Drum Room",
            { { "mode", 0 }, { "size", 0.7f }, { "decay", 1.1f }, { "predelay", 5 }, { "early", 0.75f },
                { "diffusion", 0.8f }, { "lowCut", 150 }, { "hfRatio", 0.6f }, { "mix", 0.25f } } },
        { "Chamber",
            { { "mode", 1 }, { "size", 0.5f }, { "decay", 1.6f }, { "predelay", 12 }, { "early", 0.4f },
                { "hfRatio", 0.5f } } },
        { "Vocal Plate",
            { { "mode", 4 }, { "size", 0.55f }, { "decay", 2.2f }, { "predelay", 35 }, { "diffusion", 0.85f },
                { "hfRatio", 0.7f }, { "lowCut", 180 }, { "highCut", 11000 }, { "duck", 0.35f }, { "mix", 0.25f } } },
        { "Bright Plate",
            { { "mode", 4 }, { "size", 0.45f }, { "decay", 1.8f }, { "predelay", 15 }, { "diffusion", 0.9f },
                { "hfRatio", 0.9f }, { "highCut", 18000 }, { "lowCut", 250 } } },
        { "Snare Plate",
            { { "mode", 4 }, { "size", 0.35f }, { "decay", 1.3f }, { "predelay", 0 }, { "diffusion", 1 },
                { "hfRatio", 0.75f }, { "lowCut", 300 }, { "mix", 0.3f } } },
        { "Concert Hall",
            { { "mode", 2 }, { "size", 0.65f }, { "decay", 2.6f }, { "predelay", 28 }, { "early", 0.35f },
                { "hfRatio", 0.45f }, { "bassRatio", 1.3f } } },
        { "Large Hall",
            { { "mode", 2 }, { "size", 0.95f }, { "decay", 4.5f }, { "predelay", 45 }, { "early", 0.3f },
                { "hfRatio", 0.4f }, { "bassRatio", 1.4f } } },
        { "Cathedral",
            { { "mode", 3 }, { "size", 0.9f }, { "decay", 9 }, { "predelay", 70 }, { "early", 0.25f },
                { "hfRatio", 0.35f }, { "bassRatio", 1.5f }, { "mix", 0.4f } } },
        { "Ambient Cloud",
            { { "mode", 5 }, { "size", 0.9f }, { "decay", 12 }, { "predelay", 90 }, { "modDepth", 0.8f },
                { "modRate", 0.3f }, { "hfRatio", 0.5f }, { "lowCut", 200 }, { "width", 1.4f }, { "mix", 0.5f } } },
        { "Endless",
            { { "mode", 5 }, { "size", 1 }, { "decay", 30 }, { "modDepth", 0.6f }, { "hfRatio", 0.6f },
                { "lowCut", 250 }, { "mix", 0.55f } } },
        { "Dark Wash",
            { { "mode", 2 }, { "size", 0.8f }, { "decay", 6 }, { "hfRatio", 0.12f }, { "highCut", 3500 },
                { "bassRatio", 1.2f }, { "modDepth", 0.5f }, { "mix", 0.45f } } },
        { "80s Gated Snare",
            { { "mode", 0 }, { "size", 0.8f }, { "decay", 2.5f }, { "early", 0.8f }, { "diffusion", 0.9f },
                { "gate", 0.25f }, { "lowCut", 200 }, { "mix", 0.45f } } },
        { "Ducked Vocal Hall",
            { { "mode", 2 }, { "size", 0.6f }, { "decay", 2.8f }, { "predelay", 60 }, { "duck", 0.7f },
                { "lowCut", 220 }, { "mix", 0.35f } } },
        { "Guitar Spring-ish",
            { { "mode", 4 }, { "size", 0.2f }, { "decay", 1.9f }, { "diffusion", 0.4f }, { "modDepth", 0.9f },
                { "modRate", 2.8f }, { "hfRatio", 0.8f }, { "lowCut", 300 }, { "highCut", 6000 }, { "mix", 0.3f } } },
        { "Tiny Booth",
            { { "mode", 0 }, { "size", 0 }, { "decay", 0.25f }, { "early", 0.9f }, { "hfRatio", 0.35f },
                { "mix", 0.18f } } },
        { "Wide Pad Verb",
            { { "mode", 5 }, { "size", 0.7f }, { "decay", 5 }, { "predelay", 40 }, { "modDepth", 0.7f },
                { "width", 1.5f }, { "lowCut", 250 }, { "mix", 0.4f } } },
        { "Freeze Canvas",
            { { "mode", 5 }, { "size", 0.85f }, { "decay", 8 }, { "modDepth", 0.4f }, { "lowCut", 150 },
                { "mix", 0.5f } } },
    };
    return table;
}

} // namespace zr

//==============================================================================
ZarnProcessor::ZarnProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , apvts(*this, nullptr, "PARAMS", zr::createLayout())
{
    auto rawValue = [this](const char* id)
    {
        auto* value = apvts.getRawParameterValue(id);
        jassert(value != nullptr);
        return value;
    };
    raw = { rawValue("mode"), rawValue("size"), rawValue("decay"), rawValue("predelay"), rawValue("diffusion"),
        rawValue("early"), rawValue("hfRatio"), rawValue("bassRatio"), rawValue("lowCut"), rawValue("highCut"),
        rawValue("modDepth"), rawValue("modRate"), rawValue("width"), rawValue("duck"), rawValue("gate"),
        rawValue("freeze"), rawValue("mix"), rawValue("output") };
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
    // the feedback network and never leave. Such a value, or a mode index
    // outside the six rooms, holds the one in use.
    const zr::ZarnEngine::Params& inUse = engine.params;
    auto read = [](const std::atomic<float>* value, float held) noexcept
    {
        const float v = value->load();
        return std::isnan(v) ? held : v;
    };

    zr::ZarnEngine::Params p;
    const float mode = raw.mode->load();
    p.mode = mode >= 0.0f && mode <= 5.0f ? static_cast<int>(mode) : inUse.mode;
    p.size = read(raw.size, inUse.size);
    p.decay = read(raw.decay, inUse.decay);
    p.predelay = read(raw.predelay, inUse.predelay);
    p.diffusion = read(raw.diffusion, inUse.diffusion);
    p.early = read(raw.early, inUse.early);
    p.hfRatio = read(raw.hfRatio, inUse.hfRatio);
    p.bassRatio = read(raw.bassRatio, inUse.bassRatio);
    p.lowCut = read(raw.lowCut, inUse.lowCut);
    p.highCut = read(raw.highCut, inUse.highCut);
    p.modDepth = read(raw.modDepth, inUse.modDepth);
    p.modRate = read(raw.modRate, inUse.modRate);
    p.width = read(raw.width, inUse.width);
    p.duck = read(raw.duck, inUse.duck);
    p.gate = read(raw.gate, inUse.gate);
    const float freeze = raw.freeze->load();
    p.freeze = std::isnan(freeze) ? inUse.freeze : freeze > 0.5f;
    p.mix = read(raw.mix, inUse.mix);
    const float outputDb = raw.output->load();
    // Decibels to gain in double precision, then rounded once: 0 dB is exactly
    // unity and every other level is the float nearest the true gain.
    if (std::isnan(outputDb))
        p.outputGain = inUse.outputGain;
    else
        p.outputGain
            = outputDb > -100.0f ? static_cast<float>(std::pow(10.0, static_cast<double>(outputDb) * 0.05)) : 0.0f;
    return p;
}

namespace
{
bool sameBits(float a, float b) noexcept
{
    std::uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// True when a parameter that feeds the coefficient derivation changed. Width,
// ducking, mix and output are read by the sample loop directly.
bool coefficientsChanged(const zr::ZarnEngine::Params& a, const zr::ZarnEngine::Params& b) noexcept
{
    return a.mode != b.mode || a.freeze != b.freeze || ! sameBits(a.size, b.size) || ! sameBits(a.decay, b.decay)
        || ! sameBits(a.predelay, b.predelay) || ! sameBits(a.diffusion, b.diffusion) || ! sameBits(a.early, b.early)
        || ! sameBits(a.hfRatio, b.hfRatio) || ! sameBits(a.bassRatio, b.bassRatio) || ! sameBits(a.lowCut, b.lowCut)
        || ! sameBits(a.highCut, b.highCut) || ! sameBits(a.modDepth, b.modDepth) || ! sameBits(a.modRate, b.modRate)
        || ! sameBits(a.gate, b.gate);
}
} // namespace

void ZarnProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto t0 = juce::Time::getHighResolutionTicks();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels < 1 || numSamples < 1)
        return;

    const auto snapshot = readParams();
    if (coefficientsChanged(snapshot, engine.params))
        engine.needsUpdate = true;
    engine.params = snapshot;

    if (getTotalNumInputChannels() == 1 && numChannels >= 2)
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);

    {
        const float* in = buffer.getReadPointer(0);
        float peak = inputPeakHold;
        for (int n = 0; n < numSamples; ++n)
            peak = std::max(peak * 0.9995f, std::abs(in[n]));
        inputPeakHold = peak;
    }

    if (numChannels >= 2)
        engine.process(buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples);
    else
        processMono(buffer.getWritePointer(0), numSamples);

    const auto t1 = juce::Time::getHighResolutionTicks();
    const double seconds = juce::Time::highResolutionTicksToSeconds(t1 - t0);
    const auto ratio = static_cast<float>(seconds / (numSamples / sampleRate));
    cpuAverage = std::fma(ratio - cpuAverage, 0.05f, cpuAverage);

    cpuLoad.store(cpuAverage);
    wetPeak.store(engine.wetPeakHold);
    inputPeak.store(inputPeakHold);

    curveSampleCount += numSamples;
    if (curveSampleCount > static_cast<int>(sampleRate * 0.1))
    {
        curveSampleCount = 0;
        publishCurve();
    }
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

void ZarnProcessor::publishCurve() noexcept
{
    for (int j = 0; j < kCurvePoints; ++j)
    {
        const float f = 20.0f * std::pow(1000.0f, static_cast<float>(j) / 63.0f);
        const float value = (0.45 * sampleRate > f) ? zr::estimateRt60(engine, f) : 0.0f;
        rt60Curve[static_cast<size_t>(j)].store(value);
    }
}

double ZarnProcessor::getTailLengthSeconds() const
{
    if (raw.freeze->load() > 0.5f)
        return 60.0;
    // A NaN decay (see readParams) gives the longest tail rather than NaN.
    const double decay = raw.decay->load();
    return std::isnan(decay) ? 60.0 : std::min(std::fma(decay, 1.3, 0.5), 60.0);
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
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(getNumPrograms()))
        return;

    currentProgram = index;

    // Every program starts from the defaults; the output level is the
    // listener's, not the preset's, so it is left where it is.
    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            if (ranged->getParameterID() != "output")
                ranged->setValueNotifyingHost(ranged->getDefaultValue());

    for (const auto& [id, value] : zr::presets()[static_cast<size_t>(index)].values)
        if (auto* param = apvts.getParameter(id))
            param->setValueNotifyingHost(param->convertTo0to1(value));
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
void ZarnProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty("program", currentProgram, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

namespace
{
// Two inputs make JUCE's XML parser misbehave, so the text that
// getXmlFromBinary would hand it (the stored length, cut to the bytes
// present) is checked first:
//  - it steps over a multi-byte UTF-8 lead without looking at the bytes that
//    follow, so a damaged sequence near the end makes it read past the text;
//  - a processing instruction followed by text inside an element
//    ("<a><?pi?>x</a>") sends it round one loop for ever.
// Text that is not valid UTF-8 is not well-formed XML, and saved states hold
// no processing instruction but the XML declaration at the start; text with
// either is refused like any ill-formed block.
bool xmlTextIsSafeToParse(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // too short to hold any text: getXmlFromBinary refuses it
    const auto storedLength = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (storedLength <= 0)
        return true; // no text: refused as well
    const char* text = static_cast<const char*>(data) + 8;
    const int length = std::min(sizeInBytes - 8, storedLength);
    if (! juce::CharPointer_UTF8::isValidString(text, length))
        return false;

    // The parser stops at the first zero byte.
    const std::string_view view(text, static_cast<size_t>(std::find(text, text + length, '\0') - text));
    const auto declaration = view.find("<?");
    if (declaration == std::string_view::npos)
        return true;
    const bool atStart = view.find_first_not_of(" \t\r\n") == declaration;
    return atStart && view.find("<?", declaration + 2) == std::string_view::npos;
}

// JUCE's XML reader keeps an attribute that a tag repeats, and the value tree
// then holds two properties of one name: it reads the first and saves the
// last, so the state would not load back as it was saved. A repeated
// attribute makes the XML ill-formed, and ill-formed text is ignored.
bool hasRepeatedProperty(const juce::ValueTree& tree)
{
    for (int i = 1; i < tree.getNumProperties(); ++i)
        for (int j = 0; j < i; ++j)
            if (tree.getPropertyName(i) == tree.getPropertyName(j))
                return true;
    for (const auto& child : tree)
        if (hasRepeatedProperty(child))
            return true;
    return false;
}

// Numbers in a state are text, and JUCE's readers of numbers from text
// overflow an int (undefined behaviour) on an exponent of ten digits or more
// and on "-2147483648". The numbers the processor uses are read here instead,
// with JUCE's rules (the leading number of the text, 0 when there is none)
// but in arithmetic that cannot overflow.
int readInteger(const juce::var& value)
{
    if (! value.isString())
        return 0; // absent, or binary data from a "base64:" attribute
    const auto text = value.toString();
    auto c = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *c == '-';
    if (negative)
        ++c;
    std::uint32_t magnitude = 0; // wraps around, as JUCE's does
    for (auto digit = c.getAndAdvance(); digit >= '0' && digit <= '9'; digit = c.getAndAdvance())
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(digit - '0');
    return static_cast<int>(negative ? 0u - magnitude : magnitude);
}

// An exponent of more than nine digits (after its leading zeros) already means
// infinity or zero; JUCE reads five nines to the same result without
// overflowing, so longer ones are cut to that before JUCE reads the number.
double readNumber(const juce::String& text)
{
    juce::String safe;
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();
        safe += character;
        if (character != 'e' && character != 'E')
            continue;
        if (*c == '+' || *c == '-')
            safe += c.getAndAdvance();
        while (*c == '0')
            safe += c.getAndAdvance();
        auto end = c;
        int digits = 0;
        for (; end.isDigit(); ++end)
            ++digits;
        if (digits > 9)
        {
            safe += "99999";
            c = end;
        }
    }
    return safe.getDoubleValue();
}

// The stored value of every parameter the tree names becomes a number before
// the value tree state reads it. A value that reads as NaN ("nan" is a number
// to JUCE, and the parameter ranges let it through) counts as missing, which
// returns the parameter to its default: one NaN in the engine's filters and
// oscillators would silence the reverb until the next prepareToPlay.
void readStoredValues(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier id { "id" }, value { "value" };
    for (auto child : tree)
    {
        const auto& stored = child.getProperty(value);
        if (! stored.isString() || parameters.getParameter(child.getProperty(id).toString()) == nullptr)
            continue;
        const double number = readNumber(stored.toString());
        if (std::isnan(number))
            child.removeProperty(value, nullptr);
        else
            child.setProperty(value, number, nullptr);
    }
}
} // namespace

void ZarnProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A host that hands over no data at all is ignored like any damaged block.
    if (data == nullptr || ! xmlTextIsSafeToParse(data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (! tree.isValid() || hasRepeatedProperty(tree))
        return;

    readStoredValues(tree, apvts);
    currentProgram = readInteger(tree.getProperty("program"));
    apvts.replaceState(tree);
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
