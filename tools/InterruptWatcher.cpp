/*
 * Turns SIGINT and SIGTERM into a stop flag on a thread of its own. The constructor blocks both
 * signals in the calling thread before it starts the watcher, so threads created later inherit the
 * mask and the signals wait for sigtimedwait. After a signal, the watcher waits out the grace
 * period, then unlinks each pending path under the lock and exits with 128 plus the signal.
 * Setting finished ends both the polling loop and the grace wait.
 */
#include "InterruptWatcher.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace
{
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGINT);
    sigaddset (&set, SIGTERM);
    return set;
}
} // namespace

InterruptWatcher::InterruptWatcher()
{
    const auto set = stopSignals();
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
    watcher = std::thread ([this] { watch(); });
}

InterruptWatcher::~InterruptWatcher()
{
    finished.store (true);
    watcher.join();
}

void InterruptWatcher::addPendingFile (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (pendingLock);
    pending.push_back (file.getFullPathName().toStdString());
}

void InterruptWatcher::removePendingFile (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (pendingLock);
    pending.erase (std::remove (pending.begin(), pending.end(), file.getFullPathName().toStdString()), pending.end());
}

void InterruptWatcher::watch()
{
    const auto set = stopSignals();
    // A 50 ms timeout lets the loop notice finished even when no signal ever arrives.
    const timespec poll { 0, 50 * 1000 * 1000 };

    int received = -1;
    while (! finished.load())
        if ((received = sigtimedwait (&set, nullptr, &poll)) > 0)
            break;

    if (received <= 0)
        return;

    signal.store (received);
    stop.store (true);

    // The render stops between chunks and cleans up itself when it can.
    for (int waited = 0; waited < graceMilliseconds; waited += 10)
    {
        if (finished.load())
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    {
        const std::lock_guard<std::mutex> guard (pendingLock);
        for (const auto& path : pending)
            ::unlink (path.c_str());
    }

    static const char message[] = "quorvane-render: interrupted; no output file was written\n";
    // _exit runs no destructors or atexit handlers while the render thread may still be working;
    // SIGINT (2), for example, gives exit status 130.
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, message, sizeof message - 1);
    ::_exit (128 + received);
}
