// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The measures of a reverb's impulse response that zarn-render --analyze
// reports, each written from its published definition (the reference is at
// each function), without JUCE so that the unit tests feed them signals whose
// answer is known. Double precision throughout: the instrument must add
// nothing of its own to what it measures. docs/analysis.md explains the
// choices and the report.

#include <cstddef>
#include <optional>
#include <vector>

namespace zr::analysis
{

// The octave bands reported, by nominal centre: IEC 61260-1's base-2 series
// 1000 × 2^k Hz, from 125 Hz to 8 kHz.
inline constexpr int kNumBands = 7;
inline constexpr double kBandCentres[kNumBands] = { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

// An octave band-pass: a 6th-order Butterworth band-pass (three biquads)
// with its −3 dB edges at centre × 2^±½ and 0 dB at the centre.
class OctaveFilter
{
public:
    OctaveFilter(double centre, double rate);

    // The gain at a frequency (for the tests).
    double magnitudeAt(double frequency) const;

    // `x` filtered backwards in time and turned round again: see the .cpp for
    // why the decay is measured through a time-reversed filter.
    std::vector<double> timeReversed(const std::vector<double>& x) const;

private:
    struct Section
    {
        double a1, a2; // denominator 1 + a1 z⁻¹ + a2 z⁻²; numerator 1 − z⁻²
    };
    Section sections[3] {};
    double gain = 1.0;
    double rate;
};

// The onset of an impulse response: the first sample whose energy comes
// within 20 dB of the largest, the start ISO 3382-1:2009 takes for an
// impulse response. 0 for silence.
std::size_t onset(const std::vector<double>& energy);

// Where the decay meets the noise, found by Lundeby's iterative method, and
// the energy the decay would still have held past that point.
struct Truncation
{
    bool valid = false; // false: no decay could be found above the noise
    std::size_t crosspoint = 0; // the first sample left out of the integral
    double noiseDb = 0.0; // the noise's mean energy per sample, dB below the peak of the envelope
    double lateSlope = 0.0; // of the late decay, dB per second (negative)
    double compensation = 0.0; // energy past the crosspoint, in the units of the samples' sum
    int iterations = 0;
};

// Lundeby, Vigran, Bietz and Vorländer, "Uncertainties of measurements in
// room acoustics", Acustica 81 (1995) 344–355; the truncation and
// compensation that ISO 3382-1:2009 (5.3) asks for when the noise is known. `energy` is the squared impulse
// response from its onset.
Truncation lundeby(const std::vector<double>& energy, double rate);

// Schroeder's backward integral (M. R. Schroeder, "New method of measuring
// reverberation time", JASA 37 (1965) 409–412) of `energy` up to the
// crosspoint plus the compensation, in dB relative to its start. As long as
// the crosspoint.
std::vector<double> energyDecayCurve(const std::vector<double>& energy, const Truncation& truncation);

// The reverberation time from a least-squares line through the decay curve
// between `fromDb` and `toDb` (both negative, from > to), extrapolated to a
// fall of 60 dB, as ISO 3382-1:2009 defines T20, T30 and EDT. Nothing when the curve does
// not reach `toDb`.
std::optional<double> decayTime(const std::vector<double>& edcDb, double rate, double fromDb, double toDb);

struct DecayTimes
{
    std::optional<double> edt, t20, t30; // seconds
};

// EDT (0 to −10 dB), T20 (−5 to −25 dB) and T30 (−5 to −35 dB).
DecayTimes decayTimes(const std::vector<double>& edcDb, double rate);

// Clarity C80 in dB and definition D50 as a fraction, of `energy` from its
// onset (ISO 3382-1:2009, Annex A): the energy of the first 80 ms
// against the rest, and of the first 50 ms against the whole.
double clarityC80(const std::vector<double>& energy, double rate);
double definitionD50(const std::vector<double>& energy, double rate);

// Normalised echo density (J. S. Abel and P. Huang, "A simple, robust measure
// of reverberation echo density", AES 121st Convention, San Francisco, 2006):
// in a sliding window, the weighted fraction of samples lying outside one
// standard deviation, divided by the fraction a Gaussian puts there,
// erfc(1/√2). 0 for a lone impulse, about 1 for Gaussian noise.
struct EchoDensity
{
    double windowSeconds = 0.0;
    double hopSeconds = 0.0; // between successive values; the first is centred on sample 0
    std::vector<double> values;
    std::optional<double> mixingTime; // seconds to the first value of at least 1
};

// One value every `hopSeconds` for windows centred on the first `length`
// samples of `h` (at most all of them).
EchoDensity echoDensity(
    const std::vector<double>& h, double rate, double windowSeconds, double hopSeconds, std::size_t length);

// The profile of a stereo response: the mean of the two channels' profiles.
EchoDensity echoDensity(const std::vector<double>& left, const std::vector<double>& right, double rate,
    double windowSeconds, double hopSeconds, std::size_t length);

// Between two channels over [from, to): the normalised correlation at zero
// lag, Σ l·r / √(Σ l² Σ r²) (1 for identical channels, about 0 for
// independent ones), and the energy lost when they are folded to mono as
// (l + r) / 2, in dB relative to the mean energy of the two: 0 dB for
// identical channels, 3 dB for independent ones of equal energy.
double coherence(const std::vector<double>& left, const std::vector<double>& right, std::size_t from, std::size_t to);
double monoLossDb(const std::vector<double>& left, const std::vector<double>& right, std::size_t from, std::size_t to);

// 10·log10 with silence as −inf.
double decibels(double powerRatio);

} // namespace zr::analysis
