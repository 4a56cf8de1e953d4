// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_audio.h"

#include "PluginProcessor.h"
#include "render_failure.h"
#include "render_files.h"
#include "render_measure.h"
#include "render_text.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zr::render
{
namespace
{

// Pairs the JUCE format chosen for OUTPUT with the sample width and quality index passed to its
// writer, and whether the file stores floats, which printSummary uses to decide whether peaks
// above full scale were clipped.
struct OutputFormat
{
    std::unique_ptr<juce::AudioFormat> format;
    int bits;
    int quality;
    bool isFloat;
};

// The extension is lowercased first, so "Take.WAV" and "take.wav" choose the same format; the
// tests run before INPUT is opened, so a bad OUTPUT name is reported as a usage error ahead of any
// input problem.
OutputFormat outputFormatFor(const std::string& path)
{
    const auto ext = lower(juce::File::createFileWithoutCheckingPath(path).getFileExtension().toStdString());
    if (ext == ".wav" || ext == ".wave")
        return { std::make_unique<juce::WavAudioFormat>(), 32, 0, true };
    if (ext == ".flac")
        return { std::make_unique<juce::FlacAudioFormat>(), 24, 0, false };
    if (ext == ".aif" || ext == ".aiff")
        return { std::make_unique<juce::AiffAudioFormat>(), 24, 0, false };
    if (ext == ".ogg" || ext == ".oga")
    {
        auto ogg = std::make_unique<juce::OggVorbisAudioFormat>();
        // indexOf gives -1 when the writer offers no "256 kbps" option; the max turns that into
        // index 0, the writer's first quality option.
        const int quality = std::max(0, ogg->getQualityOptions().indexOf("256 kbps"));
        return { std::move(ogg), 32, quality, false };
    }
    // No branch matched the extension, so the render stops here with a usage error naming the
    // accepted extensions.
    usageError("cannot tell the output format from " + inQuotes(path) + " (use .wav, .flac, .aiff or .ogg)");
}

// The progress bar on stderr when it is a terminal, redrawn at most ten
// times a second.
class Progress
{
public:
    // When stderr is not a terminal, enabled stays false and update never draws, so logs and pipes
    // get no carriage-return noise.
    explicit Progress(double totalSecondsIn)
        : enabled(::isatty(STDERR_FILENO) != 0)
        , totalSeconds(totalSecondsIn)
    {
    }

    void update(double doneSeconds, bool inAutoTail)
    {
        if (! enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        // Throttles drawing: calls within 100 ms of the last drawn frame return at once; the first
        // call always draws because last starts at the clock's epoch.
        if (now - last < std::chrono::milliseconds(100))
            return;
        last = now;
        constexpr int width = 30;
        // A total of zero (empty input, no tail) shows a full bar rather than dividing by zero;
        // past the total the fraction is held at 1.
        const double fraction = totalSeconds > 0 ? std::min(1.0, doneSeconds / totalSeconds) : 1.0;
        // The bar is 30 cells: for 15 s done of 60 s the fraction is 0.25, 7.5 cells, truncated to
        // 7 '#' then 23 '.'.
        const int filled = static_cast<int>(fraction * width);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        // In the auto tail the total is unknown, so only the seconds rendered past the planned
        // length are shown.
        if (inAutoTail)
            (void)std::fprintf(stderr, "\r[%s] tail %.1f s     ", bar.c_str(), doneSeconds - totalSeconds);
        else
            (void)std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f s ", bar.c_str(), static_cast<int>(fraction * 100.0),
                doneSeconds, totalSeconds);
        (void)std::fflush(stderr);
        drawn = true;
    }

    void clear()
    {
        // Sixty spaces overwrite the drawn line and the cursor returns to its start, so the
        // summary line that follows begins on a clean line.
        if (drawn)
            (void)std::fprintf(stderr, "\r%*s\r", 60, "");
        drawn = false;
    }

private:
    bool enabled;
    double totalSeconds;
    bool drawn = false;
    std::chrono::steady_clock::time_point last {};
};

// Input in blocks through the processor and into the writer, then silence
// for the tail: a fixed length, or without one until the output has gone
// quiet.
class Renderer
{
public:
    // The references must outlive the Renderer; automation is expected in time order, since the
    // points are applied by walking it with one index.
    Renderer(ZarnProcessor& p, juce::AudioFormatReader& r, juce::AudioFormatWriter& w, const WriteLog& l, int blockSize,
        const std::vector<AutomationPoint>& a)
        : processor(p)
        , reader(r)
        , writer(w)
        , log(l)
        , block(blockSize)
        , buffer(2, blockSize)
        , automation(a)
    {
        // Each point's time becomes a sample index at the input's rate: 1.5 s at 48000 Hz is
        // sample 72000.
        for (const auto& point : automation)
            at.push_back(std::llround(point.seconds * reader.sampleRate));
    }

    // Renders the input, then the tail: tailSeconds holds a fixed length, or is empty for the auto
    // tail; outputPath is used only for error messages.
    RenderResult run(std::optional<double> tailSeconds, const std::string& outputPath)
    {
        const double rate = reader.sampleRate;
        const auto start = std::chrono::steady_clock::now();
        result.inputSamples = reader.lengthInSamples;

        // Auto tail: stop once the output has stayed this quiet for this long;
        // the cap bounds a frozen or endless reverb.
        constexpr float kQuiet = 1.0e-6f; // -120 dBFS
        // At 48000 Hz the hold is 24000 samples and the cap is 5,760,000 samples (120 s).
        const auto holdSamples = static_cast<juce::int64>(std::llround(0.5 * rate));
        const auto capSamples = static_cast<juce::int64>(std::llround(120.0 * rate));
        // Zero when the tail is automatic; it also sizes the progress total, which therefore
        // covers only the input in auto mode.
        const juce::int64 fixedTail = tailSeconds ? static_cast<juce::int64>(std::llround(*tailSeconds * rate)) : 0;

        Progress progress(static_cast<double>(reader.lengthInSamples + fixedTail) / rate);

        for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += block)
        {
            // The last block may be shorter than the block size.
            const int n = static_cast<int>(std::min<juce::int64>(block, reader.lengthInSamples - pos));
            // A host splits its block where an automation point falls, so
            // that the value changes at exactly that sample; the blocks
            // around it keep their places.
            for (int done = 0; done < n;)
            {
                const juce::int64 from = pos + done;
                applyAutomationUpTo(from);
                int part = n - done;
                // Cuts the piece short at the next point's sample. With a 512 block and a point at
                // 700, the block starting at 512 is processed as 512..699, then the point is
                // applied and 700..1023 follows. applyAutomationUpTo has already passed any point
                // at `from`, so `part` stays positive.
                if (nextPoint < at.size() && at[nextPoint] < from + part)
                    part = static_cast<int>(at[nextPoint] - from);
                // The buffer is resized without reallocating, so the processor sees a block of
                // exactly `part` samples.
                buffer.setSize(2, part, false, false, true);
                float* dest[] = { buffer.getWritePointer(0), buffer.getWritePointer(1) };
                // A mono reader fills only dest[0]; a failed read ends the render with the I/O
                // exit status and the time where it failed.
                if (! reader.read(dest, static_cast<int>(reader.numChannels), from, part))
                    fail(kExitIo, "reading the input failed at " + number(static_cast<double>(from) / rate) + " s");
                if (reader.numChannels == 1)
                    buffer.clear(1, 0, part); // the processor copies the mono input over it
                process(part);
                write(0, part, outputPath);
                done += part;
            }
            // Progress is reported once per block, not per split piece.
            progress.update(static_cast<double>(pos + n) / rate, false);
        }
        // Points at the input's very end take effect for the tail.
        applyAutomationUpTo(reader.lengthInSamples);

        if (tailSeconds)
        {
            // Silent blocks are fed through the processor for the fixed length; the last one is
            // shortened so the tail is exactly fixedTail samples.
            for (juce::int64 done = 0; done < fixedTail; done += block)
            {
                const int n = static_cast<int>(std::min<juce::int64>(block, fixedTail - done));
                buffer.setSize(2, n, false, false, true);
                buffer.clear();
                process(n);
                write(0, n, outputPath);
                result.tailSamples += n;
                progress.update(static_cast<double>(reader.lengthInSamples + done + n) / rate, false);
            }
        }
        else
        {
            // Quiet samples are held back until a louder one follows, so the
            // file ends at its last sample above the threshold.
            juce::AudioBuffer<float> pending(2, static_cast<int>(holdSamples) + block);
            // Samples held back in pending: quiet samples that follow the last loud one written so
            // far.
            int pendingCount = 0;
            // Stops once 0.5 s of quiet has piled up in pending, or at the 120 s cap; the held
            // quiet samples are never written, so the file ends on its last loud sample.
            for (juce::int64 done = 0; pendingCount < holdSamples && done < capSamples; done += block)
            {
                const int n = static_cast<int>(std::min<juce::int64>(block, capSamples - done));
                buffer.setSize(2, n, false, false, true);
                buffer.clear();
                process(n);
                // Index of the last sample in this block where either channel reaches -120 dBFS;
                // -1 when the whole block is quiet.
                int lastLoud = -1;
                for (int i = 0; i < n; ++i)
                    if (std::abs(buffer.getSample(0, i)) >= kQuiet || std::abs(buffer.getSample(1, i)) >= kQuiet)
                        lastLoud = i;
                if (lastLoud >= 0)
                {
                    // A loud sample means the quiet run held back was inside the reverb, not after
                    // it: it is written first, then this block up to and including its last loud
                    // sample, keeping the file in order.
                    writeFrom(pending, 0, pendingCount, outputPath);
                    result.tailSamples += pendingCount;
                    pendingCount = 0;
                    write(0, lastLoud + 1, outputPath);
                    result.tailSamples += lastLoud + 1;
                }
                // Whatever follows the last loud sample joins pending; pending holds holdSamples +
                // block samples, enough for one block added to a run still below the hold.
                for (int ch = 0; ch < 2; ++ch)
                    pending.copyFrom(ch, pendingCount, buffer, ch, lastLoud + 1, n - (lastLoud + 1));
                pendingCount += n - (lastLoud + 1);
                progress.update(static_cast<double>(reader.lengthInSamples + done + n) / rate, true);
            }
        }

        // Erases the bar before the summary is printed; the wall time below spans the input and
        // the tail.
        progress.clear();
        result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    }

private:
    // Sets every automation point due at or before sample `pos`, in order.
    void applyAutomationUpTo(juce::int64 pos)
    {
        // Points sharing one sample are all applied, in vector order, so the last one's value
        // holds.
        for (; nextPoint < at.size() && at[nextPoint] <= pos; ++nextPoint)
            automation[nextPoint].parameter->setValueNotifyingHost(automation[nextPoint].normalised);
    }

    // Runs the processor on the whole buffer, which has been resized to n samples, and folds its
    // output into the result: the peak of the finite samples and a count of NaNs and infinities.
    void process(int n)
    {
        // An empty MIDI buffer for each call; the processor receives no MIDI.
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = buffer.getSample(ch, i);
                if (std::isfinite(x))
                    result.peak = std::max(result.peak, std::abs(x));
                else
                    ++result.nonFinite;
            }
    }

    void write(int start, int n, const std::string& outputPath) { writeFrom(buffer, start, n, outputPath); }

    // Zero-length writes are skipped, as when pending is empty; a failed write ends the render
    // with the message writeFailure builds from the write log.
    void writeFrom(const juce::AudioBuffer<float>& source, int start, int n, const std::string& outputPath)
    {
        if (n > 0 && ! writer.writeFromAudioSampleBuffer(source, start, n))
            fail(kExitIo, writeFailure(outputPath, log));
    }

    ZarnProcessor& processor;
    juce::AudioFormatReader& reader;
    juce::AudioFormatWriter& writer;
    const WriteLog& log;
    int block;
    juce::AudioBuffer<float> buffer;
    const std::vector<AutomationPoint>& automation;
    // Parallel to automation: at[i] is the sample where automation[i] applies.
    std::vector<juce::int64> at; // the sample of each point
    // Index of the first point not yet applied; it only moves forward.
    std::size_t nextPoint = 0;
    RenderResult result;
};

// The stat and access checks come first so a missing file, a folder or an unreadable file each get
// their own message before JUCE tries to open it.
std::unique_ptr<juce::AudioFormatReader> openInput(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        fail(kExitIo, "cannot read " + inQuotes(path) + ": " + errorText(errno));
    if (S_ISDIR(st.st_mode))
        fail(kExitIo, "cannot read " + inQuotes(path) + ": it is a folder");
    if (::access(path.c_str(), R_OK) != 0)
        fail(kExitIo, "cannot read " + inQuotes(path) + ": " + errorText(errno));

    // registerBasicFormats makes the WAV, AIFF, FLAC and Ogg Vorbis readers available.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // By content, not by extension: a WAV file named take.dat still opens.
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(juce::File(canonical(path)).createInputStream()));
    if (reader == nullptr)
        fail(kExitIo, inQuotes(path) + " is not an audio file that zarn-render reads (WAV, AIFF, FLAC or Ogg Vorbis)");
    // The processor's input bus is mono or stereo, so other channel counts are refused here rather
    // than when the layout is set.
    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail(kExitIo,
            inQuotes(path) + " has " + std::to_string(reader->numChannels)
                + " channels; only mono and stereo files can be rendered");
    // Written as a negated range test so that a NaN rate also fails.
    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
        fail(kExitIo, inQuotes(path) + " has an unusable sample rate (" + number(reader->sampleRate) + " Hz)");
    return reader;
}

// One line for an input that holds less than its header claims.
std::string shortInputNote(const std::string& input, const AudioExtent& extent, double rate)
{
    // For example, 96000 frames present of a claimed 144000 at 48000 Hz reads "holds 2.00 s of
    // audio (96000 frames), not the 3.00 s (144000 frames) its header claims".
    char buf[256];
    (void)std::snprintf(buf, sizeof buf,
        " holds %.2f s of audio (%lld frames), not the %.2f s (%lld frames) its header claims; rendering what is there",
        static_cast<double>(extent.present) / rate, static_cast<long long>(extent.present),
        static_cast<double>(extent.claimed) / rate, static_cast<long long>(extent.claimed));
    return inQuotes(input) + buf;
}

// A peak of 0.5 gives "-6.0 dBFS"; zero, which means nothing finite above silence, gives "-inf
// dBFS" instead of taking log10 of zero.
std::string dbfs(float peak)
{
    if (peak <= 0.0f)
        return "-inf dBFS";
    char buf[32];
    (void)std::snprintf(buf, sizeof buf, "%.1f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
    return buf;
}

} // namespace

// Usage errors (folder, extension, automation time) are raised before the processor is touched.
RenderReport renderFile(ZarnProcessor& processor, const std::string& input, const std::string& output,
    const TailRequest& tail, int block, const std::vector<AutomationPoint>& automation)
{
    if (struct stat st {}; ::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        usageError("OUTPUT " + inQuotes(output) + " is a folder");
    auto format = outputFormatFor(output);
    auto reader = openInput(input);
    checkWritableTarget(output, "OUTPUT");

    // The reader is held to the audio the file holds: past it, JUCE's readers
    // would go on with silence for as long as the header claims.
    const auto extent = measureAudio(canonical(input), *reader);
    // From here on lengthInSamples is the usable length, which the automation check, the Renderer
    // and the expected frame count all rely on.
    reader->lengthInSamples = extent.usable();

    const double rate = reader->sampleRate;
    const double inputSeconds = static_cast<double>(reader->lengthInSamples) / rate;
    // A point exactly at the end is allowed; it takes effect for the tail.
    for (const auto& point : automation)
        if (point.seconds * rate > static_cast<double>(reader->lengthInSamples))
            usageError("--automate " + point.option + ": " + number(point.seconds) + " s is past the end of INPUT ("
                + number(inputSeconds) + " s)");
    const bool mono = reader->numChannels == 1;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    // A mono input gets the mono-in/stereo-out layout; the output is always stereo.
    if (! processor.setBusesLayout(layout))
        fail(kExitIo, "the processor refused the " + std::string(mono ? "mono" : "stereo") + " input layout");

    // None: until the output has gone quiet.
    std::optional<double> tailSeconds;
    // The auto tail leaves tailSeconds empty; otherwise an explicit --tail wins over the
    // processor's own tail length.
    if (! tail.automatic)
        tailSeconds = tail.seconds ? *tail.seconds : processor.getTailLengthSeconds();

    TempFile temp(output);
    WriteLog log; // outlives the writer, whose stream reports to it as it closes
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = openLoggedFile(temp.getPath(), log);
        if (stream == nullptr)
            fail(kExitIo, "cannot write " + inQuotes(output) + ": " + log.error);
        // JUCE's writer takes ownership of the stream only when it is created; on failure the
        // unique_ptr still owns the stream and closes it.
        writer.reset(format.format->createWriterFor(stream.get(), rate, 2, format.bits, {}, format.quality));
        if (writer == nullptr)
            fail(kExitIo,
                "cannot write " + inQuotes(output) + " as " + format.format->getFormatName().toStdString() + " at "
                    + number(rate) + " Hz");
        (void)stream.release(); // the writer owns it now
    }

    // The note is printed only once the output is open, so a render that cannot write shows no
    // note.
    if (extent.present < extent.claimed)
        (void)std::fprintf(stderr, "zarn-render: %s\n", shortInputNote(input, extent, rate).c_str());

    // Non-realtime and the rate and block size are set before prepareToPlay so the processor
    // prepares for this render's rate and block size.
    processor.setNonRealtime(true);
    processor.setRateAndBufferSizeDetails(rate, block);
    processor.prepareToPlay(rate, block);
    Renderer renderer(processor, *reader, *writer, log, block, automation);
    const auto result = renderer.run(tailSeconds, output);
    processor.releaseResources();

    // The file must be closed before verifyWritten reads it back and checks the expected frame
    // count: input plus tail.
    writer.reset(); // writes the header and closes the file
    verifyWritten(*format.format, temp.getPath(), output, result.inputSamples + result.tailSamples, log);
    // OUTPUT is replaced only after the check has passed.
    temp.commit();

    return { output, rate, format.bits, format.isFloat, result };
}

void printSummary(const RenderReport& report)
{
    const auto& result = report.result;
    const double rate = report.sampleRate;
    const auto total = result.inputSamples + result.tailSamples;
    // Speed is the rendered length over the wall time: 10 s rendered in 0.5 s reads "20.0x"; a
    // zero wall time shows 0.0 rather than dividing by zero.
    const double seconds = static_cast<double>(total) / rate;
    std::string notes;
    // Only integer formats clip; a float WAV keeps samples above 1.0, so no note is added for it.
    if (result.peak > 1.0f && ! report.isFloat)
        notes += ", clipped to full scale in the " + std::to_string(report.bits) + "-bit file";
    if (result.nonFinite > 0)
        notes += ", " + std::to_string(result.nonFinite) + " samples not finite";
    (void)std::printf("zarn-render: %s: %.2f s stereo at %s Hz (%.2f s + %.2f s tail), %.1fx real time, peak %s%s\n",
        report.output.c_str(), seconds, number(rate).c_str(), static_cast<double>(result.inputSamples) / rate,
        static_cast<double>(result.tailSamples) / rate, result.wallSeconds > 0 ? seconds / result.wallSeconds : 0.0,
        dbfs(result.peak).c_str(), notes.c_str());
}

} // namespace zr::render
