// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One complete file or none: for the small tools that write a few bytes and
// have no signal handling of their own (zarn-snapshot, zarn-state-seeds).
// zarn-render has its own machinery with the same rule.

#include <cstddef>
#include <string>

namespace zarn_tools
{

// Writes `size` bytes to a temporary file beside `path`, syncs and closes it,
// checks that the disk holds exactly those bytes, and only then renames it
// over `path`. On any failure the temporary file is removed, an existing file
// at `path` keeps its bytes, `error` says why and the result is false.
bool writeFileSafely(const std::string& path, const void* data, std::size_t size, std::string& error);

} // namespace zarn_tools
