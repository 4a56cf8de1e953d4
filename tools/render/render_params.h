// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// zarn-render's parameter values: the listings, the settings of the command
// line (--state, --preset, --set) applied to the processor, and the
// automation (--automate) read for the render to apply.

#include <string>
#include <vector>

class ZarnProcessor;

namespace juce
{
class RangedAudioParameter;
}

namespace zr::render
{

struct Options;

// --list-presets: the factory programs, one per line: number and name; then
// the user presets as "user:NAME", an unusable one with its reason.
void listPresets(ZarnProcessor& processor);

// --list-params: ids, names, ranges, defaults, value texts and the forms
// --set accepts, one parameter per line in host order.
void listParams(ZarnProcessor& processor);

// Settings, in their documented order: state, preset, then each --set.
void applySettings(ZarnProcessor& processor, const Options& o);

// One point of --automate: at `seconds` from the start of the input, the
// parameter takes the value `normalised` (0 to 1, as a host sends it).
struct AutomationPoint
{
    double seconds;
    juce::RangedAudioParameter* parameter;
    float normalised;
    std::string option; // the --automate argument it came from, for messages
};

// Every --automate, checked (known id, values in range, times of one id
// increasing) and in time order; points at the same time keep the order of
// the command line. Whether they fit in the input is for the render to check.
std::vector<AutomationPoint> readAutomation(ZarnProcessor& processor, const Options& o);

} // namespace zr::render
