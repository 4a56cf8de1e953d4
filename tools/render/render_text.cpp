// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_text.h"

#include "ValueParser.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace zr::render
{

std::string inQuotes(const std::string& s)
{
    return "'" + s + "'";
}

std::string number(double v)
{
    char buf[64];
    (void)std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

std::string errorText(int err)
{
    return std::generic_category().message(err);
}

} // namespace zr::render
