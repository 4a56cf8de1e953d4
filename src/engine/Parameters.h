// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The eighteen parameters, declared once. Everything that knows a parameter
// by id is derived from this table: the host-facing layout and its value
// texts, the raw-value pointers, the engine's snapshot and its change test,
// the editor's knobs, zarn-render's --set and --list-params, and the tests'
// helpers. A new parameter is a new row here plus the code that uses it
// (docs/parameters.md walks through it).
//
// Plain data without JUCE, so the engine, its tests and the benchmarks share
// it with the plug-in.

#include "Maths.h"

#include <cmath>
#include <string_view>

namespace zr
{

// How a host sees the parameter.
enum class ParamKind
{
    choice, // an index into a list of names
    toggle, // off or on
    real, // a float on a continuous range
};

// Value-to-text rule of a real parameter; the rules are written out in
// src/ParameterLayout.cpp. Text typed by a user is read in the parameter's
// InputUnit (src/ValueParser.h).
enum class TextRule
{
    none, // a choice or a toggle: JUCE's own texts
    percent, // "50%"
    frequency, // "80 Hz", "12.0 kHz"
    ratio, // "x0.45"
    time, // "450 ms", "2.20 s"
    milliseconds, // "20 ms"
    rate, // "0.60 Hz"
    gate, // "Off", "180 ms"
    level, // "0.0 dB"
};

// The units zarn-render accepts on its command line for the parameter.
enum class InputUnit
{
    plain, // a number as it is
    fraction, // 0..1, or percent
    seconds, // s or ms
    milliseconds, // ms or s
    hertz, // Hz or kHz
    ratio, // a multiplier, "x0.45"
    decibels, // dB
    gate, // 0..1, percent, "off", or the hold time in ms
};

// Whether choosing a preset (factory or user) moves the parameter. The level
// is the listener's, never the preset's; the mix stays where it is while the
// editor's mix lock is on.
enum class PresetKeep
{
    never, // a preset sets it
    always, // a preset leaves it alone
    underMixLock, // a preset leaves it alone while the mix is locked
};

struct ParamInfo
{
    const char* id; // also the state block's key: never change one
    const char* name; // shown by hosts
    ParamKind kind;
    float minimum; // real values; a choice runs from 0 to its last index
    float maximum;
    bool skewed; // false: linear travel
    float centre; // skewed only: the real value at the middle of the travel
    float defaultValue;
    TextRule text;
    InputUnit unit;
    bool feedsCoefficients; // a change re-derives the engine's coefficients
    int section; // the editor section of its knob, -1 without a knob
    const char* caption; // the knob's caption
    PresetKeep presetKeep; // whether a preset moves it
    const char* const* choices = nullptr; // a choice's names, maximum + 1 of them
};

enum ParamIndex : int
{
    kMode,
    kSize,
    kDecay,
    kPredelay,
    kDiffusion,
    kEarly,
    kHfRatio,
    kBassRatio,
    kLowCut,
    kHighCut,
    kModDepth,
    kModRate,
    kWidth,
    kDuck,
    kGate,
    kFreeze,
    kMix,
    kOutput,
    kNumParams
};

inline constexpr int kNumModes = 6;
inline constexpr const char* kModeNames[kNumModes] = { "Room", "Chamber", "Hall", "Cathedral", "Plate", "Cloud" };

// Host order: a parameter's host index is its row. Width, ducking, mix and
// output are read by the sample loop itself, so moving them never costs a
// coefficient update.
// clang-format off
inline constexpr ParamInfo kParams[kNumParams] = {
//    id           name          kind               min      max       skewed centre   default   text                    unit                   coefs  section caption       preset keep
    { "mode",      "Mode",       ParamKind::choice, 0.0f,    5.0f,     false, 0.0f,    2.0f,     TextRule::none,         InputUnit::plain,        true,  -1, "Mode",       PresetKeep::never, kModeNames },
    { "size",      "Size",       ParamKind::real,   0.0f,    1.0f,     false, 0.0f,    0.5f,     TextRule::percent,      InputUnit::fraction,     true,   0, "Size",       PresetKeep::never },
    { "decay",     "Decay",      ParamKind::real,   0.1f,    30.0f,    true,  2.0f,    2.2f,     TextRule::time,         InputUnit::seconds,      true,   0, "Decay",      PresetKeep::never },
    { "predelay",  "Pre-Delay",  ParamKind::real,   0.0f,    500.0f,   true,  60.0f,   20.0f,    TextRule::milliseconds, InputUnit::milliseconds, true,   0, "Pre-Delay",  PresetKeep::never },
    { "diffusion", "Diffusion",  ParamKind::real,   0.0f,    1.0f,     false, 0.0f,    0.7f,     TextRule::percent,      InputUnit::fraction,     true,   0, "Diffusion",  PresetKeep::never },
    { "early",     "Early",      ParamKind::real,   0.0f,    1.0f,     false, 0.0f,    0.3f,     TextRule::percent,      InputUnit::fraction,     true,   0, "Early",      PresetKeep::never },
    { "hfRatio",   "HF Decay",   ParamKind::real,   0.05f,   1.0f,     false, 0.0f,    0.45f,    TextRule::ratio,        InputUnit::ratio,        true,   1, "HF Decay",   PresetKeep::never },
    { "bassRatio", "Bass Decay", ParamKind::real,   0.25f,   2.5f,     false, 0.0f,    1.1f,     TextRule::ratio,        InputUnit::ratio,        true,   1, "Bass Decay", PresetKeep::never },
    { "lowCut",    "Low Cut",    ParamKind::real,   20.0f,   1000.0f,  true,  150.0f,  80.0f,    TextRule::frequency,    InputUnit::hertz,        true,   1, "Low Cut",    PresetKeep::never },
    { "highCut",   "High Cut",   ParamKind::real,   1000.0f, 20000.0f, true,  6000.0f, 12000.0f, TextRule::frequency,    InputUnit::hertz,        true,   1, "High Cut",   PresetKeep::never },
    { "modDepth",  "Mod Depth",  ParamKind::real,   0.0f,    1.0f,     false, 0.0f,    0.3f,     TextRule::percent,      InputUnit::fraction,     true,   2, "Depth",      PresetKeep::never },
    { "modRate",   "Mod Rate",   ParamKind::real,   0.05f,   5.0f,     true,  0.8f,    0.6f,     TextRule::rate,         InputUnit::hertz,        true,   2, "Rate",       PresetKeep::never },
    { "width",     "Width",      ParamKind::real,   0.0f,    1.5f,     false, 0.0f,    1.0f,     TextRule::percent,      InputUnit::fraction,     false,  2, "Width",      PresetKeep::never },
    { "duck",      "Ducking",    ParamKind::real,   0.0f,    1.0f,     false, 0.0f,    0.0f,     TextRule::percent,      InputUnit::fraction,     false,  3, "Ducking",    PresetKeep::never },
    { "gate",      "Gate",       ParamKind::real,   0.0f,    1.0f,     false, 0.0f,    0.0f,     TextRule::gate,         InputUnit::gate,         true,   3, "Gate",       PresetKeep::never },
    { "freeze",    "Freeze",     ParamKind::toggle, 0.0f,    1.0f,     false, 0.0f,    0.0f,     TextRule::none,         InputUnit::plain,        true,  -1, "Freeze",     PresetKeep::never },
    { "mix",       "Mix",        ParamKind::real,   0.0f,    1.0f,     false, 0.0f,    0.3f,     TextRule::percent,      InputUnit::fraction,     false,  4, "Mix",        PresetKeep::underMixLock },
    { "output",    "Output",     ParamKind::real,   -24.0f,  12.0f,    false, 0.0f,    0.0f,     TextRule::level,        InputUnit::decibels,     false,  4, "Output",     PresetKeep::always },
};
// clang-format on

// Captions of the editor's knob sections, by section number.
inline constexpr int kNumSections = 5;
inline constexpr const char* kSectionCaptions[kNumSections] = { "SPACE", "TONE", "MOTION", "DYNAMICS", "OUTPUT" };

// Row of the parameter with this id (exact spelling), or −1.
constexpr int findParam(std::string_view id) noexcept
{
    for (int i = 0; i < kNumParams; ++i)
        if (id == kParams[i].id)
            return i;
    return -1;
}

// The id of table row `row`: how code outside the table names a parameter.
constexpr const char* paramId(int row) noexcept
{
    return kParams[row].id;
}

// True when choosing a preset leaves parameter `row` where it is.
constexpr bool presetLeavesAlone(int row, bool mixLocked) noexcept
{
    const PresetKeep keep = kParams[row].presetKeep;
    return keep == PresetKeep::always || (keep == PresetKeep::underMixLock && mixLocked);
}

// The gate is in use above this "gate" value.
inline constexpr float kGateThreshold = 0.001f;

// Hold time in seconds of a "gate" value in use: 40 ms just above the
// threshold, 600 ms at 1. The engine's hold counter, the value text and
// zarn-render's "180ms" all go through it. (Internal linkage: the engine's
// vector code is compiled for other CPU features and must not share inline
// definitions with the rest.)
static inline float gateHoldSeconds(float gate) noexcept
{
    return maths::fma(gate, 0.56f, 0.04f);
}

// The "gate" value whose hold time is `seconds` (for typed hold times).
static inline double gateForHoldSeconds(double seconds) noexcept
{
    return (seconds - 0.04) / 0.56;
}

} // namespace zr
