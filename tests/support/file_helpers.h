// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tests of files share: a scratch folder, whole-file reads and
// writes (paths in UTF-8), and a full disk for one scope (POSIX only).

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <atomic>
#include <process.h>
#else
#include <sys/resource.h>
#endif

namespace zr::test
{

// A fresh folder in the system's temporary folder, removed with everything
// in it at the end.
struct ScratchFolder
{
    std::string path;

    ScratchFolder()
    {
#ifdef _WIN32
        static std::atomic<int> counter { 0 };
        std::error_code ec;
        const auto base = std::filesystem::temp_directory_path(ec);
        for (int attempt = 0; ! ec && attempt < 100 && path.empty(); ++attempt)
        {
            const auto folder = base / ("zarn-test-" + std::to_string(::_getpid()) + "-" + std::to_string(counter++));
            if (std::filesystem::create_directory(folder, ec))
                path = folder.u8string();
        }
#else
        char pattern[] = "/tmp/zarn-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path = made != nullptr ? made : "";
#endif
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (! path.empty())
            std::filesystem::remove_all(std::filesystem::u8path(path), ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The names in `sub` (the folder itself by default), in no set order.
    std::vector<std::string> entries(const std::string& sub = {}) const
    {
        std::vector<std::string> names;
        std::error_code ec;
        const auto folder = std::filesystem::u8path(sub.empty() ? path : path + "/" + sub);
        for (std::filesystem::directory_iterator it(folder, ec), end; ! ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().u8string());
        return names;
    }
};

inline std::string contents(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void put(const std::string& path, const std::string& text)
{
    std::ofstream(std::filesystem::u8path(path), std::ios::binary) << text;
}

#ifndef _WIN32
// The file-size limit a full disk would impose, for one scope; the signal it
// raises is ignored so that the write itself fails. It stops root as well,
// which permission bits do not. Windows has no such limit.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        previous = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        (void)std::signal(SIGXFSZ, previous);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved {};
    void (*previous)(int) = nullptr;
};
#endif

} // namespace zr::test
