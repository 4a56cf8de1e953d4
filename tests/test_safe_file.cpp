// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The small tools' file writer: a complete file or none, and an existing file
// untouched when the new one cannot be written whole.
#include "safe_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{

struct ScratchFolder
{
    std::string path;

    ScratchFolder()
    {
        char pattern[] = "/tmp/zarn-safe-file-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path = made != nullptr ? made : "";
    }
    ~ScratchFolder()
    {
        for (const auto& name : entries())
            (void)std::remove((path + "/" + name).c_str());
        (void)::rmdir(path.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path.c_str()))
        {
            while (const dirent* e = ::readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.emplace_back(e->d_name);
            ::closedir(dir);
        }
        return names;
    }
};

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The file-size limit a full disk would impose, for one scope; the signal it
// raises is ignored so that the write itself fails.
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
        std::signal(SIGXFSZ, previous);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved {};
    void (*previous)(int) = nullptr;
};

TEST(SafeFile, WritesTheWholeFileAndReplacesTheOldOne)
{
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string target = folder.path + "/out.bin";
    put(target, "old");
    const std::string data(100000, 'z');
    std::string error;
    ASSERT_TRUE(zarn_tools::writeFileSafely(target, data.data(), data.size(), error)) << error;
    EXPECT_EQ(contents(target), data);
    EXPECT_EQ(folder.entries(), std::vector<std::string> { "out.bin" });
}

TEST(SafeFile, AFailedWriteKeepsTheOldFileAndLeavesNothing)
{
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string target = folder.path + "/out.bin";
    put(target, "old");
    const std::string data(100000, 'z');

    // Cut a third of the way in and one byte short of the end.
    for (const rlim_t limit : { rlim_t { 33333 }, rlim_t { 99999 } })
    {
        SCOPED_TRACE(limit);
        std::string error;
        bool written = true;
        {
            const FileSizeLimit full(limit);
            written = zarn_tools::writeFileSafely(target, data.data(), data.size(), error);
        }
        EXPECT_FALSE(written);
        EXPECT_NE(error.find(target), std::string::npos) << error;
        EXPECT_EQ(contents(target), "old");
        EXPECT_EQ(folder.entries(), std::vector<std::string> { "out.bin" });
    }

    std::string error;
    EXPECT_FALSE(zarn_tools::writeFileSafely(folder.path + "/missing/out.bin", data.data(), data.size(), error));
    EXPECT_FALSE(error.empty());
}

} // namespace
