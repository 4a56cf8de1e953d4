// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real values the JUCE processor's parameters end up holding, computed
// without JUCE, so that a host that hands the engine real values directly
// (the LV2 plug-in's control ports) gives it the very values the processor
// would, and the same bits as the app and zarn-render.
//
// A JUCE parameter keeps a real value derived from a normalised one, and the
// value tree state's raw value (what block control reads) is that value
// normalised and converted back once more. On most ranges the trip lands a
// few bits away: a Low Cut of 180 Hz set by a program is held as 180.000015.
// The conversions are ParameterRange's (ParameterRange.h), the very ones the
// processor's JUCE ranges call, with juce::RangedAudioParameter's clamping
// and snapping; a unit test holds the results to the processor's own
// parameters.

#include "ParameterRange.h"
#include "Parameters.h"

#include <cmath>

namespace zr
{

// A choice or a switch as the processor holds a real value: a choice on the
// nearest step inside its list (a half to the even one, as juce::roundToInt
// rounds), a switch on from 0.5.
inline float heldStep(const ParamInfo& info, float v) noexcept
{
    if (info.kind == ParamKind::toggle)
        return v >= 0.5f ? 1.0f : 0.0f;
    const float inside = v <= info.minimum ? info.minimum : (v >= info.maximum ? info.maximum : v);
    return std::nearbyint(inside);
}

// The raw value after a program change sets parameter `info` to `v` (by its
// normalised value, as every program change does).
inline float heldAfterProgram(const ParamInfo& info, float v) noexcept
{
    if (info.kind != ParamKind::real)
        return heldStep(info, v);
    const ParameterRange range(info);
    return range.landsOn(range.normalised(v));
}

// The raw value of a parameter nothing has set yet: its default, normalised
// and converted back once (a choice or a switch holds its default exactly).
inline float heldWhenNew(const ParamInfo& info) noexcept
{
    if (info.kind != ParamKind::real)
        return info.defaultValue;
    const ParameterRange range(info);
    return range.real(range.normalised(info.defaultValue));
}

// The raw value after the real value `v` is set as exactly as the parameter
// can hold it (ZarnProcessor::exactNormalised: zarn-render's --set, user
// presets): of the normalised values next to v's own, the one landing
// nearest to v (the first found on a tie, stepping outwards).
inline float heldAfterSet(const ParamInfo& info, float v) noexcept
{
    if (info.kind != ParamKind::real)
        return heldStep(info, v);
    const ParameterRange range(info);
    const float plain = range.normalised(v);
    float best = plain;
    float bestError = std::abs(range.landsOn(plain) - v);
    float below = plain, above = plain;
    for (int i = 0; i < 64 && bestError > 0.0f; ++i)
    {
        below = std::nextafter(below, 0.0f);
        above = std::nextafter(above, 1.0f);
        for (const float candidate : { below, above })
        {
            const float error = std::abs(range.landsOn(candidate) - v);
            if (error < bestError)
            {
                best = candidate;
                bestError = error;
            }
        }
    }
    return range.landsOn(best);
}

} // namespace zr
