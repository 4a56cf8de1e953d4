// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The click meter, without JUCE: how much a moment of the output stands out
// from what came before it, in the second difference of the signal (the part
// of a waveform a click or a kink lives in). Double precision throughout.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zr::test
{

// Energy of the second difference of both channels in consecutive windows of
// `window` samples, the first starting at `from`.
inline std::vector<double> secondDifferenceEnergy(
    const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to, size_t window)
{
    std::vector<double> energies;
    for (size_t start = std::max<size_t>(from, 2); start + window <= to; start += window)
    {
        double energy = 0.0;
        for (size_t n = start; n < start + window; ++n)
        {
            const double dl = double(left[n]) - 2.0 * double(left[n - 1]) + double(left[n - 2]);
            const double dr = double(right[n]) - 2.0 * double(right[n - 1]) + double(right[n - 2]);
            energy += dl * dl + dr * dr;
        }
        energies.push_back(energy);
    }
    return energies;
}

// The burst at sample `at`, in dB: the largest second-difference energy of the
// 5 ms windows in the 200 ms from `at`, over the median of the windows in the
// half second before it. A steady signal scores a fraction of a decibel.
inline double burstDb(const std::vector<float>& left, const std::vector<float>& right, size_t at, double sampleRate)
{
    const auto window = static_cast<size_t>(std::lround(0.005 * sampleRate));
    const auto before = static_cast<size_t>(std::lround(0.5 * sampleRate));
    const auto after = static_cast<size_t>(std::lround(0.2 * sampleRate));
    auto reference = secondDifferenceEnergy(left, right, at - before, at, window);
    const auto following = secondDifferenceEnergy(left, right, at, at + after, window);
    if (reference.empty() || following.empty())
        return std::nan("");
    std::nth_element(reference.begin(), reference.begin() + reference.size() / 2, reference.end());
    const double median = reference[reference.size() / 2];
    const double peak = *std::max_element(following.begin(), following.end());
    return 10.0 * std::log10(peak / median);
}

} // namespace zr::test
