#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// Opens MIDI input devices for the controller mapping. The plug-in opens the system's inputs;
// tests substitute devices of their own, since no machine is guaranteed to have any.
class MidiInputFactory
{
public:
    // An opened device. Once started it calls its callback on a thread of its own; after stop
    // returns no callback is running or will run.
    class Input
    {
    public:
        virtual ~Input() = default;
        virtual void start() = 0;
        virtual void stop() = 0;
    };

    virtual ~MidiInputFactory() = default;

    // The device with this identifier, delivering to callback, or null when it cannot be opened.
    virtual std::unique_ptr<Input> open (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;

    // The devices a user can choose from now. Message thread.
    virtual juce::Array<juce::MidiDeviceInfo> availableDevices() { return {}; }
};
