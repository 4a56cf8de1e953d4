// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// zarn-render --analyze: Zarn's own impulse response rendered through the
// processor and measured (tools/analysis_measures.h), reported as a table,
// as JSON and as a picture. docs/analysis.md explains the figures and the
// JSON schema.

#include "analysis_measures.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

class ZarnProcessor;

namespace zr::render
{

struct Options;

// What one analysis found. Times are in seconds from the response's onset
// unless named otherwise; an empty optional is a figure that could not be
// measured (a decay that never fell far enough above the noise).
struct Analysis
{
    double sampleRate = 0.0;
    int program = 0;
    std::string programName;
    std::vector<std::pair<std::string, float>> parameters; // id, real value, as rendered

    // The render.
    long long frames = 0;
    bool complete = false; // fell below -120 dBFS before the 60 s cap
    bool silent = false; // not one sample above zero: nothing below is measured
    double peakDbfs = 0.0; // -inf when silent
    double nsPerFrame = 0.0; // wall-clock time in processBlock per stereo frame
    double onsetSeconds = NAN; // from the impulse to the first sound within 20 dB of the peak

    struct Decay
    {
        double centre = 0.0; // Hz; 0 for the broadband response
        double designed = 0.0; // the displayed curve's RT60 there, s
        std::optional<double> edt, t20, t30;
        double crosspointSeconds = NAN; // NaN: the band was not measured
        double noiseDb = NAN;
        std::vector<double> edcDb; // the energy decay curve every kEdcStep seconds
    };
    static constexpr double kEdcStep = 0.005;
    Decay broadband;
    std::array<Decay, zr::analysis::kNumBands> bands;

    double c80Db = NAN, d50 = NAN;
    zr::analysis::EchoDensity echoDensity;
    double lateFromSeconds = 0.0, lateToSeconds = 0.0;
    double coherence = NAN, monoLossDb = NAN;

    // The displayed curve, as the editor draws it: its frequencies and RT60s.
    std::vector<double> curveHz, curveT60;
};

// Runs --analyze with the settings already applied to the processor: checks
// the options it cannot take and the targets, renders, measures, prints the
// table and writes what --json and --plot ask for.
void runAnalysis(ZarnProcessor& processor, const Options& o);

// The report as JSON text (the schema in docs/analysis.md).
std::string analysisJson(const Analysis& a);

// The picture, PNG bytes of `width` × `height` pixels.
std::vector<unsigned char> analysisPng(const Analysis& a, int width, int height);

} // namespace zr::render
