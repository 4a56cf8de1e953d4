// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How zarn-render gives up: one line naming the problem and an exit status
// that tells a script which kind of problem it was.

#include <string>
#include <utility>

namespace zr::render
{

inline constexpr int kExitIo = 1; // a file could not be read or written
inline constexpr int kExitUsage = 2; // a bad command line or setting

// Every error ends the program with one line naming the problem; thrown to
// main so that the processor and JUCE shut down in order on the way out.
struct Failure
{
    int exitCode;
    std::string message;
};

[[noreturn]] inline void fail(int code, std::string message)
{
    throw Failure { code, std::move(message) };
}

[[noreturn]] inline void usageError(std::string message)
{
    fail(kExitUsage, std::move(message));
}

} // namespace zr::render
