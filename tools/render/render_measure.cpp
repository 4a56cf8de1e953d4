// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_measure.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace zr::render
{
namespace
{

bool readAt(juce::InputStream& in, juce::int64 pos, juce::uint8* dest, int n)
{
    return in.setPosition(pos) && in.read(dest, n) == n;
}

bool tagIs(const juce::uint8* bytes, const char* tag)
{
    return std::memcmp(bytes, tag, 4) == 0;
}

juce::uint32 le32(const juce::uint8* b)
{
    return juce::ByteOrder::littleEndianInt(b);
}

juce::uint64 le64(const juce::uint8* b)
{
    return juce::ByteOrder::littleEndianInt64(b);
}

juce::uint32 be32(const juce::uint8* b)
{
    return juce::ByteOrder::bigEndianInt(b);
}

// Where the samples of a WAV or AIFF file start and how many frames its
// header says are there.
struct SampleData
{
    juce::int64 start = 0;
    juce::uint64 claimedFrames = 0;
};

// The chunks are walked as JUCE's reader walks them, so that the samples
// found here are the ones it reads: the last "data" chunk inside the RIFF
// size wins, and in an RF64 file the sizes come from the "ds64" chunk.
std::optional<SampleData> findWavSamples(juce::InputStream& in, juce::uint64 bytesPerFrame)
{
    juce::uint8 head[12];
    if (! readAt(in, 0, head, sizeof head) || ! tagIs(head + 8, "WAVE"))
        return std::nullopt;
    const bool rf64 = tagIs(head, "RF64");
    if (! rf64 && ! tagIs(head, "RIFF"))
        return std::nullopt;

    juce::int64 pos = 12;
    juce::int64 end = 8 + static_cast<juce::int64>(le32(head + 4));
    juce::uint64 rf64DataBytes = 0;
    if (rf64)
    {
        juce::uint8 ds64[8 + 16];
        if (! readAt(in, pos, ds64, sizeof ds64) || ! tagIs(ds64, "ds64") || le32(ds64 + 4) < 28)
            return std::nullopt;
        end = 8 + static_cast<juce::int64>(std::min<juce::uint64>(le64(ds64 + 8), 1ULL << 62));
        rf64DataBytes = le64(ds64 + 16);
        const juce::int64 size = le32(ds64 + 4);
        pos += 8 + size + (size & 1);
    }

    std::optional<SampleData> found;
    const auto fileSize = in.getTotalLength();
    juce::uint8 chunk[8];
    while (pos < end && pos + 8 <= fileSize && readAt(in, pos, chunk, sizeof chunk))
    {
        juce::uint64 size = le32(chunk + 4);
        if (tagIs(chunk, "data"))
        {
            if (rf64 && rf64DataBytes > 0)
                size = std::min<juce::uint64>(rf64DataBytes, 1ULL << 62);
            found = SampleData { pos + 8, bytesPerFrame > 0 ? size / bytesPerFrame : 0 };
        }
        pos += 8 + static_cast<juce::int64>(size + (size & 1));
    }
    return found;
}

// AIFF and AIFC: the frame count in "COMM", the samples in "SSND" after its
// offset field; the smaller of the two sizes is the claim.
std::optional<SampleData> findAiffSamples(juce::InputStream& in, juce::uint64 bytesPerFrame)
{
    juce::uint8 head[12];
    if (! readAt(in, 0, head, sizeof head) || ! tagIs(head, "FORM")
        || ! (tagIs(head + 8, "AIFF") || tagIs(head + 8, "AIFC")))
        return std::nullopt;

    // JUCE's reader takes the FORM size as a signed number; so does this walk.
    const juce::int64 end = 8 + static_cast<juce::int64>(static_cast<juce::int32>(be32(head + 4)));
    const auto fileSize = in.getTotalLength();
    std::optional<juce::uint64> commFrames;
    std::optional<SampleData> found;
    juce::uint64 soundBytes = 0;
    juce::int64 pos = 12;
    juce::uint8 chunk[8 + 6];
    while (pos < end && pos + 8 <= fileSize && readAt(in, pos, chunk, 8))
    {
        const juce::int64 size = be32(chunk + 4);
        if (tagIs(chunk, "COMM") && readAt(in, pos + 8, chunk + 8, 6))
            commFrames = be32(chunk + 10);
        else if (tagIs(chunk, "SSND") && readAt(in, pos + 8, chunk + 8, 4))
        {
            const juce::int64 offset = be32(chunk + 8);
            found = SampleData { pos + 16 + offset, 0 };
            soundBytes = static_cast<juce::uint64>(std::max<juce::int64>(0, size - 8 - offset));
        }
        pos += 8 + size + (size & 1);
    }
    if (! found || ! commFrames || bytesPerFrame == 0)
        return std::nullopt;
    found->claimedFrames = std::min(*commFrames, soundBytes / bytesPerFrame);
    return found;
}

AudioExtent measurePcm(const juce::File& file, const juce::AudioFormatReader& reader, bool aiff)
{
    const auto bytesPerFrame = static_cast<juce::uint64>(reader.numChannels) * reader.bitsPerSample / 8;
    juce::FileInputStream in(file);
    const auto fileSize = in.openedOk() ? in.getTotalLength() : 0;
    const auto samples = in.openedOk() ? (aiff ? findAiffSamples(in, bytesPerFrame) : findWavSamples(in, bytesPerFrame))
                                       : std::nullopt;

    AudioExtent extent;
    if (bytesPerFrame == 0)
        return extent;
    if (samples)
    {
        extent.claimed = static_cast<juce::int64>(std::min<juce::uint64>(samples->claimedFrames, 1ULL << 62));
        extent.present = std::max<juce::int64>(0, fileSize - samples->start) / static_cast<juce::int64>(bytesPerFrame);
    }
    else
    {
        // A layout this walk does not follow but JUCE's reader did: its claim,
        // bounded by what could fit in the file at all.
        extent.claimed = std::max<juce::int64>(0, reader.lengthInSamples);
        extent.present = std::min(extent.claimed, fileSize / static_cast<juce::int64>(bytesPerFrame));
    }
    return extent;
}

//==============================================================================
// FLAC

// Where the stream-info block's 36-bit sample count starts: the low four
// bits of this byte and the four after it. The stream info is the first
// metadata block after "fLaC", which may follow an ID3v2 tag.
std::optional<juce::int64> findFlacSampleCount(juce::InputStream& in)
{
    juce::int64 start = 0;
    juce::uint8 b[10];
    if (! readAt(in, 0, b, sizeof b))
        return std::nullopt;
    if (std::memcmp(b, "ID3", 3) == 0)
    {
        // The tag's size is four 7-bit bytes, without its 10-byte header and
        // the 10-byte footer that bit 4 of the flags announces.
        start = 10 + ((b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f));
        if ((b[5] & 0x10) != 0)
            start += 10;
        if (! readAt(in, start, b, 8))
            return std::nullopt;
    }
    const juce::uint32 blockLength
        = static_cast<juce::uint32>(b[5]) << 16 | static_cast<juce::uint32>(b[6]) << 8 | b[7];
    if (! tagIs(b, "fLaC") || (b[4] & 0x7f) != 0 || blockLength < 34)
        return std::nullopt;
    return start + 8 + 13;
}

// The file with its sample count reading 0, which in FLAC means "unknown":
// the length a streaming encoder leaves. JUCE's reader then counts the
// samples by decoding every frame, the one count a file cut short cannot
// get wrong.
class FlacWithoutCount final : public juce::InputStream
{
public:
    FlacWithoutCount(const juce::File& file, juce::int64 countAt)
        : in(file)
        , at(countAt)
    {
    }

    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override { return in.isExhausted(); }
    juce::int64 getPosition() override { return in.getPosition(); }
    bool setPosition(juce::int64 pos) override { return in.setPosition(pos); }

    int read(void* dest, int n) override
    {
        const auto pos = in.getPosition();
        const int got = in.read(dest, n);
        auto* bytes = static_cast<juce::uint8*>(dest);
        for (auto p = std::max(pos, at); p < std::min(pos + got, at + 5); ++p)
            bytes[p - pos] = p == at ? static_cast<juce::uint8>(bytes[p - pos] & 0xf0) : 0;
        return got;
    }

private:
    juce::FileInputStream in;
    juce::int64 at;
};

AudioExtent measureFlac(const juce::File& file, const juce::AudioFormatReader& reader)
{
    AudioExtent extent;
    extent.claimed = extent.present = std::max<juce::int64>(0, reader.lengthInSamples);
    std::optional<juce::int64> countAt;
    juce::uint8 count[5];
    {
        juce::FileInputStream in(file);
        if (! in.openedOk() || ! (countAt = findFlacSampleCount(in)) || ! readAt(in, *countAt, count, 5))
            return extent;
    }
    // JUCE's reader keeps only 32 bits of the count; all 36 are read here.
    const auto claimed = static_cast<juce::int64>(count[0] & 0x0f) << 32 | static_cast<juce::int64>(be32(count + 1));

    auto stream = std::make_unique<FlacWithoutCount>(file, *countAt);
    std::unique_ptr<juce::AudioFormatReader> counter(juce::FlacAudioFormat().createReaderFor(stream.release(), true));
    if (counter == nullptr)
        return extent;
    extent.present = counter->lengthInSamples;
    extent.claimed = claimed > 0 ? claimed : extent.present;
    return extent;
}

} // namespace

AudioExtent measureAudio(const std::string& path, const juce::AudioFormatReader& reader)
{
    const juce::File file(path);
    const auto format = reader.getFormatName();
    if (format == juce::WavAudioFormat().getFormatName())
        return measurePcm(file, reader, false);
    if (format == juce::AiffAudioFormat().getFormatName())
        return measurePcm(file, reader, true);
    if (format == juce::FlacAudioFormat().getFormatName())
        return measureFlac(file, reader);
    // Ogg Vorbis: the reader's length is the last complete page's position,
    // already what the file holds (see the header).
    AudioExtent extent;
    extent.claimed = extent.present = std::max<juce::int64>(0, reader.lengthInSamples);
    return extent;
}

} // namespace zr::render
