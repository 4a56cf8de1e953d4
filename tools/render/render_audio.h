// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// zarn-render's rendering: INPUT read, run through the processor in blocks
// with its tail, and written to OUTPUT in the format its extension names.

#include "render_cli.h"
#include "render_params.h"

#include <juce_core/juce_core.h>

#include <string>

class ZarnProcessor;

namespace zr::render
{

// What one render measured: the samples written of the input and of the
// tail, the peak of the finite samples, how many were not finite, and the
// wall-clock time it took.
struct RenderResult
{
    juce::int64 inputSamples = 0;
    juce::int64 tailSamples = 0;
    float peak = 0.0f;
    juce::int64 nonFinite = 0;
    double wallSeconds = 0.0;
};

// What the summary line reports of a finished render.
struct RenderReport
{
    std::string output;
    double sampleRate = 0.0;
    int bits = 0; // of the output file's samples
    bool isFloat = false;
    RenderResult result;
};

// Checks OUTPUT and opens INPUT, sets the processor's layout for INPUT's
// channels, renders at INPUT's rate in blocks of `block` samples plus the
// tail asked for, and puts the checked file in place of OUTPUT. The
// processor holds the settings already; each point of `automation` (in time
// order, none past the end of INPUT) is applied at its sample, splitting the
// block it falls in there.
RenderReport renderFile(ZarnProcessor& processor, const std::string& input, const std::string& output,
    const TailRequest& tail, int block, const std::vector<AutomationPoint>& automation);

// The one-line summary on stdout: length, speed as a multiple of real time,
// peak level, and what went wrong with the samples, if anything.
void printSummary(const RenderReport& report);

} // namespace zr::render
