// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user's own presets: one small text file per preset in a per-user
// folder, every parameter as "id = value" in its own unit. The format and its
// rules for old and new versions are in docs/user-presets.md. Plain C++
// without JUCE: the editor, zarn-render and the tests share it.
//
// A file is read whole or not at all: a damaged file yields a reason and no
// values, never some of them. Every write goes to a temporary file in the
// same folder, is checked on the disk and then renamed, so a failed save
// leaves an existing preset as it was.

#include "Parameters.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zr
{

// Every parameter's real value, in table order (mode as its index, freeze 0
// or 1).
using PresetValues = std::array<float, kNumParams>;

// The format this code writes. A file of a newer minor version loads (it may
// only add lines this version ignores); a newer major version does not.
inline constexpr int kPresetFormatMajor = 1;
inline constexpr int kPresetFormatMinor = 0;

// File name ending of a preset; the name is the rest of the file name.
inline constexpr const char* kPresetExtension = ".zarnpreset";

// Files larger than this are not presets (a preset is well under 1 KiB).
inline constexpr std::size_t kMaxPresetFileSize = 64 * 1024;

// The defaults of the parameter table.
PresetValues defaultPresetValues();

// The preset's file text.
std::string formatPreset(const PresetValues& values);

struct ParsedPreset
{
    bool ok = false;
    PresetValues values {};
    std::string error; // why it is unusable, when not ok
};

// Reads a preset's file text.
ParsedPreset parsePreset(std::string_view text);

// The user's preset folder: $XDG_DATA_HOME/Zarn/Presets, or
// ~/.local/share/Zarn/Presets when XDG_DATA_HOME is unset, empty or relative;
// on Windows %APPDATA%\Zarn\Presets.
std::string userPresetFolder();

// Why `name` cannot name a preset (empty, too long, a path separator, a
// control character, a leading dot, characters other systems forbid in file
// names, text that is not UTF-8), or empty when it can. Names are taken as
// they are, never altered: what the user typed is what the list shows.
std::string presetNameProblem(std::string_view name);

struct PresetEntry
{
    std::string name;
    std::string path;
    bool usable = false;
    PresetValues values {};
    std::string reason; // why it is unusable
};

// Every file of `folder` whose name ends in the preset extension, usable or
// not, sorted by name without regard to capitals (then byte order). A missing
// folder lists nothing.
std::vector<PresetEntry> listUserPresets(const std::string& folder);

// The file of preset `name` in `folder`.
std::string presetPath(const std::string& folder, std::string_view name);

// One preset file, read whole; `reason` says why it cannot be used.
PresetEntry readPresetFile(const std::string& path);

// What a change to the folder reports: done, or why not.
struct PresetResult
{
    bool ok = false;
    std::string error;
    bool exists = false; // refused only because the target exists (ask, then retry with overwrite)
};

// Saves `values` as preset `name`, creating the folder when it is missing.
PresetResult savePreset(const std::string& folder, std::string_view name, const PresetValues& values, bool overwrite);

PresetResult renamePreset(const std::string& folder, std::string_view from, std::string_view to, bool overwrite);

PresetResult deletePreset(const std::string& folder, std::string_view name);

// Copies a usable preset file into the folder as preset `name`, byte for
// byte (its comments and any lines of a newer minor version stay); a file
// that cannot be used is refused with its reason.
PresetResult importPreset(const std::string& folder, const std::string& source, std::string_view name, bool overwrite);

// Copies preset `name` out to `destination`, replacing what is there.
PresetResult exportPreset(const std::string& folder, std::string_view name, const std::string& destination);

// The name a file would be imported under: its name without the folder and
// the preset extension.
std::string presetNameFromPath(std::string_view path);

} // namespace zr
