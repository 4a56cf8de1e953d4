// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How much audio a file really holds. A header only says what its writer
// meant to write: a recorder that streamed to a pipe or crashed leaves sizes
// of 0xFFFFFFFF or the length it planned, and a copy cut short keeps the
// header of the whole. JUCE's readers believe the header and pad what is
// missing with silence, so an input could render for hours and an output
// missing its end could pass as complete. What the file holds is measured
// instead: for WAV and AIFF from the bytes that follow the header, for FLAC
// by decoding every frame. An Ogg Vorbis file has no length in its header;
// its reader takes the length from the last complete page, which a cut-short
// file does not have, so that length is already what the file holds.

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>

namespace zr::render
{

// In sample frames: what the header claims and what the file holds. When the
// header makes no claim (a FLAC encoder that could not go back to write it),
// the claim is what the file holds.
struct AudioExtent
{
    juce::int64 claimed = 0;
    juce::int64 present = 0;

    // A header that claims less than the file holds is obeyed: the rest may
    // be anything, another chunk or the next take.
    juce::int64 usable() const { return claimed < present ? claimed : present; }
};

// Measures the file at `path`, which `reader` (from JUCE's format of the
// same name) has opened.
AudioExtent measureAudio(const std::string& path, const juce::AudioFormatReader& reader);

} // namespace zr::render
