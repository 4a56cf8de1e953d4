// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The editor's per-user settings: its scale and the mix lock. They live in a small
// file in the user's settings folder, never in the processor's state, so a
// session or preset keeps its bytes whatever size the window had.

#include <juce_core/juce_core.h>

namespace zrui
{

inline constexpr double kMinScale = 0.5;
inline constexpr double kMaxScale = 2.0;

// <user settings folder>/Zarn/editor.settings; ZARN_SETTINGS_FILE, when set,
// names another file (the tests keep the user's own file out of their way).
juce::File editorSettingsFile();

// The scale stored in `file`, held to 50 % .. 200 %; 1 when the file is
// missing or holds no readable scale.
double loadEditorScale(const juce::File& file);

// Whether the mix lock is on in `file`; off when the file is missing or
// says nothing readable about it.
bool loadMixLock(const juce::File& file);

// Stores `scale` and `mixLock` in `file`: written to a temporary file beside
// it, read back from the disk, then renamed over it. False, with `file` as it
// was, on any failure.
bool saveEditorSettings(const juce::File& file, double scale, bool mixLock);

// Stores `scale`, keeping the mix lock the file holds.
bool saveEditorScale(const juce::File& file, double scale);

} // namespace zrui
