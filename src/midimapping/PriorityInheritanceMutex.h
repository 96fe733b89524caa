#pragma once

#include <pthread.h>

// A recursive mutex whose owner inherits the priority of any thread waiting for it, so a
// real-time host thread that ends up waiting is not held back by a low-priority owner.
class PriorityInheritanceMutex
{
public:
    PriorityInheritanceMutex() noexcept;
    ~PriorityInheritanceMutex();

    void lock() noexcept;
    void unlock() noexcept;

    PriorityInheritanceMutex (const PriorityInheritanceMutex&) = delete;
    PriorityInheritanceMutex& operator= (const PriorityInheritanceMutex&) = delete;

private:
    pthread_mutex_t mutex;
};
