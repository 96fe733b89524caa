#pragma once

#include "midimapping/MidiInputFactory.h"

// No input device ever opens: restoring and handling never need one, and a fuzzer must not reach
// the system's MIDI.
class NoMidiDevices : public MidiInputFactory
{
public:
    std::unique_ptr<Input> open (const juce::String&, juce::MidiInputCallback&) override { return nullptr; }
};
