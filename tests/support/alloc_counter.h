// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Counts heap allocations made by the current thread while a scope is armed:
// operator new in all its forms and malloc, calloc, realloc and aligned
// allocations. Linked into the test binaries that check the audio thread
// never allocates.
namespace zr::test
{
bool allocationCountingAvailable();

class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
    long count() const;

private:
    long start;
};
} // namespace zr::test
