#pragma once

#include "midimapping/MidiInputFactory.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

// MIDI input devices for tests: each opened device delivers the messages sent to it from a
// thread of its own, as an operating system's MIDI service does. Devices can be made to refuse
// to open.
class FakeMidiInputFactory : public MidiInputFactory
{
public:
    class Device : public MidiInputFactory::Input
    {
    public:
        Device (FakeMidiInputFactory& owner, const juce::String& identifier, juce::MidiInputCallback& callback);
        ~Device() override;

        void start() override;
        void stop() override;

        // Queued and delivered on the device's thread once started; dropped while stopped.
        void send (const juce::MidiMessage& message);
        void waitUntilIdle();
        // While started and nothing is queued, the device thread delivers whatever this returns,
        // pausing briefly when it returns nothing. It runs on the device thread.
        void generate (std::function<std::optional<juce::MidiMessage>()> next);
        // Delivers this message over and over until the device is destroyed.
        void stream (const juce::MidiMessage& message);

        std::thread::id threadId() const { return worker.get_id(); }
        int deliveredCount();

    private:
        void run();

        FakeMidiInputFactory& owner;
        const juce::String identifier;
        juce::MidiInputCallback& callback;

        std::mutex mutex;
        std::condition_variable wake, idle;
        std::deque<juce::MidiMessage> queue;
        std::function<std::optional<juce::MidiMessage>()> generator;
        bool started = false, delivering = false, quitting = false;
        int delivered = 0;
        std::thread worker;
    };

    // Opening forwards to another factory when one is given, so a test can watch devices beyond
    // the life of the mapping that owns this one.
    explicit FakeMidiInputFactory (FakeMidiInputFactory* forwardTo = nullptr) : target (forwardTo) {}
    ~FakeMidiInputFactory() override;

    std::unique_ptr<Input> open (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    juce::Array<juce::MidiDeviceInfo> availableDevices() override;

    // The devices listed to a user; opening does not depend on it, as an unplugged device may
    // still be named by a mapping.
    void setAvailable (juce::Array<juce::MidiDeviceInfo> devices);
    void setRefused (const juce::String& identifier, bool refused);

    // The open device with this identifier, or null. Valid until the mapping closes it.
    Device* find (const juce::String& identifier);
    int openCount();
    int timesOpened (const juce::String& identifier);

private:
    FakeMidiInputFactory* const target;
    std::mutex mutex;
    std::set<juce::String> refused;
    juce::Array<juce::MidiDeviceInfo> available;
    std::map<juce::String, Device*> openDevices;
    std::map<juce::String, int> opened;
};
