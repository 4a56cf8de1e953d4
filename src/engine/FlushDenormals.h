// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A fading tail passes through the subnormal range, where arithmetic is tens
// of times slower on many CPUs, and rounding can leave recirculating samples
// stuck there for good. The processor already runs with flush-to-zero on;
// switching it on here too (a no-op then) keeps any other caller from paying
// that cost. For the lifetime of the guard:
//   x86-64   MXCSR FTZ | DAZ: subnormal results and operands count as zero;
//   aarch64  FPCR.FZ (bit 24): the same for results and operands;
//   others   nothing.
// The caller's control state comes back at the end. Both x86 paths run under
// the same MXCSR, so flushing never tells them apart.
#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace zr::detail
{

class FlushDenormals
{
public:
#if defined(__SSE2__)
    FlushDenormals() noexcept
        : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | kFlushBits);
    }
    ~FlushDenormals()
    {
        _mm_setcsr(saved);
    }

private:
    static constexpr unsigned kFlushBits = 0x8040u; // MXCSR FTZ | DAZ
    unsigned saved;
#elif defined(__aarch64__)
    FlushDenormals() noexcept
        : saved(readFpcr())
    {
        writeFpcr(saved | kFlushBit);
    }
    ~FlushDenormals()
    {
        writeFpcr(saved);
    }

private:
    static std::uint64_t readFpcr() noexcept
    {
        std::uint64_t value = 0;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(value) : : "memory");
        return value;
    }
    static void writeFpcr(std::uint64_t value) noexcept
    {
        __asm__ __volatile__("msr fpcr, %0" : : "r"(value) : "memory");
    }

    static constexpr std::uint64_t kFlushBit = std::uint64_t { 1 } << 24; // FPCR.FZ
    std::uint64_t saved;
#else
    FlushDenormals() noexcept = default;
#endif

public:
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;
};

} // namespace zr::detail
