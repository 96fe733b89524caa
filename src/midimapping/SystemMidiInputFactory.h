#pragma once

#include "MidiInputFactory.h"

// The operating system's MIDI inputs, through juce::MidiInput.
class SystemMidiInputFactory : public MidiInputFactory
{
public:
    std::unique_ptr<Input> open (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    juce::Array<juce::MidiDeviceInfo> availableDevices() override;
};
