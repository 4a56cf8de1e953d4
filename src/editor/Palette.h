// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The editor's palette and its one font helper. Every colour the editor draws
// is one of these or derived from one at draw time; zarn-render's plots take
// their text and grid colours from here too, so a picture and the editor
// match. Kept in one header (not file-local to the editor's source) because
// the widgets and the plot read them as well.

#include <juce_graphics/juce_graphics.h>

namespace zrui::palette
{

inline const juce::Colour kBg { 0xFF101418 };
inline const juce::Colour kPanel { 0xFF171D23 };
inline const juce::Colour kPanel2 { 0xFF222A32 };
inline const juce::Colour kInk { 0xFFE9EDF2 };
inline const juce::Colour kBlue { 0xFF9FB8FF };
inline const juce::Colour kWarm { 0xFFE8C79A };
inline const juce::Colour kText { 0xFF8C96A3 };
inline const juce::Colour kDim { 0xFF2F3843 };

// No typeface name: the platform's default sans-serif face.
inline juce::Font font(float size, bool bold)
{
    const int style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(size, style));
#else
    return juce::Font(size, style);
#endif
}

} // namespace zrui::palette
