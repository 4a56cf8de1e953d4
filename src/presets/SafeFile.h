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

// Writes `size` bytes to a temporary file beside `path`, syncs and closes it,
// checks that the disk holds exactly those bytes, and only then renames it
// over `path`. On any failure the temporary file is removed, an existing file
// at `path` keeps its bytes, `error` says why and the result is false.
bool writeFileSafely(const std::string& path, const void* data, std::size_t size, std::string& error);

// Creates a new, empty file beside `destination` (in its folder, so the
// final rename stays on one file system), named "." + its name + `tag` + a
// unique suffix, with the permissions any new file gets. Returns the open
// descriptor and sets `path`, or -1 with errno set.
int createTemporaryBeside(const std::string& destination, const std::string& tag, std::string& path);

// Puts the finished file `temporary` in place of `destination`, replacing
// any file there. Returns 0, or the error number.
int moveIntoPlace(const std::string& temporary, const std::string& destination);

} // namespace zr::files
