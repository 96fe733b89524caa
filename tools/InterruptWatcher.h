#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Stops the renderer on SIGINT or SIGTERM within a second, wherever it is: a thread of its own
// waits for the signals (blocked in every other thread), asks the render to stop between chunks,
// and when the render does not return within half a second (stuck reading a file, say) removes
// the files being written and ends the process. Either way the exit status is 128 + the signal.
class InterruptWatcher
{
public:
    // Construct first in main, before any other thread starts, so that every thread inherits the
    // blocked signals.
    InterruptWatcher();
    ~InterruptWatcher();

    const std::atomic<bool>& stopRequested() const noexcept { return stop; }

    // The signal that arrived, or 0.
    int signalReceived() const noexcept { return signal.load(); }

    // A file that must not survive an interruption (a temporary output), until it is released.
    void addPendingFile (const juce::File& file);
    void removePendingFile (const juce::File& file);

    static constexpr int graceMilliseconds = 500;

private:
    void watch();

    std::atomic<bool> stop { false }, finished { false };
    std::atomic<int> signal { 0 };
    std::mutex pendingLock;
    std::vector<std::string> pending;
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE (InterruptWatcher)
};
