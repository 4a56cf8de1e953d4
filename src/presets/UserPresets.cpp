// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserPresets.h"

#include "SafeFile.h"
#include "Text.h"
#include "ValueParser.h"
#include "WindowsApi.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace zr
{

namespace
{
namespace fs = std::filesystem;

// The header word must begin the first non-blank line, and the end word closes the values. Only
// blank and comment lines may follow the end word.
constexpr std::string_view kHeaderWord = "zarn-preset";
constexpr std::string_view kEndWord = "end";
// The limit counts bytes, not characters, so names written in multi-byte UTF-8 reach it sooner.
constexpr std::size_t kMaxNameBytes = 100;

// Paths are UTF-8 text here. A narrow string would be read in the ANSI code
// page on Windows, so every path reaches std::filesystem through these.
fs::path toPath(const std::string& utf8)
{
    // u8path reads the string as UTF-8 on every system, so non-ASCII names map to the right file.
    return fs::u8path(utf8);
}

std::string fromPath(const fs::path& path)
{
    return path.u8string();
}

// Bytes below 0x20 are shown as '?' so that a message stays on one line. Only the first 40 bytes
// are shown, and a trailing "..." marks a cut.
std::string quoted(std::string_view s)
{
    // Long or strange values are cut for the message; the file keeps them.
    std::string shown;
    for (const char c : s.substr(0, 40))
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return "'" + shown + (s.size() > 40 ? "...'" : "'");
}

// The shortest decimal that reads back as exactly this float.
std::string shortest(float v)
{
    // to_chars with no format gives the shortest text that reads back as the same float; for
    // example, 0.1f becomes "0.1". 32 bytes hold any float.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
    return std::string(buffer, result.ptr);
}

// This gives the text after # on each written line. It only helps the reader, since content()
// drops comments when the file is parsed.
const char* unitComment(const ParamInfo& info)
{
    switch (info.unit)
    {
        case InputUnit::seconds:
            return "seconds";
        case InputUnit::milliseconds:
            return "milliseconds";
        case InputUnit::hertz:
            return "Hz";
        case InputUnit::decibels:
            return "dB";
        case InputUnit::ratio:
            return "multiplier";
        case InputUnit::fraction:
            return info.maximum > 1.0f ? "fraction, 0 to 1.5" : "fraction, 0 to 1";
        case InputUnit::gate:
            return "0 off, up to 1";
        case InputUnit::plain:
            break;
    }
    // Parameters with a plain unit reach this line: choices are described by their names and every
    // other plain parameter as a switch.
    return info.kind == ParamKind::choice ? "a name or an index" : "on or off";
}

// One value of a line, or the reason it is not one.
bool readValue(const ParamInfo& info, std::string_view text, float& out, std::string& error)
{
    if (info.kind == ParamKind::choice)
    {
        if (const auto index = readChoice(info, text))
        {
            out = static_cast<float>(*index);
            return true;
        }
        // The message lists every choice name and the index range; for example, a maximum of 3
        // gives four names and "0 to 3".
        const int count = static_cast<int>(info.maximum) + 1;
        std::string names;
        for (int i = 0; i < count; ++i)
            names += std::string(i > 0 ? ", " : "") + info.choices[i];
        error = quoted(text) + " is not one of " + names + " (or 0 to " + std::to_string(count - 1) + ")";
        return false;
    }
    if (info.kind == ParamKind::toggle)
    {
        if (const auto on = readSwitch(text))
        {
            out = *on ? 1.0f : 0.0f;
            return true;
        }
        error = quoted(text) + " is not on or off";
        return false;
    }

    // from_chars does not accept a leading '+', so it is removed here and "+2.5" reads as 2.5. A
    // lone "+" leaves nothing and is not a number.
    auto digits = text;
    if (! digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    float v = 0.0f;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // The end-pointer check rejects trailing text, so "2.5s" is not a number.
    if (digits.empty() || result.ec == std::errc::invalid_argument || result.ptr != digits.data() + digits.size())
    {
        error = quoted(text) + " is not a number";
        return false;
    }
    // An out-of-range result such as "1e99" is refused here, and so are "inf" and "nan", which
    // from_chars accepts.
    if (result.ec == std::errc::result_out_of_range || ! std::isfinite(v))
    {
        error = quoted(text) + " is not a finite number";
        return false;
    }
    // The value valueInRange gives back, not `v`, is what gets stored.
    const auto inRange = valueInRange(info, static_cast<double>(v));
    if (! inRange)
    {
        error = quoted(text) + " is outside its range " + shortest(info.minimum) + " to " + shortest(info.maximum);
        return false;
    }
    out = *inRange;
    return true;
}

// A line without its comment and surrounding white space.
std::string_view content(std::string_view line)
{
    // Everything from the first '#' is a comment, so no value can contain '#'. Trimming also
    // removes the '\r' of CRLF lines.
    const auto hash = line.find('#');
    return trim(hash == std::string_view::npos ? line : line.substr(0, hash));
}

// A final newline adds no empty line: "a\nb\n" gives "a" and "b". When `start` reaches the end
// after the last newline, find fails and the loop stops.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size())
    {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos)
        {
            if (start < text.size())
                lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Reads at most kMaxPresetFileSize + 1 bytes: enough to tell that a file is
// too large without reading all of it.
bool readSmallFile(const std::string& path, std::string& text, std::string& error)
{
    // Folders and devices are refused before opening, and the message tells them apart from a
    // missing file.
    std::error_code ec;
    if (! fs::is_regular_file(toPath(path), ec))
    {
        error = fs::exists(toPath(path), ec) ? "not a regular file" : "no such file";
        return false;
    }
    std::ifstream in(toPath(path), std::ios::binary);
    if (! in)
    {
        error = "cannot be opened for reading";
        return false;
    }
    // Reading one byte past the limit lets parsePreset tell that a file is too large. A short file
    // only sets eof and fail, not bad, and gcount trims the text to what was read.
    text.resize(kMaxPresetFileSize + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad())
    {
        error = "cannot be read";
        return false;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

// `exists` is true only when the refusal is because the target name is taken, so the caller can
// offer to overwrite.
PresetResult failure(std::string error, bool exists = false)
{
    return { false, std::move(error), exists };
}

PresetResult writeFile(const std::string& path, const std::string& bytes)
{
    std::string error;
    if (! zr::files::writeFileSafely(path, bytes.data(), bytes.size(), error))
        return failure(error);
    return { true, {}, false };
}

PresetResult prepareFolder(const std::string& folder)
{
    std::error_code ec;
    // create_directories succeeds without error when the folder is already there. The is_directory
    // check then catches a file of that name standing in the way.
    fs::create_directories(toPath(folder), ec);
    if (ec || ! fs::is_directory(toPath(folder), ec))
        return failure("cannot create the preset folder " + folder + ": "
            + (ec ? ec.message() : std::string("a file of that name is in the way")));
    return { true, {}, false };
}
} // namespace

// Values are kept in kParams order, and formatPreset and parsePreset use the same order.
PresetValues defaultPresetValues()
{
    PresetValues values {};
    for (int i = 0; i < kNumParams; ++i)
        values[static_cast<std::size_t>(i)] = kParams[i].defaultValue;
    return values;
}

// The output is the header with its "major.minor" version, two comment lines, one line per
// parameter in kParams order, and "end". A choice is written by name only when its value is a
// whole number in range; otherwise it is written as a number. A switch is "on" above 0.5.
std::string formatPreset(const PresetValues& values)
{
    std::string text = std::string(kHeaderWord) + " " + std::to_string(kPresetFormatMajor) + "."
        + std::to_string(kPresetFormatMinor) + "\n";
    text += "# A Zarn preset: one \"id = value\" line per parameter, in the parameter's\n"
            "# own unit. Text after # is a comment. See docs/user-presets.md.\n";
    for (int i = 0; i < kNumParams; ++i)
    {
        const auto& info = kParams[i];
        const float v = values[static_cast<std::size_t>(i)];
        std::string value;
        if (info.kind == ParamKind::choice && v >= info.minimum && v <= info.maximum && v == std::floor(v))
            value = info.choices[static_cast<int>(v)];
        else if (info.kind == ParamKind::toggle)
            value = v > 0.5f ? "on" : "off";
        else
            value = shortest(v);
        // The id is padded to 10 columns and the value to 12. snprintf cuts a line longer than the
        // buffer instead of writing past it.
        char line[160];
        (void)std::snprintf(line, sizeof(line), "%-10s = %-12s # %s\n", info.id, value.c_str(), unitComment(info));
        text += line;
    }
    text += std::string(kEndWord) + "\n";
    return text;
}

// The checks run in this order: size, emptiness, NUL bytes and UTF-8, header, version, the end
// line, text after it, each value line, and missing parameters. The first failure becomes the
// error.
ParsedPreset parsePreset(std::string_view text)
{
    ParsedPreset parsed;
    // The lambda returns a copy with only the error set, so `ok` stays false.
    auto fail = [&parsed](std::string reason)
    {
        parsed.error = std::move(reason);
        return parsed;
    };

    if (text.size() > kMaxPresetFileSize)
        return fail("too large for a preset (over " + std::to_string(kMaxPresetFileSize / 1024) + " KiB)");
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return fail("the file is empty");
    if (text.find('\0') != std::string_view::npos || ! isValidUtf8(text))
        return fail("not a text file");

    const auto lines = splitLines(text);
    std::size_t n = 0;
    // Blank lines and comment lines before the header are skipped.
    while (n < lines.size() && content(lines[n]).empty())
        ++n;
    const auto header = n < lines.size() ? content(lines[n]) : std::string_view {};
    // The header word is followed by a space or tab and the version. "zarn-preset" alone gives an
    // empty version, which fails as unreadable.
    const auto space = header.find_first_of(" \t");
    if (header.substr(0, space) != kHeaderWord)
        return fail("not a Zarn preset (no \"zarn-preset\" first line)");
    const auto version = space == std::string_view::npos ? std::string_view {} : trim(header.substr(space));
    int major = 0, minor = 0;
    const auto dot = version.find('.');
    const auto majorEnd = version.data() + (dot == std::string_view::npos ? version.size() : dot);
    // The major part must be digits up to the dot, and the minor part must be digits that run to
    // the end. "1.0" passes; "1", "1." and "1.x" fail, and so does "0.3", because the major part
    // must be at least 1.
    const auto majorRead = std::from_chars(version.data(), majorEnd, major);
    const bool minorRead = dot != std::string_view::npos
        && std::from_chars(version.data() + dot + 1, version.data() + version.size(), minor).ptr
            == version.data() + version.size()
        && dot + 1 < version.size();
    if (majorRead.ec != std::errc() || majorRead.ptr != majorEnd || ! minorRead || major < 1 || minor < 0)
        return fail("unreadable format version " + quoted(version));
    // Only a newer major version is refused. A newer minor version is read, and the keys this
    // version does not know are skipped below.
    if (major > kPresetFormatMajor)
        return fail("made by a newer Zarn (format " + std::string(version) + "; this one reads format "
            + std::to_string(kPresetFormatMajor) + ")");

    // The first "end" line after the header closes the values.
    std::size_t endLine = lines.size();
    for (std::size_t i = n + 1; i < lines.size(); ++i)
        if (content(lines[i]) == kEndWord)
        {
            endLine = i;
            break;
        }
    if (endLine == lines.size())
        return fail("the file is cut short (no \"end\" line)");
    for (std::size_t i = endLine + 1; i < lines.size(); ++i)
        if (! content(lines[i]).empty())
            return fail("line " + std::to_string(i + 1) + ": text after the \"end\" line");

    // `seen` catches a parameter given twice and, after the loop, those never given.
    std::array<bool, kNumParams> seen {};
    PresetValues values {};
    for (std::size_t i = n + 1; i < endLine; ++i)
    {
        const auto line = content(lines[i]);
        if (line.empty())
            continue;
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        const auto eq = line.find('=');
        // A line with no '=', or with nothing before it such as "= 3", is malformed.
        const auto key = eq == std::string_view::npos ? std::string_view {} : trim(line.substr(0, eq));
        if (key.empty())
            return fail(where + "expected \"id = value\", found " + quoted(line));
        // A key this version does not know belongs to a newer one.
        const int index = findParam(key);
        if (index < 0)
            continue;
        if (seen[static_cast<std::size_t>(index)])
            return fail(where + std::string(key) + " is given twice");
        std::string error;
        // The value is everything after the first '=', trimmed, and it is written straight into
        // `values`. Line numbers in messages count from 1.
        if (! readValue(kParams[index], trim(line.substr(eq + 1)), values[static_cast<std::size_t>(index)], error))
        {
            std::string reason = where;
            reason.append(key).append(": ").append(error);
            return fail(reason);
        }
        seen[static_cast<std::size_t>(index)] = true;
    }

    // Every known parameter must appear. The message names all missing ids in kParams order.
    std::string missing;
    for (int i = 0; i < kNumParams; ++i)
        if (! seen[static_cast<std::size_t>(i)])
            missing += std::string(missing.empty() ? "" : ", ") + kParams[i].id;
    if (! missing.empty())
        return fail("no value for " + missing);

    parsed.ok = true;
    parsed.values = values;
    return parsed;
}

// The result is an empty string on Windows when neither APPDATA nor the known-folder lookup gives
// a path.
std::string userPresetFolder()
{
#ifdef _WIN32
    // %APPDATA%\Zarn\Presets: the roaming application data, where Windows
    // programs keep what the user made. The variable first, so that tests
    // and portable set-ups can move it.
    if (const wchar_t* appData = ::_wgetenv(L"APPDATA"); appData != nullptr && appData[0] != L'\0')
        return fromPath(fs::path(appData) / "Zarn" / "Presets");
    std::string folder;
    PWSTR known = nullptr;
    // The returned string is freed whether or not the lookup succeeded.
    if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known) == S_OK)
        folder = fromPath(fs::path(known) / "Zarn" / "Presets");
    ::CoTaskMemFree(known);
    return folder;
#else
    // Read on the message thread or in a tool's main; nothing here sets the
    // environment while others read it.
    const char* data = std::getenv("XDG_DATA_HOME"); // NOLINT(concurrency-mt-unsafe)
    // A relative XDG_DATA_HOME is ignored, and the HOME-based folder is used instead.
    if (data != nullptr && data[0] == '/')
        return std::string(data) + "/Zarn/Presets";
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') // NOLINT(concurrency-mt-unsafe)
        home = h;
    else
    {
        // No HOME: the account's home folder.
        passwd entry {};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
            && found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    return home + "/.local/share/Zarn/Presets";
#endif
}

// An empty result means the name is acceptable; otherwise the first problem found is returned. A
// leading dot would hide the file from listUserPresets. The refused characters are those that some
// file systems forbid, so a preset file can move between systems.
std::string presetNameProblem(std::string_view name)
{
    if (name.empty())
        return "the name is empty";
    if (name.size() > kMaxNameBytes)
        return "the name is longer than " + std::to_string(kMaxNameBytes) + " bytes";
    if (trim(name) != name)
        return "the name starts or ends with a space";
    if (name.front() == '.')
        return "the name starts with a dot";
    if (! isValidUtf8(name))
        return "the name is not UTF-8 text";
    for (const char c : name)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return "the name holds a control character";
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            return std::string("the name holds '") + c + "', which file names cannot hold everywhere";
    }
    return {};
}

// '/' joins the parts on every system, which Windows also accepts.
std::string presetPath(const std::string& folder, std::string_view name)
{
    return folder + "/" + std::string(name) + kPresetExtension;
}

// The extension is removed only when something comes before it, so a file named exactly the
// extension keeps its whole name.
std::string presetNameFromPath(std::string_view path)
{
    const auto slash = path.find_last_of(files::kSeparators);
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view ext = kPresetExtension;
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
        name.remove_suffix(ext.size());
    return std::string(name);
}

// The name is set before reading, so a broken file still shows in a list together with its reason.
PresetEntry readPresetFile(const std::string& path)
{
    PresetEntry entry;
    entry.path = path;
    entry.name = presetNameFromPath(path);
    std::string text;
    if (! readSmallFile(path, text, entry.reason))
        return entry;
    const auto parsed = parsePreset(text);
    entry.usable = parsed.ok;
    entry.values = parsed.values;
    entry.reason = parsed.error;
    return entry;
}

// A folder that is missing or unreadable sets `ec`, which ends the loop with whatever has been
// read so far.
std::vector<PresetEntry> listUserPresets(const std::string& folder)
{
    std::vector<PresetEntry> entries;
    std::error_code ec;
    const std::string_view ext = kPresetExtension;
    for (fs::directory_iterator it(toPath(folder), ec), end; ! ec && it != end; it.increment(ec))
    {
        // Files hidden by a leading dot are skipped, and so are files without the extension or
        // consisting of the extension alone.
        const std::string file = fromPath(it->path().filename());
        // Hidden files are not presets: the writer's temporary files are.
        if (file.size() <= ext.size() || file.front() == '.' || file.compare(file.size() - ext.size(), ext.size(), ext))
            continue;
        auto entry = readPresetFile(fromPath(it->path()));
        // A name that savePreset would refuse makes a readable file unusable. A file that is
        // already unusable keeps its own reason.
        if (const auto problem = presetNameProblem(entry.name); ! problem.empty() && entry.usable)
        {
            entry.usable = false;
            entry.reason = problem;
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
        [](const PresetEntry& a, const PresetEntry& b)
        {
            const bool less = std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                [](char x, char y) { return lower(x) < lower(y); });
            const bool more = std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
                [](char x, char y) { return lower(x) < lower(y); });
            // The sort ignores case first, then breaks ties by byte order, so "Hall" comes before
            // "hall" ('H' is 0x48, 'h' is 0x68) and the order is fixed.
            return less || (! more && a.name < b.name);
        });
    return entries;
}

namespace
{
// Writes preset `name`'s file, the folder made first; an existing preset is
// replaced only when asked to (otherwise the answer says it exists, so the
// caller can ask the user).
PresetResult writeNamed(const std::string& folder, std::string_view name, const std::string& text, bool overwrite)
{
    if (auto ready = prepareFolder(folder); ! ready.ok)
        return ready;
    const auto path = presetPath(folder, name);
    std::error_code ec;
    // Without `overwrite`, an existing file produces a failure with `exists` set, so the caller
    // can ask the user before trying again.
    if (! overwrite && fs::exists(toPath(path), ec))
        return failure("a preset named " + quoted(name) + " exists already", true);
    return writeFile(path, text);
}
} // namespace

PresetResult savePreset(const std::string& folder, std::string_view name, const PresetValues& values, bool overwrite)
{
    // Checking the name first keeps separators and dot names out of the path, so the file stays in
    // `folder`.
    if (const auto problem = presetNameProblem(name); ! problem.empty())
        return failure("cannot save " + quoted(name) + ": " + problem);
    return writeNamed(folder, name, formatPreset(values), overwrite);
}

PresetResult renamePreset(const std::string& folder, std::string_view from, std::string_view to, bool overwrite)
{
    if (const auto problem = presetNameProblem(to); ! problem.empty())
        return failure("cannot rename to " + quoted(to) + ": " + problem);
    // A name from elsewhere (a session's state) never reaches outside the folder.
    if (const auto problem = presetNameProblem(from); ! problem.empty())
        return failure("there is no preset named " + quoted(from));
    const auto source = presetPath(folder, from);
    const auto target = presetPath(folder, to);
    std::error_code ec;
    if (! fs::is_regular_file(toPath(source), ec))
        return failure("there is no preset named " + quoted(from));
    // Renaming a preset to its own name succeeds without touching the file, but only once the
    // preset is known to exist.
    if (from == to)
        return { true, {}, false };
    if (! overwrite && fs::exists(toPath(target), ec))
        return failure("a preset named " + quoted(to) + " exists already", true);
    // One step that replaces a preset of the new name on every system
    // (rename alone would refuse on Windows).
    if (const int err = files::moveIntoPlace(source, target); err != 0)
        return failure("cannot rename " + quoted(from) + ": " + std::generic_category().message(err));
    return { true, {}, false };
}

PresetResult deletePreset(const std::string& folder, std::string_view name)
{
    if (const auto problem = presetNameProblem(name); ! problem.empty())
        return failure("there is no preset named " + quoted(name));
    const auto path = presetPath(folder, name);
    std::error_code ec;
    if (! fs::is_regular_file(toPath(path), ec))
        return failure("there is no preset named " + quoted(name));
    // remove returns false when nothing was removed, which is reported even when `ec` holds no
    // error.
    if (! fs::remove(toPath(path), ec) || ec)
        return failure("cannot delete " + quoted(name) + ": " + (ec ? ec.message() : std::string("not removed")));
    return { true, {}, false };
}

// The source is parsed only to check it. The original text is written unchanged, so its comments
// and any keys unknown to this version are kept.
PresetResult importPreset(const std::string& folder, const std::string& source, std::string_view name, bool overwrite)
{
    if (const auto problem = presetNameProblem(name); ! problem.empty())
        return failure("cannot import as " + quoted(name) + ": " + problem);
    std::string text, error;
    if (! readSmallFile(source, text, error))
        return failure("cannot import " + source + ": " + error);
    if (const auto parsed = parsePreset(text); ! parsed.ok)
        return failure("cannot import " + source + ": " + parsed.error);
    return writeNamed(folder, name, text, overwrite);
}

// A preset that fails to parse is not exported. Otherwise its file is copied as it stands to
// `destination`, through the same temporary-file write.
PresetResult exportPreset(const std::string& folder, std::string_view name, const std::string& destination)
{
    if (const auto problem = presetNameProblem(name); ! problem.empty())
        return failure("there is no preset named " + quoted(name));
    std::string text, error;
    if (! readSmallFile(presetPath(folder, name), text, error))
        return failure("cannot export " + quoted(name) + ": " + error);
    if (const auto parsed = parsePreset(text); ! parsed.ok)
        return failure("cannot export " + quoted(name) + ": " + parsed.error);
    return writeFile(destination, text);
}

} // namespace zr
