// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A host's X11 window for the UI tests, behind plain types: Xlib's headers
// and macros stay in their own file, away from JUCE's and GoogleTest's.

#include <cstdint>

namespace zr::test
{

// Opens the display ($DISPLAY) on first use; false without one.
bool openDisplay();
void closeDisplay();
// A mapped top-level window: the parent a host hands its UI.
std::uintptr_t createWindow(int width, int height);
void destroyWindow(std::uintptr_t window);
// The windows directly inside `window`, after the server has caught up.
unsigned childWindows(std::uintptr_t window);

} // namespace zr::test
