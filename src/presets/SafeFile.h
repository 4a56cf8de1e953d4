// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One complete file or none. Every file the project writes goes to a
// temporary file beside its destination, is checked on the disk after closing
// and only then renamed over the destination: user presets, the editor's
// settings, zarn-snapshot's pictures, the fuzzer's seeds, and zarn-render's
// audio (which streams into the temporary file itself and removes it when a
// signal ends the program).

#include <cstddef>
#include <string>

namespace zr::files
{

// Paths are UTF-8 text on every system. On Windows they reach the file system
// through its wide (UTF-16) functions, so any Unicode name works whatever the
// ANSI code page, and either slash separates folders.
#ifdef _WIN32
inline constexpr const char* kSeparators = "/\\";
std::wstring widePath(const std::string& utf8);
#else
inline constexpr const char* kSeparators = "/";
#endif

// Writes `size` bytes to a temporary file beside `path`, syncs and closes it,
// checks that the disk holds exactly those bytes, and only then renames it
// over `path` (replacing a file there). On any failure the temporary file is removed, an existing file
// at `path` keeps its bytes, `error` says why and the result is false.
bool writeFileSafely(const std::string& path, const void* data, std::size_t size, std::string& error);

// Creates a new, empty file beside `destination` (in its folder, so the
// final rename stays on one file system), named "." + its name + `tag` + a
// unique suffix, with the permissions any new file gets. Returns the open
// descriptor and sets `path`, or -1 with errno set.
int createTemporaryBeside(const std::string& destination, const std::string& tag, std::string& path);

// Puts the finished file `temporary` in place of `destination`, replacing
// any file there, in one step (on Windows MoveFileEx, which also returns only
// once the move is on the disk). Returns 0, or the error number.
int moveIntoPlace(const std::string& temporary, const std::string& destination);

// Removes a file. Returns 0, or the error number.
int removeFile(const std::string& path);

} // namespace zr::files
