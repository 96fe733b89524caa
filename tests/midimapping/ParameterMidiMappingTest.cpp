/*
 * Tests ParameterMidiMapping's real-time entry point, handle, mostly without servicing: which raw
 * messages can be learned and the key each yields, how the toggle flag is chosen, how Shift is
 * learned and tracked, and which messages are consumed. One test also checks that handle neither
 * allocates nor locks. Expected keys are built from their parts with the local key helper, which
 * packs them the same way getBindingKey returns them. A few tests call service to see which
 * parameter a message reached, and one checks the text describeKey gives.
 */
#include "FakeMidiInputFactory.h"
#include "MappingTestHost.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
// Source sits in bits 16 and up, the status nibble in bits 12 to 15, channel - 1 in bits 8 to 11
// and the number in the low 7 bits, with 0x80 left for the toggle flag; key(0, 11, 1, 74) is
// 0xB000 | 0x4A = 0xB04A.
constexpr uint32_t key (int source, int kind, int channel, int number)
{
    return ((uint32_t) source << 16) | ((uint32_t) kind << 12) | ((uint32_t) (channel - 1) << 8) | (uint32_t) number;
}

class MappingDispatchTest : public testing::Test
{
protected:
    // beginLearn takes slot + 1; the message must be consumed and must finish the learn.
    void learn (int slot, const juce::MidiMessage& message, int source = 0)
    {
        ASSERT_TRUE (mapping.beginLearn (slot + 1, {}, {}).wasOk());
        EXPECT_TRUE (sendTo (mapping, message, source));
        EXPECT_EQ (mapping.getLearnTarget(), 0);
    }

    void bind (const juce::String& body)
    {
        ASSERT_TRUE (mapping.restore ("<QUORVANE_MIDI version=\"2\">" + body + "</QUORVANE_MIDI>").wasOk());
        mapping.service();
    }

    static int slotOf (const char* id, bool shifted = false)
    {
        return MappingTestHost::indexOf (id) + (shifted ? ParameterMidiMapping::numParameters : 0);
    }

    MappingTestHost host;
    ParameterMidiMapping mapping { host.parameters, std::make_unique<FakeMidiInputFactory>() };
};

// Decoding: which messages can be learned, and the key each one yields.
TEST_F (MappingDispatchTest, LearnsTheKeyOfEveryMappableKindAndIgnoresTheRest)
{
    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
        int source;
        uint32_t expectedKey; // 0: not learnable, not consumed
    };

    // Kinds are status nibbles: 9 note on, 10 poly pressure, 11 CC, 13 channel pressure, 14 pitch
    // wheel. Pressure and pitch wheel keys carry number 0, data bytes are masked (0xC5 & 0x7F =
    // 0x45), and a learn begun with no device id takes only source 0, so source 3 is ignored like
    // 71 and -1.
    const Case cases[] = {
        { "CC 74 on channel 1", { 0xB0, 74, 100 }, 0, key (0, 11, 1, 74) },
        { "CC at 0 still learns", { 0xB3, 7, 0 }, 0, key (0, 11, 4, 7) },
        { "note on channel 10", { 0x99, 36, 90 }, 0, key (0, 9, 10, 36) },
        { "poly pressure", { 0xA2, 60, 30 }, 0, key (0, 10, 3, 60) },
        { "channel pressure, 2 bytes", { 0xD5, 99 }, 0, key (0, 13, 6, 0) },
        { "channel pressure, 3 bytes", { 0xD5, 99, 12 }, 0, key (0, 13, 6, 0) },
        { "pitch wheel", { 0xEF, 0x12, 0x40 }, 0, key (0, 14, 16, 0) },
        { "data bytes masked", { 0xB0, 0xC5, 0xFF }, 0, key (0, 11, 1, 0x45) },
        { "note off (nibble 8)", { 0x80, 36, 64 }, 0, 0 },
        { "note on with velocity 0", { 0x90, 36, 0 }, 0, 0 },
        { "program change", { 0xC0, 5 }, 0, 0 },
        { "2-byte CC", { 0xB0, 5 }, 0, 0 },
        { "system message", { 0xF2, 1, 2 }, 0, 0 },
        { "running-status data", { 0x40, 1, 2 }, 0, 0 },
        { "single byte", { 0xD0 }, 0, 0 },
        { "another source", { 0xB0, 1, 1 }, 3, 0 },
        { "source out of range", { 0xB0, 1, 1 }, 71, 0 },
        { "negative source", { 0xB0, 1, 1 }, -1, 0 },
    };

    const int slot = slotOf ("mod12");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // clearAll ends any learn left by the previous case and empties the slot, so each case
        // starts unbound.
        mapping.clearAll();
        ASSERT_TRUE (mapping.beginLearn (slot + 1, {}, {}).wasOk());

        const auto before = mapping.getRevision();
        const bool consumed = mapping.handle (juce::MidiMessageMetadata (c.bytes.data(), (int) c.bytes.size(), 0), c.source);

        EXPECT_EQ (consumed, c.expectedKey != 0);
        EXPECT_EQ (mapping.getBindingKey (slot), c.expectedKey);
        EXPECT_EQ (mapping.getLearnTarget(), c.expectedKey != 0 ? 0 : slot + 1);
        // Only a completed learn adds a revision.
        EXPECT_EQ (mapping.getRevision(), before + (c.expectedKey != 0 ? 1u : 0u));
    }
}

TEST_F (MappingDispatchTest, LearnOnADeviceSourceIgnoresHostMidi)
{
    auto* devices = new FakeMidiInputFactory();
    ParameterMidiMapping deviceMapping { host.parameters, std::unique_ptr<MidiInputFactory> (devices) };
    const int slot = slotOf ("mod12");

    ASSERT_TRUE (deviceMapping.beginLearn (slot + 1, "pad-id", "Pad").wasOk());
    // Host MIDI is neither consumed nor learned while a device learn waits.
    EXPECT_FALSE (sendTo (deviceMapping, cc (1, 20, 100), 0));
    EXPECT_EQ (deviceMapping.getLearnTarget(), slot + 1);

    // The device learn takes source 1 and keys the binding with it.
    EXPECT_TRUE (sendTo (deviceMapping, cc (1, 20, 100), 1));
    EXPECT_EQ (deviceMapping.getBindingKey (slot), key (1, 11, 1, 20));
}

TEST_F (MappingDispatchTest, ToggleFlagFollowsTheParameterAndTheButtonMode)
{
    struct Case
    {
        const char* parameter;
        bool buttonMode;
        juce::MidiMessage message;
        bool toggle;
    };

    const Case cases[] = {
        { "latch1", true, noteOn (1, 40, 100), true },   // a note on a switch always toggles
        { "latch1", false, noteOn (1, 40, 100), true },
        { "mod12", true, noteOn (1, 40, 100), false },   // a note on a knob is momentary
        { "latch1", true, cc (1, 40, 100), true },        // a CC on a switch follows the button mode
        { "latch1", false, cc (1, 40, 100), false },
        { "modsrc12", true, cc (1, 40, 100), true },      // choices are switches too
        { "midibase", true, cc (1, 40, 100), false },     // an integer parameter is not a switch
        { "latch1", true, juce::MidiMessage::aftertouchChange (1, 40, 100), false },
        { "latch1", true, juce::MidiMessage::pitchWheel (1, 12000), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + " " + c.message.getDescription());
        mapping.clearAll();
        const int slot = slotOf (c.parameter);
        // Button mode is set while the slot is still unbound; for mod12 the call has no effect, as
        // it is not a switch.
        mapping.setButtonMode (slot, c.buttonMode);
        learn (slot, c.message);
        EXPECT_EQ ((mapping.getBindingKey (slot) & ParameterMidiMapping::toggleFlag) != 0, c.toggle);
    }
}

TEST_F (MappingDispatchTest, ShiftLearnTakesOnlyPressedNotesAndControllers)
{
    ASSERT_TRUE (mapping.beginLearn (ParameterMidiMapping::shiftTarget, {}, {}).wasOk());

    // Pressure and pitch wheel cannot become Shift, and neither can a release: CC 63 counts as
    // released, as does a note off, so none of these is consumed.
    EXPECT_FALSE (sendTo (mapping, juce::MidiMessage::pitchWheel (1, 16000)));
    EXPECT_FALSE (sendTo (mapping, juce::MidiMessage::channelPressureChange (1, 120)));
    EXPECT_FALSE (sendTo (mapping, juce::MidiMessage::aftertouchChange (1, 60, 120)));
    EXPECT_FALSE (sendTo (mapping, cc (2, 64, 63)));
    EXPECT_FALSE (sendTo (mapping, noteOff (1, 60)));
    EXPECT_EQ (mapping.getLearnTarget(), ParameterMidiMapping::shiftTarget);
    EXPECT_EQ (mapping.getShiftKey(), 0u);

    const auto revision = mapping.getRevision();
    // 64 is the lowest CC value that counts as pressed, so the learning message also leaves Shift
    // held.
    EXPECT_TRUE (sendTo (mapping, cc (2, 64, 64)));
    EXPECT_EQ (mapping.getShiftKey(), key (0, 11, 2, 64));
    EXPECT_TRUE (mapping.isShiftHeld());
    EXPECT_EQ (mapping.getLearnTarget(), 0);
    EXPECT_EQ (mapping.getRevision(), revision + 1);

    // The Shift CC at 0 is consumed and releases Shift.
    EXPECT_TRUE (sendTo (mapping, cc (2, 64, 0)));
    EXPECT_FALSE (mapping.isShiftHeld());
}

TEST_F (MappingDispatchTest, TheShiftKeyCannotBeLearnedIntoASlot)
{
    bind ("<SHIFT kind='9' channel='1' number='50'/>");
    const int slot = slotOf ("mod12");

    ASSERT_TRUE (mapping.beginLearn (slot + 1, {}, {}).wasOk());
    // The Shift note is consumed as Shift even while a slot is learning, and the learn keeps
    // waiting.
    EXPECT_TRUE (sendTo (mapping, noteOn (1, 50, 100)));
    EXPECT_TRUE (mapping.isShiftHeld());
    EXPECT_EQ (mapping.getBindingKey (slot), 0u);
    EXPECT_EQ (mapping.getLearnTarget(), slot + 1);
}

TEST_F (MappingDispatchTest, ALearningMessageDrivesOnlyTheLearnedSlot)
{
    bind ("<MAP parameter='mod34' kind='10' channel='1' number='60'/>");
    const float before = host.value ("mod34");

    // mod34 is already bound to the same poly pressure key.
    learn (slotOf ("mod12"), juce::MidiMessage::aftertouchChange (1, 60, 100));
    mapping.service();

    EXPECT_NEAR (host.value ("mod12"), 100.0f / 127.0f, 1.0e-4f);
    EXPECT_EQ (host.value ("mod34"), before);

    // From the next message on both follow.
    EXPECT_TRUE (sendTo (mapping, juce::MidiMessage::aftertouchChange (1, 60, 50)));
    mapping.service();
    EXPECT_NEAR (host.value ("mod12"), 50.0f / 127.0f, 1.0e-4f);
    EXPECT_NEAR (host.value ("mod34"), 50.0f / 127.0f, 1.0e-4f);
}

TEST_F (MappingDispatchTest, OnlyTheActiveLayerResponds)
{
    bind ("<SHIFT kind='11' channel='1' number='80'/>"
          "<MAP parameter='mod12' kind='10' channel='1' number='60'/>"
          "<MAP parameter='mod34' kind='10' channel='1' number='60' shifted='1'/>");

    sendTo (mapping, juce::MidiMessage::aftertouchChange (1, 60, 20));
    mapping.service();
    EXPECT_NEAR (host.value ("mod12"), 20.0f / 127.0f, 1.0e-4f);
    EXPECT_EQ (host.value ("mod34"), 0.0f);

    // The Shift CC is consumed, and from then on the shifted layer takes the shared key.
    EXPECT_TRUE (sendTo (mapping, cc (1, 80, 127)));
    sendTo (mapping, juce::MidiMessage::aftertouchChange (1, 60, 90));
    mapping.service();
    EXPECT_NEAR (host.value ("mod12"), 20.0f / 127.0f, 1.0e-4f);
    EXPECT_NEAR (host.value ("mod34"), 90.0f / 127.0f, 1.0e-4f);

    EXPECT_TRUE (sendTo (mapping, cc (1, 80, 0)));
    sendTo (mapping, juce::MidiMessage::aftertouchChange (1, 60, 40));
    mapping.service();
    EXPECT_NEAR (host.value ("mod12"), 40.0f / 127.0f, 1.0e-4f);
    EXPECT_NEAR (host.value ("mod34"), 90.0f / 127.0f, 1.0e-4f);
}

TEST_F (MappingDispatchTest, AShiftKeyNeverDrivesAParameterBoundToItToo)
{
    bind ("<SHIFT kind='11' channel='1' number='80'/>"
          "<MAP parameter='mod12' kind='11' channel='1' number='80'/>");

    // The CC is consumed as Shift, so the slot bound to the same key gets nothing.
    EXPECT_TRUE (sendTo (mapping, cc (1, 80, 127)));
    mapping.service();
    EXPECT_EQ (host.value ("mod12"), 0.0f);
}

TEST_F (MappingDispatchTest, AllNotesOffReleasesShiftAndHeldNotesOfItsSourceAndChannel)
{
    // Both notes are bound on the Shift layer and pressed with Shift held; mod12 shares channel 2
    // with Shift, mod34 is on channel 3.
    bind ("<SHIFT kind='9' channel='2' number='10'/>"
          "<MAP parameter='mod12' kind='9' channel='2' number='40' shifted='1'/>"
          "<MAP parameter='mod34' kind='9' channel='3' number='40' shifted='1'/>");

    // Controller 123 is All Notes Off and 120 is All Sound Off; both must act the same way.
    for (const int controller : { 123, 120 })
    {
        SCOPED_TRACE (controller);
        sendTo (mapping, noteOn (2, 10, 100));
        sendTo (mapping, noteOn (2, 40, 100));
        sendTo (mapping, noteOn (3, 40, 100));
        mapping.service();
        // 100 / 127 is about 0.787, hence the 0.7 bound.
        ASSERT_GT (host.value ("mod12"), 0.7f);
        ASSERT_GT (host.value ("mod34"), 0.7f);

        // Another channel's All Notes Off touches neither.
        sendTo (mapping, cc (4, controller, 0));
        mapping.service();
        EXPECT_TRUE (mapping.isShiftHeld());
        EXPECT_GT (host.value ("mod12"), 0.7f);

        // On channel 2 the controller releases both Shift and the held note 40 but leaves channel
        // 3's note held.
        sendTo (mapping, cc (2, controller, 0));
        mapping.service();
        EXPECT_FALSE (mapping.isShiftHeld());
        EXPECT_EQ (host.value ("mod12"), 0.0f);
        EXPECT_GT (host.value ("mod34"), 0.7f);

        // The remaining notes are released so the second controller starts with nothing held.
        sendTo (mapping, noteOff (3, 40));
        sendTo (mapping, noteOff (2, 10));
        mapping.service();
        ASSERT_EQ (host.value ("mod34"), 0.0f);
    }
}

TEST_F (MappingDispatchTest, BoundAndLearningMessagesAreConsumedOthersAreNot)
{
    bind ("<MAP parameter='mod12' kind='11' channel='1' number='20'/>");

    EXPECT_TRUE (sendTo (mapping, cc (1, 20, 5)));
    EXPECT_FALSE (sendTo (mapping, cc (1, 21, 5)));
    EXPECT_FALSE (sendTo (mapping, cc (2, 20, 5)));
    // The same CC from source 3 has a different key, so the host binding does not match it.
    EXPECT_FALSE (sendTo (mapping, cc (1, 20, 5), 3));
    EXPECT_FALSE (sendTo (mapping, noteOn (1, 60, 100)));
}

TEST_F (MappingDispatchTest, HandleNeverAllocatesNorLocks)
{
    bind ("<SHIFT kind='9' channel='1' number='1'/>"
          "<MAP parameter='mod12' kind='11' channel='1' number='20'/>"
          "<MAP parameter='latch1' kind='9' channel='1' number='30'/>"
          "<MAP parameter='mod34' kind='9' channel='1' number='31'/>");
    // With a learn pending, one of the messages below completes it, so the learn path falls inside
    // the counted span as well.
    ASSERT_TRUE (mapping.beginLearn (slotOf ("mod56") + 1, {}, {}).wasOk());

    // The messages cover a bound CC, a toggle note press and release, a momentary note, a Shift
    // press and release, All Notes Off, an unbound CC and a pitch wheel on another channel.
    const juce::MidiMessage messages[] = { cc (1, 20, 5), noteOn (1, 30, 100), noteOff (1, 30), noteOn (1, 31, 90),
                                           noteOn (1, 1, 100), noteOff (1, 1), cc (1, 123, 0), cc (1, 70, 10),
                                           juce::MidiMessage::pitchWheel (2, 100) };

    AllocationCounter counter;
    for (const auto& message : messages)
        sendTo (mapping, message);
    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (counter.locks(), 0);
    EXPECT_NE (mapping.getBindingKey (slotOf ("mod56")), 0u);
}

TEST_F (MappingDispatchTest, DescribesKeys)
{
    // The two devices are registered in this order as sources 1 and 2, which the descriptions
    // below show by name.
    mapping.findSource ("dev-a", "Alpha Pad");
    mapping.findSource ("dev-b", "Beta Keys");

    // The toggle bit 0x80 adds "Toggle", and source 0 reads Host MIDI. Channel pressure and pitch
    // wheel show no number, while poly pressure does, and key 0 reads Unmapped.
    const std::pair<uint32_t, const char*> cases[] = {
        { 0, "Unmapped" },
        { key (0, 11, 1, 74), "CC 74 / Ch 1 / Host MIDI" },
        { key (0, 9, 10, 36) | 0x80, "Note 36 / Ch 10 / Host MIDI / Toggle" },
        { key (2, 11, 16, 64) | 0x80, "CC 64 / Ch 16 / Beta Keys / Toggle" },
        { key (1, 10, 3, 0), "Poly pressure 0 / Ch 3 / Alpha Pad" },
        { key (0, 13, 5, 0), "Channel pressure / Ch 5 / Host MIDI" },
        { key (0, 14, 2, 0), "Pitch wheel / Ch 2 / Host MIDI" },
        { key (0, 9, 1, 127), "Note 127 / Ch 1 / Host MIDI" },
    };

    for (const auto& [k, text] : cases)
        EXPECT_EQ (mapping.describeKey (k), juce::String (text));
}
} // namespace
