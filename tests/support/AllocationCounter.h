#pragma once

// Counts heap allocations (operator new and the malloc family) and mutex locks made on the
// calling thread while an instance is alive. The test binary and the benchmark link the
// interposed allocation and lock functions that report to it (Linux, glibc).
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    long count() const noexcept { return allocations; }
    long bytes() const noexcept { return allocatedBytes; }
    long locks() const noexcept { return lockCount; }

    static void noteAllocation (unsigned long size) noexcept;
    static void noteLock() noexcept;

private:
    AllocationCounter* previous;
    long allocations = 0, allocatedBytes = 0, lockCount = 0;
};
