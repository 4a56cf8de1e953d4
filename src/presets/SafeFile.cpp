// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafeFile.h"

#include "WindowsApi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <atomic>
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace zr::files
{

namespace
{
// Turns an errno value into the system's message text for it, so the Windows and POSIX paths below
// report their errors in the same way.
std::string errorText(int err)
{
    return std::generic_category().message(err);
}

#ifdef _WIN32
// The C runtime's descriptors over wide paths, and _commit for fsync.
using IoSize = int;
// The path goes through widePath, so any UTF-8 name opens whatever the ANSI code page is.
// _O_BINARY turns off newline translation, so holdsExactly compares the raw bytes, and
// _O_NOINHERIT keeps the descriptor out of child processes.
int openRead(const std::string& path)
{
    return ::_wopen(widePath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
// _O_EXCL makes the open fail with EEXIST when the name is already taken. That errno is what the
// retry loop in createTemporaryBeside waits for.
int openNew(const std::string& path)
{
    return ::_wopen(
        widePath(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int sync(int fd)
{
    return ::_commit(fd);
}
// The C runtime's _read and _write take an unsigned count and return an int, so one call moves at
// most 1 GiB (1u << 30). The loops in writeAll and holdsExactly split larger sizes: a 3 GiB write
// goes out in three calls.
unsigned chunk(std::size_t size)
{
    return static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
}

// What errno would say for the Windows errors a move or a removal meets.
int errnoFor(DWORD error)
{
    // Windows error codes are turned into errno values so that callers can format every failure
    // through errorText. Any code not listed here becomes EIO.
    switch (error)
    {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        default:
            return EIO;
    }
}
#else
using IoSize = ssize_t;
int openRead(const std::string& path)
{
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}
int sync(int fd)
{
    return ::fsync(fd);
}
std::size_t chunk(std::size_t size)
{
    return size;
}
#endif

// Writes all of it, through short writes and interruptions.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const IoSize n = ::write(fd, data, chunk(size));
        // An interrupted write is retried without moving forward.
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns zero counts as a failure, so a call that makes no progress cannot
        // keep the loop spinning.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// True when the file holds exactly these bytes.
bool holdsExactly(const std::string& path, const char* data, std::size_t size)
{
    // A file that cannot be opened reads as differing, so the caller reports a mismatch.
    const int fd = openRead(path);
    if (fd < 0)
        return false;
    std::vector<char> buffer(65536);
    std::size_t offset = 0;
    bool same = true;
    for (;;)
    {
        const IoSize n = ::read(fd, buffer.data(), chunk(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            same = false;
            break;
        }
        if (n == 0)
            break;
        const auto got = static_cast<std::size_t>(n);
        // The length check comes before memcmp so that a file longer than expected never reads
        // past `data`. For example, with size 10, offset 8 and got 4, the sum 12 is more than 10
        // and the file differs.
        if (offset + got > size || std::memcmp(buffer.data(), data + offset, got) != 0)
        {
            same = false;
            break;
        }
        offset += got;
    }
    ::close(fd);
    // A file shorter than expected ends with offset below size, so it also counts as differing.
    return same && offset == size;
}
} // namespace

#ifdef _WIN32
// The first call, with no buffer, counts the UTF-16 units; the second fills a string of that
// length. An empty path is answered at once rather than passing a zero length to the API.
std::wstring widePath(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// The new name is the destination's name with a dot in front, the tag, the process id and the
// counter. For example, "dir/file" with tag ".tmp" in process 4312 at count 7 gives
// "dir/.file.tmp-4312-7". The atomic counter keeps threads apart and the process id keeps
// processes apart.
int createTemporaryBeside(const std::string& destination, const std::string& tag, std::string& path)
{
    // No mkstemp in the C runtime: a name of the process and a counter, made
    // with O_EXCL, the next one tried while one is taken.
    static std::atomic<unsigned> counter { 0 };
    const auto slash = destination.find_last_of(kSeparators);
    const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
    // The folder keeps its trailing separator. With no separator it is empty, and the name is
    // relative to the current directory.
    const std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const std::string candidate
            = folder + "." + name + tag + "-" + std::to_string(::_getpid()) + "-" + std::to_string(counter++);
        const int fd = openNew(candidate);
        if (fd >= 0)
        {
            path = candidate;
            return fd;
        }
        // Any error other than a taken name ends the attempts at once, with errno left as the open
        // set it.
        if (errno != EEXIST)
            return -1;
    }
    // After 1000 taken names the failure is reported as EEXIST.
    errno = EEXIST;
    return -1;
}

int moveIntoPlace(const std::string& temporary, const std::string& destination)
{
    // rename refuses to replace a file on Windows; MoveFileEx replaces it in
    // one step and, with write-through, returns once the move is on the disk.
    if (::MoveFileExW(widePath(temporary).c_str(), widePath(destination).c_str(),
            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    // The error is read straight after the failed call, before anything else can change it.
    return errnoFor(::GetLastError());
}

int removeFile(const std::string& path)
{
    return ::DeleteFileW(widePath(path).c_str()) ? 0 : errnoFor(::GetLastError());
}
#else
int createTemporaryBeside(const std::string& destination, const std::string& tag, std::string& path)
{
    const auto slash = destination.find_last_of('/');
    const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
    // mkstemp replaces the six X's in place. For example, "dir/file" with tag ".tmp" gives
    // "dir/.file.tmp-" followed by six random characters.
    std::string pattern = folder + "." + name + tag + "-XXXXXX";
    // The pattern is copied into a writable, NUL-terminated buffer because mkstemp writes the
    // chosen name into it.
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');

    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return -1;
    path = temp.data();
    // mkstemp makes the file private; the finished file gets the permissions
    // any newly created file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
    return fd;
}

int moveIntoPlace(const std::string& temporary, const std::string& destination)
{
    // Both files are in one folder, so rename replaces the destination in a single step.
    return ::rename(temporary.c_str(), destination.c_str()) == 0 ? 0 : errno;
}

int removeFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}
#endif

// The steps run in order (create, write, sync, close, check, move); the first failure is kept and
// the later steps are skipped. The temporary file is removed on any failure, so an existing file
// at `path` is touched only by the final move.
bool writeFileSafely(const std::string& path, const void* data, std::size_t size, std::string& error)
{
    std::string tempPath;
    const int fd = createTemporaryBeside(path, ".tmp", tempPath);
    if (fd < 0)
    {
        error = "cannot create a file beside " + path + ": " + errorText(errno);
        return false;
    }

    const char* bytes = static_cast<const char*>(data);
    bool ok = writeAll(fd, bytes, size);
    // errno is captured at once because sync and close can overwrite it.
    int err = ok ? 0 : errno;
    // The sync comes before the rename so that the bytes are on the disk before the file takes the
    // destination's name.
    if (ok && sync(fd) != 0)
    {
        ok = false;
        err = errno;
    }
    // The descriptor is closed even after a failure. Its error is recorded only when nothing
    // failed earlier, so the first cause is the one reported.
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        err = errno;
    }
    if (! ok)
        error = "cannot write " + path + ": " + errorText(err);
    else if (! holdsExactly(tempPath, bytes, size))
    {
        ok = false;
        error = "cannot write " + path + ": the file on the disk differs from what was written";
    }
    else if (const int moveError = moveIntoPlace(tempPath, path); moveError != 0)
    {
        ok = false;
        error = "cannot write " + path + ": " + errorText(moveError);
    }
    // Whether the removal succeeds is ignored, since `error` already holds the reason.
    if (! ok)
        (void)removeFile(tempPath);
    return ok;
}

} // namespace zr::files
