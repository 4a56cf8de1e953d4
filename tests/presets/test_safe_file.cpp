// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The small tools' file writer: a complete file or none, and an existing file
// untouched when the new one cannot be written whole.
#include "SafeFile.h"

#include "file_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using zr::test::contents;
#ifndef _WIN32
using zr::test::FileSizeLimit;
#endif
using zr::test::put;
using zr::test::ScratchFolder;

TEST(SafeFile, WritesTheWholeFileAndReplacesTheOldOne)
{
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string target = folder.path + "/out.bin";
    put(target, "old");
    const std::string data(100000, 'z');
    std::string error;
    ASSERT_TRUE(zr::files::writeFileSafely(target, data.data(), data.size(), error)) << error;
    EXPECT_EQ(contents(target), data);
    EXPECT_EQ(folder.entries(), std::vector<std::string> { "out.bin" });
}

#ifndef _WIN32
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
            written = zr::files::writeFileSafely(target, data.data(), data.size(), error);
        }
        EXPECT_FALSE(written);
        EXPECT_NE(error.find(target), std::string::npos) << error;
        EXPECT_EQ(contents(target), "old");
        EXPECT_EQ(folder.entries(), std::vector<std::string> { "out.bin" });
    }

    std::string error;
    EXPECT_FALSE(zr::files::writeFileSafely(folder.path + "/missing/out.bin", data.data(), data.size(), error));
    EXPECT_FALSE(error.empty());
}
#endif

} // namespace
