// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ValueParser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace zr
{
namespace
{
// Strips whitespace from both ends. Each char is cast to unsigned char first, because passing a
// negative char to std::isspace is undefined.
std::string_view trimmed(std::string_view s)
{
    while (! s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (! s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

// Parses the longest number at the front of `text` and puts the trimmed remainder in `rest`. For
// example, "12.5 ms" gives 12.5 with rest "ms". A single leading '+' is skipped because from_chars
// rejects it. No digits, infinity or NaN give nothing and leave `rest` untouched.
std::optional<double> leadingNumber(std::string_view text, std::string& rest)
{
    std::string_view s = text;
    if (! s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double value = 0.0;
    // from_chars never looks at the locale: "0.5" is a half in every country.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec != std::errc() || ! std::isfinite(value))
        return std::nullopt;
    rest = std::string(trimmed(std::string_view(end, static_cast<std::size_t>(s.data() + s.size() - end))));
    return value;
}

TypedValue readTypedValue(InputUnit unit, std::string_view text)
{
    TypedValue result;
    std::string_view digits = trimmed(text);
    // Ratios accept a leading x as well as a trailing one.
    if (unit == InputUnit::ratio && ! digits.empty() && (digits.front() == 'x' || digits.front() == 'X'))
        digits.remove_prefix(1); // the value text's own form, "x0.45"
    // Case-insensitive, so "Off" and "OFF" also give a gate of 0.
    if (unit == InputUnit::gate && lowered(digits) == "off")
    {
        result.status = TypedValue::Status::ok;
        result.value = 0.0;
        return result;
    }

    const auto parsed = leadingNumber(digits, result.suffix);
    if (! parsed)
        return result;

    double v = *parsed;
    // The suffix is compared in lower case, so "MS" and "kHz" match. A number with no suffix is
    // taken in the unit's own scale.
    const auto s = lowered(result.suffix);
    bool fits = true;
    if (! s.empty())
    {
        switch (unit)
        {
            case InputUnit::fraction:
                fits = s == "%";
                // For example, "45%" gives 0.45. A wrong suffix still divides, but the badUnit
                // status discards the value.
                v /= 100.0;
                break;
            case InputUnit::seconds:
                if (s == "ms")
                    v /= 1000.0;
                else
                    fits = s == "s";
                break;
            case InputUnit::milliseconds:
                if (s == "s")
                    v *= 1000.0;
                else
                    fits = s == "ms";
                break;
            case InputUnit::hertz:
                // For example, "2.5 kHz" gives 2500.
                if (s == "khz")
                    v *= 1000.0;
                else
                    fits = s == "hz";
                break;
            case InputUnit::ratio:
                fits = s == "x"; // "0.45x"
                break;
            case InputUnit::decibels:
                fits = s == "db";
                break;
            case InputUnit::gate:
                // A percentage sets the gate directly; "ms" instead goes through the hold-time
                // inverse.
                if (s == "%")
                {
                    v /= 100.0;
                    break;
                }
                fits = s == "ms";
                if (fits)
                {
                    // The inverse of the value text's hold time.
                    result.holdMs = v;
                    v = gateForHoldSeconds(v / 1000.0);
                    // The hold must map above the gate threshold and to at most 1. The 1e-9
                    // allowance lets rounding just past 1 through, and the next line clamps it
                    // back to 1.
                    if (! (v > static_cast<double>(kGateThreshold) && v <= 1.0 + 1e-9))
                    {
                        result.status = TypedValue::Status::holdOutOfRange;
                        return result;
                    }
                    v = std::min(v, 1.0);
                }
                break;
            case InputUnit::plain:
                // A plain value accepts no suffix at all.
                fits = false;
                break;
        }
    }
    if (! fits)
    {
        result.status = TypedValue::Status::badUnit;
        return result;
    }
    result.status = TypedValue::Status::ok;
    result.value = v;
    return result;
}

} // namespace zr
