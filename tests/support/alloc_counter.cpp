// Zarn — lean algorithmic reverb
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

// The counting reaches glibc's allocator by its own entry points: not under
// the sanitizers, which bring allocators of their own, nor on Windows, whose C
// runtime has no such entry points (the Linux runs cover the audio thread).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
#define ZARN_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZARN_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef ZARN_COUNT_ALLOCATIONS
#define ZARN_COUNT_ALLOCATIONS 1
#endif

namespace
{
thread_local int armed = 0;
thread_local long allocations = 0;

inline void note() noexcept
{
    if (armed > 0)
        ++allocations;
}
} // namespace

namespace zr::test
{
bool allocationCountingAvailable()
{
    return ZARN_COUNT_ALLOCATIONS != 0;
}

AllocationScope::AllocationScope()
    : start(allocations)
{
    ++armed;
}

AllocationScope::~AllocationScope()
{
    --armed;
}

long AllocationScope::count() const
{
    return allocations - start;
}
} // namespace zr::test

#if ZARN_COUNT_ALLOCATIONS
// glibc's own entry points, so the C allocation functions can be interposed
// for the whole process and still reach the real allocator. Their reserved
// names are glibc's.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);
// NOLINTEND(bugprone-reserved-identifier)

extern "C" void* malloc(size_t size)
{
    note();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t n, size_t size)
{
    note();
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    note();
    return __libc_realloc(p, size);
}

extern "C" void free(void* p)
{
    __libc_free(p);
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
    note();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}

namespace
{
void* allocate(std::size_t size)
{
    note();
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    note();
    if (void* p = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
#endif
