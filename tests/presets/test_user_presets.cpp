// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The user's preset files (format, damage, names, the folder and safe
// writes) and the processor's side of them: applying one and the state
// attribute that names it.
#include "PluginProcessor.h"
#include "UserPresets.h"
#include "file_helpers.h"
#include "processor_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{
using zr::test::contents;
#ifndef _WIN32
using zr::test::FileSizeLimit;
#endif
using zr::test::put;
using zr::test::realValue;
using zr::test::ScratchFolder;

// Every parameter's real value as the audio thread reads it, in table order.
zr::PresetValues liveValues(ZarnProcessor& p)
{
    // Starts zero-filled and takes each slot from the parameter of the same row in zr::kParams, so
    // slot i lines up with slot i of any PresetValues read from a file.
    zr::PresetValues values {};
    for (int i = 0; i < zr::kNumParams; ++i)
        values[static_cast<size_t>(i)] = realValue(p, zr::kParams[i].id);
    return values;
}

// Checks every slot with zr::test::sameBits and names the parameter and both values on a mismatch,
// so one failure points at one parameter.
void expectSameBits(const zr::PresetValues& actual, const zr::PresetValues& expected, bool includeOutput = true)
{
    for (int i = 0; i < zr::kNumParams; ++i)
    {
        // Output is skipped when asked because applyUserPreset leaves the listener's output level
        // alone; the round-trip test checks that slot on its own.
        if (! includeOutput && i == zr::kOutput)
            continue;
        EXPECT_TRUE(zr::test::sameBits(actual[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]))
            << zr::kParams[i].id << ": " << actual[static_cast<size_t>(i)] << " vs "
            << expected[static_cast<size_t>(i)];
    }
}

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    // Copies any current value before overwriting it; a variable that was unset leaves saved
    // empty, and the destructor then hands setEnv a null value, as the XDG test does for a
    // variable with no value.
    ScopedEnv(const char* name, const char* value)
        : key(name)
    {
        // The string std::getenv returns may be overwritten by a later change to the environment,
        // so it is copied into saved at once rather than kept as a pointer.
        if (const char* old = std::getenv(name))
            saved = old;
        zr::test::setEnv(name, value);
    }
    // Restores on every exit from the scope, including a failed ASSERT, so one test's variables
    // never leak into the next.
    ~ScopedEnv() { zr::test::setEnv(key.c_str(), saved ? saved->c_str() : nullptr); }
    // A copy would restore the same variable twice, the second time possibly over a value set
    // after the first, so copying is refused.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Owned copy of the name: the caller's pointer need not outlive this object, and the
    // destructor still needs it.
    std::string key;
    // Optional rather than a plain string so that "was unset" and "was set to an empty string"
    // restore differently.
    std::optional<std::string> saved;
};

// The block a host would store for this processor; the state tests compare these byte for byte.
juce::MemoryBlock stateOf(ZarnProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Decodes JUCE's XML-in-binary block; a block that does not decode gives an empty string, so a
// later find() simply fails instead of dereferencing null.
std::string xmlOf(const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    // Single-line output keeps the root's attributes on one line, so a test can search for several
    // of them as one substring.
    return xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine()).toStdString() : "";
}

// A valid file with one line replaced (found by its start), or added.
std::string withLine(const std::string& text, const std::string& start, const std::string& replacement)
{
    // The search includes the newline, so only a whole line starting with start matches and the
    // file's first line never does; tests that change the header prepend "\n" for that reason, and
    // a missing start returns the text unchanged.
    const auto at = text.find("\n" + start);
    if (at == std::string::npos)
        return text;
    const auto end = text.find('\n', at + 1);
    // Keeps everything up to and including the newline before the line, then the replacement, then
    // the rest from the line's own newline; e.g. "size = 0.5" becomes "size = big" with the line
    // count unchanged, and an empty replacement leaves a blank line.
    return text.substr(0, at + 1) + replacement + text.substr(end);
}
} // namespace

// The processor's program, saved to a file as the editor saves it and chosen
// again from it in another processor: the same seventeen values to the bit
// (Output is the listener's and stays), and the file itself holds all
// eighteen exactly.
TEST(UserPresetFiles, EveryFactoryPresetRoundTripsToTheBit)
{
    // An empty path means the scratch folder could not be made, and nothing below could be
    // trusted.
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    for (int i = 0; i < static_cast<int>(zr::presets().size()); ++i)
    {
        SCOPED_TRACE(zr::presets()[static_cast<size_t>(i)].name);
        ZarnProcessor source;
        // Output is set before the program so the saved values carry -7.3, which the target must
        // then ignore.
        zr::test::setReal(source, "output", -7.3f);
        // The values are read after the program is applied, so they are exactly what the audio
        // thread would use for factory preset i.
        source.setCurrentProgram(i);
        const auto saved = liveValues(source);
        // "Copy of " gives each preset its own file; the fourth argument false asks not to replace
        // an existing file, which a fresh folder never has.
        const std::string name = std::string("Copy of ") + zr::presets()[static_cast<size_t>(i)].name;
        const auto result = zr::savePreset(folder.path, name, saved, false);
        ASSERT_TRUE(result.ok) << result.error;

        // Reads back the very file the save wrote, through the same name-to-path rule the save
        // used.
        const auto entry = zr::readPresetFile(zr::presetPath(folder.path, name));
        ASSERT_TRUE(entry.usable) << entry.reason;
        EXPECT_EQ(entry.name, name);
        // The file holds all eighteen values, output included, even though applying it will not
        // use output.
        expectSameBits(entry.values, saved);

        ZarnProcessor target;
        // Freeze is switched on first so that a preset with freeze off must actively turn it off;
        // a leftover value would fail the bit comparison.
        zr::test::setReal(target, "freeze", 1.0f);
        target.applyUserPreset(juce::String::fromUTF8(name.c_str()), entry.values, false);
        // Output is excluded here and checked separately: the target keeps its own default 0
        // instead of the -7.3 in the file.
        expectSameBits(liveValues(target), saved, false);
        EXPECT_EQ(realValue(target, "output"), 0.0f);
    }
}

// Values at the edges of their ranges and floats with long decimals come
// back exactly; mode is written by name, freeze as on/off.
TEST(UserPresetFiles, TextIsReadableAndExact)
{
    auto values = zr::defaultPresetValues();
    // Mode 4 is Plate, the fifth of Room, Chamber, Hall, Cathedral, Plate, Cloud, so the file must
    // write the name rather than the index.
    values[zr::kMode] = 4.0f;
    values[zr::kFreeze] = 1.0f;
    // The largest float below 30; it prints as 29.999998, and reading that back must give this
    // float and not 30.
    values[zr::kDecay] = std::nextafter(30.0f, 0.0f);
    // A third has no short decimal form, so the writer must print enough digits for the exact
    // float to return.
    values[zr::kSize] = 1.0f / 3.0f;
    values[zr::kLowCut] = 20.0f;
    // Negative zero equals zero under ==, so only the bit comparison proves its sign bit survives
    // the text.
    values[zr::kOutput] = -0.0f;
    const auto text = zr::formatPreset(values);
    // rfind from position 0 returning 0 is a starts-with check: the version header must be the
    // very first line.
    EXPECT_EQ(text.rfind("zarn-preset 1.0\n", 0), 0u) << text;
    // Keys are padded to one column; the trailing space in the pattern makes sure the whole word
    // Plate is matched and nothing longer.
    EXPECT_NE(text.find("\nmode       = Plate "), std::string::npos) << text;
    EXPECT_NE(text.find("\nfreeze     = on "), std::string::npos) << text;
    EXPECT_NE(text.find("\ndecay      = 29.999998 "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), "end\n");

    const auto parsed = zr::parsePreset(text);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    expectSameBits(parsed.values, values);
}

// What a newer Zarn of the same major format, or a person, may write: a
// newer minor version, keys this version does not know, comments, blank
// lines, Windows line ends, mode as an index, any order.
TEST(UserPresetFiles, ReadsWhatNewerVersionsAndPeopleWrite)
{
    // CRLF endings, a comment and blank line before the header, minor version 1.7 with a comment
    // after it, unknown keys before and after the known ones, OFF in capitals, +0.3 with a sign,
    // mode as index 3, reversed order and a comment after end are all accepted.
    const std::string text = "# written by hand\r\n"
                             "\r\n"
                             "zarn-preset 1.7   # a later minor version\r\n"
                             "shimmer = 0.5\r\n"
                             "output = -3\r\nmix = 0.25\r\nfreeze = OFF\r\ngate = 0\r\nduck = 0\r\nwidth = 1.5\r\n"
                             "modRate = 0.6\r\nmodDepth = +0.3\r\nhighCut = 12000\r\nlowCut = 80\r\n"
                             "bassRatio = 1.1\r\nhfRatio = 0.45\r\nearly = 0.3\r\ndiffusion = 0.7\r\n"
                             "predelay = 20\r\ndecay = 2.2\r\nsize = 0.5\r\nmode = 3\r\n"
                             "future-section = { anything }\r\n"
                             "end\r\n\r\n# trailing comment\r\n";
    const auto parsed = zr::parsePreset(text);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Only four slots differ from the defaults, so every other value written above must equal its
    // default exactly for the bit comparison to pass.
    auto expected = zr::defaultPresetValues();
    expected[zr::kMode] = 3.0f;
    expected[zr::kWidth] = 1.5f;
    expected[zr::kMix] = 0.25f;
    expected[zr::kOutput] = -3.0f;
    expectSameBits(parsed.values, expected);
}

// Every damaged file is refused whole, with its reason, and listed as
// unusable with the same reason.
TEST(UserPresetFiles, DamagedFilesAreRefusedWithTheirReason)
{
    const std::string good = zr::formatPreset(zr::defaultPresetValues());
    // Cutting just before the final end line keeps every value yet still counts as cut short.
    const auto endAt = good.rfind("end\n");
    // Built with an explicit length of 17 because the bytes include NULs that would end a plain
    // string literal early.
    std::string binaryState("VC2!\x10\0\0\0<PARAMS/>", 17);

    struct Case
    {
        const char* file;
        std::string text;
        std::string reason;
    };
    // Each case's file field is also the preset name it is saved under, so the listing below can
    // be matched back to its case.
    const std::vector<Case> cases = {
        { "empty", "", "the file is empty" },
        { "blank", "\n  \n\t\n", "the file is empty" },
        { "truncated", good.substr(0, good.size() / 2), "the file is cut short (no \"end\" line)" },
        { "no end", good.substr(0, endAt), "the file is cut short (no \"end\" line)" },
        { "foreign xml", "<?xml version=\"1.0\"?><PARAMS program=\"3\"/>\n",
            "not a Zarn preset (no \"zarn-preset\" first line)" },
        { "only comments", "# zarn-preset 1.0\n", "not a Zarn preset (no \"zarn-preset\" first line)" },
        { "state block", binaryState, "not a text file" },
        { "not utf8", "zarn-preset 1.0\n# caf\xe9\nend\n", "not a text file" },
        { "too large", std::string(zr::kMaxPresetFileSize + 1, '#'), "too large for a preset (over 64 KiB)" },
        { "newer major", withLine("\n" + good, "zarn-preset", "zarn-preset 2.0"),
            "made by a newer Zarn (format 2.0; this one reads format 1)" },
        { "bad version", withLine("\n" + good, "zarn-preset", "zarn-preset one"), "unreadable format version 'one'" },
        { "not a number", withLine(good, "size", "size = big"), "line 5: size: 'big' is not a number" },
        { "number with junk", withLine(good, "size", "size = 0.5.1"), "line 5: size: '0.5.1' is not a number" },
        { "empty value", withLine(good, "size", "size ="), "line 5: size: '' is not a number" },
        { "nan", withLine(good, "decay", "decay = nan"), "line 6: decay: 'nan' is not a finite number" },
        { "infinity", withLine(good, "decay", "decay = -inf"), "line 6: decay: '-inf' is not a finite number" },
        { "overflow", withLine(good, "decay", "decay = 1e40"), "line 6: decay: '1e40' is not a finite number" },
        { "above range", withLine(good, "size", "size = 1.5"), "line 5: size: '1.5' is outside its range 0 to 1" },
        { "below range", withLine(good, "lowCut", "lowCut = 19.99"),
            "line 12: lowCut: '19.99' is outside its range 20 to 1000" },
        { "unknown mode", withLine(good, "mode", "mode = Garage"),
            "line 4: mode: 'Garage' is not one of Room, Chamber, Hall, Cathedral, Plate, Cloud (or 0 to 5)" },
        { "mode index out of range", withLine(good, "mode", "mode = 6"),
            "line 4: mode: '6' is not one of Room, Chamber, Hall, Cathedral, Plate, Cloud (or 0 to 5)" },
        { "bad switch", withLine(good, "freeze", "freeze = maybe"), "line 19: freeze: 'maybe' is not on or off" },
        { "missing", withLine(withLine(good, "decay", ""), "mix", "# no mix"), "no value for decay, mix" },
        { "duplicate", withLine(good, "width", "size = 0.5"), "line 16: size is given twice" },
        { "no equals", withLine(good, "width", "width 1"), "line 16: expected \"id = value\", found 'width 1'" },
        { "text after end", good + "size = 1\n", "line 23: text after the \"end\" line" },
    };

    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // Each text is first parsed on its own and then written to the folder, so the listing must
    // report the same reason for the same bytes.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const auto parsed = zr::parsePreset(c.text);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.error, c.reason);
        put(zr::presetPath(folder.path, c.file), c.text);
    }
    // One usable file beside the damaged ones shows the listing reports both kinds rather than
    // only the good.
    put(zr::presetPath(folder.path, "Good"), good);

    const auto listed = zr::listUserPresets(folder.path);
    // One entry per file written: damaged files are listed as unusable, not skipped.
    ASSERT_EQ(listed.size(), cases.size() + 1);
    for (const auto& entry : listed)
    {
        SCOPED_TRACE(entry.name);
        if (entry.name == "Good")
        {
            EXPECT_TRUE(entry.usable) << entry.reason;
            continue;
        }
        // Entries are matched by name, not by position, so the listing's sort order does not
        // matter to this test.
        const auto c = std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return entry.name == k.file; });
        ASSERT_NE(c, cases.end());
        EXPECT_FALSE(entry.usable);
        EXPECT_EQ(entry.reason, c->reason);
    }
}

TEST(UserPresetFiles, ListingIsSortedAndSkipsOtherFiles)
{
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const auto good = zr::formatPreset(zr::defaultPresetValues());
    // "Alpha" and "alpha" differ only in case, and "Gamma 2" and "gamma 10" test whether numbers
    // inside names sort by value or by character.
    for (const char* name : { "beta", "Alpha", "alpha", "Gamma 2", "gamma 10" })
        put(zr::presetPath(folder.path, name), good);
    // Neither a file with another extension, a dot-file with the preset extension, nor a temporary
    // file left from a write may be listed.
    put(folder.path + "/notes.txt", good);
    put(folder.path + "/.hidden" + zr::kPresetExtension, good);
    put(folder.path + "/.Alpha.zarnpreset.tmp-abc123", good);

    std::vector<std::string> names;
    for (const auto& entry : zr::listUserPresets(folder.path))
        names.push_back(entry.name);
#ifdef _WIN32
    // Windows' file names ignore case: "alpha" was written into "Alpha".
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha", "beta", "gamma 10", "Gamma 2" }));
#else
    // Case is ignored except to break ties, upper case first, and digits compare as characters, so
    // "gamma 10" sorts before "Gamma 2" because '1' comes before '2'.
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha", "alpha", "beta", "gamma 10", "Gamma 2" }));
#endif
    // A missing folder is an empty list, not an error.
    EXPECT_TRUE(zr::listUserPresets(folder.path + "/missing").empty());
}

TEST(UserPresetFiles, NamesThatCannotBeFileNamesAreRefused)
{
    struct Case
    {
        std::string name;
        std::string problem;
    };
    // 101 bytes is refused while 100 is accepted below, fixing the limit at exactly 100 bytes.
    const std::vector<Case> cases = {
        { "", "the name is empty" },
        { std::string(101, 'a'), "the name is longer than 100 bytes" },
        { " Hall", "the name starts or ends with a space" },
        { "Hall ", "the name starts or ends with a space" },
        { ".", "the name starts with a dot" },
        { "..", "the name starts with a dot" },
        { "../escape", "the name starts with a dot" },
        { "a/b", "the name holds '/', which file names cannot hold everywhere" },
        { "a\\b", "the name holds '\\', which file names cannot hold everywhere" },
        { "a:b", "the name holds ':', which file names cannot hold everywhere" },
        { "tab\there", "the name holds a control character" },
        { "line\nbreak", "the name holds a control character" },
        { "bad\xff", "the name is not UTF-8 text" },
    };
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zr::presetNameProblem(c.name), c.problem);
        // Replace is true here, so a refusal can only come from the name check, and the save's
        // error must carry the same wording.
        const auto result = zr::savePreset(folder.path, c.name, zr::defaultPresetValues(), true);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.problem), std::string::npos) << result.error;
    }
    // Not even a temporary file is left after a refused name.
    EXPECT_TRUE(folder.entries().empty());

    for (const auto& name :
        std::vector<std::string> { "Hall 2", "Hall... (wet)", "Halle \xc3\xa9t\xc3\xa9", std::string(100, 'a') })
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(zr::presetNameProblem(name), "");
        EXPECT_TRUE(zr::savePreset(folder.path, name, zr::defaultPresetValues(), false).ok);
        // After each accepted save, every entry in the folder is a listed preset, so no stray
        // temporary file remains.
        ASSERT_EQ(zr::listUserPresets(folder.path).size(), folder.entries().size());
    }
}

#ifdef _WIN32
TEST(UserPresetFiles, FolderIsUnderAppData)
{
    const ScopedEnv data("APPDATA", "C:\\Users\\Someone\\AppData\\Roaming");
    EXPECT_EQ(zr::userPresetFolder(), "C:\\Users\\Someone\\AppData\\Roaming\\Zarn\\Presets");
}
#else
TEST(UserPresetFiles, FolderFollowsXdgDataHome)
{
    {
        // An absolute XDG_DATA_HOME is used as the data folder itself, with Zarn/Presets added.
        const ScopedEnv data("XDG_DATA_HOME", "/tmp/zarn-data");
        EXPECT_EQ(zr::userPresetFolder(), "/tmp/zarn-data/Zarn/Presets");
    }
    // HOME is set outside the loop so it covers all three fallback cases; the block above has
    // already restored XDG_DATA_HOME.
    const ScopedEnv home("HOME", "/home/someone");
    // Unset, empty and relative values of XDG_DATA_HOME are all passed over in favour of HOME's
    // .local/share.
    for (const char* ignored : { static_cast<const char*>(nullptr), "", "relative/data" })
    {
        const ScopedEnv data("XDG_DATA_HOME", ignored);
        EXPECT_EQ(zr::userPresetFolder(), "/home/someone/.local/share/Zarn/Presets");
    }
}
#endif

// Names in any script, in a folder whose own name is not ASCII either: saved,
// listed, read back, renamed over another and deleted.
TEST(UserPresetFiles, UnicodeNamesAndFolders)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    // The folder does not exist yet; the first save has to create it through a non-ASCII path.
    const std::string folder = scratch.path + "/Prés\xC3\xA9ts \xE6\x97\xA5\xE6\x9C\xAC";
    auto values = zr::defaultPresetValues();
    values[zr::kDecay] = 3.5f;
    const std::string hall = "Gro\xC3\x9F"
                             "e Halle \xE2\x80\x94 \xD0\xB7\xD0\xB0\xD0\xBB";
    const std::string room = "\xE9\x83\xA8\xE5\xB1\x8B \xF0\x9F\x8E\xB5";
    ASSERT_TRUE(zr::savePreset(folder, hall, values, false).ok);
    ASSERT_TRUE(zr::savePreset(folder, room, zr::defaultPresetValues(), false).ok);

    const auto listed = zr::listUserPresets(folder);
    ASSERT_EQ(listed.size(), 2u);
    std::vector<std::string> names;
    for (const auto& entry : listed)
    {
        EXPECT_TRUE(entry.usable) << entry.name << ": " << entry.reason;
        names.push_back(entry.name);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), hall), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), room), names.end());
    const auto read = zr::readPresetFile(zr::presetPath(folder, hall));
    ASSERT_TRUE(read.usable) << read.reason;
    expectSameBits(read.values, values);

    // Over an existing preset: the rename replaces it in one step.
    ASSERT_TRUE(zr::renamePreset(folder, hall, room, true).ok);
    const auto renamed = zr::listUserPresets(folder);
    // One file remains, under room's name but with hall's values, decay 3.5 included.
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0].name, room);
    expectSameBits(renamed[0].values, values);
    EXPECT_TRUE(zr::deletePreset(folder, room).ok);
    EXPECT_TRUE(zr::listUserPresets(folder).empty());
}

// A save that cannot complete says so and leaves the file it would replace
// byte for byte as it was, with nothing beside it. Root hits these too: a
// full disk and a file where the folder should be.
TEST(UserPresetFiles, AFailedSaveLeavesTheOldFile)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string folder = scratch.path + "/Zarn/Presets";
    auto values = zr::defaultPresetValues();
    // This first save also creates both nested folders.
    ASSERT_TRUE(zr::savePreset(folder, "Mine", values, false).ok);
    const std::string path = zr::presetPath(folder, "Mine");
    const std::string old = contents(path);

    values[zr::kDecay] = 9.0f;
    // Without replace, an existing file is refused with exists set, so a caller can ask before
    // replacing; the file keeps its old bytes.
    const auto refused = zr::savePreset(folder, "Mine", values, false);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.exists);
    EXPECT_EQ(contents(path), old);

#ifndef _WIN32
    // A limit of 0 bytes fails on the first write and 100 bytes fails partway through the file.
    for (const rlim_t limit : { rlim_t { 0 }, rlim_t { 100 } })
    {
        SCOPED_TRACE(limit);
        zr::PresetResult result;
        {
            const FileSizeLimit full(limit);
            result = zr::savePreset(folder, "Mine", values, true);
        }
        EXPECT_FALSE(result.ok);
        // Replace was asked for, so exists stays false: the failure is the write, not a clash.
        EXPECT_FALSE(result.exists);
        EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
        EXPECT_EQ(contents(path), old);
        // Only the original file remains in the folder: no partial or temporary file is left
        // beside it.
        EXPECT_EQ(scratch.entries("Zarn/Presets"), std::vector<std::string> { "Mine.zarnpreset" });
    }
#endif

    // The preset folder's place taken by a file.
    const std::string blocked = scratch.path + "/blocked";
    put(blocked, "a file");
    // Blocked is a regular file, so the folder below it cannot be created and the error says which
    // step failed.
    const auto noFolder = zr::savePreset(blocked + "/Presets", "Mine", values, true);
    EXPECT_FALSE(noFolder.ok);
    EXPECT_NE(noFolder.error.find("cannot create the preset folder"), std::string::npos) << noFolder.error;
    // Saving into a file as though it were a folder fails and leaves that file's bytes alone.
    const auto fileAsFolder = zr::savePreset(blocked, "Mine", values, true);
    EXPECT_FALSE(fileAsFolder.ok);
    EXPECT_EQ(contents(blocked), "a file");

    // The missing folder is made on the first save.
    EXPECT_TRUE(zr::savePreset(scratch.path + "/new/deeper", "First", values, false).ok);
}

TEST(UserPresetFiles, RenameDeleteImportExport)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string folder = scratch.path + "/Presets";
    auto values = zr::defaultPresetValues();
    ASSERT_TRUE(zr::savePreset(folder, "One", values, false).ok);
    values[zr::kSize] = 0.25f;
    ASSERT_TRUE(zr::savePreset(folder, "Two", values, false).ok);
    const auto two = contents(zr::presetPath(folder, "Two"));

    // Rename: not over another preset unless asked, never to a bad name.
    auto result = zr::renamePreset(folder, "Two", "One", false);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.exists);
    // A bad target name is refused even when replacing is allowed.
    EXPECT_FALSE(zr::renamePreset(folder, "Two", "../Two", true).ok);
    EXPECT_FALSE(zr::renamePreset(folder, "Three", "Four", false).ok);
    ASSERT_TRUE(zr::renamePreset(folder, "Two", "Second", false).ok);
    // A rename moves the file's bytes unchanged.
    EXPECT_EQ(contents(zr::presetPath(folder, "Second")), two);
    ASSERT_TRUE(zr::renamePreset(folder, "Second", "One", true).ok);
    EXPECT_EQ(contents(zr::presetPath(folder, "One")), two);
    EXPECT_EQ(zr::listUserPresets(folder).size(), 1u);

    // Export and import keep the bytes (comments included).
    const std::string exported = scratch.path + "/shared.zarnpreset";
    ASSERT_TRUE(zr::exportPreset(folder, "One", exported).ok);
    EXPECT_EQ(contents(exported), two);
    // A comment is prepended so the import can be checked to copy the file's bytes rather than
    // reformat its values.
    put(exported, "# from a friend\n" + two);
    // The name comes from the file name without folder or extension.
    EXPECT_EQ(zr::presetNameFromPath(exported), "shared");
    ASSERT_TRUE(zr::importPreset(folder, exported, "shared", false).ok);
    EXPECT_EQ(contents(zr::presetPath(folder, "shared")), "# from a friend\n" + two);
    // Importing again under the same name without replace reports the clash through exists.
    EXPECT_TRUE(zr::importPreset(folder, exported, "shared", false).exists);

    // A damaged file is not imported, and says why.
    const std::string damaged = scratch.path + "/damaged.zarnpreset";
    // The first 40 bytes stop well before the end line, so import validates the file and refuses
    // it as cut short.
    put(damaged, two.substr(0, 40));
    result = zr::importPreset(folder, damaged, "damaged", false);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("cut short"), std::string::npos) << result.error;
    EXPECT_FALSE(zr::exportPreset(folder, "missing", exported).ok);
    // Unlike a save, an export does not create a missing destination folder.
    EXPECT_FALSE(zr::exportPreset(folder, "One", scratch.path + "/no/such/folder.zarnpreset").ok);

    // Names that are not preset names reach nothing outside the folder.
    put(scratch.path + "/outside.zarnpreset", two);
    // Each "../" name fails the name check before any path is built, so the file outside the
    // folder stays as it was.
    EXPECT_FALSE(zr::deletePreset(folder, "../outside").ok);
    EXPECT_FALSE(zr::renamePreset(folder, "../outside", "inside", false).ok);
    EXPECT_FALSE(zr::exportPreset(folder, "../outside", scratch.path + "/copy.zarnpreset").ok);
    EXPECT_EQ(contents(scratch.path + "/outside.zarnpreset"), two);

    ASSERT_TRUE(zr::deletePreset(folder, "One").ok);
    // Deleting a preset that is already gone is reported as a failure.
    EXPECT_FALSE(zr::deletePreset(folder, "One").ok);
    // "shared" is left after "One" is deleted.
    EXPECT_EQ(zr::listUserPresets(folder).size(), 1u);
}

//==============================================================================
// The processor: the user preset's values, and the name in the state.

TEST(UserPresetState, ApplyingKeepsOutputAndALockedMix)
{
    auto values = zr::defaultPresetValues();
    values[zr::kMode] = 5.0f;
    values[zr::kDecay] = 12.5f;
    values[zr::kMix] = 0.8f;
    values[zr::kOutput] = 6.0f;
    values[zr::kFreeze] = 1.0f;

    for (const bool keepMix : { false, true })
    {
        SCOPED_TRACE(keepMix);
        ZarnProcessor p;
        // Program 9 is chosen first so that applying a user preset can be seen not to change the
        // host-visible program.
        p.setCurrentProgram(9);
        zr::test::setReal(p, "output", -4.0f);
        zr::test::setReal(p, "mix", 0.1f);
        // With keepMix the current mix of 0.1 stays; otherwise the preset's 0.8 is taken. Output
        // -4 stays in both cases.
        p.applyUserPreset("Mine", values, keepMix);
        EXPECT_EQ(p.userPreset, "Mine");
        EXPECT_EQ(p.getCurrentProgram(), 9) << "hosts keep seeing the factory program";
        EXPECT_FLOAT_EQ(realValue(p, "decay"), 12.5f); // 12.5 itself lies between two steps of the range
        EXPECT_EQ(realValue(p, "mode"), 5.0f);
        EXPECT_EQ(realValue(p, "freeze"), 1.0f);
        EXPECT_EQ(realValue(p, "output"), -4.0f);
        EXPECT_EQ(realValue(p, "mix"), keepMix ? 0.1f : 0.8f);
        // User presets add no programs; hosts keep seeing the same 20.
        EXPECT_EQ(p.getNumPrograms(), 20);

        p.setCurrentProgram(2);
        // Choosing any factory program clears the user preset's name.
        EXPECT_TRUE(p.userPreset.isEmpty()) << "a factory program ends the user preset";
    }
}

TEST(UserPresetState, NameIsSavedOnlyWhileAUserPresetIsActive)
{
    ZarnProcessor factoryOnly;
    // Program 5 with no user preset gives the reference state the later blocks must match byte for
    // byte.
    factoryOnly.setCurrentProgram(5);
    const auto factoryState = stateOf(factoryOnly);

    ZarnProcessor p;
    p.applyUserPreset(juce::String::fromUTF8("Hall \xc3\xa9t\xc3\xa9 & <co>"), zr::defaultPresetValues(), false);
    const auto withName = stateOf(p);
    // The name's é, ampersand and angle brackets must be escaped in the XML as &#233;, &amp;, &lt;
    // and &gt;, and program stays 0 since no program was chosen.
    EXPECT_NE(
        xmlOf(withName).find("program=\"0\" userPreset=\"Hall &#233;t&#233; &amp; &lt;co&gt;\""), std::string::npos)
        << xmlOf(withName);

    // A reopened session shows it, and saves it again as it was.
    ZarnProcessor reopened;
    reopened.setStateInformation(withName.getData(), static_cast<int>(withName.getSize()));
    EXPECT_EQ(reopened.userPreset, juce::String::fromUTF8("Hall \xc3\xa9t\xc3\xa9 & <co>"));
    // Restoring and saving again gives back the identical block, name included.
    EXPECT_EQ(stateOf(reopened), withName);

    // A factory program clears it: the state is the factory one, byte for byte.
    reopened.setCurrentProgram(5);
    // After program 5, nothing of the user preset remains in the state.
    EXPECT_EQ(stateOf(reopened), factoryState);
    p.setCurrentProgram(5);
    EXPECT_EQ(stateOf(p), factoryState);

    // Restoring a state without it leaves no user preset behind.
    ZarnProcessor again;
    again.applyUserPreset("Mine", zr::defaultPresetValues(), false);
    // A restored state without the attribute clears a user preset set earlier, rather than keeping
    // it.
    again.setStateInformation(factoryState.getData(), static_cast<int>(factoryState.getSize()));
    EXPECT_TRUE(again.userPreset.isEmpty());
    EXPECT_EQ(stateOf(again), factoryState);
}

TEST(UserPresetState, UnknownRootAttributesAreIgnored)
{
    ZarnProcessor source;
    source.setCurrentProgram(4);
    const auto original = stateOf(source);
    auto xml = juce::AudioProcessor::getXmlFromBinary(original.getData(), static_cast<int>(original.getSize()));
    ASSERT_NE(xml, nullptr);
    // One known attribute and one unknown one; the unknown presetFormat must not make the block
    // refused.
    xml->setAttribute("userPreset", "From The Future");
    xml->setAttribute("presetFormat", "9.1");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*xml, block);

    ZarnProcessor p;
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(p.userPreset, "From The Future");
    EXPECT_EQ(p.getCurrentProgram(), 4);
    // The values still come from the block's program 4, whose mode reads 1.
    EXPECT_EQ(realValue(p, "mode"), 1.0f);
}

// The editor's undo steps belong to the session they were made in: a
// restored session starts with none. A block that is refused changes nothing.
TEST(UserPresetState, RestoringAStateClearsUndo)
{
    ZarnProcessor p;
    const auto state = stateOf(p);
    zrui::SessionState before, after;
    before.params.values = { 1.0f };
    after.params.values = { 2.0f };
    // One recorded step makes undo available before either restore is tried.
    p.editSession.history.record(before, after);
    ASSERT_TRUE(p.editSession.history.canUndo());

    const char junk[] = "not a state block";
    // sizeof includes the terminating NUL; the block does not decode, so it is refused and the
    // undo history stays.
    p.setStateInformation(junk, sizeof(junk));
    EXPECT_TRUE(p.editSession.history.canUndo());

    // A valid block starts a new session, so both undo and redo are emptied.
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_FALSE(p.editSession.history.canUndo());
    EXPECT_FALSE(p.editSession.history.canRedo());
}
