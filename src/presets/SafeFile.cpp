// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace zr::files
{

namespace
{
std::string errorText(int err)
{
    return std::generic_category().message(err);
}

// Writes all of it, through short writes and interruptions.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<char> buffer(65536);
    std::size_t offset = 0;
    bool same = true;
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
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
        if (offset + got > size || std::memcmp(buffer.data(), data + offset, got) != 0)
        {
            same = false;
            break;
        }
        offset += got;
    }
    ::close(fd);
    return same && offset == size;
}
} // namespace

int createTemporaryBeside(const std::string& destination, const std::string& tag, std::string& path)
{
    const auto slash = destination.find_last_of('/');
    const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
    std::string pattern = folder + "." + name + tag + "-XXXXXX";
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
    return ::rename(temporary.c_str(), destination.c_str()) == 0 ? 0 : errno;
}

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
    int err = ok ? 0 : errno;
    if (ok && ::fsync(fd) != 0)
    {
        ok = false;
        err = errno;
    }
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
    if (! ok)
        (void)::unlink(tempPath.c_str());
    return ok;
}

} // namespace zr::files
