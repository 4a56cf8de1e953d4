// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the test suites share, without JUCE: the floating-point mode the audio
// thread runs in, seeded noise and exact comparisons.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace zr::test
{

// Sets an environment variable of this process, or removes it (nullptr).
inline void setEnv(const char* name, const char* value)
{
#ifdef _WIN32
    (void)::_putenv_s(name, value != nullptr ? value : ""); // "" removes it
#else
    if (value != nullptr)
        (void)::setenv(name, value, 1);
    else
        (void)::unsetenv(name);
#endif
}

// Flush-to-zero (and, on x86, denormals-are-zero) switched on or off for a
// scope; the previous control state comes back at the end. The processor
// runs the engine with it on; some tests need it off to see what a caller
// without it gets.
class FlushToZero
{
public:
    explicit FlushToZero(bool on = true) noexcept
        : saved(read())
    {
        write(on ? saved | kBits : saved & ~kBits);
    }
    ~FlushToZero() { write(saved); }
    FlushToZero(const FlushToZero&) = delete;
    FlushToZero& operator=(const FlushToZero&) = delete;

    // True when any of the flush bits is set in the current thread.
    static bool isOn() noexcept { return (read() & kBits) != 0; }

private:
#if defined(__x86_64__) || defined(__i386__)
    using Word = unsigned;
    static constexpr Word kBits = 0x8040u; // MXCSR flush-to-zero | denormals-are-zero
    static Word read() noexcept
    {
        return _mm_getcsr();
    }
    static void write(Word w) noexcept
    {
        _mm_setcsr(w);
    }
#elif defined(__aarch64__)
    using Word = unsigned long;
    static constexpr Word kBits = 1ul << 24; // FPCR.FZ
    static Word read() noexcept
    {
        Word w = 0;
        asm volatile("mrs %0, fpcr" : "=r"(w));
        return w;
    }
    static void write(Word w) noexcept
    {
        asm volatile("msr fpcr, %0" : : "r"(w));
    }
#else
    using Word = unsigned;
    static constexpr Word kBits = 0;
    static Word read() noexcept
    {
        return 0;
    }
    static void write(Word) noexcept {}
#endif
    Word saved;
};

// Exact comparison: the same bit pattern (so −0 differs from +0, and a NaN
// equals the same NaN).
inline bool sameBits(float a, float b) noexcept
{
    std::uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

inline bool sameBits(const float* a, const float* b, std::size_t count) noexcept
{
    return std::memcmp(a, b, sizeof(float) * count) == 0;
}

// Marsaglia's 32-bit xorshift: the same sequence on every platform and
// compiler, so a failing seed replays anywhere.
struct Noise
{
    std::uint32_t state;

    std::uint32_t nextBits() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    // Uniform in [0, 1), 24 bits.
    float unit() noexcept { return static_cast<float>(nextBits() >> 8) * (1.0f / 16777216.0f); }

    // Uniform in [−1, 1).
    float next() noexcept { return unit() * 2.0f - 1.0f; }

    void fill(std::vector<float>& v, float amplitude) noexcept
    {
        for (float& x : v)
            x = next() * amplitude;
    }
};

} // namespace zr::test
