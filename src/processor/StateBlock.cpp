// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace zr
{

// Two inputs make JUCE's XML parser misbehave, so the text that
// getXmlFromBinary would hand it (the stored length, cut to the bytes
// present) is checked first:
//  - it steps over a multi-byte UTF-8 lead without looking at the bytes that
//    follow, so a damaged sequence near the end makes it read past the text;
//  - a processing instruction followed by text inside an element
//    ("<a><?pi?>x</a>") sends it round one loop for ever.
// Text that is not valid UTF-8 is not well-formed XML, and saved states hold
// no processing instruction but the XML declaration at the start; text with
// either is refused like any ill-formed block.
bool xmlTextIsSafeToParse(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // too short to hold any text: getXmlFromBinary refuses it
    const auto storedLength = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (storedLength <= 0)
        return true; // no text: refused as well
    const char* text = static_cast<const char*>(data) + 8;
    const int length = std::min(sizeInBytes - 8, storedLength);
    if (! juce::CharPointer_UTF8::isValidString(text, length))
        return false;

    // The parser stops at the first zero byte.
    const std::string_view view(text, static_cast<size_t>(std::find(text, text + length, '\0') - text));
    const auto declaration = view.find("<?");
    if (declaration == std::string_view::npos)
        return true;
    const bool atStart = view.find_first_not_of(" \t\r\n") == declaration;
    return atStart && view.find("<?", declaration + 2) == std::string_view::npos;
}

// JUCE's XML reader keeps an attribute that a tag repeats, and the value tree
// then holds two properties of one name: it reads the first and saves the
// last, so the state would not load back as it was saved. A repeated
// attribute makes the XML ill-formed, and ill-formed text is ignored.
bool hasRepeatedProperty(const juce::ValueTree& tree)
{
    for (int i = 1; i < tree.getNumProperties(); ++i)
        for (int j = 0; j < i; ++j)
            if (tree.getPropertyName(i) == tree.getPropertyName(j))
                return true;
    for (const auto& child : tree)
        if (hasRepeatedProperty(child))
            return true;
    return false;
}

// Numbers in a state are text, and JUCE's readers of numbers from text
// overflow an int (undefined behaviour) on an exponent of ten digits or more
// and on "-2147483648". The numbers the processor uses are read here instead,
// with JUCE's rules (the leading number of the text, 0 when there is none)
// but in arithmetic that cannot overflow.
int readInteger(const juce::var& value)
{
    if (! value.isString())
        return 0; // absent, or binary data from a "base64:" attribute
    const auto text = value.toString();
    auto c = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *c == '-';
    if (negative)
        ++c;
    std::uint32_t magnitude = 0; // wraps around, as JUCE's does
    for (auto digit = c.getAndAdvance(); digit >= '0' && digit <= '9'; digit = c.getAndAdvance())
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(digit - '0');
    return static_cast<int>(negative ? 0u - magnitude : magnitude);
}

// An exponent of more than nine digits (after its leading zeros) already means
// infinity or zero; JUCE reads five nines to the same result without
// overflowing, so longer ones are cut to that before JUCE reads the number.
double readNumber(const juce::String& text)
{
    juce::String safe;
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();
        safe += character;
        if (character != 'e' && character != 'E')
            continue;
        if (*c == '+' || *c == '-')
            safe += c.getAndAdvance();
        while (*c == '0')
            safe += c.getAndAdvance();
        auto end = c;
        int digits = 0;
        for (; end.isDigit(); ++end)
            ++digits;
        if (digits > 9)
        {
            safe += "99999";
            c = end;
        }
    }
    return safe.getDoubleValue();
}

// The stored value of every parameter the tree names becomes a number before
// the value tree state reads it. A value that reads as NaN ("nan" is a number
// to JUCE, and the parameter ranges let it through) counts as missing, which
// returns the parameter to its default: one NaN in the engine's filters and
// oscillators would silence the reverb until the next prepareToPlay.
void readStoredValues(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier id { "id" }, value { "value" };
    for (auto child : tree)
    {
        const auto& stored = child.getProperty(value);
        if (! stored.isString() || parameters.getParameter(child.getProperty(id).toString()) == nullptr)
            continue;
        const double number = readNumber(stored.toString());
        if (std::isnan(number))
            child.removeProperty(value, nullptr);
        else
            child.setProperty(value, number, nullptr);
    }
}
} // namespace zr
