// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// zarn-render's parameter values: the listings, and the settings of the
// command line (--state, --preset, --set) applied to the processor.

class ZarnProcessor;

namespace zarn_render
{

struct Options;

// --list-presets: the factory programs, one per line: number and name.
void listPresets(ZarnProcessor& processor);

// --list-params: ids, names, ranges, defaults, value texts and the forms
// --set accepts, one parameter per line in host order.
void listParams(ZarnProcessor& processor);

// Settings, in their documented order: state, preset, then each --set.
void applySettings(ZarnProcessor& processor, const Options& o);

} // namespace zarn_render
