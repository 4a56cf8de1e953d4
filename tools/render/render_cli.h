// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// zarn-render's command line: the usage text and the options as typed. The
// values are only collected here; each is read where it is applied, so the
// errors come in the order a render meets them.

#include <optional>
#include <string>
#include <vector>

namespace zr::render
{

// The --help text.
extern const char* const kUsage;

struct Options
{
    std::optional<std::string> state, preset, saveState, tail;
    // --analyze and what only it takes: the rate, and the report's files.
    bool analyze = false;
    std::optional<std::string> rate, json, plot;
    std::vector<std::string> sets;
    std::vector<std::string> automations; // each --automate, as typed
    int block = 512;
    bool listPresets = false, listParams = false, help = false, version = false;
    std::vector<std::string> files;
};

// Options and file names in any order; "--" ends the options, "--opt=value"
// and "--opt value" are the same. A bad option ends the program (exit 2).
Options parseCommandLine(int argc, char** argv);

// What --tail asked for: a fixed length, "auto", or neither (the processor's
// own tail length).
struct TailRequest
{
    bool automatic = false;
    std::optional<double> seconds;
};

TailRequest parseTail(const std::optional<std::string>& text);

} // namespace zr::render
