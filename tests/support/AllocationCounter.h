#pragma once

#include <atomic>

// Counts heap allocations made on the calling thread while a scope is active. The global
// operator new of the test binary reports to it.
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    long count() const noexcept;

    static void noteAllocation() noexcept;

private:
    AllocationCounter* previous;
    long allocations = 0;
};
