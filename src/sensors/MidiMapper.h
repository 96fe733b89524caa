#pragma once

#include "SensorState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

class ParameterMidiMapping;

// Turns host MIDI into per-voice levels, latch toggles and expression. Notes from the base note
// upwards play voices 1 to 8; the octave below toggles their latches. All 16 channels are heard,
// each with its own notes and sustain pedal. Audio thread only.
class MidiMapper
{
public:
    static constexpr int numVoices = 8;
    static constexpr int numChannels = 16;

    // Every message is first offered to the controller mapping, which may consume it. Set once
    // by the processor before audio runs.
    void setMapping (ParameterMidiMapping* newMapping) noexcept { mapping = newMapping; }

    void reset (SensorState& state) noexcept;

    void handle (const juce::MidiMessageMetadata& message, SensorState& state,
                 std::atomic<int>& pendingLatchToggles) noexcept;

    // Forgets every held note and pedal (expression and latches stay).
    void setBaseNote (int newBaseNote, SensorState& state) noexcept;
    int getBaseNote() const noexcept { return baseNote; }

private:
    struct NoteSlot
    {
        bool down = false;
        bool sustained = false;
        float velocity = 0.0f;
        float level = 0.0f;
    };

    void clearNotes (SensorState& state) noexcept;
    void updateLevels (SensorState& state) const noexcept;

    ParameterMidiMapping* mapping = nullptr;
    std::array<std::array<NoteSlot, numVoices>, numChannels> slots {};
    std::array<bool, numChannels> sustainPedal {};
    int baseNote = 60;
};
