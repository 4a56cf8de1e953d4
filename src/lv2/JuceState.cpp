// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "JuceState.h"

#include "HeldValues.h"
#include "Presets.h"
#include "Snapshot.h"
#include "Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>
#include <type_traits>

namespace zr::lv2
{

namespace
{

bool isJuceSpace(char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool startsCaseless(std::string_view text, std::string_view word) noexcept
{
    if (text.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((text[i] | 0x20) != word[i])
            return false;
    return true;
}

// The leading integer as JUCE's String::getIntValue reads it: white space, a
// minus, digits; wrapping around as JUCE's does, 0 when there are none.
int readJuceInteger(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && isJuceSpace(text[i]))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    std::uint32_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(text[i] - '0');
    return static_cast<int>(negative ? 0u - magnitude : magnitude);
}

// JUCE's table for fromBase64Encoding, indexed by the character's code minus
// 43 ('+'); characters outside it are skipped, those inside it without a
// place in the alphabet count as 0, as JUCE decodes them.
constexpr signed char kDecoding[] = { 63, 0, 0, 0, 0, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 0, 0, 0, 0, 0, 0, 0, 1, 2,
    3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 0, 0, 0, 0, 0, 0, 27, 28,
    29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52 };

// The little XML that a processor's state is: a root element whose
// attributes and direct children matter, nothing else. Anything JUCE's parser
// would refuse, or that the processor refuses before parsing (a processing
// instruction after the start, a repeated attribute), stops the scan.
class XmlScanner
{
public:
    // An attribute as the value tree holds it: one named "base64:NAME"
    // whose value is JUCE's Base64 becomes the binary property NAME (a
    // value tree's binary data is written so); any other is text.
    struct Attribute
    {
        std::string_view name;
        std::string value;
        bool binary = false;
    };
    using Attributes = std::vector<Attribute>;

    explicit XmlScanner(std::string_view text)
        : s(text)
    {
    }

    // Reads the root's attributes and hands each direct child's to `child`;
    // false when the text is not a well-formed element.
    template <typename Child>
    bool scan(Attributes& root, Child&& child)
    {
        skipSpace();
        if (s.substr(pos, 5) == "<?xml")
        {
            const auto end = s.find("?>", pos);
            if (end == std::string_view::npos)
                return false;
            pos = end + 2;
        }
        if (! skipMisc() || ! at('<'))
            return false;
        ++pos;
        std::string_view rootName;
        bool closed = false;
        if (! readName(rootName) || ! readAttributes(root, closed))
            return false;
        if (closed)
            return true;

        std::vector<std::string_view> open { rootName };
        Attributes attributes;
        while (! open.empty())
        {
            const auto next = s.find('<', pos);
            if (next == std::string_view::npos)
                return false;
            pos = next;
            if (s.substr(pos, 4) == "<!--")
            {
                if (! skipComment())
                    return false;
                continue;
            }
            if (s.substr(pos, 9) == "<![CDATA[")
            {
                const auto end = s.find("]]>", pos);
                if (end == std::string_view::npos)
                    return false;
                pos = end + 3;
                continue;
            }
            if (s.substr(pos, 2) == "<?" || s.substr(pos, 2) == "<!")
                return false;
            if (s.substr(pos, 2) == "</")
            {
                pos += 2;
                std::string_view name;
                if (! readName(name) || name != open.back())
                    return false;
                skipSpace();
                if (! at('>'))
                    return false;
                ++pos;
                open.pop_back();
                continue;
            }
            ++pos;
            std::string_view name;
            if (! readName(name) || ! readAttributes(attributes, closed))
                return false;
            if (open.size() == 1)
                child(attributes);
            if (! closed)
            {
                if (open.size() >= kMaxDepth)
                    return false;
                open.push_back(name);
            }
        }
        return true;
    }

private:
    static constexpr std::size_t kMaxDepth = 32;
    std::string_view s;
    std::size_t pos = 0;

    bool at(char c) const noexcept { return pos < s.size() && s[pos] == c; }

    void skipSpace() noexcept
    {
        while (pos < s.size() && isJuceSpace(s[pos]))
            ++pos;
    }

    bool skipComment() noexcept
    {
        const auto end = s.find("-->", pos + 4);
        if (end == std::string_view::npos)
            return false;
        pos = end + 3;
        return true;
    }

    // White space and comments before the root.
    bool skipMisc() noexcept
    {
        for (;;)
        {
            skipSpace();
            if (s.substr(pos, 4) != "<!--")
                return true;
            if (! skipComment())
                return false;
        }
    }

    static bool isNameChar(char c) noexcept
    {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || c == ':'
            || c == '.' || static_cast<unsigned char>(c) >= 0x80;
    }

    bool readName(std::string_view& name) noexcept
    {
        const auto start = pos;
        while (pos < s.size() && isNameChar(s[pos]))
            ++pos;
        name = s.substr(start, pos - start);
        return ! name.empty() && ! isDigit(name.front()) && name.front() != '-' && name.front() != '.';
    }

    // An entity after the '&' at `pos`, appended to `out`.
    bool readEntity(std::string& out)
    {
        const auto end = s.find(';', pos);
        if (end == std::string_view::npos || end - pos > 12)
            return false;
        const auto entity = s.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        static constexpr std::pair<std::string_view, char> kNamed[]
            = { { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' } };
        for (const auto& [name, c] : kNamed)
            if (entity == name)
                return out += c, true;
        if (entity.size() < 2 || entity.front() != '#')
            return false;
        const bool hex = entity[1] == 'x' || entity[1] == 'X';
        const auto digits = entity.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        const auto [end2, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (error != std::errc() || end2 != digits.data() + digits.size() || code == 0 || code > 0x10FFFF
            || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        // As UTF-8.
        if (code < 0x80)
            out += static_cast<char>(code);
        else if (code < 0x800)
            out += { static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F)) };
        else if (code < 0x10000)
            out += { static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                static_cast<char>(0x80 | (code & 0x3F)) };
        else
            out += { static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F)) };
        return true;
    }

    // The attributes up to the tag's end; `closed` when it ends with "/>".
    bool readAttributes(Attributes& attributes, bool& closed)
    {
        attributes.clear();
        for (;;)
        {
            const auto before = pos;
            skipSpace();
            if (s.substr(pos, 2) == "/>")
                return pos += 2, closed = true, true;
            if (at('>'))
                return ++pos, closed = false, true;
            if (pos == before) // a name must follow white space
                return false;
            Attribute attribute;
            if (! readName(attribute.name))
                return false;
            skipSpace();
            if (! at('='))
                return false;
            ++pos;
            skipSpace();
            if (! at('"') && ! at('\''))
                return false;
            const char quote = s[pos++];
            for (;;)
            {
                if (pos >= s.size() || s[pos] == '<')
                    return false;
                const char c = s[pos];
                if (c == quote)
                    break;
                if (c == '&')
                {
                    if (! readEntity(attribute.value))
                        return false;
                    continue;
                }
                attribute.value += c;
                ++pos;
            }
            ++pos;
            if (attribute.name.rfind("base64:", 0) == 0 && decodeJuceBase64(attribute.value))
            {
                attribute.name.remove_prefix(7);
                attribute.binary = true;
            }
            for (const auto& seen : attributes)
                if (seen.name == attribute.name)
                    return false; // a repeated property: the processor refuses the state
            attributes.push_back(std::move(attribute));
        }
    }
};

const XmlScanner::Attribute* find(const XmlScanner::Attributes& attributes, std::string_view name)
{
    for (const auto& a : attributes)
        if (a.name == name)
            return &a;
    return nullptr;
}

// A property's text; nothing when it is absent or binary.
const std::string* findText(const XmlScanner::Attributes& attributes, std::string_view name)
{
    const auto* a = find(attributes, name);
    return a != nullptr && ! a->binary ? &a->value : nullptr;
}

// A parameter's value after the value tree state hands it one child of the
// restored state, `held` being the value it holds before: it sets the stored
// value by its normalised value, unless that equals the value held. A stored
// text is read as a number, to the parameter's float; binary data reads as 0;
// NaN, or a child with no value, stands for the default as a new processor
// holds it.
float restoredValue(const ParamInfo& info, float held, const XmlScanner::Attribute* stored)
{
    float v = 0.0f;
    if (stored == nullptr)
        v = heldWhenNew(info);
    else if (! stored->binary)
    {
        const double number = readJuceNumber(stored->value);
        v = std::isnan(number) ? heldWhenNew(info) : static_cast<float>(number);
    }
    return v == held ? held : heldAfterProgram(info, v);
}

} // namespace

double readJuceNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isJuceSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    const auto rest = text.substr(i);
    if (startsCaseless(rest, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (startsCaseless(rest, "inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    const auto start = i;
    bool digits = false;
    for (; i < text.size() && isDigit(text[i]); ++i)
        digits = true;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && isDigit(text[i]); ++i)
            digits = true;
    if (! digits)
        return 0.0;
    auto end = i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        auto j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+'))
            negativeExponent = text[j++] == '-';
        if (j < text.size() && isDigit(text[j]))
        {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            end = j;
        }
    }
    double value = 0.0;
    const auto [last, error] = std::from_chars(text.data() + start, text.data() + end, value);
    if (error == std::errc::result_out_of_range)
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    else if (error != std::errc() || last == text.data() + start)
        value = 0.0;
    return negative ? -value : value;
}

std::optional<std::vector<unsigned char>> decodeJuceBase64(std::string_view text)
{
    if (text.size() > 2 * kMaxStateBytes)
        return std::nullopt;
    const auto dot = text.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const int size = readJuceInteger(text.substr(0, dot));
    if (size <= 0 || static_cast<std::size_t>(size) > kMaxStateBytes)
        return std::nullopt;

    std::vector<unsigned char> bytes(static_cast<std::size_t>(size), 0);
    const std::size_t bits = bytes.size() * 8;
    std::size_t position = 0;
    for (const char c : text.substr(dot + 1))
    {
        if (c == '\0')
            break;
        const int index = static_cast<unsigned char>(c) - 43;
        if (index < 0 || index >= static_cast<int>(std::size(kDecoding)))
            continue;
        const auto value = static_cast<unsigned>(kDecoding[index]);
        // Six bits, least significant first, from bit `position` on; those
        // past the end are dropped.
        for (unsigned b = 0; b < 6 && position + b < bits; ++b)
            if ((value >> b) & 1u)
                bytes[(position + b) / 8] |= static_cast<unsigned char>(1u << ((position + b) % 8));
        position += 6;
        if (position >= bits)
            break;
    }
    return bytes;
}

std::optional<RestoredSettings> readStateBlock(const unsigned char* data, std::size_t size)
{
    constexpr std::uint32_t kMagic = 0x21324356; // copyXmlToBinary's
    if (data == nullptr || size <= 8 || size > kMaxStateBytes)
        return std::nullopt;
    const auto word = [data](std::size_t at)
    {
        return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8
            | static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
    };
    const auto storedLength = static_cast<std::int32_t>(word(4));
    if (word(0) != kMagic || storedLength <= 0)
        return std::nullopt;
    std::string_view text(
        reinterpret_cast<const char*>(data) + 8, std::min(size - 8, static_cast<std::size_t>(storedLength)));
    text = text.substr(0, text.find('\0')); // the parser stops at the first zero byte
    if (! isValidUtf8(text))
        return std::nullopt;

    // The value tree state hands every child naming a parameter, whatever
    // its tag, to that parameter in order, starting from a new processor's
    // values; a parameter no child names keeps its own.
    std::vector<XmlScanner::Attributes> children;
    XmlScanner::Attributes root;
    XmlScanner scanner(text);
    if (! scanner.scan(root, [&children](const XmlScanner::Attributes& a) { children.push_back(a); }))
        return std::nullopt;
    RestoredSettings settings;
    for (int i = 0; i < kNumParams; ++i)
        settings.values[static_cast<std::size_t>(i)] = heldWhenNew(kParams[i]);
    for (const auto& child : children)
        if (const auto* id = findText(child, "id"))
            if (const int row = findParam(*id); row >= 0)
            {
                auto& value = settings.values[static_cast<std::size_t>(row)];
                value = restoredValue(kParams[row], value, find(child, "value"));
            }
    if (const auto* program = findText(root, "program"))
        settings.program = readJuceInteger(*program);
    if (const auto* name = findText(root, "userPreset"))
        settings.userPreset = *name;
    return settings;
}

std::optional<RestoredSettings> readStateString(std::string_view text)
{
    const auto bytes = decodeJuceBase64(text);
    if (! bytes)
        return std::nullopt;
    return readStateBlock(bytes->data(), bytes->size());
}

std::optional<RestoredSettings> readProgram(int program)
{
    if (program < 0 || static_cast<std::size_t>(program) >= presets().size())
        return std::nullopt;
    const auto params = presetParams(program);
    RestoredSettings settings;
    settings.program = program;
    for (int p = 0; p < kNumParams; ++p)
    {
        float value = std::numeric_limits<float>::quiet_NaN();
        if (! presetLeavesAlone(p, false))
            visitField(
                p,
                [&value](const auto& field)
                {
                    using T = std::decay_t<decltype(field)>;
                    if constexpr (std::is_same_v<T, bool>)
                        value = field ? 1.0f : 0.0f;
                    else
                        value = static_cast<float>(field);
                },
                params);
        settings.values[static_cast<std::size_t>(p)] = std::isnan(value) ? value : heldAfterProgram(kParams[p], value);
    }
    return settings;
}

} // namespace zr::lv2
