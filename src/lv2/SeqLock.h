// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A value handed between the audio thread and the host's threads without a
// lock: one writer at a time (the plug-in's callers never write from two
// threads at once), readers that never hold the writer up. The writer marks a
// write in progress with an odd sequence number; a reader that saw a write
// begin or end while it copied tries again. The value lives in atomic words,
// so a torn copy is discarded, never undefined.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

namespace zr::lv2
{

template <typename T>
class SeqLock
{
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr std::size_t kWords = (sizeof(T) + 3) / 4;

public:
    void write(const T& value) noexcept
    {
        std::uint32_t buffer[kWords] = {};
        std::memcpy(buffer, &value, sizeof(T));
        const auto s = sequence.load(std::memory_order_relaxed);
        sequence.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t i = 0; i < kWords; ++i)
            words[i].store(buffer[i], std::memory_order_relaxed);
        sequence.store(s + 2, std::memory_order_release);
    }

    // One attempt, for the audio thread: false while a write is under way.
    bool tryRead(T& value) const noexcept
    {
        const auto before = sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            return false;
        std::uint32_t buffer[kWords];
        for (std::size_t i = 0; i < kWords; ++i)
            buffer[i] = words[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) != before)
            return false;
        std::memcpy(&value, buffer, sizeof(T));
        return true;
    }

    // For the host's threads: a write is a few hundred bytes, never a wait.
    T read() const noexcept
    {
        T value {};
        while (! tryRead(value))
            std::this_thread::yield();
        return value;
    }

private:
    std::atomic<std::uint32_t> sequence { 0 };
    std::array<std::atomic<std::uint32_t>, kWords> words {};
};

} // namespace zr::lv2
