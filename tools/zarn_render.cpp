// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zarn-render: runs audio files through the real ZarnProcessor, offline.
//
// The processor is driven exactly as the app and the plug-ins drive it:
// programs through setCurrentProgram, parameters through their parameter
// objects with normalised values, prepareToPlay, then processBlock in blocks.
// A render therefore sounds like the app would with the same state, and the
// end-to-end tests use it as the reference for what real hosts play.
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// Printed as is to stdout by --help. The code in this file keeps its promises: the exit codes
// through kExitIo and kExitUsage, the order of settings through applySettings, and the quiet level
// and limits of --tail auto through Renderer::run. A change on either side should be made on both.
constexpr const char* kUsage = R"(usage: zarn-render [options] INPUT OUTPUT
       zarn-render [--state FILE] [--preset P] [--set ID=VALUE]... --save-state FILE
       zarn-render --list-presets | --list-params | --help | --version

Runs INPUT through the Zarn reverb and writes OUTPUT.

INPUT   WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo, at any sample rate; it is
        processed at its own rate. A mono file is fed to the reverb's mono-in/
        stereo-out layout (the reverb hears it on both sides) and gives a stereo
        OUTPUT, as in the app with a mono input.
OUTPUT  format by extension: .wav (32-bit float), .flac (24-bit), .aif/.aiff
        (24-bit), .ogg (Ogg Vorbis, 256 kbps). Written to a temporary file in
        the same folder and renamed when complete: a failed or interrupted
        render leaves an existing OUTPUT untouched and no partial file behind.

Settings, applied in this order whatever the order on the command line:
  --state FILE        restore a saved state (as the app's "Save current state..."
                      writes it): every parameter and the current program
  --preset NAME|INDEX select a factory program by name or number (0-19); like a
                      program change in the app it returns every parameter but
                      Output to its default, then applies the preset
  --set ID=VALUE      set one parameter (repeatable, applied left to right), in
                      the units of --list-params; unit suffixes are accepted:
                      decay=2.5 or 2.5s or 450ms, predelay=20ms, highCut=12kHz,
                      size=50%, hfRatio=x0.45, output=-6dB, gate=180ms or off,
                      mode=Hall or mode=2, freeze=on|off
  --save-state FILE   write the resulting state (the same bytes the app saves);
                      with no INPUT and OUTPUT nothing is rendered

Rendering:
  --block N           block size handed to the processor (default 512)
  --tail SECONDS|auto silence processed after the input so the reverb can ring
                      out: default the processor's own tail length (decay x 1.3
                      + 0.5 s, 60 s when frozen); "auto" renders until the
                      output has stayed below -120 dBFS for 0.5 s (at most
                      120 s) and cuts the file after its last sample above that

Information:
  --list-presets      the factory programs, one per line: number and name
  --list-params       parameter ids, names, ranges, defaults and value texts
  --help              this text
  --version           the version ("zarn-render 1.2.3")

A progress bar is shown on stderr when it is a terminal; a one-line summary
(length, speed as a multiple of real time, peak level) goes to stdout.
Exit status: 0 done, 1 a file could not be read or written, 2 a bad command
line or setting; killed by SIGINT/SIGTERM/SIGHUP after removing its temporary
files.
)";

// Status for anything that reads or writes a file, including an input JUCE cannot open and a
// refused bus layout.
constexpr int kExitIo = 1;
// Status for a bad command line or setting; usageError always uses it.
constexpr int kExitUsage = 2;

// Every error ends the program with one line naming the problem; thrown to
// main so that the processor and JUCE shut down in order on the way out.
struct Failure
{
    // Returned by main as the process status once the message is printed.
    int exitCode;
    // One line with no newline of its own; main prints it after "zarn-render: " on stderr.
    std::string message;
};

// Throws rather than exits, so destructors on the way to main run: a TempFile removes its
// unfinished file, and the writer and processor are destroyed before JUCE shuts down.
[[noreturn]] void fail(int code, std::string message)
{
    throw Failure { code, std::move(message) };
}

[[noreturn]] void usageError(std::string message)
{
    fail(kExitUsage, std::move(message));
}

std::string inQuotes(const std::string& s)
{
    return "'" + s + "'";
}

std::string lower(std::string s)
{
    // The cast keeps std::tolower defined for bytes above 127, which a plain char could pass as
    // negative values.
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(std::string_view s)
{
    // Same rule as the other helpers: unsigned char for isspace, only the view's ends move, and an
    // all-space text gives an empty string.
    while (! s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (! s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

// Numbers for people: six significant digits, so a float default that went
// through the normalised range reads "80", not "79.99999".
std::string number(double v)
{
    // A double's %.6g form fits easily in 64 bytes, and snprintf would truncate rather than
    // overrun.
    char buf[64];
    (void)std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// strerror's text without its shared buffer (a second thread runs here).
std::string errorText(int err)
{
    return std::generic_category().message(err);
}

//==============================================================================
// Temporary files and signals. SIGINT, SIGTERM and SIGHUP are blocked in main
// before JUCE starts any thread, so every thread inherits the mask and none
// of them is interrupted; one watcher thread takes the signals with sigwait,
// removes the temporary files and then lets the signal end the process as it
// would have. Being an ordinary thread, it may take a lock, which closes the
// gap between a file's creation and its registration.

// Never destroyed, so that a signal arriving while the program exits still
// finds them.
struct TempRegistry
{
    // Held around mkstemp and registration, around rename and removal from the list, and by the
    // watcher through all its unlinks. A file therefore cannot be created or renamed while the
    // watcher is deleting.
    std::mutex lock;
    // Temporary files that are not yet renamed or removed. Each path is unique because mkstemp
    // picks an unused name.
    std::vector<std::string> paths;
};

TempRegistry& temps()
{
    // A pointer, so no destructor is registered for exit. C++ makes the first call's
    // initialisation thread-safe.
    static auto* registry = new TempRegistry;
    return *registry;
}

// Filled and blocked by startSignalWatcher before the watcher thread exists; after that it is only
// read.
sigset_t watchedSignals;

void watchSignals()
{
    int sig = 0;
    // Takes one pending signal from the blocked set. On an error the thread returns without
    // removing anything.
    if (sigwait(&watchedSignals, &sig) != 0)
        return;
    // The lock is kept to the end: the main thread must not create a file now.
    const std::lock_guard<std::mutex> lock(temps().lock);
    // A listed path is always an unfinished temporary: commit and the destructor remove a path
    // from the list under this same lock.
    for (const auto& path : temps().paths)
        ::unlink(path.c_str());
    (void)std::signal(sig, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &watchedSignals, nullptr);
    (void)std::raise(sig);
}

void startSignalWatcher()
{
    sigemptyset(&watchedSignals);
    for (int sig : { SIGINT, SIGTERM, SIGHUP })
        sigaddset(&watchedSignals, sig);
    // Must run before any other thread starts, because threads inherit the mask when created. An
    // unblocked thread could take the signal and end the process with its default action before
    // the files are removed.
    pthread_sigmask(SIG_BLOCK, &watchedSignals, nullptr);
    // Detached: it waits in sigwait for the whole run and is never joined, and the process ending
    // takes it down.
    std::thread(watchSignals).detach();
}

// A file written under a temporary name beside its destination and renamed
// over it only once it is complete; rename() within one folder is atomic.
class TempFile
{
public:
    explicit TempFile(const std::string& destination)
        : dest(destination)
    {
        // For "out/take.wav" the pattern is "out/.take.wav.zarn-render-XXXXXX". The temporary sits
        // in the destination's own folder, hidden by the leading dot, so the final rename stays
        // within one file system. A bare name uses "."; a name directly under the root uses "/".
        const auto slash = dest.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dest.substr(0, slash));
        std::string pattern
            = (slash == std::string::npos ? "." + dest : dest.substr(0, slash + 1) + "." + dest.substr(slash + 1))
            + ".zarn-render-XXXXXX";
        // mkstemp rewrites the Xs in place, so it needs a writable, null-terminated buffer of its
        // own.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');

        int fd, err;
        {
            // Creation and registration share one lock. The watcher therefore runs either before
            // the file exists or after its path is listed, never between the two.
            const std::lock_guard<std::mutex> lock(temps().lock);
            fd = ::mkstemp(name.data());
            // errno is saved at once, before releasing the lock or building the message can change
            // it.
            err = errno;
            if (fd >= 0)
            {
                path = name.data();
                temps().paths.push_back(path);
            }
        }
        // On failure nothing was created or registered, so nothing is left to remove.
        if (fd < 0)
            fail(kExitIo, "cannot write to folder " + inQuotes(dir) + ": " + errorText(err));

        // mkstemp makes the file private (0600); the finished file should get
        // the permissions any newly created file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
        ::close(fd);
    }

    // Runs after commit, where forget finds nothing and the renamed file is left alone. It also
    // runs on every thrown Failure, and then it deletes the unfinished file.
    ~TempFile()
    {
        const std::lock_guard<std::mutex> lock(temps().lock);
        if (forget())
            ::unlink(path.c_str());
    }

    // Not copyable: two owners would both unlink the one path, and the list holds each path once.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The hidden temporary name that all writing goes to; the destination is touched only by
    // commit.
    const std::string& getPath() const { return path; }

    // Call only once the file is complete and checked. rename replaces an existing destination in
    // one step. It runs under the lock, so the watcher cannot unlink the file halfway. A failed
    // rename leaves the path listed, and the destructor deletes it.
    void commit()
    {
        const std::lock_guard<std::mutex> lock(temps().lock);
        if (::rename(path.c_str(), dest.c_str()) != 0)
            fail(kExitIo, "cannot write " + inQuotes(dest) + ": " + errorText(errno));
        forget();
    }

private:
    // Drops the file from the watcher's list; true if it was still there.
    bool forget()
    {
        // Callers must hold temps().lock, because forget takes no lock of its own.
        auto& paths = temps().paths;
        const auto it = std::find(paths.begin(), paths.end(), path);
        if (it == paths.end())
            return false;
        paths.erase(it);
        return true;
    }

    // The path as the user gave it: the rename target and the name used in messages.
    std::string dest;
    // Set whenever construction returns, because a failed mkstemp throws. Every live TempFile
    // therefore owns a created file.
    std::string path;
};

//==============================================================================
// Files

bool sameFile(const std::string& a, const std::string& b)
{
    // The same device and inode means one file, whether reached through a hard or a symbolic link.
    // If either path cannot be stat'ed, as with an OUTPUT that does not exist yet, the result is
    // false.
    struct stat sa
    {
    }, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string canonical(const std::string& p)
{
    // With a null buffer, realpath allocates the result with malloc, hence free. It fails for a
    // path that does not exist, which gives the empty string.
    char* resolved = ::realpath(p.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// The canonical path a not-yet-existing file would get: its folder resolved,
// its own name kept.
std::string canonicalTarget(const std::string& p)
{
    const auto slash = p.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    const auto resolvedDir = canonical(dir);
    if (resolvedDir.empty())
        return {};
    // For "../mix/out.wav" with the folder resolving to "/home/u/mix", the result is
    // "/home/u/mix/out.wav". For "/x.wav" the folder is "/", and the empty prefix avoids
    // "//x.wav".
    return (resolvedDir == "/" ? "" : resolvedDir) + "/" + base;
}

// True when two paths name one file: the same canonical path (for a file
// that may not exist yet, through its folder) or the same inode (hard and
// symbolic links).
bool sameTarget(const std::string& a, const std::string& b)
{
    const auto ca = canonicalTarget(a);
    // Both tests are needed. A not-yet-existing OUTPUT compares only by path, and two different
    // paths to one existing file, such as a hard link, match only by inode. Two unresolvable paths
    // never count as equal.
    return (! ca.empty() && ca == canonicalTarget(b)) || sameFile(a, b);
}

juce::MemoryBlock readWholeFile(const std::string& path, const char* what)
{
    struct stat st
    {
    };
    // `what` ends in a space, as in "state file ", so the message reads "cannot read state file
    // 'x'".
    if (::stat(path.c_str(), &st) != 0)
        fail(kExitIo, std::string("cannot read ") + what + inQuotes(path) + ": " + errorText(errno));
    // fopen of a folder can succeed, so the folder is caught first with a clear message instead of
    // a read error later.
    if (S_ISDIR(st.st_mode))
        fail(kExitIo, std::string("cannot read ") + what + inQuotes(path) + ": it is a folder");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        fail(kExitIo, std::string("cannot read ") + what + inQuotes(path) + ": " + errorText(errno));
    juce::MemoryBlock data;
    char buf[65536];
    std::size_t n;
    // Reads in 64 KiB chunks until fread returns 0, which means either end of file or an error;
    // ferror tells the two apart afterwards.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    const bool bad = std::ferror(f) != 0;
    (void)std::fclose(f);
    if (bad)
        fail(kExitIo, std::string("cannot read ") + what + inQuotes(path) + ": read error");
    return data;
}

// Checks that a file can be created at `path` before any work is done, so a
// render never runs for minutes only to fail at the end.
void checkWritableTarget(const std::string& path, const char* what)
{
    // An empty path, or one ending in '/', can never name a file, whether or not it exists.
    if (path.empty() || path.back() == '/')
        usageError(std::string(what) + " " + inQuotes(path) + " names a folder, not a file");
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        usageError(std::string(what) + " " + inQuotes(path) + " is a folder");
    const auto slash = path.find_last_of('/');
    // The folder is derived as TempFile derives it, since that is where the temporary file will be
    // created.
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (::stat(dir.c_str(), &st) != 0)
        fail(kExitIo, "cannot write " + inQuotes(path) + ": folder " + inQuotes(dir) + " does not exist");
    if (! S_ISDIR(st.st_mode))
        fail(kExitIo, "cannot write " + inQuotes(path) + ": " + inQuotes(dir) + " is not a folder");
    // Creating a file needs write and search permission on its folder, and access checks both.
    // Things can still change before TempFile runs; if they do, TempFile reports its own error.
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        fail(kExitIo, "cannot write to folder " + inQuotes(dir) + ": " + errorText(errno));
}

//==============================================================================
// Parameters

// How a parameter's real value is written on the command line: the units
// the parameter table gives it.
using Unit = zr::InputUnit;

Unit unitOf(const juce::String& id)
{
    // An id missing from the parameter table counts as plain, so it takes only a bare number.
    const int index = zr::findParam(id.toStdString());
    return index >= 0 ? zr::kParams[index].unit : Unit::plain;
}

const char* unitHelp(Unit unit)
{
    // These texts serve both parseValue's error messages and the WRITTEN AS column of
    // --list-params, so each should name only forms that parseValue accepts.
    switch (unit)
    {
        case Unit::fraction:
            return "a fraction or percent: 0.5 or 50%";
        case Unit::seconds:
            return "seconds: 2.5, 2.5s or 450ms";
        case Unit::milliseconds:
            return "milliseconds: 20, 20ms or 0.02s";
        case Unit::hertz:
            return "hertz: 800, 800Hz or 12kHz";
        case Unit::ratio:
            return "a multiplier: 0.45 or x0.45";
        case Unit::decibels:
            return "decibels: -6 or -6dB";
        case Unit::gate:
            return "0 to 1, percent, off, or a hold time: 180ms";
        case Unit::plain:
            break;
    }
    // Reached for Unit::plain and for any value outside the listed enumerators.
    return "a number";
}

const char* unitSymbol(Unit unit)
{
    // Only units whose range is written with a symbol get one. Fraction, ratio, gate and plain
    // give an empty string, so a range reads "0 to 1".
    switch (unit)
    {
        case Unit::seconds:
            return " s";
        case Unit::milliseconds:
            return " ms";
        case Unit::hertz:
            return " Hz";
        case Unit::decibels:
            return " dB";
        default:
            break;
    }
    return "";
}

// The leading number of `text`, locale-independent; the rest goes to `rest`.
std::optional<double> leadingNumber(const std::string& text, std::string& rest)
{
    std::string_view s(text);
    // from_chars rejects a leading '+', so the '+' is skipped first. It also ignores the locale,
    // so "2.5" parses the same under a comma-decimal locale.
    if (! s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // "inf" and "nan" parse but are refused as not finite. An overflowing "1e400" sets an error
    // code. "x0.45" fails outright. On any failure `rest` keeps its old value.
    if (ec != std::errc() || ! std::isfinite(value))
        return std::nullopt;
    // Example: "450ms" gives 450 with rest "ms"; "12 kHz" gives 12 with rest "kHz".
    rest = trim(std::string_view(end, static_cast<std::size_t>(s.data() + s.size() - end)));
    return value;
}

std::vector<juce::RangedAudioParameter*> rangedParameters(ZarnProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;
    // Keeps host order and skips any parameter that is not ranged, because every value is set
    // through a normalised range.
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            result.push_back(ranged);
    return result;
}

juce::RangedAudioParameter* findParameter(ZarnProcessor& processor, const std::string& id)
{
    // Ids are camelCase ("highCut"); accept any capitalisation on the command
    // line, since a shell user types what they remember.
    for (auto* param : rangedParameters(processor))
        if (lower(param->getParameterID().toStdString()) == lower(id))
            return param;
    return nullptr;
}

std::string realText(const juce::RangedAudioParameter& param, float real)
{
    // Goes through the normalised value, so the text is the parameter's own display of that real
    // value.
    return param.getText(param.convertTo0to1(real), 0).toStdString();
}

// Turns the VALUE of --set ID=VALUE into the parameter's real value.
float parseValue(const juce::RangedAudioParameter& param, const std::string& valueText, const std::string& setting)
{
    // Gets the text after the first '=', so "mode= Hall " still matches. `setting` is used only in
    // messages.
    const std::string value = trim(valueText);
    const auto id = param.getParameterID();
    const auto name = param.getName(64).toStdString();
    const auto& range = param.getNormalisableRange();
    const std::string where = "--set " + setting + ": ";

    // For choices, a name in any case is tried first, then a whole index. The result is the index
    // as a real value, so a name and its index give the same number.
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&param))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
            if (lower(choice->choices[i].toStdString()) == lower(value))
                return static_cast<float>(i);
        std::string rest;
        const auto index = leadingNumber(value, rest);
        // The index must be whole and within 0 to count-1. "2.0" passes; "2.5" and "-1" do not;
        // "2x" fails because its rest is not empty.
        if (index && rest.empty() && *index == std::floor(*index) && *index >= 0
            && *index < static_cast<double>(choice->choices.size()))
            return static_cast<float>(*index);
        usageError(where + "unknown " + lower(name) + " " + inQuotes(value) + " ("
            + choice->choices.joinIntoString(", ").toStdString() + " or 0 to "
            + std::to_string(choice->choices.size() - 1) + ")");
    }

    // A switch takes only these eight words, in any case. Numbers other than 0 and 1 are refused.
    if (dynamic_cast<const juce::AudioParameterBool*>(&param) != nullptr)
    {
        const auto v = lower(value);
        if (v == "on" || v == "true" || v == "yes" || v == "1")
            return 1.0f;
        if (v == "off" || v == "false" || v == "no" || v == "0")
            return 0.0f;
        usageError(where + inQuotes(value) + " is not a switch value (on or off)");
    }

    const Unit unit = unitOf(id);
    std::string digits = value;
    // A leading x on a ratio is dropped before parsing, so "x0.45" becomes "0.45". A trailing x is
    // handled with the other suffixes below.
    if (unit == Unit::ratio && ! digits.empty() && (digits.front() == 'x' || digits.front() == 'X'))
        digits.erase(0, 1); // the value text's own form, "x0.45"
    // For the gate, "off" in any case returns 0 at once, before any number is parsed.
    if (unit == Unit::gate && lower(value) == "off")
        return 0.0f;

    std::string suffix;
    // The suffix is whatever follows the number. It is lower-cased for comparison, but messages
    // quote it as typed.
    const auto parsed = leadingNumber(digits, suffix);
    if (! parsed)
        usageError(where + inQuotes(value) + " is not a number (" + name + " takes " + unitHelp(unit) + ")");

    double v = *parsed;
    const auto s = lower(suffix);
    const auto badUnit = [&]
    { usageError(where + "unit " + inQuotes(suffix) + " does not fit " + name + " (" + unitHelp(unit) + ")"); };
    // A bare number is in the parameter's own unit, and a suffix converts it. Examples:
    // decay=450ms gives 0.45 s, highCut=12kHz gives 12000 Hz, size=50% gives 0.5, predelay=0.02s
    // gives 20 ms.
    if (! s.empty())
    {
        switch (unit)
        {
            case Unit::fraction:
                if (s != "%")
                    badUnit();
                v /= 100.0;
                break;
            case Unit::seconds:
                if (s == "ms")
                    v /= 1000.0;
                else if (s != "s")
                    badUnit();
                break;
            case Unit::milliseconds:
                if (s == "s")
                    v *= 1000.0;
                else if (s != "ms")
                    badUnit();
                break;
            case Unit::hertz:
                if (s == "khz")
                    v *= 1000.0;
                else if (s != "hz")
                    badUnit();
                break;
            case Unit::ratio:
                if (s != "x")
                    badUnit(); // "0.45x"
                break;
            case Unit::decibels:
                if (s != "db")
                    badUnit();
                break;
            case Unit::gate:
                // A percent is a fraction of the gate's 0-to-1 value. A time must be in ms and is
                // mapped back through the hold-time function.
                if (s == "%")
                {
                    v /= 100.0;
                    break;
                }
                if (s != "ms")
                    badUnit();
                {
                    // The inverse of the value text's hold time.
                    const double hold = v;
                    v = zr::gateForHoldSeconds(hold / 1000.0);
                    // The mapped value must lie strictly above kGateThreshold and at most 1e-9
                    // above 1. That margin allows for rounding in the inverse, and the min below
                    // clamps it away. The limits in the message are written in the parameter's own
                    // texts.
                    if (! (v > static_cast<double>(zr::kGateThreshold) && v <= 1.0 + 1e-9))
                        usageError(where + number(hold) + " ms is outside " + name + "'s hold times (off, or "
                            + realText(param, zr::kGateThreshold) + " to " + realText(param, range.end) + ")");
                    v = std::min(v, 1.0);
                }
                break;
            case Unit::plain:
                // Plain parameters take no suffix of any kind.
                badUnit();
                break;
        }
    }

    const auto lo = static_cast<double>(range.start);
    const auto hi = static_cast<double>(range.end);
    // The range check runs after unit conversion, so decay=90000ms is judged as 90 s. The message
    // shows the converted number with its unit's symbol.
    if (v < lo || v > hi)
        usageError(where + number(v) + unitSymbol(unit) + " is outside " + name + "'s range " + number(lo) + " to "
            + number(hi) + unitSymbol(unit));
    return static_cast<float>(v);
}

void listPresets(ZarnProcessor& processor)
{
    // The numbers printed are exactly the indices that --preset accepts.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        (void)std::printf("%2d  %s\n", i, processor.getProgramName(i).toRawUTF8());
}

void listParams(ZarnProcessor& processor)
{
    (void)std::printf("%-10s %-11s %-22s %-9s %-10s %s\n", "ID", "NAME", "RANGE", "DEFAULT", "TEXT", "WRITTEN AS");
    for (auto* param : rangedParameters(processor))
    {
        const auto id = param->getParameterID();
        const auto& range = param->getNormalisableRange();
        // The default is stored normalised, so it is mapped back to real units for DEFAULT. TEXT
        // shows that same default as the parameter displays it.
        const float def = param->convertFrom0to1(param->getDefaultValue());
        std::string rangeText, accepts;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param))
        {
            // For a choice, the range is its indices, the same numbers --set accepts.
            rangeText = "0 to " + std::to_string(choice->choices.size() - 1);
            accepts = "a name or number: " + choice->choices.joinIntoString(", ").toStdString();
        }
        else if (dynamic_cast<juce::AudioParameterBool*>(param) != nullptr)
        {
            rangeText = "off/on";
            accepts = "on or off";
        }
        else
        {
            const Unit unit = unitOf(id);
            rangeText = number(range.start) + " to " + number(range.end) + unitSymbol(unit);
            accepts = unitHelp(unit);
        }
        (void)std::printf("%-10s %-11s %-22s %-9s %-10s %s\n", id.toRawUTF8(), param->getName(64).toRawUTF8(),
            rangeText.c_str(), number(def).c_str(), param->getText(param->getDefaultValue(), 0).toRawUTF8(),
            accepts.c_str());
    }
}

//==============================================================================
// Command line

struct Options
{
    // Each of these keeps only its last occurrence on the command line, while --set collects every
    // occurrence in order.
    std::optional<std::string> state, preset, saveState, tail;
    std::vector<std::string> sets;
    // The block size handed to the processor unless --block changes it.
    int block = 512;
    bool listPresets = false, listParams = false, help = false, version = false;
    // Positional arguments, INPUT then OUTPUT. run accepts either none (with --save-state) or two.
    std::vector<std::string> files;
};

Options parseCommandLine(int argc, char** argv)
{
    Options o;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // A lone "-" or anything not starting with '-' is a file. After "--" every argument is a
        // file, so "-x.wav" can still be given.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
        {
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        std::optional<std::string> inlineValue;
        // Only long options take "--name=value", and the split is at the first '='. So
        // "--set=decay=2" gives the setting "decay=2".
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos)
        {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // Returns the inline value or takes the next argument, so "--preset 3" and "--preset=3"
        // mean the same. A missing value at the end is a usage error.
        const auto value = [&]() -> std::string
        {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                usageError(arg + " needs a value (see --help)");
            return argv[++i];
        };
        // A flag refuses an inline value such as "--help=1".
        const auto flag = [&]
        {
            if (inlineValue)
                usageError(arg + " takes no value");
            return true;
        };

        if (arg == "--state")
            o.state = value();
        else if (arg == "--preset")
            o.preset = value();
        else if (arg == "--set")
            o.sets.push_back(value());
        else if (arg == "--save-state")
            o.saveState = value();
        else if (arg == "--tail")
            o.tail = value();
        else if (arg == "--block")
        {
            const auto text = value();
            std::string rest;
            const auto n = leadingNumber(text, rest);
            // Example: "512" passes; "512.5", "0" and "512k" are refused.
            if (! n || ! rest.empty() || *n != std::floor(*n) || *n < 1 || *n > 65536)
                usageError("--block needs a whole number from 1 to 65536, not " + inQuotes(text));
            o.block = static_cast<int>(*n);
        }
        else if (arg == "--list-presets")
            o.listPresets = flag();
        else if (arg == "--list-params")
            o.listParams = flag();
        else if (arg == "--help" || arg == "-h")
            o.help = flag();
        else if (arg == "--version")
            o.version = flag();
        else
            usageError("unknown option " + inQuotes(arg) + " (see --help)");
    }
    return o;
}

//==============================================================================
// Settings, in their documented order: state, preset, then each --set.

void applySettings(ZarnProcessor& processor, const Options& o)
{
    if (o.state)
    {
        // A state file that cannot be read is an I/O error with status 1, not a usage error.
        const auto data = readWholeFile(*o.state, "state file ");
        // The processor ignores a block it cannot parse; a command line should
        // say so instead of rendering with the defaults.
        const auto xml = juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
        // Only a binary-wrapped XML element named PARAMS gets past this; anything else stops the
        // run with status 1.
        if (xml == nullptr || ! xml->hasTagName("PARAMS"))
            fail(kExitIo, inQuotes(*o.state) + " is not a Zarn state file");
        // The same bytes then go to the processor unchanged.
        processor.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
    }

    if (o.preset)
    {
        const auto& wanted = *o.preset;
        int index = -1;
        std::string rest;
        // A text that is wholly a number is an index. Anything else, even "3rd", is looked up as a
        // name.
        if (const auto n = leadingNumber(wanted, rest); n && rest.empty())
        {
            // A number that is fractional or out of range fails; it is never tried as a name.
            if (*n != std::floor(*n) || *n < 0 || *n >= processor.getNumPrograms())
                usageError("preset number " + wanted + " is out of range (0 to "
                    + std::to_string(processor.getNumPrograms() - 1) + ")");
            index = static_cast<int>(*n);
        }
        else
        {
            // Names compare trimmed and without regard to case. If two programs share a name, the
            // first one wins.
            for (int i = 0; i < processor.getNumPrograms() && index < 0; ++i)
                if (lower(processor.getProgramName(i).toStdString()) == lower(trim(wanted)))
                    index = i;
            if (index < 0)
                usageError("unknown preset " + inQuotes(wanted) + " (--list-presets lists them)");
        }
        // Runs after the state, so --preset replaces what a state file set, as a program change
        // would.
        processor.setCurrentProgram(index);
    }

    for (const auto& setting : o.sets)
    {
        const auto eq = setting.find('=');
        // An id must come before the '='. An empty VALUE gets through here and is refused by
        // parseValue.
        if (eq == std::string::npos || eq == 0)
            usageError("--set " + inQuotes(setting) + ": expected ID=VALUE");
        const auto id = trim(std::string_view(setting).substr(0, eq));
        auto* param = findParameter(processor, id);
        if (param == nullptr)
            usageError("--set " + setting + ": unknown parameter " + inQuotes(id) + " (--list-params lists them)");
        const float real = parseValue(*param, setting.substr(eq + 1), setting);
        // Set through the parameter object in normalised form. A later --set of the same id
        // overwrites an earlier one.
        param->setValueNotifyingHost(param->convertTo0to1(real));
    }
}

void writeState(ZarnProcessor& processor, const std::string& path)
{
    juce::MemoryBlock state;
    // The state is taken from the processor first; only then is the temporary file created beside
    // `path`.
    processor.getStateInformation(state);
    TempFile temp(path);
    std::FILE* f = std::fopen(temp.getPath().c_str(), "wb");
    if (f == nullptr)
        fail(kExitIo, "cannot write " + inQuotes(path) + ": " + errorText(errno));
    // A short write and a failed close both mean the bytes may not be on disk; either one stops
    // the run here.
    const bool ok = std::fwrite(state.getData(), 1, state.getSize(), f) == state.getSize();
    if (std::fclose(f) != 0 || ! ok)
        fail(kExitIo, "cannot write " + inQuotes(path) + ": " + errorText(errno));
    // Only a complete file replaces an existing one. On any failure above, the TempFile destructor
    // deletes the temporary.
    temp.commit();
}

//==============================================================================
// Rendering

struct OutputFormat
{
    std::unique_ptr<juce::AudioFormat> format;
    // Bits per sample handed to createWriterFor.
    int bits;
    // An index into the format's quality options; only Ogg is given a non-zero one.
    int quality;
    // True only for WAV. run uses it to decide whether to report peaks above full scale as
    // clipped.
    bool isFloat;
};

OutputFormat outputFormatFor(const std::string& path)
{
    // The extension compares lower-cased, so "OUT.WAV" works, and the file need not exist yet.
    const auto ext = lower(juce::File::createFileWithoutCheckingPath(path).getFileExtension().toStdString());
    if (ext == ".wav" || ext == ".wave")
        return { std::make_unique<juce::WavAudioFormat>(), 32, 0, true };
    if (ext == ".flac")
        return { std::make_unique<juce::FlacAudioFormat>(), 24, 0, false };
    if (ext == ".aif" || ext == ".aiff")
        return { std::make_unique<juce::AiffAudioFormat>(), 24, 0, false };
    if (ext == ".ogg" || ext == ".oga")
    {
        auto ogg = std::make_unique<juce::OggVorbisAudioFormat>();
        // indexOf gives -1 when no option has that exact label, and max turns that into the first
        // option instead of an invalid index.
        const int quality = std::max(0, ogg->getQualityOptions().indexOf("256 kbps"));
        return { std::move(ogg), 32, quality, false };
    }
    usageError("cannot tell the output format from " + inQuotes(path) + " (use .wav, .flac, .aiff or .ogg)");
}

class Progress
{
public:
    // Draws only when stderr is a terminal, so a redirected log gets no carriage returns.
    explicit Progress(double totalSecondsIn)
        : enabled(::isatty(STDERR_FILENO) != 0)
        , totalSeconds(totalSecondsIn)
    {
    }

    void update(double doneSeconds, bool inAutoTail)
    {
        if (! enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        // At most ten redraws a second. `last` starts at the clock's epoch, so the first call
        // always draws.
        if (now - last < std::chrono::milliseconds(100))
            return;
        last = now;
        constexpr int width = 30;
        // A zero total, such as an empty input with no tail, shows a full bar instead of dividing
        // by zero. Example: 3 s of 12 s gives 0.25, which is 7 '#' of 30 and "25%".
        const double fraction = totalSeconds > 0 ? std::min(1.0, doneSeconds / totalSeconds) : 1.0;
        const int filled = static_cast<int>(fraction * width);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        // An auto tail is not in the total, so the bar stays full and the seconds of tail so far
        // are shown instead.
        if (inAutoTail)
            (void)std::fprintf(stderr, "\r[%s] tail %.1f s     ", bar.c_str(), doneSeconds - totalSeconds);
        else
            (void)std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f s ", bar.c_str(), static_cast<int>(fraction * 100.0),
                doneSeconds, totalSeconds);
        (void)std::fflush(stderr);
        drawn = true;
    }

    void clear()
    {
        // Overwrites the line with 60 spaces and returns the cursor, so the summary on stdout
        // starts on a clean line in a shared terminal.
        if (drawn)
            (void)std::fprintf(stderr, "\r%*s\r", 60, "");
        drawn = false;
    }

private:
    bool enabled;
    double totalSeconds;
    bool drawn = false;
    std::chrono::steady_clock::time_point last {};
};

struct RenderResult
{
    // The reader's length per channel; verifyWritten adds the tail to it to get the expected file
    // length.
    juce::int64 inputSamples = 0;
    // Samples per channel written after the input. For an auto tail, this leaves out the trailing
    // quiet samples that were never written.
    juce::int64 tailSamples = 0;
    // Largest finite absolute sample over both channels and everything processed, including quiet
    // tail samples that were held back and never written.
    float peak = 0.0f;
    // NaN and infinite samples, counted per channel and left out of the peak.
    juce::int64 nonFinite = 0;
    double wallSeconds = 0.0;
};

class Renderer
{
public:
    // Holds references only. The processor must already be prepared for this block size, and the
    // reader and writer must outlive run.
    Renderer(ZarnProcessor& p, juce::AudioFormatReader& r, juce::AudioFormatWriter& w, int blockSize)
        : processor(p)
        , reader(r)
        , writer(w)
        , block(blockSize)
        , buffer(2, blockSize)
    {
    }

    RenderResult run(std::optional<double> tailSeconds, const std::string& outputPath)
    {
        const double rate = reader.sampleRate;
        const auto start = std::chrono::steady_clock::now();
        result.inputSamples = reader.lengthInSamples;

        // Auto tail: stop once the output has stayed this quiet for this long;
        // the cap bounds a frozen or endless reverb.
        constexpr float kQuiet = 1.0e-6f; // -120 dBFS
        // At 48 kHz this is 24000 hold samples and a cap of 5760000.
        const auto holdSamples = static_cast<juce::int64>(std::llround(0.5 * rate));
        const auto capSamples = static_cast<juce::int64>(std::llround(120.0 * rate));
        // Rounded to whole samples: 2.5 s at 44.1 kHz is 110250.
        const juce::int64 fixedTail = tailSeconds ? static_cast<juce::int64>(std::llround(*tailSeconds * rate)) : 0;

        // The bar's total is the input plus any fixed tail, because an auto tail has no known
        // length.
        Progress progress(static_cast<double>(reader.lengthInSamples + fixedTail) / rate);

        for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += block)
        {
            const int n = static_cast<int>(std::min<juce::int64>(block, reader.lengthInSamples - pos));
            // The last block may be shorter. setSize keeps the allocation and changes only the
            // sample count, so the processor sees exactly n samples.
            buffer.setSize(2, n, false, false, true);
            float* dest[] = { buffer.getWritePointer(0), buffer.getWritePointer(1) };
            // read fills only numChannels pointers, so with a mono file channel 1 still holds the
            // previous block's output.
            if (! reader.read(dest, static_cast<int>(reader.numChannels), pos, n))
                fail(kExitIo, "reading the input failed at " + number(static_cast<double>(pos) / rate) + " s");
            if (reader.numChannels == 1)
                buffer.clear(1, 0, n); // the processor copies the mono input over it
            // Each block is processed and written before the next one is read, so memory use does
            // not grow with the file's length.
            process(n);
            write(0, n, outputPath);
            progress.update(static_cast<double>(pos + n) / rate, false);
        }

        if (tailSeconds)
        {
            // The fixed tail is silence in blocks of the same size, with the last block shortened
            // to end exactly on fixedTail.
            for (juce::int64 done = 0; done < fixedTail; done += block)
            {
                const int n = static_cast<int>(std::min<juce::int64>(block, fixedTail - done));
                buffer.setSize(2, n, false, false, true);
                buffer.clear();
                process(n);
                write(0, n, outputPath);
                result.tailSamples += n;
                progress.update(static_cast<double>(reader.lengthInSamples + done + n) / rate, false);
            }
        }
        else
        {
            // Quiet samples are held back until a louder one follows, so the
            // file ends at its last sample above the threshold.
            juce::AudioBuffer<float> pending(2, static_cast<int>(holdSamples) + block);
            // pending holds the quiet samples since the last loud one. The loop continues only
            // while pendingCount < holdSamples and adds at most one block, so the count stays
            // under holdSamples + block, the buffer's size.
            int pendingCount = 0;
            // Stops once holdSamples quiet samples in a row have been seen, or when the 120 s cap
            // is reached. Pending samples are never written after the loop, so the file ends on a
            // loud sample in both cases.
            for (juce::int64 done = 0; pendingCount < holdSamples && done < capSamples; done += block)
            {
                const int n = static_cast<int>(std::min<juce::int64>(block, capSamples - done));
                buffer.setSize(2, n, false, false, true);
                buffer.clear();
                process(n);
                int lastLoud = -1;
                // A sample counts as loud if either channel reaches -120 dBFS.
                for (int i = 0; i < n; ++i)
                    if (std::abs(buffer.getSample(0, i)) >= kQuiet || std::abs(buffer.getSample(1, i)) >= kQuiet)
                        lastLoud = i;
                // A loud sample shows that the held quiet run did not end the tail. That run is
                // written first, then the block up to and including its last loud sample.
                if (lastLoud >= 0)
                {
                    writeFrom(pending, 0, pendingCount, outputPath);
                    result.tailSamples += pendingCount;
                    pendingCount = 0;
                    write(0, lastLoud + 1, outputPath);
                    result.tailSamples += lastLoud + 1;
                }
                // The block's samples after its last loud one start or extend the held run. With
                // no loud sample, lastLoud is -1 and the whole block is held. Example with block
                // 512 and lastLoud 99: 100 samples written, 412 held.
                for (int ch = 0; ch < 2; ++ch)
                    pending.copyFrom(ch, pendingCount, buffer, ch, lastLoud + 1, n - (lastLoud + 1));
                pendingCount += n - (lastLoud + 1);
                progress.update(static_cast<double>(reader.lengthInSamples + done + n) / rate, true);
            }
        }

        progress.clear();
        result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    }

private:
    void process(int n)
    {
        // No MIDI is sent; each block gets a fresh, empty buffer.
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
        // Scans only the first n samples, which after setSize is all the buffer holds.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = buffer.getSample(ch, i);
                if (std::isfinite(x))
                    result.peak = std::max(result.peak, std::abs(x));
                else
                    ++result.nonFinite;
            }
    }

    void write(int start, int n, const std::string& outputPath) { writeFrom(buffer, start, n, outputPath); }

    void writeFrom(const juce::AudioBuffer<float>& source, int start, int n, const std::string& outputPath)
    {
        // pendingCount can be 0, and then nothing is written. A failed write throws, and TempFile
        // removes the partial file.
        if (n > 0 && ! writer.writeFromAudioSampleBuffer(source, start, n))
            fail(kExitIo, "writing " + inQuotes(outputPath) + " failed (disk full?)");
    }

    ZarnProcessor& processor;
    juce::AudioFormatReader& reader;
    juce::AudioFormatWriter& writer;
    int block;
    juce::AudioBuffer<float> buffer;
    RenderResult result;
};

std::unique_ptr<juce::AudioFormatReader> openInput(const std::string& path)
{
    struct stat st
    {
    };
    // stat, the folder test and access each give a specific message before JUCE is asked; JUCE
    // could only report that the file is not audio.
    if (::stat(path.c_str(), &st) != 0)
        fail(kExitIo, "cannot read " + inQuotes(path) + ": " + errorText(errno));
    if (S_ISDIR(st.st_mode))
        fail(kExitIo, "cannot read " + inQuotes(path) + ": it is a folder");
    if (::access(path.c_str(), R_OK) != 0)
        fail(kExitIo, "cannot read " + inQuotes(path) + ": " + errorText(errno));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // By content, not by extension: a WAV file named take.dat still opens.
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(juce::File(canonical(path)).createInputStream()));
    if (reader == nullptr)
        fail(kExitIo, inQuotes(path) + " is not an audio file that zarn-render reads (WAV, AIFF, FLAC or Ogg Vorbis)");
    // Only one or two channels, matching the mono and stereo input layouts that run requests.
    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail(kExitIo,
            inQuotes(path) + " has " + std::to_string(reader->numChannels)
                + " channels; only mono and stereo files can be rendered");
    // Written as a negated range test so that a NaN rate also fails.
    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
        fail(kExitIo, inQuotes(path) + " has an unusable sample rate (" + number(reader->sampleRate) + " Hz)");
    return reader;
}

// The writers finish their files (headers, the encoder's last pages) while
// they are destroyed and cannot report a failure then; reading the header
// back is what proves the file complete before it replaces anything.
void verifyWritten(
    juce::AudioFormat& format, const std::string& tempPath, const std::string& output, juce::int64 expectedSamples)
{
    std::unique_ptr<juce::AudioFormatReader> check;
    // With true, createReaderFor makes the reader own and delete the stream. A file that fails to
    // open or parse leaves check null.
    if (auto stream = juce::File(tempPath).createInputStream())
        check.reset(format.createReaderFor(stream.release(), true));
    // The file must have two channels and exactly the expected length; a file cut short or with a
    // stale header fails here.
    if (check == nullptr || check->numChannels != 2 || check->lengthInSamples != expectedSamples)
        fail(kExitIo, "writing " + inQuotes(output) + " failed (disk full?)");
}

std::string dbfs(float peak)
{
    // Silence has no logarithm and is shown as -inf. Example: 0.5 gives -6.0 dBFS, and a peak
    // above 1 gives a positive figure.
    if (peak <= 0.0f)
        return "-inf dBFS";
    char buf[32];
    (void)std::snprintf(buf, sizeof buf, "%.1f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
    return buf;
}

int run(int argc, char** argv)
{
    const Options o = parseCommandLine(argc, argv);
    // --help and --version are answered before any processor is built, and every other option is
    // ignored.
    if (o.help)
    {
        (void)std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.version)
    {
        (void)std::puts("zarn-render " JucePlugin_VersionString);
        return 0;
    }

    // Built only after the cheap exits; both the listings and rendering need it.
    ZarnProcessor processor;
    if (o.listPresets || o.listParams)
    {
        if (o.listPresets)
            listPresets(processor);
        if (o.listParams)
            listParams(processor);
        return 0;
    }

    // Accepted shapes: INPUT and OUTPUT, with or without --save-state, or --save-state alone with
    // no files.
    const bool renders = ! o.files.empty();
    if (o.files.size() == 1)
        usageError("missing OUTPUT (see --help)");
    if (o.files.size() > 2)
        usageError("too many arguments: " + inQuotes(o.files[2]) + " (see --help)");
    if (! renders && ! o.saveState)
        usageError("missing INPUT and OUTPUT (see --help)");

    std::optional<double> tailSeconds;
    bool autoTail = false;
    if (o.tail)
    {
        // "auto" is accepted in any case and with spaces. Otherwise the value is seconds from 0 to
        // 3600, with an optional "s"; "0" gives no tail.
        if (lower(trim(*o.tail)) == "auto")
            autoTail = true;
        else
        {
            std::string rest;
            const auto t = leadingNumber(*o.tail, rest);
            if (! t || ! (rest.empty() || lower(rest) == "s") || *t < 0 || *t > 3600)
                usageError("--tail needs seconds from 0 to 3600 or 'auto', not " + inQuotes(*o.tail));
            tailSeconds = *t;
        }
    }

    // Everything that can be checked is checked before a file is created.
    std::string input, output;
    if (renders)
    {
        input = o.files[0];
        output = o.files[1];
        // Refused before any file is created or any setting applied.
        if (sameTarget(input, output))
            usageError("OUTPUT " + inQuotes(output) + " is the same file as INPUT");
    }
    if (o.saveState && renders)
    {
        if (sameTarget(*o.saveState, output))
            usageError("--save-state and OUTPUT name the same file");
        if (sameTarget(*o.saveState, input))
            usageError("--save-state " + inQuotes(*o.saveState) + " is the same file as INPUT");
    }

    // Settings come before any file is created, so a bad --set fails with nothing on disk. The
    // --save-state folder is checked only after them.
    applySettings(processor, o);
    if (o.saveState)
        checkWritableTarget(*o.saveState, "--save-state");

    // With no files, only the state is written. No layout is set and prepareToPlay is not called.
    if (! renders)
    {
        writeState(processor, *o.saveState);
        return 0;
    }

    // Checked before outputFormatFor, so a folder named "mix" is reported as a folder, not as an
    // unknown format.
    if (struct stat st {}; ::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        usageError("OUTPUT " + inQuotes(output) + " is a folder");
    auto format = outputFormatFor(output);
    // The input is opened before OUTPUT's folder is checked, so an unreadable input is reported
    // first.
    auto reader = openInput(input);
    checkWritableTarget(output, "OUTPUT");

    const double rate = reader->sampleRate;
    const bool mono = reader->numChannels == 1;
    // The input bus follows the file's channels and the output is always stereo, which is why the
    // writer gets 2 channels.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (! processor.setBusesLayout(layout))
        fail(kExitIo, "the processor refused the " + std::string(mono ? "mono" : "stereo") + " input layout");

    // Asked after the settings are applied, so the default tail reflects them.
    if (! autoTail && ! tailSeconds)
        tailSeconds = processor.getTailLengthSeconds();

    // From here on, any Failure deletes the temporary file through TempFile's destructor.
    TempFile temp(output);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(juce::File(temp.getPath()));
        if (! stream->openedOk())
            fail(kExitIo,
                "cannot write " + inQuotes(output) + ": " + stream->getStatus().getErrorMessage().toStdString());
        // The writer gets the raw stream and owns it on success, which is why the unique_ptr lets
        // go just below. If no writer is made, the unique_ptr still deletes the stream.
        writer.reset(format.format->createWriterFor(stream.get(), rate, 2, format.bits, {}, format.quality));
        if (writer == nullptr)
            fail(kExitIo,
                "cannot write " + inQuotes(output) + " as " + format.format->getFormatName().toStdString() + " at "
                    + number(rate) + " Hz");
        (void)stream.release(); // the writer owns it now
    }

    // Set before prepareToPlay, so the processor prepares with the render's own rate and block
    // size.
    processor.setNonRealtime(true);
    processor.setRateAndBufferSizeDetails(rate, o.block);
    processor.prepareToPlay(rate, o.block);
    Renderer renderer(processor, *reader, *writer, o.block);
    // A null tail selects the auto tail inside run.
    const auto result = renderer.run(autoTail ? std::nullopt : tailSeconds, output);
    processor.releaseResources();

    writer.reset(); // writes the header and closes the file
    // The expected length is the input plus the tail actually written, so an auto tail cut after
    // its last loud sample still matches.
    verifyWritten(*format.format, temp.getPath(), output, result.inputSamples + result.tailSamples);
    temp.commit();

    // Written only after OUTPUT is committed, from the processor as it stands after the render.
    if (o.saveState)
        writeState(processor, *o.saveState);

    const auto total = result.inputSamples + result.tailSamples;
    const double seconds = static_cast<double>(total) / rate;
    std::string notes;
    // Only WAV is written as float; the other formats cannot hold a peak above 1, so the summary
    // reports it as clipped.
    if (result.peak > 1.0f && ! format.isFloat)
        notes += ", clipped to full scale in the " + std::to_string(format.bits) + "-bit file";
    if (result.nonFinite > 0)
        notes += ", " + std::to_string(result.nonFinite) + " samples not finite";
    (void)std::printf("zarn-render: %s: %.2f s stereo at %s Hz (%.2f s + %.2f s tail), %.1fx real time, peak %s%s\n",
        output.c_str(), seconds, number(rate).c_str(), static_cast<double>(result.inputSamples) / rate,
        static_cast<double>(result.tailSamples) / rate, result.wallSeconds > 0 ? seconds / result.wallSeconds : 0.0,
        dbfs(result.peak).c_str(), notes.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Before JUCE, whose threads must inherit the blocked signals.
    startSignalWatcher();
    // The parameter state needs JUCE's message manager even without a window.
    juce::ScopedJuceInitialiser_GUI juceInit;
    // Only Failure is caught. stdout is flushed first, so the error line follows any output
    // already printed.
    try
    {
        return run(argc, argv);
    }
    catch (const Failure& f)
    {
        (void)std::fflush(stdout);
        (void)std::fprintf(stderr, "zarn-render: %s\n", f.message.c_str());
        // Returning rather than exiting lets juceInit and the processor shut down in order.
        return f.exitCode;
    }
}
