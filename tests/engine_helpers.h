// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the engine's test files share: the snapshot, stereo block runs and
// tolerances for printed values.

#include "ZarnEngine.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zarn_test
{

using Params = zr::ZarnEngine::Params;

constexpr double kPi = 3.14159265358979323846;

// Runs the coefficient update without touching any sample.
inline void derive(zr::ZarnEngine& e)
{
    e.process(nullptr, nullptr, 0);
}

// An engine prepared for a rate with the given snapshot, coefficients not yet
// derived.
inline zr::ZarnEngine prepared(float sampleRate, const Params& p)
{
    zr::ZarnEngine e;
    e.params = p;
    e.prepare(sampleRate);
    return e;
}

// The same with the coefficients derived.
inline zr::ZarnEngine derived(float sampleRate, const Params& p)
{
    zr::ZarnEngine e = prepared(sampleRate, p);
    derive(e);
    return e;
}

// Stereo block runner: keeps two buffers and feeds them through the engine.
struct Runner
{
    zr::ZarnEngine& engine;
    std::vector<float> left, right;

    Runner(zr::ZarnEngine& e, int blockSize)
        : engine(e)
        , left(static_cast<size_t>(blockSize))
        , right(static_cast<size_t>(blockSize))
    {
    }

    void noise(Noise& n, float amplitude)
    {
        n.fill(left, amplitude);
        n.fill(right, amplitude);
        run();
    }

    void silence()
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        run();
    }

    void run() { engine.process(left.data(), right.data(), static_cast<int>(left.size())); }

    double meanSquare() const
    {
        double sum = 0.0;
        for (size_t n = 0; n < left.size(); ++n)
            sum += double(left[n]) * left[n] + double(right[n]) * right[n];
        return sum / (2.0 * static_cast<double>(left.size()));
    }
};

inline bool isSubnormal(float x)
{
    return std::fpclassify(x) == FP_SUBNORMAL;
}

// A value printed to the given number of decimals: within half a unit of the
// last decimal, plus a couple of ulps for the float itself.
inline void expectDecimals(float actual, double printed, int decimals)
{
    const double tolerance
        = 0.5 * std::pow(10.0, -decimals) + 2.0 * std::numeric_limits<float>::epsilon() * std::fabs(printed);
    EXPECT_NEAR(actual, printed, tolerance);
}

// Coefficients of the form 1 − exp(−x) lose everything below 2⁻²⁴ when exp(−x)
// is rounded to a float near 1: that is the resolution to hold them to.
constexpr double kOneMinusExpResolution = 1.0 / 16777216.0;

} // namespace zarn_test
