#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <dlfcn.h>
#include <pthread.h>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
thread_local AllocationCounter* active = nullptr;

using MutexLock = int (*) (pthread_mutex_t*);
// Resolved before main, so looking it up never happens inside a counted scope.
const MutexLock realMutexLock = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
} // namespace

AllocationCounter::AllocationCounter() noexcept : previous (active) { active = this; }
AllocationCounter::~AllocationCounter() { active = previous; }

void AllocationCounter::noteAllocation (unsigned long size) noexcept
{
    if (active != nullptr)
    {
        ++active->allocations;
        active->allocatedBytes += (long) size;
    }
}

void AllocationCounter::noteLock() noexcept
{
    if (active != nullptr)
        ++active->lockCount;
}

// ThreadSanitizer builds keep the sanitizer's own allocator and lock interceptors: replacing them
// crashes its start-up. Counts then stay 0 there. AddressSanitizer builds keep its allocator,
// which reports every allocation to a hook, and take the lock replacement.
#if defined (QUORVANE_ALLOCATION_HOOKS)
// The sanitizer runtime's interface (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
void countAllocation (const volatile void*, size_t size) { AllocationCounter::noteAllocation (size); }
void ignoreRelease (const volatile void*) {}
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, ignoreRelease);
} // namespace
#endif

#if ! defined (QUORVANE_NO_INTERPOSE) && ! defined (QUORVANE_ALLOCATION_HOOKS)
extern "C"
{
void* malloc (size_t size)
{
    AllocationCounter::noteAllocation (size);
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    AllocationCounter::noteAllocation (n * size);
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    AllocationCounter::noteAllocation (size);
    return __libc_realloc (p, size);
}

void free (void* p) { __libc_free (p); }

void* aligned_alloc (size_t alignment, size_t size)
{
    AllocationCounter::noteAllocation (size);
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
    AllocationCounter::noteAllocation (size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    AllocationCounter::noteAllocation (size);
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

// operator new goes through malloc above and is counted there.
void* operator new (std::size_t size)
{
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#endif

#ifndef QUORVANE_NO_INTERPOSE
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    AllocationCounter::noteLock();
    return realMutexLock (mutex);
}
#endif
