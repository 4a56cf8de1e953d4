// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The twenty factory presets, as plain data: the processor applies them as
// programs, and the engine's tests and benchmarks play them without JUCE.

#include "ZarnEngine.h"

#include <utility>
#include <vector>

namespace zr
{

struct Preset
{
    const char* name;
    std::vector<std::pair<const char*, float>> values; // (parameter id, real value)
};

// The twenty factory presets; built once, never modified.
const std::vector<Preset>& presets();

// The engine snapshot of factory preset `index`: every parameter at its
// default, then the preset's values (the output level stays at 0 dB).
// An index out of range gives the defaults.
ZarnEngine::Params presetParams(int index);

} // namespace zr
