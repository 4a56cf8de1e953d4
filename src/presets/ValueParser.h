// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a real parameter's value as a person writes it: "1.2 kHz", "450 ms",
// "50%", "-6 dB", "x0.45", a gate's "180 ms" or "off". One reader for every
// place that takes typed values (a knob's value box, a host's text field,
// zarn-render's --set), driven by the table's InputUnit. Plain C++ without
// JUCE; the callers word their own messages from what it reports.

#include "Parameters.h"

#include <optional>
#include <string>
#include <string_view>

namespace zr
{

// The leading number of `text` (an optional '+', then a finite number in the
// C locale); the rest, without surrounding white space, goes to `rest`.
// Nothing when the text does not start with a finite number.
std::optional<double> leadingNumber(std::string_view text, std::string& rest);

struct TypedValue
{
    enum class Status
    {
        ok, // `value` holds the real value (not yet checked against the range)
        notANumber, // no leading number
        badUnit, // `suffix` does not fit the parameter's unit
        holdOutOfRange, // a gate hold time (`holdMs`) no "gate" value gives
    };

    Status status = Status::notANumber;
    double value = 0.0;
    std::string suffix; // the unit as typed, for messages
    double holdMs = 0.0;
};

// A switch as people write it: on, true, yes or 1 for on; off, false, no or 0
// for off (without regard to capitals or surrounding white space). Nothing
// for anything else.
std::optional<bool> readSwitch(std::string_view text);

// A choice by one of its names (without regard to capitals) or by its index
// as a whole number. Nothing for anything else.
std::optional<int> readChoice(const ParamInfo& info, std::string_view text);

// Reads `text` as a value of a real parameter of unit `unit`. Surrounding
// white space is ignored, units are read without regard to capitals.
TypedValue readTypedValue(InputUnit unit, std::string_view text);

} // namespace zr
