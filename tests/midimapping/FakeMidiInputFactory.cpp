/*
 * A fake MIDI input factory for tests, which hands out Device objects that each run their own
 * worker thread and call the caller's callback. Queued messages go first, then whatever the
 * generator yields, and only while the device is started. The factory keeps open devices by
 * identifier, counts successful opens, and refuses listed identifiers. When target is set, open
 * and availableDevices pass through to it instead. Each Device's destructor removes it from the
 * factory, so find and openCount only see live devices.
 */
#include "FakeMidiInputFactory.h"

FakeMidiInputFactory::Device::Device (FakeMidiInputFactory& ownerToTell, const juce::String& id,
                                      juce::MidiInputCallback& callbackToCall)
    : owner (ownerToTell), identifier (id), callback (callbackToCall), worker ([this] { run(); })
{
}

FakeMidiInputFactory::Device::~Device()
{
    {
        // Set under the device mutex so the worker's wait predicate sees it when woken.
        std::lock_guard<std::mutex> lock (mutex);
        quitting = true;
    }
    wake.notify_all();
    // Joining first means no callback can still run once the device leaves the factory's map.
    worker.join();

    std::lock_guard<std::mutex> lock (owner.mutex);
    owner.openDevices.erase (identifier);
}

void FakeMidiInputFactory::Device::start()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        started = true;
    }
    wake.notify_all();
}

void FakeMidiInputFactory::Device::stop()
{
    std::unique_lock<std::mutex> lock (mutex);
    started = false;
    // Returns only when no callback is running. A message taken while stopped is popped and then
    // dropped by the started check in run, not kept.
    idle.wait (lock, [this] { return ! delivering; });
}

void FakeMidiInputFactory::Device::send (const juce::MidiMessage& message)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        queue.push_back (message);
    }
    wake.notify_all();
}

void FakeMidiInputFactory::Device::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock (mutex);
    // With a generator set this may return between two deliveries, since the queue stays empty.
    idle.wait (lock, [this] { return queue.empty() && ! delivering; });
}

void FakeMidiInputFactory::Device::generate (std::function<std::optional<juce::MidiMessage>()> next)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        generator = std::move (next);
    }
    wake.notify_all();
}

void FakeMidiInputFactory::Device::stream (const juce::MidiMessage& message)
{
    // The same message repeats until another generate call replaces it.
    generate ([message]() -> std::optional<juce::MidiMessage> { return message; });
}

int FakeMidiInputFactory::Device::deliveredCount()
{
    std::lock_guard<std::mutex> lock (mutex);
    return delivered;
}

void FakeMidiInputFactory::Device::run()
{
    std::unique_lock<std::mutex> lock (mutex);

    for (;;)
    {
        // Queued messages wake the worker even when stopped, but a generator only runs once start
        // has been called.
        wake.wait (lock, [this] { return quitting || ! queue.empty() || (generator && started); });
        if (quitting)
            return;

        std::optional<juce::MidiMessage> message;
        if (! queue.empty())
        {
            message = queue.front();
            queue.pop_front();
        }
        else if (generator)
        {
            message = generator();
        }

        if (message.has_value() && started)
        {
            delivering = true;
            // Unlocked so send, stop and waitUntilIdle can run from inside the callback without
            // deadlocking.
            lock.unlock();
            callback.handleIncomingMidiMessage (nullptr, *message);
            lock.lock();
            delivering = false;
            ++delivered;
        }

        // Lets stop and waitUntilIdle re-check after every pass, delivered or not.
        idle.notify_all();

        if (generator)
        {
            // Let stop and the destructor in between two deliveries.
            lock.unlock();
            // A generator that returns nothing gets a short sleep, so the thread does not spin.
            if (message.has_value())
                std::this_thread::yield();
            else
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            lock.lock();
        }
    }
}

FakeMidiInputFactory::~FakeMidiInputFactory() = default;

std::unique_ptr<MidiInputFactory::Input> FakeMidiInputFactory::open (const juce::String& identifier,
                                                                     juce::MidiInputCallback& callback)
{
    // Forwarded opens skip refusals, duplicate checks and the counts kept here.
    if (target != nullptr)
        return target->open (identifier, callback);

    std::lock_guard<std::mutex> lock (mutex);

    // A second open of the same identifier fails until the first Device is destroyed.
    if (refused.count (identifier) != 0 || openDevices.count (identifier) != 0)
        return nullptr;

    auto device = std::make_unique<Device> (*this, identifier, callback);
    openDevices[identifier] = device.get();
    // Counts only successful opens, so refused or duplicate attempts leave it unchanged.
    ++opened[identifier];
    return device;
}

juce::Array<juce::MidiDeviceInfo> FakeMidiInputFactory::availableDevices()
{
    if (target != nullptr)
        return target->availableDevices();

    std::lock_guard<std::mutex> lock (mutex);
    return available;
}

void FakeMidiInputFactory::setAvailable (juce::Array<juce::MidiDeviceInfo> devices)
{
    std::lock_guard<std::mutex> lock (mutex);
    available = std::move (devices);
}

void FakeMidiInputFactory::setRefused (const juce::String& identifier, bool refuse)
{
    std::lock_guard<std::mutex> lock (mutex);
    if (refuse)
        refused.insert (identifier);
    else
        refused.erase (identifier);
}

FakeMidiInputFactory::Device* FakeMidiInputFactory::find (const juce::String& identifier)
{
    std::lock_guard<std::mutex> lock (mutex);
    const auto it = openDevices.find (identifier);
    // The pointer stays valid only while its Device is alive.
    return it == openDevices.end() ? nullptr : it->second;
}

int FakeMidiInputFactory::openCount()
{
    std::lock_guard<std::mutex> lock (mutex);
    return (int) openDevices.size();
}

int FakeMidiInputFactory::timesOpened (const juce::String& identifier)
{
    std::lock_guard<std::mutex> lock (mutex);
    const auto it = opened.find (identifier);
    return it == opened.end() ? 0 : it->second;
}
