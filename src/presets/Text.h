// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small text helpers for what people type and files hold: the typed-value
// reader, the preset files and zarn-render share them.

#include <cctype>
#include <string>
#include <string_view>

namespace zr
{

// Without leading and trailing white space.
inline std::string_view trim(std::string_view s)
{
    while (! s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (! s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// ASCII lower case, for words compared without regard to capitals. (Not the
// C locale's tolower: a name sorts and matches alike on every system.)
inline char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        c = lower(c);
    return out;
}

} // namespace zr
