// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bridge between the parameter table and the engine's snapshot: which
// field each parameter feeds, how its real value becomes that field, and
// whether two snapshots differ in anything the coefficients depend on.

#include "Maths.h"
#include "Parameters.h"
#include "ZarnEngine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zr
{

// Calls fn with the snapshot field that parameter `index` feeds, taken from
// each of the snapshots given: int& (the mode index), bool& (freeze) or
// float& (everything else; "output" feeds the linear gain). The snapshots may
// be const.
template <typename Fn, typename... P>
void visitField(int index, Fn&& fn, P&... p)
{
    static_assert((std::is_same_v<std::remove_const_t<P>, ZarnEngine::Params> && ...));
    switch (index)
    {
        case kMode:
            fn(p.mode...);
            break;
        case kSize:
            fn(p.size...);
            break;
        case kDecay:
            fn(p.decay...);
            break;
        case kPredelay:
            fn(p.predelay...);
            break;
        case kDiffusion:
            fn(p.diffusion...);
            break;
        case kEarly:
            fn(p.early...);
            break;
        case kHfRatio:
            fn(p.hfRatio...);
            break;
        case kBassRatio:
            fn(p.bassRatio...);
            break;
        case kLowCut:
            fn(p.lowCut...);
            break;
        case kHighCut:
            fn(p.highCut...);
            break;
        case kModDepth:
            fn(p.modDepth...);
            break;
        case kModRate:
            fn(p.modRate...);
            break;
        case kWidth:
            fn(p.width...);
            break;
        case kDuck:
            fn(p.duck...);
            break;
        case kGate:
            fn(p.gate...);
            break;
        case kFreeze:
            fn(p.freeze...);
            break;
        case kMix:
            fn(p.mix...);
            break;
        case kOutput:
            fn(p.outputGain...);
            break;
        default:
            break;
    }
}

// The engine's output gain for an "output" level in decibels. Computed in
// double precision and rounded once: 0 dB is exactly unity and every other
// level is the float nearest the true gain.
inline float outputGainFromDb(float db) noexcept
{
    return db > -100.0f ? maths::exp10(static_cast<double>(db) * 0.05) : 0.0f;
}

// Stores the real value of parameter `index` in its snapshot field: a choice
// index truncated towards zero, a toggle on above 0.5, "output" as a gain.
inline void setParam(ZarnEngine::Params& p, int index, float real) noexcept
{
    visitField(
        index,
        [&](auto& field)
        {
            using T = std::remove_reference_t<decltype(field)>;
            if constexpr (std::is_same_v<T, int>)
                field = static_cast<int>(real);
            else if constexpr (std::is_same_v<T, bool>)
                field = real > 0.5f;
            else if (index == kOutput)
                field = outputGainFromDb(real);
            else
                field = real;
        },
        p);
}

// setParam by id; false when no parameter has that id.
inline bool setParam(ZarnEngine::Params& p, std::string_view id, float real) noexcept
{
    const int index = findParam(id);
    if (index < 0)
        return false;
    setParam(p, index, real);
    return true;
}

// True when parameter `index` holds the same value in both snapshots; floats
// are compared as bit patterns, so −0 and +0 differ and a NaN equals itself.
inline bool sameValue(const ZarnEngine::Params& a, const ZarnEngine::Params& b, int index) noexcept
{
    bool same = true;
    visitField(
        index,
        [&](const auto& x, const auto& y)
        {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, float>)
            {
                std::uint32_t bitsX = 0, bitsY = 0;
                std::memcpy(&bitsX, &x, sizeof bitsX);
                std::memcpy(&bitsY, &y, sizeof bitsY);
                same = bitsX == bitsY;
            }
            else
                same = x == y;
        },
        a, b);
    return same;
}

// True when a parameter that feeds the coefficient derivation differs.
inline bool coefficientInputsDiffer(const ZarnEngine::Params& a, const ZarnEngine::Params& b) noexcept
{
    for (int i = 0; i < kNumParams; ++i)
        if (kParams[i].feedsCoefficients && ! sameValue(a, b, i))
            return true;
    return false;
}

} // namespace zr
