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
#include <cstring>
#include <limits>
#include <vector>

namespace zr::test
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

template <size_t N>
void expectSameBits(const float (&a)[N], const float (&b)[N], const char* what)
{
    for (size_t i = 0; i < N; ++i)
        EXPECT_TRUE(sameBits(a[i], b[i])) << what << "[" << i << "]: " << a[i] << " vs " << b[i];
}

// Everything process() writes, in two engines that must agree: the delay memory, the positions and every
// running state.
inline void expectSameState(const zr::ZarnEngine& a, const zr::ZarnEngine& b)
{
    ASSERT_EQ(a.memory.size(), b.memory.size());
    EXPECT_TRUE(sameBits(a.memory.data(), b.memory.data(), a.memory.size())) << "delay memory differs";
    EXPECT_EQ(a.linePos, b.linePos);
    EXPECT_EQ(a.allpassPos, b.allpassPos);
    EXPECT_EQ(a.inputPos, b.inputPos);
    expectSameBits(a.currentDelay, b.currentDelay, "currentDelay");
    expectSameBits(a.lfoCos, b.lfoCos, "lfoCos");
    expectSameBits(a.lfoSin, b.lfoSin, "lfoSin");
    expectSameBits(a.dampState, b.dampState, "dampState");
    expectSameBits(a.bassState, b.bassState, "bassState");
    expectSameBits(a.lowCutState, b.lowCutState, "lowCutState");
    expectSameBits(a.highCutState, b.highCutState, "highCutState");
    EXPECT_TRUE(sameBits(a.duckEnv, b.duckEnv));
    EXPECT_TRUE(sameBits(a.gateEnv, b.gateEnv));
    EXPECT_TRUE(sameBits(a.gateGain, b.gateGain));
    EXPECT_EQ(a.gateHold, b.gateHold);
    EXPECT_TRUE(sameBits(a.wetPeakHold, b.wetPeakHold));
    expectSameBits(a.outputNow, b.outputNow, "outputNow");
    EXPECT_EQ(a.outputRampLeft, b.outputRampLeft);
    expectSameBits(a.networkNow, b.networkNow, "networkNow");
    EXPECT_EQ(a.networkRampLeft, b.networkRampLeft);
    EXPECT_TRUE(sameBits(a.modDepthSamples, b.modDepthSamples)) << "modDepthSamples";
    EXPECT_EQ(a.modDepthRampLeft, b.modDepthRampLeft);
    EXPECT_TRUE(sameBits(a.gateOffGain, b.gateOffGain));
    EXPECT_EQ(std::memcmp(&a.inputNow, &b.inputNow, sizeof a.inputNow), 0) << "inputNow differs";
    EXPECT_EQ(a.inputFadeOutLeft, b.inputFadeOutLeft);
    EXPECT_EQ(a.inputFadeInLeft, b.inputFadeInLeft);
}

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

} // namespace zr::test
