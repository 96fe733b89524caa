/*
 * Tests the MIDI mapper by feeding it raw MIDI bytes and checking what it writes into the sensor
 * state: per-voice levels, latch flags, the pending latch mask and expression. Each test starts
 * from a reset mapper and a fresh state. The send helper turns a list of ints into a byte message
 * at sample position 0 and passes it to handle together with the shared state and the pending
 * counter. Tests that loop over several cases call reset themselves so that each case starts
 * clean.
 */
#include "sensors/MidiMapper.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace
{
class MidiMapperTest : public testing::Test
{
protected:
    // Every test begins with the mapper reset against this fixture's state, so levels start at 0
    // and expression starts at 1.
    void SetUp() override { mapper.reset (state); }

    void send (std::initializer_list<int> bytes)
    {
        std::vector<uint8_t> data;
        for (int b : bytes)
            data.push_back ((uint8_t) b);
        // The metadata only points into the local vector, which is fine because handle runs before
        // the vector goes out of scope.
        const juce::MidiMessageMetadata message (data.data(), (int) data.size(), 0);
        mapper.handle (message, state, pending);
    }

    // The status byte is the message type ORed with a zero-based channel, so channel 3 gives 0x93.
    void noteOn (int channel, int note, int velocity) { send ({ 0x90 | channel, note, velocity }); }
    void noteOff (int channel, int note) { send ({ 0x80 | channel, note, 64 }); }
    void controller (int channel, int number, int value) { send ({ 0xB0 | channel, number, value }); }

    float level (int voice) const { return state.midiLevels[(size_t) voice]; }

    MidiMapper mapper;
    SensorState state;
    // The tests read this as a bit mask with one bit per voice, flipped on each toggle: voice 0
    // gives 1, and voice 7 then gives 1 | 0x80.
    std::atomic<int> pending { 0 };
};
} // namespace

TEST_F (MidiMapperTest, NotesFromTheBaseNotePlayVoicesOneToEight)
{
    struct Case
    {
        int note;
        int voice; // -1: no voice
    };
    // With the default base note 60, notes 60 to 67 play voices 0 to 7, so 63 plays voice 3. Note
    // 68 is above that range. Note 59 falls in the octave below but past its eighth note, so it
    // neither plays nor latches, and pending stays 0.
    for (const auto& c : { Case { 60, 0 }, Case { 63, 3 }, Case { 67, 7 }, Case { 68, -1 }, Case { 59, -1 }, Case { 127, -1 } })
    {
        mapper.reset (state);
        noteOn (0, c.note, 127);
        for (int v = 0; v < 8; ++v)
            EXPECT_EQ (level (v), v == c.voice ? 1.0f : 0.0f) << "note " << c.note << " voice " << v + 1;
        EXPECT_EQ (pending.load(), 0);
    }
}

// Notes 48 to 55, on any channel, toggle latches for voices 0 to 7. Note 55 on channel 3 therefore
// latches voice 7.
TEST_F (MidiMapperTest, OctaveBelowTogglesLatchesImmediatelyAndMarksThemPending)
{
    noteOn (0, 48, 100);
    EXPECT_TRUE (state.latched[0]);
    EXPECT_EQ (pending.load(), 1);

    noteOn (3, 55, 1);
    EXPECT_TRUE (state.latched[7]);
    EXPECT_EQ (pending.load(), 1 | 0x80);

    noteOff (0, 48); // note-offs in the latch octave do nothing
    noteOn (0, 48, 0);
    EXPECT_TRUE (state.latched[0]);

    noteOn (0, 48, 100); // a second toggle cancels the first
    EXPECT_FALSE (state.latched[0]);
    EXPECT_EQ (pending.load(), 0x80);
    // A latch note never sounds its voice.
    EXPECT_EQ (level (0), 0.0f);
}

TEST_F (MidiMapperTest, VelocityZeroIsANoteOff)
{
    noteOn (0, 60, 90);
    // The level is velocity / 127, so 90 gives about 0.709.
    EXPECT_FLOAT_EQ (level (0), 90.0f / 127.0f);
    noteOn (0, 60, 0);
    EXPECT_EQ (level (0), 0.0f);
}

TEST_F (MidiMapperTest, SustainHoldsReleasedNotesUntilThePedalLifts)
{
    noteOn (0, 60, 127);
    // Controller 64 acts as the sustain pedal. The test later shows that 64 counts as down and 0
    // counts as up.
    controller (0, 64, 127);
    noteOff (0, 60);
    EXPECT_EQ (level (0), 1.0f);
    controller (0, 64, 0);
    EXPECT_EQ (level (0), 0.0f);

    // A note struck while the pedal is down is sustained too.
    controller (0, 64, 64);
    noteOn (0, 61, 127);
    noteOff (0, 61);
    EXPECT_EQ (level (1), 1.0f);

    // The pedal on another channel does not hold this channel's notes.
    controller (1, 64, 127);
    noteOn (0, 62, 127);
    controller (0, 64, 0);
    noteOff (0, 62);
    EXPECT_EQ (level (2), 0.0f);
}

// A voice played on several channels shows the highest level among them, and falls back to the
// next one when that note is released: 102/127 and then 38/127.
TEST_F (MidiMapperTest, VoiceTakesTheLoudestChannel)
{
    noteOn (0, 60, 38);  // 0.3
    noteOn (1, 60, 102); // 0.8
    EXPECT_FLOAT_EQ (level (0), 102.0f / 127.0f);
    noteOff (1, 60);
    EXPECT_FLOAT_EQ (level (0), 38.0f / 127.0f);
}

// Channel pressure can only raise a held note, so 20 leaves it at 100/127 while 120 lifts it. Poly
// pressure sets the note outright, even lower.
TEST_F (MidiMapperTest, PressureRaisesChannelWideButPolyPressureSetsTheNote)
{
    noteOn (0, 60, 100);
    send ({ 0xD0, 20 }); // channel pressure, 2 bytes
    EXPECT_FLOAT_EQ (level (0), 100.0f / 127.0f);
    send ({ 0xD0, 120 });
    EXPECT_FLOAT_EQ (level (0), 120.0f / 127.0f);
    send ({ 0xA0, 60, 20 });
    EXPECT_FLOAT_EQ (level (0), 20.0f / 127.0f);

    // Pressure does not wake released notes.
    noteOff (0, 60);
    send ({ 0xA0, 60, 90 });
    send ({ 0xD0, 90 });
    EXPECT_EQ (level (0), 0.0f);
}

// Controllers 120 and 123 both release channel 0's notes and lift its sustain pedal. Channel 1's
// note is untouched.
TEST_F (MidiMapperTest, AllNotesOffReleasesOnlyItsChannel)
{
    for (int number : { 120, 123 })
    {
        mapper.reset (state);
        noteOn (0, 60, 127);
        noteOn (1, 61, 127);
        controller (0, 64, 127);
        controller (0, number, 0);
        EXPECT_EQ (level (0), 0.0f) << number;
        EXPECT_EQ (level (1), 1.0f) << number;
        noteOn (0, 62, 127); // the pedal was released too
        noteOff (0, 62);
        EXPECT_EQ (level (2), 0.0f) << number;
    }
}

// Controller 11 on any channel sets expression, and 0 gives 0.0. Changing the base note silences
// held notes but keeps expression, and only reset returns expression to 1.
TEST_F (MidiMapperTest, ExpressionFollowsController11AndSurvivesBaseNoteChanges)
{
    controller (5, 11, 0);
    EXPECT_EQ (state.expression, 0.0f);
    noteOn (0, 60, 127);
    mapper.setBaseNote (48, state);
    EXPECT_EQ (level (0), 0.0f);
    EXPECT_EQ (state.expression, 0.0f);
    noteOn (0, 48, 127);
    EXPECT_EQ (level (0), 1.0f);
    mapper.reset (state);
    EXPECT_EQ (state.expression, 1.0f);
}

// None of these messages is a note, pressure, sustain or expression message that the mapper acts
// on, so levels and expression must stay at their reset values.
TEST_F (MidiMapperTest, MalformedMessagesAreIgnored)
{
    send ({ 0x90 });              // too short
    send ({ 0xF0, 0x7E, 0xF7 });  // system message
    send ({ 0x3C, 0x7F, 0x00 });  // running status without status byte
    send ({ 0x90, 60 });          // 2-byte note-on
    send ({ 0xC0, 5 });           // program change
    send ({ 0xE0, 0, 64 });       // pitch bend
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ (level (v), 0.0f);
    EXPECT_EQ (state.expression, 1.0f);

    // Data bytes with their top bit set are masked: 0xBC is note 60.
    send ({ 0x90, 0xBC, 0xFF });
    // Masking gives 0xBC & 0x7F = 60, which plays voice 0, and 0xFF & 0x7F = 127, which gives
    // level 1.0.
    EXPECT_EQ (level (0), 1.0f);
}
