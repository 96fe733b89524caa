#pragma once

#include "midimapping/ParameterMidiMapping.h"
#include "processor/ParameterIDs.h"
#include "processor/ParameterLayout.h"
#include "support/StubProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <set>
#include <vector>

// Every message a mapping restore may fail with; anything else is a fault.
inline const std::set<juce::String> mappingRestoreMessages {
    "MIDI mapping data is too large.",
    "Invalid MIDI mapping file.",
    "Invalid MIDI mapping.",
    "Duplicate MIDI mapping in a layer.",
    "Button mode requires a switch mapped to a note or CC.",
    "Invalid Shift modifier.",
    "Too many MIDI devices in this instance.",
};

// The plug-in's real 70 parameters without the rest of the processor, so the mapping can be
// tested on its own. It also records whether every parameter change happened inside a gesture.
class MappingTestHost : public StubProcessor, private juce::AudioProcessorListener
{
public:
    MappingTestHost() : parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
    {
        addListener (this);
    }

    ~MappingTestHost() override { removeListener (this); }

    static int indexOf (const char* id) { return ParameterIDs::indexOf (id); }
    juce::RangedAudioParameter& parameter (const char* id) { return *parameters.getParameter (id); }
    float value (const char* id) { return parameter (id).getValue(); }

    // Host automation: a change the mapping did not make.
    void automate (const char* id, float normalised)
    {
        auto& p = parameter (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
    }

    juce::AudioProcessorValueTreeState parameters;
    int changesOutsideGestures = 0;
    int changes = 0;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        ++changes;
        if (index < 0 || index >= (int) open.size() || open[(size_t) index] == 0)
            ++changesOutsideGestures;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index >= (int) open.size())
            open.resize ((size_t) index + 1, 0);
        ++open[(size_t) index];
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index < (int) open.size() && open[(size_t) index] > 0)
            --open[(size_t) index];
    }

    std::vector<int> open;
};

// Offers a message to the mapping the way a real-time thread does.
inline bool sendTo (ParameterMidiMapping& mapping, const juce::MidiMessage& message, int source = 0)
{
    return mapping.handle (juce::MidiMessageMetadata (message.getRawData(), message.getRawDataSize(), 0), source);
}

inline bool sendBytes (ParameterMidiMapping& mapping, std::initializer_list<juce::uint8> bytes, int source = 0)
{
    std::vector<juce::uint8> data (bytes);
    return mapping.handle (juce::MidiMessageMetadata (data.data(), (int) data.size(), 0), source);
}

// Channels are 1 to 16 as in juce::MidiMessage.
inline juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }
inline juce::MidiMessage noteOn (int channel, int note, int velocity) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
inline juce::MidiMessage noteOff (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); }
