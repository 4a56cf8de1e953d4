// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis_measures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace zr::analysis
{
namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn10 = 2.30258509299404568402;

// A least-squares line y = slope·x + intercept.
struct Line
{
    bool valid = false;
    double slope = 0.0, intercept = 0.0;
};

struct LineFit
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;

    void add(double x, double y)
    {
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }

    Line line() const
    {
        const double d = n * sxx - sx * sx;
        if (n < 2 || ! (d > 0))
            return {};
        const double slope = (n * sxy - sx * sy) / d;
        return { true, slope, (sy - slope * sx) / n };
    }
};

double sum(const std::vector<double>& v, std::size_t from, std::size_t to)
{
    double s = 0.0;
    for (std::size_t i = from; i < to && i < v.size(); ++i)
        s += v[i];
    return s;
}

// Mean energy per sample in consecutive intervals of `length` samples (the
// last may be shorter), in dB; the times are the intervals' centres.
struct Envelope
{
    std::vector<double> db, seconds;
};

Envelope envelope(const std::vector<double>& energy, double rate, std::size_t length, double referenceDb)
{
    Envelope e;
    length = std::max<std::size_t>(length, 1);
    for (std::size_t start = 0; start < energy.size(); start += length)
    {
        const std::size_t end = std::min(energy.size(), start + length);
        e.db.push_back(decibels(sum(energy, start, end) / static_cast<double>(end - start)) - referenceDb);
        e.seconds.push_back(0.5 * static_cast<double>(start + end) / rate);
    }
    return e;
}

// A line through the envelope's points between `highDb` and `lowDb`, taken
// from its peak onwards and stopping at the first point below `lowDb` (the
// decay's own range, not a later bump of noise).
Line fitDecay(const Envelope& e, double highDb, double lowDb, std::size_t from)
{
    LineFit fit;
    for (std::size_t i = from; i < e.db.size(); ++i)
    {
        if (e.db[i] < lowDb)
            break;
        if (e.db[i] <= highDb)
            fit.add(e.seconds[i], e.db[i]);
    }
    return fit.line();
}

} // namespace

double decibels(double powerRatio)
{
    return powerRatio > 0.0 ? 10.0 * std::log10(powerRatio) : -std::numeric_limits<double>::infinity();
}

//==============================================================================
// Octave filter. IEC 61260-1:2014 sets the class-1 mask of an octave filter;
// a 6th-order Butterworth band-pass (the 3rd-order low-pass prototype moved
// to the band) with its −3 dB edges at the band's edges meets it, which is
// the usual way to build one (ANSI S1.11 names the same order). Designed in
// the analogue domain and moved over by the bilinear transform with both
// edges prewarped, so that the digital edges fall exactly on the band's.

OctaveFilter::OctaveFilter(double centre, double sampleRate)
    : rate(sampleRate)
{
    using C = std::complex<double>;
    const double fs2 = 2.0 * rate;
    const double low = fs2 * std::tan(kPi * centre / std::sqrt(2.0) / rate);
    const double high = fs2 * std::tan(kPi * std::min(centre * std::sqrt(2.0), 0.49 * rate) / rate);
    const double w0 = std::sqrt(low * high), bandwidth = high - low;

    // Each pole p of the normalised Butterworth low-pass gives two poles of
    // the band-pass, the roots of s² − p·B·s + ω0² = 0; of the six, the
    // three in the upper half of the z-plane each make one biquad with its
    // conjugate. The zeros, three at s = 0 and three at infinity, land on
    // z = 1 and z = −1: one of each per biquad, the numerator 1 − z⁻².
    int n = 0;
    for (int k = 1; k <= 3; ++k)
    {
        const C p = std::polar(1.0, kPi * (2.0 * k + 3.0 - 1.0) / 6.0);
        const C root = std::sqrt(p * p * bandwidth * bandwidth - 4.0 * w0 * w0);
        for (const C s : { (p * bandwidth + root) / 2.0, (p * bandwidth - root) / 2.0 })
        {
            const C z = (1.0 + s / fs2) / (1.0 - s / fs2);
            if (z.imag() > 0.0 && n < 3)
                sections[n++] = { -2.0 * z.real(), std::norm(z) };
        }
    }
    // 0 dB at the centre, the prewarped ω0 mapped back.
    const double centreDigital = rate / kPi * std::atan(w0 / fs2);
    gain = 1.0 / magnitudeAt(centreDigital);
}

double OctaveFilter::magnitudeAt(double frequency) const
{
    const auto z1 = std::polar(1.0, -2.0 * kPi * frequency / rate); // z⁻¹
    std::complex<double> h = gain;
    for (const auto& s : sections)
        h *= (1.0 - z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
    return std::abs(h);
}

// A band-pass rings for a time of its own, and a forward filter adds that
// ringing to the decay it measures: in the 125 Hz band (88 Hz wide) it
// lengthens short reverberation times noticeably. Filtering the response
// backwards in time puts the ringing before each event instead of after it,
// so the decay seen is the room's down to far shorter times: Jacobsen and
// Rindel, "Time reversed decay measurements", J. Sound Vib. 117 (1987)
// 187–190, find the product of bandwidth and reverberation time may fall to
// about 4 this way against 16 forwards. A zero-phase pass (forwards and
// backwards) would square the magnitude, narrowing the band to no purpose,
// and bring the forward ringing back.
std::vector<double> OctaveFilter::timeReversed(const std::vector<double>& x) const
{
    std::vector<double> y(x.rbegin(), x.rend());
    for (const auto& s : sections)
    {
        double w1 = 0.0, w2 = 0.0; // transposed direct form II
        for (double& v : y)
        {
            const double in = v;
            const double out = in + w1;
            w1 = w2 - s.a1 * out;
            w2 = -in - s.a2 * out;
            v = out;
        }
    }
    std::reverse(y.begin(), y.end());
    for (double& v : y)
        v *= gain;
    return y;
}

//==============================================================================
// Decay

std::size_t onset(const std::vector<double>& energy)
{
    const auto peak = std::max_element(energy.begin(), energy.end());
    if (peak == energy.end() || ! (*peak > 0.0))
        return 0;
    const double threshold = *peak * 0.01; // −20 dB
    return static_cast<std::size_t>(
        std::find_if(energy.begin(), energy.end(), [threshold](double e) { return e >= threshold; }) - energy.begin());
}

// The steps are numbered as in Lundeby et al. (1995), section 4.
Truncation lundeby(const std::vector<double>& energy, double rate)
{
    Truncation t;
    t.crosspoint = energy.size();
    const std::size_t n = energy.size();
    if (n < 10)
        return t;

    // 1. The squared response averaged in intervals of 10 ms (the paper's
    //    10 to 50 ms), in dB below its largest interval.
    const auto first = envelope(energy, rate, static_cast<std::size_t>(std::llround(0.010 * rate)), 0.0);
    const double top = *std::max_element(first.db.begin(), first.db.end());
    if (! std::isfinite(top))
        return t;
    const std::size_t peak
        = static_cast<std::size_t>(std::max_element(first.db.begin(), first.db.end()) - first.db.begin());

    // A response that ends in digital silence has no noise to find: its
    // floor is put far below anything a float response holds (−300 dB), so
    // the crosspoint lands at its end and the compensation adds what the
    // decay's line still holds there.
    const auto noiseFrom = [&](std::size_t from)
    {
        const double mean = sum(energy, from, n) / static_cast<double>(n - from);
        return std::max(decibels(mean), top - 300.0) - top;
    };

    // 2. The noise from the last 10 % of the response.
    double noise = noiseFrom(n - n / 10);

    // 3. A line from the peak down to 10 dB above the noise (the paper's 5 to
    //    10 dB).
    Envelope env = first;
    for (double& v : env.db)
        v -= top;
    Line line = fitDecay(env, 0.0, noise + 10.0, peak);
    if (! line.valid || ! (line.slope < 0.0))
        return t;

    // 4. The preliminary crosspoint, where the line meets the noise.
    double cross = (noise - line.intercept) / line.slope;

    // 5. to 9., repeated until the crosspoint settles (the paper finds a few
    //    passes enough; five at most here).
    const double totalSeconds = static_cast<double>(n) / rate;
    for (int pass = 1; pass <= 5; ++pass)
    {
        t.iterations = pass;
        // 5. and 6. Intervals short enough for 5 of them per 10 dB of decay
        //    (the paper's 3 to 10), the envelope again.
        const double interval = std::clamp(10.0 / -line.slope / 5.0, 1.0 / rate, 0.05);
        env = envelope(energy, rate, static_cast<std::size_t>(std::max(1.0, std::round(interval * rate))), top);

        // 7. The noise from where the decay's line has fallen 10 dB below
        //    the crosspoint (the paper's 5 to 10 dB), and from at least the
        //    last 10 % of the response.
        const double noiseStart = std::min(cross + 10.0 / -line.slope, 0.9 * totalSeconds);
        noise = noiseFrom(std::min(n - 1, static_cast<std::size_t>(std::max(0.0, noiseStart) * rate)));

        // 8. The late decay's line over 20 dB (the paper's 10 to 20 dB),
        //    from 5 dB above the noise (its 5 to 10 dB); a decay of less than
        //    that range takes what it has.
        const std::size_t envPeak
            = static_cast<std::size_t>(std::max_element(env.db.begin(), env.db.end()) - env.db.begin());
        const Line late = fitDecay(env, std::min(noise + 25.0, -5.0), noise + 5.0, envPeak);
        if (! late.valid || ! (late.slope < 0.0))
            break;
        line = late;

        // 9. The new crosspoint.
        const double next = (noise - line.intercept) / line.slope;
        const bool settled = std::abs(next - cross) < 0.001;
        cross = next;
        if (settled)
            break;
    }

    t.valid = true;
    t.noiseDb = noise;
    t.lateSlope = line.slope;
    t.crosspoint = std::min(n, static_cast<std::size_t>(std::max(0.0, cross) * rate));
    // The energy the decay's line holds past the crosspoint: the line gives
    // the mean energy per sample, E(t) = E(tc)·10^(slope·(t − tc)/10), and
    // its integral over samples from tc to infinity is E(tc)·rate/k with
    // k = −slope·ln 10 / 10 per second.
    const double atCross
        = std::pow(10.0, (line.slope * static_cast<double>(t.crosspoint) / rate + line.intercept + top) / 10.0);
    t.compensation = atCross * rate / (-line.slope * kLn10 / 10.0);
    return t;
}

std::vector<double> energyDecayCurve(const std::vector<double>& energy, const Truncation& truncation)
{
    const std::size_t end = std::min(truncation.crosspoint, energy.size());
    std::vector<double> edc(end);
    double s = truncation.compensation;
    for (std::size_t i = end; i-- > 0;)
    {
        s += energy[i];
        edc[i] = s;
    }
    const double total = end > 0 ? edc[0] : 0.0;
    for (double& v : edc)
        v = decibels(v / total);
    return edc;
}

std::optional<double> decayTime(const std::vector<double>& edcDb, double rate, double fromDb, double toDb)
{
    LineFit fit;
    bool reached = false;
    for (std::size_t i = 0; i < edcDb.size(); ++i)
    {
        if (edcDb[i] < toDb)
        {
            reached = true;
            break;
        }
        if (edcDb[i] <= fromDb)
            fit.add(static_cast<double>(i) / rate, edcDb[i]);
    }
    const Line line = fit.line();
    if (! reached || ! line.valid || ! (line.slope < 0.0))
        return std::nullopt;
    return -60.0 / line.slope;
}

DecayTimes decayTimes(const std::vector<double>& edcDb, double rate)
{
    return { decayTime(edcDb, rate, 0.0, -10.0), decayTime(edcDb, rate, -5.0, -25.0),
        decayTime(edcDb, rate, -5.0, -35.0) };
}

//==============================================================================
// Early and late energy

double clarityC80(const std::vector<double>& energy, double rate)
{
    const auto split = static_cast<std::size_t>(std::llround(0.080 * rate));
    return decibels(sum(energy, 0, split) / sum(energy, split, energy.size()));
}

double definitionD50(const std::vector<double>& energy, double rate)
{
    const auto split = static_cast<std::size_t>(std::llround(0.050 * rate));
    const double total = sum(energy, 0, energy.size());
    return total > 0.0 ? sum(energy, 0, split) / total : 0.0;
}

//==============================================================================
// Echo density. Abel and Huang's profile,
//   η(t) = 1/erfc(1/√2) · Σ_τ w(τ)·1{|h(t+τ)| > σ(t)},  σ(t)² = Σ_τ w(τ)·h(t+τ)²,
// with w a Hann window of unit sum over the window's length; samples past
// either end of the response count as silence.

EchoDensity echoDensity(
    const std::vector<double>& h, double rate, double windowSeconds, double hopSeconds, std::size_t length)
{
    EchoDensity e;
    e.windowSeconds = windowSeconds;
    e.hopSeconds = hopSeconds;
    const int half = std::max(1, static_cast<int>(std::lround(windowSeconds * rate / 2.0)));
    std::vector<double> w(static_cast<std::size_t>(2 * half + 1));
    double wsum = 0.0;
    for (std::size_t i = 0; i < w.size(); ++i)
    {
        w[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i + 1) / static_cast<double>(w.size() + 1));
        wsum += w[i];
    }
    for (double& v : w)
        v /= wsum;

    const double gaussianOutside = std::erfc(1.0 / std::sqrt(2.0));
    length = std::min(length, h.size());
    const double hop = std::max(1.0, hopSeconds * rate);
    const auto at
        = [&](long i) { return i >= 0 && i < static_cast<long>(h.size()) ? h[static_cast<std::size_t>(i)] : 0.0; };
    const auto frames = static_cast<std::size_t>(std::ceil(static_cast<double>(length) / hop));
    for (std::size_t frame = 0; frame < frames; ++frame)
    {
        const long c = std::lround(static_cast<double>(frame) * hop);
        double variance = 0.0;
        for (std::size_t k = 0; k < w.size(); ++k)
        {
            const double x = at(c - half + static_cast<long>(k));
            variance += w[k] * x * x;
        }
        const double sigma = std::sqrt(variance);
        double outside = 0.0;
        if (sigma > 0.0)
            for (std::size_t k = 0; k < w.size(); ++k)
                if (std::abs(at(c - half + static_cast<long>(k))) > sigma)
                    outside += w[k];
        e.values.push_back(outside / gaussianOutside);
    }
    for (std::size_t i = 0; i < e.values.size(); ++i)
        if (e.values[i] >= 1.0)
        {
            e.mixingTime = static_cast<double>(i) * hop / rate;
            break;
        }
    return e;
}

EchoDensity echoDensity(const std::vector<double>& left, const std::vector<double>& right, double rate,
    double windowSeconds, double hopSeconds, std::size_t length)
{
    EchoDensity e = echoDensity(left, rate, windowSeconds, hopSeconds, length);
    const EchoDensity r = echoDensity(right, rate, windowSeconds, hopSeconds, length);
    e.mixingTime.reset();
    for (std::size_t i = 0; i < e.values.size(); ++i)
    {
        e.values[i] = 0.5 * (e.values[i] + r.values[i]);
        if (! e.mixingTime && e.values[i] >= 1.0)
            e.mixingTime = static_cast<double>(i) * std::max(1.0, hopSeconds * rate) / rate;
    }
    return e;
}

//==============================================================================
// Stereo

double coherence(const std::vector<double>& left, const std::vector<double>& right, std::size_t from, std::size_t to)
{
    to = std::min({ to, left.size(), right.size() });
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (std::size_t i = from; i < to; ++i)
    {
        lr += left[i] * right[i];
        ll += left[i] * left[i];
        rr += right[i] * right[i];
    }
    return ll > 0.0 && rr > 0.0 ? lr / std::sqrt(ll * rr) : 0.0;
}

double monoLossDb(const std::vector<double>& left, const std::vector<double>& right, std::size_t from, std::size_t to)
{
    to = std::min({ to, left.size(), right.size() });
    double stereo = 0.0, mono = 0.0;
    for (std::size_t i = from; i < to; ++i)
    {
        stereo += 0.5 * (left[i] * left[i] + right[i] * right[i]);
        const double m = 0.5 * (left[i] + right[i]);
        mono += m * m;
    }
    return decibels(stereo / mono);
}

} // namespace zr::analysis
