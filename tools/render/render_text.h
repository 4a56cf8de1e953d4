// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Text helpers for zarn-render's messages. Trimming and lower case are the
// shared ones (Text.h); numbers as typed are read by ValueParser.h.

#include "Text.h"
#include "ValueParser.h"

#include <string>
#include <string_view>

namespace zr::render
{

// 'name': how every message quotes what the user wrote.
std::string inQuotes(const std::string& s);

// Numbers for people: six significant digits, so a float such as 0.45f
// reads "0.45", not "0.449999988".
std::string number(double v);

// strerror's text without its shared buffer (a second thread runs here).
std::string errorText(int err);

} // namespace zr::render
