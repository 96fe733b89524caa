/*
 * Turns host MIDI bytes into the per-voice levels, latch flips and expression held in SensorState.
 * handle offers each message to the controller mapping first, then parses channel messages into a
 * 16-by-8 grid of note slots (one per channel and voice) plus a sustain flag per channel. After a
 * change, updateLevels folds the grid into midiLevels, taking for each voice the loudest slot over
 * all channels. reset and setBaseNote both empty the grid through clearNotes.
 */
#include "MidiMapper.h"

#include "../midimapping/ParameterMidiMapping.h"

#include <algorithm>

void MidiMapper::reset (SensorState& state) noexcept
{
    clearNotes (state);
    state.expression = 1.0f;
}

void MidiMapper::setBaseNote (int newBaseNote, SensorState& state) noexcept
{
    clearNotes (state);
    // Clearing first matters: a note held under the old base would land in a different slot when
    // its note-off arrives, leaving the old slot sounding forever.
    baseNote = newBaseNote;
}

void MidiMapper::clearNotes (SensorState& state) noexcept
{
    for (auto& channel : slots)
        channel.fill (NoteSlot {});

    sustainPedal.fill (false);
    // Levels are zeroed directly because every slot is now silent; latches and expression are
    // untouched.
    state.midiLevels.fill (0.0f);
}

void MidiMapper::updateLevels (SensorState& state) const noexcept
{
    for (int v = 0; v < numVoices; ++v)
    {
        float level = 0.0f;
        for (const auto& channel : slots)
            level = std::max (level, channel[(size_t) v].level);
        state.midiLevels[(size_t) v] = level;
    }
}

void MidiMapper::handle (const juce::MidiMessageMetadata& message, SensorState& state,
                         std::atomic<int>& pendingLatchToggles) noexcept
{
    // Host MIDI is source 0; a message bound to a parameter (or being learned) goes no further.
    if (mapping != nullptr && mapping->handle (message, 0))
        return;

    const auto* data = message.data;
    const int size = message.numBytes;

    if (data == nullptr || size < 2)
        return;

    const int status = data[0];
    // A message that starts with a data byte, or a system message above 0xEF, is dropped.
    if (status < 0x80 || status > 0xEF)
        return;

    const int ch = status & 0x0F;
    const int type = status & 0xF0;
    const int d1 = data[1] & 0x7F;
    auto& channel = slots[(size_t) ch];

    // Channel pressure carries its value in the first data byte, in its 2-byte and longer forms.
    if (type == 0xD0)
    {
        for (auto& slot : channel)
            if (slot.down)
                slot.level = std::max ((float) d1 / 127.0f, slot.velocity);

        updateLevels (state);
        return;
    }

    // Other 2-byte messages, such as program change, stop here without recomputing levels.
    if (size == 2)
        return;

    const int d2 = data[2] & 0x7F;

    switch (type)
    {
        case 0xB0:
            if (d1 == 64)
            {
                const bool pressed = d2 >= 64;
                sustainPedal[(size_t) ch] = pressed;

                for (auto& slot : channel)
                {
                    if (pressed)
                    {
                        // Pressing catches only slots that are still sounding; released,
                        // unsustained slots already sit at 0.
                        slot.sustained = slot.level > 0.0f;
                    }
                    else
                    {
                        slot.sustained = false;
                        // Lifting the pedal silences notes whose keys are up; held keys keep their
                        // level.
                        if (! slot.down)
                            slot.level = 0.0f;
                    }
                }
            }
            else if (d1 == 11)
            {
                // For example, value 64 gives about 0.504.
                state.expression = (float) d2 / 127.0f;
            }
            else if (d1 == 120 || d1 == 123)
            {
                // All sound off (120) and all notes off (123) clear only this channel's notes and
                // pedal.
                channel.fill (NoteSlot {});
                sustainPedal[(size_t) ch] = false;
            }
            break;

        default:
        {
            const int n = d1 - baseNote;
            const bool noteOn = type == 0x90 && d2 > 0;

            // With base note 60, notes 48 to 55 toggle voices 1 to 8; note 50 gives n = -10, voice
            // index 2. The note-offs of these notes match neither range and are dropped.
            if (noteOn && n + 12 >= 0 && n + 12 <= 7)
            {
                const int voice = n + 12;
                state.latched[(size_t) voice] = ! state.latched[(size_t) voice];
                // The XOR bit lets the message thread mirror the flip into the parameter; two
                // flips before it runs cancel out.
                pendingLatchToggles.fetch_xor (1 << voice);
            }
            else if (n >= 0 && n <= 7)
            {
                auto& slot = channel[(size_t) n];

                if (noteOn)
                {
                    slot.down = true;
                    // Velocity is kept so that channel pressure cannot push the level below it.
                    slot.velocity = slot.level = (float) d2 / 127.0f;
                    slot.sustained = sustainPedal[(size_t) ch];
                }
                else if (type == 0x80 || type == 0x90)
                {
                    slot.down = false;
                    if (! slot.sustained)
                        slot.level = 0.0f;
                }
                else if (type == 0xA0)
                {
                    // Polyphonic pressure sets a held key's level directly, up or down.
                    if (slot.down)
                        slot.level = (float) d2 / 127.0f;
                }
            }
            break;
        }
    }

    updateLevels (state);
}
