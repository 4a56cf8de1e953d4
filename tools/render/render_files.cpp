// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_files.h"

#include "PluginProcessor.h"
#include "SafeFile.h"
#include "WindowsApi.h"
#include "render_failure.h"
#include "render_measure.h"
#include "render_text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace zr::render
{
namespace
{

//==============================================================================
// Temporary files and signals. SIGINT, SIGTERM and SIGHUP are blocked in main
// before JUCE starts any thread, so every thread inherits the mask and none
// of them is interrupted; one watcher thread takes the signals with sigwait,
// removes the temporary files and then lets the signal end the process as it
// would have. Being an ordinary thread, it may take a lock, which closes the
// gap between a file's creation and its registration. On Windows, Ctrl-C,
// Ctrl-Break and closing the console call a handler that Windows runs on a
// thread of its own, which does the same before the process ends.

// Never destroyed, so that a signal arriving while the program exits still
// finds them.
struct TempRegistry
{
    std::mutex lock;
    std::vector<std::string> paths;
};

TempRegistry& temps()
{
    static auto* registry = new TempRegistry;
    return *registry;
}

// Removes every registered temporary file. The caller holds the lock and
// keeps it to the end: the main thread must not create a file now.
void removeTemps()
{
    for (const auto& path : temps().paths)
        (void)zr::files::removeFile(path);
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event)
    {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
        {
            temps().lock.lock(); // never released: the process ends holding it
            removeTemps();
            // Ends the process at once, as an interrupted console program
            // ends, without running anything more of it.
            ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// The files' volume and index: the C runtime's stat gives no inode.
bool sameFile(const std::string& a, const std::string& b)
{
    const auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
    {
        const HANDLE h = ::CreateFileW(zr::files::widePath(path).c_str(), 0,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
            nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
        ::CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia {}, ib {};
    return identify(a, ia) && identify(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber
        && ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}
#else
sigset_t watchedSignals;

void watchSignals()
{
    int sig = 0;
    if (sigwait(&watchedSignals, &sig) != 0)
        return;
    const std::lock_guard<std::mutex> lock(temps().lock);
    removeTemps();
    (void)std::signal(sig, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &watchedSignals, nullptr);
    (void)std::raise(sig);
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa
    {
    }, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
#endif

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of(zr::files::kSeparators);
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The canonical path a not-yet-existing file would get: its folder resolved,
// its own name kept.
std::string canonicalTarget(const std::string& p)
{
    const auto slash = p.find_last_of(zr::files::kSeparators);
    const std::string dir = folderOf(p);
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    const auto resolvedDir = canonical(dir);
    if (resolvedDir.empty())
        return {};
    return (resolvedDir == "/" ? "" : resolvedDir) + "/" + base;
}

} // namespace

void startSignalWatcher()
{
#ifdef _WIN32
    (void)::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    sigemptyset(&watchedSignals);
    for (int sig : { SIGINT, SIGTERM, SIGHUP })
        sigaddset(&watchedSignals, sig);
    pthread_sigmask(SIG_BLOCK, &watchedSignals, nullptr);
    std::thread(watchSignals).detach();
#endif
}

//==============================================================================
// TempFile

TempFile::TempFile(const std::string& destination)
    : dest(destination)
{
    int fd, err;
    {
        const std::lock_guard<std::mutex> lock(temps().lock);
        fd = zr::files::createTemporaryBeside(dest, ".zarn-render", path);
        err = errno;
        if (fd >= 0)
            temps().paths.push_back(path);
    }
    if (fd < 0)
        fail(kExitIo, "cannot write to folder " + inQuotes(folderOf(dest)) + ": " + errorText(err));
    ::close(fd);
}

TempFile::~TempFile()
{
    const std::lock_guard<std::mutex> lock(temps().lock);
    if (forget())
        (void)zr::files::removeFile(path);
}

void TempFile::commit()
{
    const std::lock_guard<std::mutex> lock(temps().lock);
    if (const int err = zr::files::moveIntoPlace(path, dest); err != 0)
        fail(kExitIo, "cannot write " + inQuotes(dest) + ": " + errorText(err));
    forget();
}

// Drops the file from the watcher's list; true if it was still there. The
// caller holds the registry's lock.
bool TempFile::forget()
{
    auto& paths = temps().paths;
    const auto it = std::find(paths.begin(), paths.end(), path);
    if (it == paths.end())
        return false;
    paths.erase(it);
    return true;
}

//==============================================================================
// Paths

std::string canonical(const std::string& p)
{
#ifdef _WIN32
    // The full path of something that exists (links are rare on Windows;
    // sameFile catches them).
    struct stat st
    {
    };
    char* resolved = ::stat(p.c_str(), &st) == 0 ? ::_fullpath(nullptr, p.c_str(), 0) : nullptr;
#else
    char* resolved = ::realpath(p.c_str(), nullptr);
#endif
    if (resolved == nullptr)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool sameTarget(const std::string& a, const std::string& b)
{
    const auto ca = canonicalTarget(a);
    return (! ca.empty() && ca == canonicalTarget(b)) || sameFile(a, b);
}

juce::MemoryBlock readWholeFile(const std::string& path, const char* what)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        fail(kExitIo, std::string("cannot read ") + what + inQuotes(path) + ": " + errorText(errno));
    if (S_ISDIR(st.st_mode))
        fail(kExitIo, std::string("cannot read ") + what + inQuotes(path) + ": it is a folder");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        fail(kExitIo, std::string("cannot read ") + what + inQuotes(path) + ": " + errorText(errno));
    juce::MemoryBlock data;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    const bool bad = std::ferror(f) != 0;
    (void)std::fclose(f);
    if (bad)
        fail(kExitIo, std::string("cannot read ") + what + inQuotes(path) + ": read error");
    return data;
}

void checkWritableTarget(const std::string& path, const char* what)
{
    if (path.empty() || std::string_view(zr::files::kSeparators).find(path.back()) != std::string_view::npos)
        usageError(std::string(what) + " " + inQuotes(path) + " names a folder, not a file");
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        usageError(std::string(what) + " " + inQuotes(path) + " is a folder");
    const std::string dir = folderOf(path);
    if (::stat(dir.c_str(), &st) != 0)
        fail(kExitIo, "cannot write " + inQuotes(path) + ": folder " + inQuotes(dir) + " does not exist");
    if (! S_ISDIR(st.st_mode))
        fail(kExitIo, "cannot write " + inQuotes(path) + ": " + inQuotes(dir) + " is not a folder");
#ifdef _WIN32
    const int mode = W_OK; // the C runtime knows no X_OK
#else
    const int mode = W_OK | X_OK;
#endif
    if (::access(dir.c_str(), mode) != 0)
        fail(kExitIo, "cannot write to folder " + inQuotes(dir) + ": " + errorText(errno));
}

//==============================================================================
// Writing

namespace
{

class LoggedFileStream final : public juce::OutputStream
{
public:
    LoggedFileStream(const std::string& path, WriteLog& l)
        : file(juce::File(path))
        , log(l)
    {
        note(true);
    }

    ~LoggedFileStream() override
    {
        // The writer's last bytes, then fsync: the file is on the disk before
        // it can replace anything.
        file.flush();
        note(true);
    }

    bool openedOk() const { return file.openedOk(); }

    void flush() override
    {
        file.flush();
        note(true);
    }

    bool setPosition(juce::int64 pos) override
    {
        const bool ok = file.setPosition(pos);
        note(ok);
        return ok;
    }

    juce::int64 getPosition() override { return file.getPosition(); }

    bool write(const void* data, size_t n) override
    {
        const auto at = file.getPosition();
        const bool ok = file.write(data, n);
        log.bytes = std::max(log.bytes, at + static_cast<juce::int64>(n));
        note(ok);
        return ok;
    }

private:
    // Keeps the first error. A write that the disk took only part of fails
    // without an error of its own.
    void note(bool ok)
    {
        if (! log.error.empty())
            return;
        if (file.getStatus().failed())
            log.error = file.getStatus().getErrorMessage().toStdString();
        else if (! ok)
            log.error = "the disk took only part of it (disk full?)";
    }

    juce::FileOutputStream file;
    WriteLog& log;
};

// The first proof that a file is complete: no error on the way, and as many
// bytes on the disk as were written.
void checkOnDisk(const std::string& tempPath, const std::string& destination, const WriteLog& log)
{
    if (! log.error.empty())
        fail(kExitIo, writeFailure(destination, log));
    struct stat st
    {
    };
    if (::stat(tempPath.c_str(), &st) != 0)
        fail(kExitIo, "writing " + inQuotes(destination) + " failed: " + errorText(errno));
    if (st.st_size != log.bytes)
        fail(kExitIo,
            "writing " + inQuotes(destination) + " failed: " + std::to_string(st.st_size) + " of "
                + std::to_string(log.bytes) + " bytes reached the disk (disk full?)");
}

} // namespace

std::unique_ptr<juce::OutputStream> openLoggedFile(const std::string& path, WriteLog& log)
{
    auto stream = std::make_unique<LoggedFileStream>(path, log);
    if (! stream->openedOk())
        return nullptr;
    return stream;
}

std::string writeFailure(const std::string& path, const WriteLog& log)
{
    return "writing " + inQuotes(path) + " failed: " + (log.error.empty() ? "(disk full?)" : log.error);
}

void writeState(ZarnProcessor& processor, const std::string& path)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    writeState(state, path);
}

void writeState(const juce::MemoryBlock& state, const std::string& path)
{
    writeBytes(state, path);
}

void writeBytes(const juce::MemoryBlock& bytes, const std::string& path)
{
    TempFile temp(path);
    WriteLog log;
    {
        auto out = openLoggedFile(temp.getPath(), log);
        if (out == nullptr)
            fail(kExitIo, "cannot write " + inQuotes(path) + ": " + log.error);
        (void)out->write(bytes.getData(), bytes.getSize()); // a failure is in the log
    }
    checkOnDisk(temp.getPath(), path, log);
    if (readWholeFile(temp.getPath(), "the file written to ") != bytes)
        fail(kExitIo, "writing " + inQuotes(path) + " failed: the file on the disk differs from what was written");
    temp.commit();
}

void verifyWritten(juce::AudioFormat& format, const std::string& tempPath, const std::string& output,
    juce::int64 expectedFrames, const WriteLog& log)
{
    checkOnDisk(tempPath, output, log);
    std::unique_ptr<juce::AudioFormatReader> check;
    if (auto stream = juce::File(tempPath).createInputStream())
        check.reset(format.createReaderFor(stream.release(), true));
    if (check == nullptr || check->numChannels != 2)
        fail(kExitIo, "writing " + inQuotes(output) + " failed: the file on the disk does not read back");
    const auto extent = measureAudio(tempPath, *check);
    if (extent.claimed != expectedFrames || extent.present != expectedFrames)
        fail(kExitIo,
            "writing " + inQuotes(output) + " failed: the file on the disk holds "
                + std::to_string(std::min(extent.claimed, extent.present)) + " of the " + std::to_string(expectedFrames)
                + " frames written");
}

} // namespace zr::render
