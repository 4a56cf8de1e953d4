// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ValueParser.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace zr
{
std::optional<double> leadingNumber(std::string_view text, std::string& rest)
{
    std::string_view s = text;
    // std::from_chars does not accept a leading '+', so a single one is removed here; a second '+'
    // or any leading white space still fails, which is why callers trim first.
    if (! s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double value = 0.0;
    // from_chars never looks at the locale: "0.5" is a half in every country.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // from_chars reads "inf" and "nan" successfully, so the finiteness check is what refuses them;
    // a number too large for a double fails through `ec`.
    if (ec != std::errc() || ! std::isfinite(value))
        return std::nullopt;
    // Everything after the number, trimmed, is the unit text: "450 ms" gives 450 and "ms". `rest`
    // is left untouched when nothing is returned.
    rest = std::string(trim(std::string_view(end, static_cast<std::size_t>(s.data() + s.size() - end))));
    return value;
}

std::optional<bool> readSwitch(std::string_view text)
{
    const auto word = lower(trim(text));
    if (word == "on" || word == "true" || word == "yes" || word == "1")
        return true;
    if (word == "off" || word == "false" || word == "no" || word == "0")
        return false;
    return std::nullopt;
}

std::optional<int> readChoice(const ParamInfo& info, std::string_view text)
{
    // Choices are the indices 0 to maximum, so a maximum of 2 means three names.
    const int count = static_cast<int>(info.maximum) + 1;
    const auto word = lower(trim(text));
    for (int i = 0; i < count; ++i)
        if (lower(info.choices[i]) == word)
            return i;
    std::string rest;
    // Names are tried first. A number counts only when nothing follows it and it is whole and
    // inside 0 to count - 1: with three choices, "2" gives 2 while "1.5" and "3" give nothing.
    const auto index = leadingNumber(word, rest);
    if (index && rest.empty() && *index == std::floor(*index) && *index >= 0 && *index < count)
        return static_cast<int>(*index);
    return std::nullopt;
}

TypedValue readTypedValue(InputUnit unit, std::string_view text)
{
    TypedValue result;
    std::string_view digits = trim(text);
    if (unit == InputUnit::ratio && ! digits.empty() && (digits.front() == 'x' || digits.front() == 'X'))
        digits.remove_prefix(1); // the value text's own form, "x0.45"
    // "off" short-cuts to the gate value 0 before any number is read.
    if (unit == InputUnit::gate && lower(digits) == "off")
    {
        result.status = TypedValue::Status::ok;
        result.value = 0.0;
        return result;
    }

    const auto parsed = leadingNumber(digits, result.suffix);
    // Status stays notANumber, its default.
    if (! parsed)
        return result;

    double v = *parsed;
    const auto s = lower(result.suffix);
    bool fits = true;
    // A bare number is taken in the unit's base: seconds, hertz, decibels, or the raw gate value
    // rather than a hold time.
    if (! s.empty())
    {
        switch (unit)
        {
            case InputUnit::fraction:
                fits = s == "%";
                // "50%" becomes 0.5.
                v /= 100.0;
                break;
            case InputUnit::seconds:
                // "450 ms" becomes 0.45 seconds.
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
                // "1.2 kHz" becomes 1200.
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
                    // The hold is mapped back to a gate value, which must lie above kGateThreshold
                    // and at most 1 (with 1e-9 slack for rounding) before it is clamped to 1.
                    v = gateForHoldSeconds(v / 1000.0);
                    if (! (v > static_cast<double>(kGateThreshold) && v <= 1.0 + 1e-9))
                    {
                        result.status = TypedValue::Status::holdOutOfRange;
                        return result;
                    }
                    v = std::min(v, 1.0);
                }
                break;
            case InputUnit::plain:
                // A plain parameter takes no unit at all.
                fits = false;
                break;
        }
    }
    if (! fits)
    {
        result.status = TypedValue::Status::badUnit;
        return result;
    }
    // The value is not held to the parameter's range here; callers do that.
    result.status = TypedValue::Status::ok;
    result.value = v;
    return result;
}

} // namespace zr
