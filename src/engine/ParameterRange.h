// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one definition of how a parameter's travel (a normalised value in
// [0, 1]) maps onto its real values, without JUCE. The processor's JUCE
// ranges call it for their conversions (ParameterLayout.cpp), the LV2
// plug-in and its state reader through HeldValues.h.
//
// The arithmetic is juce::NormalisableRange<float>'s, in single precision
// and built without contraction: a linear range converts with a subtraction
// and a division one way, a multiplication and an addition the other, and a
// skewed range (setSkewForCentre) raises the proportion to the skew
// log(1/2) / log((centre − start) / (end − start)) one way and takes
// e^(log(proportion) / skew) the other. JUCE computes those with the C
// library's float log, exp and pow, which differ in the last bit between
// glibc and the Windows runtimes for a fraction of a percent of the values;
// here they are the project's own correctly rounded functions (Maths.h), so
// a setting holds the same bits on every system.

#include "Maths.h"
#include "Parameters.h"

namespace zr
{

struct ParameterRange
{
    float start, end, skew;

    ParameterRange(float rangeStart, float rangeEnd, float rangeSkew) noexcept
        : start(rangeStart)
        , end(rangeEnd)
        , skew(rangeSkew)
    {
    }

    explicit ParameterRange(const ParamInfo& info) noexcept
        : ParameterRange(info.minimum, info.maximum, info.skewed ? skewFor(info) : 1.0f)
    {
    }

    // The skew that puts `centre` at the middle of the travel.
    static float skewFor(const ParamInfo& info) noexcept
    {
        return maths::log(0.5f) / maths::log((info.centre - info.minimum) / (info.maximum - info.minimum));
    }

    static float clamp(float p) noexcept { return p < 0.0f ? 0.0f : (1.0f < p ? 1.0f : p); }

    // A real value kept inside the range (the range has no steps).
    float snap(float x) const noexcept { return (x <= start || end <= start) ? start : (x >= end ? end : x); }

    // The range's own conversions (NormalisableRange's convertTo0to1 and
    // convertFrom0to1), neither of which snaps.
    float toNormalised(float real) const noexcept
    {
        const float proportion = clamp((real - start) / (end - start));
        return skew == 1.0f ? proportion : maths::pow(proportion, skew);
    }

    float fromNormalised(float normalisedValue) const noexcept
    {
        float proportion = clamp(normalisedValue);
        if (skew != 1.0f && proportion > 0.0f)
            proportion = maths::exp(maths::log(proportion) / skew);
        return start + (end - start) * proportion;
    }

    // A parameter's conversions (juce::RangedAudioParameter's), which snap
    // the real value on either side.
    float normalised(float real) const noexcept { return toNormalised(snap(real)); }
    float real(float normalisedValue) const noexcept { return snap(fromNormalised(normalisedValue)); }

    // The raw value after the parameter is handed `normalisedValue`.
    float landsOn(float normalisedValue) const noexcept { return real(normalised(real(normalisedValue))); }
};

} // namespace zr
