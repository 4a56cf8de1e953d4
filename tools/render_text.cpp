// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_text.h"

#include "ValueParser.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace zarn_render
{

std::string inQuotes(const std::string& s)
{
    return "'" + s + "'";
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(std::string_view s)
{
    // The casts keep std::isspace defined for bytes above 127. Only the view's ends move, and one
    // string is built on return; an all-space input gives an empty string.
    while (! s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (! s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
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

std::optional<double> leadingNumber(const std::string& text, std::string& rest)
{
    return zr::leadingNumber(text, rest);
}

} // namespace zarn_render
