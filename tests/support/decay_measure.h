// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The measuring instruments for reverberation times, without JUCE: an octave
// band-pass and the Schroeder decay curve's T20. Double precision throughout,
// so the instrument adds nothing of its own to what it measures.

#include <cmath>
#include <cstddef>
#include <vector>

namespace zr::test
{

// Band-pass biquad (constant 0 dB peak), one octave wide; run twice for a
// steeper octave band.
struct BandPass
{
    double b0, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    BandPass(double centre, double rate)
    {
        const double w = 2.0 * 3.14159265358979323846 * centre / rate;
        const double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2.0 * 1.0 * w / std::sin(w));
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double operator()(double x)
    {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// T20 from the Schroeder decay curve: a least-squares line through the part
// between -5 and -25 dB, extrapolated to 60 dB. 0 when the curve never gets
// that far.
inline double schroederT20(const std::vector<double>& energy, double rate)
{
    std::vector<double> edc(energy.size());
    double sum = 0.0;
    for (size_t i = energy.size(); i-- > 0;)
    {
        sum += energy[i];
        edc[i] = sum;
    }
    const double total = edc[0];
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < edc.size(); ++i)
    {
        const double db = 10.0 * std::log10(edc[i] / total);
        if (db > -5.0)
            continue;
        if (db < -25.0)
            break;
        const double t = static_cast<double>(i) / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    if (count < 2)
        return 0.0;
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

} // namespace zr::test
