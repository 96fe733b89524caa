#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local AllocationCounter* activeCounter = nullptr;
thread_local long* activeCount = nullptr;
} // namespace

AllocationCounter::AllocationCounter() noexcept : previous (activeCounter)
{
    activeCounter = this;
    activeCount = &allocations;
}

AllocationCounter::~AllocationCounter()
{
    activeCounter = previous;
    activeCount = previous != nullptr ? &previous->allocations : nullptr;
}

long AllocationCounter::count() const noexcept { return allocations; }

void AllocationCounter::noteAllocation() noexcept
{
    if (activeCount != nullptr)
        ++*activeCount;
}

void* operator new (std::size_t size)
{
    AllocationCounter::noteAllocation();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    AllocationCounter::noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
