// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_analyze.h"

#include "PluginProcessor.h"
#include "render_cli.h"
#include "render_failure.h"
#include "render_files.h"
#include "render_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace zr::render
{
namespace
{

using namespace zr::analysis;

// Text absent means 48000 Hz. Otherwise leadingNumber splits off the number and the lower-cased
// rest must be a unit: "k" or "khz" multiplies by 1000, empty or "hz" keeps it, anything else
// zeroes the rate so that the check below rejects it; "96k" gives 96000.
double readRate(const std::optional<std::string>& text)
{
    if (! text)
        return 48000.0;
    std::string rest;
    const auto n = leadingNumber(*text, rest);
    const auto unit = lower(rest);
    double rate = n ? *n : 0.0;
    if (unit == "k" || unit == "khz")
        rate *= 1000.0;
    else if (! (unit.empty() || unit == "hz"))
        rate = 0.0;
    // The negated range test also rejects a NaN or a missing number, and the floor test rejects
    // fractions: "44.1k" passes as 44100, while "44.1" fails.
    if (! (rate >= 8000.0 && rate <= 768000.0) || rate != std::floor(rate))
        usageError("--rate needs a whole number of hertz from 8000 to 768000 (48000, 96k), not " + inQuotes(*text));
    return rate;
}

// The wet impulse response: a unit impulse on the mono input (the reverb
// hears it on both sides, as with a mono source), rendered in blocks until
// the output has stayed below -120 dBFS for 0.5 s, or for 60 s.
struct Response
{
    // Samples of each output channel in order, one entry per rendered frame.
    std::vector<double> left, right;
    // True only when the quiet run reached the 0.5 s hold, false when the 60 s cap ended the
    // render.
    bool complete = false;
    // Wall time spent inside processBlock alone, summed over blocks.
    double processSeconds = 0.0;
    // Largest absolute sample seen on either channel.
    float peak = 0.0f;
};

// The layout is mono in, stereo out, so channel 0 of the two-channel buffer carries the input and
// both channels come back as output; the processor is prepared before rendering and released after
// it.
Response renderResponse(ZarnProcessor& processor, double rate, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (! processor.setBusesLayout(layout))
        fail(kExitIo, "the processor refused the mono input layout");
    processor.setNonRealtime(true);
    processor.setRateAndBufferSizeDetails(rate, block);
    processor.prepareToPlay(rate, block);

    constexpr float kQuiet = 1.0e-6f; // -120 dBFS
    // At 48000 Hz the hold is 24000 quiet samples and the cap 2,880,000 samples.
    const auto hold = static_cast<long long>(std::llround(0.5 * rate));
    const auto cap = static_cast<long long>(std::llround(60.0 * rate));
    Response r;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    long long quietFor = 0;
    // The stop test runs only between blocks, so the render can run up to a block past the point
    // where the hold was reached.
    for (long long done = 0; done < cap && quietFor < hold; done += block)
    {
        // The last block is cut to what is left under the cap.
        const int n = static_cast<int>(std::min<long long>(block, cap - done));
        buffer.setSize(2, n, false, false, true);
        // processBlock works in place, so without clearing, the previous block's output would be
        // fed back in as input.
        buffer.clear();
        // The single unit impulse sits at the first sample of channel 0 in the first block; every
        // later block is silence.
        if (done == 0)
            buffer.setSample(0, 0, 1.0f);
        // Only processBlock is timed, so the cost per frame leaves out the copying and checks.
        const auto t0 = std::chrono::steady_clock::now();
        processor.processBlock(buffer, midi);
        r.processSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (int i = 0; i < n; ++i)
        {
            const float l = buffer.getSample(0, i), rr = buffer.getSample(1, i);
            // A non-finite sample stops the tool with kExitIo, giving the time of that sample.
            if (! std::isfinite(l) || ! std::isfinite(rr))
                fail(kExitIo,
                    "the impulse response is not finite at " + number(static_cast<double>(done + i) / rate) + " s");
            r.left.push_back(l);
            r.right.push_back(rr);
            r.peak = std::max({ r.peak, std::abs(l), std::abs(rr) });
            // Counts consecutive samples where both channels are below -120 dBFS; any louder
            // sample resets the count to zero.
            quietFor = std::max(std::abs(l), std::abs(rr)) < kQuiet ? quietFor + 1 : 0;
        }
    }
    r.complete = quietFor >= hold;
    processor.releaseResources();
    return r;
}

// Per-sample energy l² + r² from index from onward; a from at or past the end gives an empty
// vector. r must be at least as long as l.
std::vector<double> energyOf(const std::vector<double>& l, const std::vector<double>& r, std::size_t from)
{
    std::vector<double> e(l.size() - std::min(from, l.size()));
    for (std::size_t i = 0; i < e.size(); ++i)
        e[i] = l[from + i] * l[from + i] + r[from + i] * r[from + i];
    return e;
}

// The decay of one band (or of the whole) from the energy of both channels,
// from the broadband response's onset. A band's own onset would come early:
// the time-reversed filter spreads some of the band's energy ahead of the
// true start, and counting it would lengthen EDT (by 10 to 20 % where the
// band's bandwidth times the decay time is about 20, several times where it
// is 4; from the true start it is within 5 % down to 6).
Analysis::Decay measureDecay(const std::vector<double>& energy, std::size_t start, double rate)
{
    Analysis::Decay d;
    // The energy is sliced from the broadband onset, clamped to its length, so every time is
    // measured from that onset.
    const std::vector<double> e(energy.begin() + static_cast<long>(std::min(start, energy.size())), energy.end());
    const auto truncation = lundeby(e, rate);
    d.crosspointSeconds = static_cast<double>(truncation.crosspoint) / rate;
    d.noiseDb = truncation.noiseDb;
    // Without a valid truncation only the crosspoint and noise level are kept, leaving EDT, T20,
    // T30 and the curve empty.
    if (! truncation.valid)
        return d;
    const auto edc = energyDecayCurve(e, truncation);
    const auto times = decayTimes(edc, rate);
    d.edt = times.edt;
    d.t20 = times.t20;
    d.t30 = times.t30;
    // kEdcStep seconds converted to samples, at least 1, so that the curve is thinned to one point
    // per step until it falls to -100 dB.
    const auto step = std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(Analysis::kEdcStep * rate)));
    for (std::size_t i = 0; i < edc.size() && edc[i] > -100.0; i += step)
        d.edcDb.push_back(edc[i]);
    return d;
}

// Two decimals, or "-" for a value not measured.
std::string seconds(const std::optional<double>& v)
{
    if (! v)
        return "-";
    char buf[32];
    (void)std::snprintf(buf, sizeof buf, "%.2f", *v);
    return buf;
}

void printTable(const Analysis& a)
{
    std::printf("zarn-render --analyze: %s (program %d), %s Hz, wet only\n", a.programName.c_str(), a.program,
        number(a.sampleRate).c_str());
    // A silent response prints only this one line, not a table of dashes.
    if (a.silent)
    {
        std::printf("response silent: not one sample above zero in %.2f s, so nothing is measured\n",
            static_cast<double>(a.frames) / a.sampleRate);
        return;
    }
    std::printf("response %.2f s%s, peak %.1f dBFS, onset %.1f ms\n", static_cast<double>(a.frames) / a.sampleRate,
        a.complete ? "" : " (still above -120 dBFS at the 60 s cap)", a.peakDbfs, a.onsetSeconds * 1000.0);
    std::printf("\n%10s %9s %8s %8s %8s %8s\n", "band (Hz)", "display", "EDT", "T20", "T30", "T30/disp");
    const auto row = [](const char* name, const Analysis::Decay& d)
    {
        // The ratio is shown only when T30 was measured and a displayed value above zero exists.
        const std::string ratio = d.t30 && d.designed > 0 ? seconds(*d.t30 / d.designed) : "-";
        std::printf("%10s %9s %8s %8s %8s %8s\n", name, d.designed > 0 ? seconds(d.designed).c_str() : "-",
            seconds(d.edt).c_str(), seconds(d.t20).c_str(), seconds(d.t30).c_str(), ratio.c_str());
    };
    for (const auto& band : a.bands)
        row(number(band.centre).c_str(), band);
    row("all", a.broadband);
    std::printf("\nC80 %.1f dB, D50 %.0f %%\n", a.c80Db, a.d50 * 100.0);
    if (a.echoDensity.mixingTime)
        std::printf("echo density reaches 1 (mixing time) at %.0f ms\n", *a.echoDensity.mixingTime * 1000.0);
    else
        std::printf("echo density never reaches 1 in the first %.1f s\n",
            static_cast<double>(a.echoDensity.values.size()) * a.echoDensity.hopSeconds);
    std::printf("late tail (%.0f ms to %.2f s): coherence %.3f; mono fold-down loses %.2f dB\n",
        a.lateFromSeconds * 1000.0, a.lateToSeconds, a.coherence, a.monoLossDb);
    // The real-time share is ns × 1e-9 × rate × 100; for example 200 ns per frame at 48000 Hz is
    // 0.96 %.
    std::printf("cost %.1f ns per stereo frame (%.2f %% of real time at %s Hz)\n", a.nsPerFrame,
        a.nsPerFrame * 1e-9 * a.sampleRate * 100.0, number(a.sampleRate).c_str());
}

//==============================================================================
// JSON, by hand: a fixed order of keys, numbers with enough digits, and null
// for anything not measured or not finite.

struct Json
{
    std::string text;

    // Appends text as it stands, without a separator, and leaves the comma state untouched.
    void raw(const std::string& s) { text += s; }
    void key(const char* k)
    {
        comma();
        text += '"';
        text += k;
        text += "\":";
        // A value that follows a key must not get a comma, so the state is reset to the start of
        // an item.
        fresh = true;
    }
    void value(double v)
    {
        comma();
        if (std::isfinite(v))
        {
            char buf[32];
            (void)std::snprintf(buf, sizeof buf, "%.6g", v);
            text += buf;
        }
        else
            text += "null";
    }
    // An absent optional is written as null through the NaN path.
    void value(const std::optional<double>& v) { v ? value(*v) : value(NAN); }
    void value(bool b)
    {
        comma();
        text += b ? "true" : "false";
    }
    void value(const std::string& s)
    {
        comma();
        text += '"';
        for (const char c : s)
        {
            if (c == '"' || c == '\\')
                text += '\\';
            if (static_cast<unsigned char>(c) < 0x20)
            {
                char buf[8];
                (void)std::snprintf(buf, sizeof buf, "\\u%04x", c);
                text += buf;
                continue;
            }
            text += c;
        }
        text += '"';
    }
    void open(char c)
    {
        comma();
        text += c;
        fresh = true;
    }
    void close(char c)
    {
        text += c;
        fresh = false;
    }
    void list(const std::vector<double>& v)
    {
        open('[');
        for (const double x : v)
            value(x);
        close(']');
    }

private:
    // Writes a comma before every item except the first in an object or array, or the value right
    // after a key.
    void comma()
    {
        if (! fresh)
            text += ',';
        fresh = false;
    }
    // True at the start of a container or after a key.
    bool fresh = true;
};

void decayJson(Json& j, const Analysis::Decay& d)
{
    j.open('{');
    j.key("centreHz");
    // A centre or displayed value not above zero is written as null.
    d.centre > 0 ? j.value(d.centre) : j.value(NAN);
    j.key("displayedT60");
    d.designed > 0 ? j.value(d.designed) : j.value(NAN);
    j.key("edt");
    j.value(d.edt);
    j.key("t20");
    j.value(d.t20);
    j.key("t30");
    j.value(d.t30);
    j.key("crosspointSeconds");
    j.value(d.crosspointSeconds);
    j.key("noiseDb");
    j.value(d.noiseDb);
    j.key("edcDb");
    j.list(d.edcDb);
    j.close('}');
}

// The table, and the files asked for.
void report(const Analysis& a, const Options& o)
{
    // The table is always printed; the JSON and the 600 × 360 PNG are written only when asked for,
    // and an empty encoding stops the tool.
    printTable(a);
    if (o.json)
    {
        const auto text = analysisJson(a);
        writeBytes(juce::MemoryBlock(text.data(), text.size()), *o.json);
    }
    if (o.plot)
    {
        const auto png = analysisPng(a, 600, 360);
        if (png.empty())
            fail(kExitIo, "cannot encode the plot for " + inQuotes(*o.plot));
        writeBytes(juce::MemoryBlock(png.data(), png.size()), *o.plot);
    }
}

} // namespace

// Keys come in a fixed order under schema version 1, and the text ends in a newline.
std::string analysisJson(const Analysis& a)
{
    Json j;
    j.open('{');
    j.key("schema");
    j.value(std::string("zarn-render-analysis"));
    j.key("version");
    j.value(1.0);
    j.key("sampleRate");
    j.value(a.sampleRate);
    j.key("program");
    j.value(static_cast<double>(a.program));
    j.key("programName");
    j.value(a.programName);
    j.key("parameters");
    j.open('{');
    for (const auto& [id, v] : a.parameters)
    {
        j.key(id.c_str());
        j.value(static_cast<double>(v));
    }
    j.close('}');
    j.key("render");
    j.open('{');
    j.key("frames");
    j.value(static_cast<double>(a.frames));
    j.key("seconds");
    j.value(static_cast<double>(a.frames) / a.sampleRate);
    j.key("complete");
    j.value(a.complete);
    j.key("silent");
    j.value(a.silent);
    j.key("peakDbfs");
    j.value(a.peakDbfs);
    j.key("nsPerStereoFrame");
    j.value(a.nsPerFrame);
    j.close('}');
    j.key("onsetSeconds");
    j.value(a.onsetSeconds);
    j.key("edcStepSeconds");
    j.value(Analysis::kEdcStep);
    j.key("bands");
    j.open('[');
    for (const auto& band : a.bands)
        decayJson(j, band);
    j.close(']');
    j.key("broadband");
    decayJson(j, a.broadband);
    j.key("c80Db");
    j.value(a.c80Db);
    j.key("d50");
    j.value(a.d50);
    j.key("echoDensity");
    j.open('{');
    j.key("windowSeconds");
    j.value(a.echoDensity.windowSeconds);
    j.key("hopSeconds");
    j.value(a.echoDensity.hopSeconds);
    j.key("mixingTimeSeconds");
    j.value(a.echoDensity.mixingTime);
    j.key("profile");
    j.list(a.echoDensity.values);
    j.close('}');
    j.key("stereo");
    j.open('{');
    j.key("lateFromSeconds");
    j.value(a.lateFromSeconds);
    j.key("lateToSeconds");
    j.value(a.lateToSeconds);
    j.key("coherence");
    j.value(a.coherence);
    j.key("monoLossDb");
    j.value(a.monoLossDb);
    j.close('}');
    j.key("displayedCurve");
    j.open('{');
    j.key("frequencies");
    j.list(a.curveHz);
    j.key("t60");
    j.list(a.curveT60);
    j.close('}');
    j.close('}');
    j.raw("\n");
    return j.text;
}

void runAnalysis(ZarnProcessor& processor, const Options& o)
{
    // Every option check and target check comes before the render, so a bad path fails at once,
    // before a render that may take up to 60 s of audio.
    if (! o.files.empty())
        usageError("--analyze renders Zarn's own impulse response: it takes no INPUT or OUTPUT");
    if (! o.automations.empty() || o.tail || o.saveState)
        usageError("--analyze takes no --automate, --tail or --save-state");
    const double rate = readRate(o.rate);
    if (o.json && o.plot && sameTarget(*o.json, *o.plot))
        usageError("--json and --plot name the same file");
    if (o.json)
        checkWritableTarget(*o.json, "--json");
    if (o.plot)
        checkWritableTarget(*o.plot, "--plot");

    // Reads the freeze parameter's raw value; anything above 0.5 counts as on.
    if (processor.apvts.getRawParameterValue(zr::paramId(zr::kFreeze))->load() > 0.5f)
        usageError("--analyze: freeze is on, and a frozen reverb has no decay to measure (--set freeze=off)");
    // Wet only: the dry impulse would otherwise stand in for the response's
    // onset and swamp its early energy.
    if (auto* mix = processor.apvts.getParameter(zr::paramId(zr::kMix)))
        mix->setValueNotifyingHost(1.0f);

    Analysis a;
    a.sampleRate = rate;
    a.program = processor.getCurrentProgram();
    a.programName = processor.getProgramName(a.program).toStdString();
    // The parameters are recorded after the mix was forced, so the report shows the mix at which
    // the response was rendered.
    for (const auto& info : zr::kParams)
        a.parameters.emplace_back(info.id, processor.apvts.getRawParameterValue(info.id)->load());

    const auto response = renderResponse(processor, rate, o.block);
    const auto& l = response.left;
    const auto& r = response.right;
    a.frames = static_cast<long long>(l.size());
    a.complete = response.complete;
    a.silent = ! (response.peak > 0.0f);
    // A peak of zero gives minus infinity, which the JSON writes as null.
    a.peakDbfs = 20.0 * std::log10(static_cast<double>(response.peak));
    // Dividing by at least one frame keeps an empty render from dividing by zero.
    a.nsPerFrame = response.processSeconds * 1e9 / static_cast<double>(std::max<long long>(1, a.frames));

    // The displayed curve from the engine the response came from, whose
    // coefficients are those of the settings.
    for (int j = 0; j < ZarnProcessor::kCurvePoints; ++j)
    {
        // Log-spaced from 20 Hz at j = 0 to 20 kHz at j = 63.
        a.curveHz.push_back(20.0 * std::pow(1000.0, j / 63.0));
        a.curveT60.push_back(ZarnProcessor::curvePoint(processor.engine, rate, j));
    }

    for (int b = 0; b < kNumBands; ++b)
    {
        auto& band = a.bands[static_cast<std::size_t>(b)];
        band.centre = kBandCentres[b];
        // The displayed T60 is taken first because measureDecay returns a fresh Decay; the value
        // is saved and put back after each measurement.
        band.designed = ZarnProcessor::curveAt(processor.engine, rate, static_cast<float>(band.centre));
    }
    // The broadband row is compared with the displayed value at 1 kHz.
    a.broadband.designed = ZarnProcessor::curveAt(processor.engine, rate, 1000.0f);
    if (a.silent)
    {
        // A gate opens on a level that a lone impulse does not hold long
        // enough to reach; say so rather than leave a table of dashes.
        (void)std::fprintf(stderr, "zarn-render: the impulse response is silent%s\n",
            processor.apvts.getRawParameterValue(zr::paramId(zr::kGate))->load() > zr::kGateThreshold
                ? ": a lone impulse does not open the gate (--set gate=off measures the reverb behind it)"
                : "");
        // The silent report still carries the displayed curve and band values, but no
        // measurements.
        report(a, o);
        return;
    }

    const auto energy = energyOf(l, r, 0);
    // Every later slice starts from this index: the band decays, C80, D50, echo density and the
    // stereo measures.
    const auto start = onset(energy);
    a.onsetSeconds = static_cast<double>(start) / rate;
    const double broadbandDesigned = a.broadband.designed;
    a.broadband = measureDecay(energy, start, rate);
    a.broadband.designed = broadbandDesigned;
    const std::vector<double> fromOnset(energy.begin() + static_cast<long>(start), energy.end());
    a.c80Db = clarityC80(fromOnset, rate);
    a.d50 = definitionD50(fromOnset, rate);

    for (int b = 0; b < kNumBands; ++b)
    {
        const double centre = kBandCentres[b];
        auto& band = a.bands[static_cast<std::size_t>(b)];
        // Only bands whose upper octave edge lies below 0.49 × rate are measured: the 16 kHz band
        // passes at 48000 Hz (22627 < 23520) but is skipped at 44100 Hz (22627 > 21609), keeping
        // only its centre and displayed value.
        if (centre * std::sqrt(2.0) < 0.49 * rate)
        {
            const OctaveFilter filter(centre, rate);
            const double designed = band.designed;
            // The filter runs over the whole response from sample 0, but the decay is measured
            // from the broadband onset.
            band = measureDecay(energyOf(filter.timeReversed(l), filter.timeReversed(r), 0), start, rate);
            band.centre = centre;
            band.designed = designed;
        }
    }

    // Echo density over the first second from the onset; the stereo image
    // of the late tail, from 80 ms after the onset (where C80 puts the late
    // sound) to where the broadband decay met its floor.
    const std::vector<double> lo(l.begin() + static_cast<long>(start), l.end());
    const std::vector<double> ro(r.begin() + static_cast<long>(start), r.end());
    // A 20 ms window and a 1 ms hop, over the first rate samples from the onset, which is one
    // second.
    a.echoDensity = echoDensity(lo, ro, rate, 0.020, 0.001, static_cast<std::size_t>(rate));
    // At 48000 Hz the late part starts 3840 samples after the onset.
    const auto lateFrom = static_cast<std::size_t>(std::llround(0.080 * rate));
    // The crosspoint counts from the onset, as lo and ro do; it is raised to at least lateFrom, so
    // an early floor gives an empty range rather than a reversed one.
    const auto lateTo = std::max(lateFrom, static_cast<std::size_t>(a.broadband.crosspointSeconds * rate));
    a.lateFromSeconds = static_cast<double>(lateFrom) / rate;
    a.lateToSeconds = static_cast<double>(lateTo) / rate;
    a.coherence = coherence(lo, ro, lateFrom, lateTo);
    // The mono loss spans the response from the onset up to lateTo, early sound included, not only
    // the late tail.
    a.monoLossDb = monoLossDb(lo, ro, 0, lateTo);

    report(a, o);
}

} // namespace zr::render
