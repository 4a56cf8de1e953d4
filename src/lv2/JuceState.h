// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading what sessions saved with JUCE's LV2 wrapper hold, without JUCE and
// without trusting a byte of it. The wrapper stored either the processor's
// state block (JUCE's MemoryBlock Base64 of the copyXmlToBinary block) under
// `<URI>:StateString`, or only a factory program's number under
// `<URI>:Program`. Both come out as the values the processor's parameters
// would hold after that restore, so the plug-in can play the session as the
// processor did. Malformed input of any kind gives nothing, never a read
// outside the input.

#include "Parameters.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::lv2
{

// Longest state string and decoded block taken: a saved state of the
// processor is under a kilobyte.
inline constexpr std::size_t kMaxStateBytes = 1 << 20;

struct RestoredSettings
{
    // Each parameter's value as the processor holds it after the restore;
    // NaN where the restore leaves the parameter alone (a program's Output).
    std::array<float, kNumParams> values {};
    int program = 0;
    std::string userPreset; // empty when none was active
};

// JUCE's MemoryBlock::toBase64Encoding text ("<size>." and JUCE's own 6-bit
// alphabet, least significant bits first) as bytes, decoded as
// MemoryBlock::fromBase64Encoding does; nothing when the text is not of that
// form or claims more than kMaxStateBytes.
std::optional<std::vector<unsigned char>> decodeJuceBase64(std::string_view text);

// The processor's state block (the copyXmlToBinary block: magic, length,
// XML) as the processor's setStateInformation reads it; nothing where the
// processor would ignore the block.
std::optional<RestoredSettings> readStateBlock(const unsigned char* data, std::size_t size);

// Both steps: a `<URI>:StateString` value.
std::optional<RestoredSettings> readStateString(std::string_view text);

// Factory program `program` as a program change leaves the parameters (Output
// untouched); nothing for a number that names no program, which the
// processor ignores.
std::optional<RestoredSettings> readProgram(int program);

// A stored text as a number, as JUCE's String::getDoubleValue reads it: the
// leading number after white space ("nan" and "inf" included), 0 when there
// is none.
double readJuceNumber(std::string_view text);

} // namespace zr::lv2
