// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Text helpers for zarn-render's messages and for what a user types.

#include <optional>
#include <string>
#include <string_view>

namespace zarn_render
{

// 'name': how every message quotes what the user wrote.
std::string inQuotes(const std::string& s);

// ASCII lower case, for names compared without regard to capitals.
std::string lower(std::string s);

// Without leading and trailing white space.
std::string trim(std::string_view s);

// Numbers for people: six significant digits, so a float such as 0.45f
// reads "0.45", not "0.449999988".
std::string number(double v);

// strerror's text without its shared buffer (a second thread runs here).
std::string errorText(int err);

// The leading number of `text`, locale-independent; the rest, trimmed, goes
// to `rest`. Nothing when the text does not start with a finite number.
std::optional<double> leadingNumber(const std::string& text, std::string& rest);

} // namespace zarn_render
