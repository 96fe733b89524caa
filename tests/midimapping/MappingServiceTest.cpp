/*
 * Drives ParameterMidiMapping through whole service ticks. Each test binds controls by restoring a
 * version-2 mapping document or by learning, then offers messages the way a real-time thread would
 * with sendTo. It then calls service and reads the parameters back from MappingTestHost. Messages
 * offered between two service calls only take effect at the second one, so every check relies on
 * the order send, service, read. The tests cover pickup of absolute controllers, toggle and
 * momentary notes, the Shift layer, values pending when a binding is replaced, button mode and
 * clearing, and most also assert that no parameter changed outside a host gesture.
 */
#include "FakeMidiInputFactory.h"
#include "MappingTestHost.h"

#include <gtest/gtest.h>

namespace
{
class MappingServiceTest : public testing::Test
{
protected:
    // The service call puts the restored bindings in force before any message is offered; a failed
    // ASSERT_TRUE returns only from this helper, so the calling test goes on.
    void bind (const juce::String& body)
    {
        ASSERT_TRUE (mapping.restore ("<QUORVANE_MIDI version=\"2\">" + body + "</QUORVANE_MIDI>").wasOk());
        mapping.service();
    }

    // The normal layer uses slots 0 to numParameters - 1, and the same parameters repeat from
    // numParameters on as the Shift layer; beginLearn takes slot + 1, since a learn target of 0
    // means no learn.
    static int slotOf (const char* id, bool shifted = false)
    {
        return MappingTestHost::indexOf (id) + (shifted ? ParameterMidiMapping::numParameters : 0);
    }

    // Maps a 7-bit value to the normalised value the mapping produces: 127 * 129 = 16383, so
    // ccValue(127) is 1.0, and ccValue(100) is 12900 / 16383, about 0.787, which equals 100 / 127.
    static float ccValue (int value) { return (float) (value * 129) / 16383.0f; }

    MappingTestHost host;
    ParameterMidiMapping mapping { host.parameters, std::make_unique<FakeMidiInputFactory>() };
};

TEST_F (MappingServiceTest, ALearnedControllerPicksUpTheParameterBySweepingAcrossIt)
{
    // 0.5 lies between ccValue(63), about 0.496, and ccValue(64), about 0.504, so the learned knob
    // must reach it before it takes over.
    host.automate ("volume", 0.5f);
    ASSERT_TRUE (mapping.beginLearn (slotOf ("volume") + 1, {}, {}).wasOk());
    // CC 10 gives about 0.079, far below 0.5, so the parameter stays put.
    sendTo (mapping, cc (1, 7, 10));
    mapping.service();
    EXPECT_EQ (host.value ("volume"), 0.5f) << "a knob far from the value does nothing";

    // A fast sweep within one tick passes the value: picked up, and the latest position wins.
    for (int v = 12; v <= 100; v += 11)
        sendTo (mapping, cc (1, 7, v));
    // The loop sends 12, 23, ... 100 within one tick, crossing 0.5 between 56 and 67; only the
    // last value, 100, is applied.
    mapping.service();
    EXPECT_NEAR (host.value ("volume"), ccValue (100), 1.0e-6f);

    // ccValue(3) is nowhere near the current value yet it is applied, because once the knob is
    // picked up no closeness is required.
    sendTo (mapping, cc (1, 7, 3));
    mapping.service();
    EXPECT_NEAR (host.value ("volume"), ccValue (3), 1.0e-6f) << "once picked up it follows at once";

    // Host automation moves the parameter: the knob must pick it up again.
    host.automate ("volume", 0.8f);
    // After the automation the knob is no longer picked up, so 20, about 0.157, leaves 0.8 alone.
    sendTo (mapping, cc (1, 7, 20));
    mapping.service();
    EXPECT_EQ (host.value ("volume"), 0.8f);

    sendTo (mapping, cc (1, 7, 90));
    mapping.service();
    EXPECT_EQ (host.value ("volume"), 0.8f) << "20 to 90 does not reach 0.8";

    // From the last position (90) up to 110 within a tick covers 0.8 (101.6).
    sendTo (mapping, cc (1, 7, 110));
    // 90 to 110 spans ccValue(90), about 0.709, to ccValue(110), about 0.866, which contains 0.8,
    // so 110 is applied.
    mapping.service();
    EXPECT_NEAR (host.value ("volume"), ccValue (110), 1.0e-6f);
    // The host counts parameter changes made outside a begin/end gesture pair; the mapping's
    // writes must all be inside one.
    EXPECT_EQ (host.changesOutsideGestures, 0);
}

TEST_F (MappingServiceTest, PickupToleranceIsHalfAStepOfTheController)
{
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        float parameter;
        bool pickedUp;
    };

    // The pitch wheel is 14-bit, so 8200 normalises to 8200 / 16383 and one wheel step is 1 /
    // 16383, whereas one CC step is 129 / 16383 = 1 / 127.
    const float pitch8200 = 8200.0f / 16383.0f;
    // Half a CC step is 0.5 / 127, so an offset of 0.45 steps picks up and 0.6 does not; the
    // wheel's offset of 3 / 16383 would be inside a CC's half step but is three of its own steps
    // away.
    const Case cases[] = {
        { "CC within half a step", cc (1, 7, 64), ccValue (64) + 0.45f / 127.0f, true },
        { "CC beyond half a step", cc (1, 7, 64), ccValue (64) + 0.6f / 127.0f, false },
        { "CC below, within", cc (1, 7, 64), ccValue (64) - 0.45f / 127.0f, true },
        { "pitch wheel within its own step", juce::MidiMessage::pitchWheel (1, 8200), pitch8200 + 0.4f / 16383.0f, true },
        { "pitch wheel is finer than a CC", juce::MidiMessage::pitchWheel (1, 8200), pitch8200 + 3.0f / 16383.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const bool pitch = c.message.isPitchWheel();
        bind (pitch ? "<MAP parameter='volume' kind='14' channel='1' number='0'/>"
                    : "<MAP parameter='volume' kind='11' channel='1' number='7'/>");

        // The parameter is moved and a tick passes before the message is offered, so the message
        // meets the parameter where the case put it.
        host.automate ("volume", c.parameter);
        mapping.service();
        sendTo (mapping, c.message);
        mapping.service();

        const float expected = pitch ? pitch8200 : ccValue (64);
        // A picked-up message sets the message's own value, not the parameter's; a missed one
        // leaves the automated value exactly as it was.
        if (c.pickedUp)
            EXPECT_NEAR (host.value ("volume"), expected, 1.0e-6f);
        else
            EXPECT_EQ (host.value ("volume"), c.parameter);
    }
}

TEST_F (MappingServiceTest, TogglePressesBetweenTicksCountModuloTheSteps)
{
    struct Case
    {
        const char* parameter;
        int presses;
        int expectedIndex;
    };

    // Each press advances one step and wraps at the step count: latch1 cycles through 0 and 1,
    // modsrc12 through 0 to 2, and the expected indices count from each parameter's default.
    const Case cases[] = {
        { "latch1", 1, 1 }, { "latch1", 2, 0 }, { "latch1", 3, 1 }, { "latch1", 4, 0 },
        { "modsrc12", 1, 2 }, { "modsrc12", 2, 0 }, { "modsrc12", 3, 1 }, { "modsrc12", 4, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + " x" + juce::String (c.presses));
        auto& param = host.parameter (c.parameter);
        // Starting every case from the default makes its expected index independent of the cases
        // run before it.
        host.automate (c.parameter, param.getDefaultValue());
        // button='1' puts this CC binding in button mode, which is what makes a CC on a switch
        // toggle.
        bind ("<MAP parameter='" + juce::String (c.parameter) + "' kind='11' channel='1' number='30' button='1'/>");

        // All presses are offered before a single service call, so the mapping has to count
        // presses rather than keep only the latest value.
        for (int i = 0; i < c.presses; ++i)
        {
            sendTo (mapping, cc (1, 30, 127));
            sendTo (mapping, cc (1, 30, 100)); // still held: no new press
            sendTo (mapping, cc (1, 30, 0));
        }
        mapping.service();

        // convertFrom0to1 turns the normalised value back into the switch or choice index.
        EXPECT_EQ (juce::roundToInt (param.convertFrom0to1 (param.getValue())), c.expectedIndex);
    }
    EXPECT_EQ (host.changesOutsideGestures, 0);
}

TEST_F (MappingServiceTest, ATogglePressStepsFromWhereverTheSwitchIsNow)
{
    // A note bound to a switch toggles even without button mode.
    bind ("<MAP parameter='latch2' kind='9' channel='1' number='30'/>");

    sendTo (mapping, noteOn (1, 30, 100));
    sendTo (mapping, noteOff (1, 30));
    mapping.service();
    EXPECT_EQ (host.value ("latch2"), 1.0f);

    // The host sets the switch back to 0 after the mapping wrote 1; the next press must step from
    // 0 and land on 1, not step from the stale 1 to 0.
    host.automate ("latch2", 0.0f);
    sendTo (mapping, noteOn (1, 30, 100));
    mapping.service();
    EXPECT_EQ (host.value ("latch2"), 1.0f);
}

TEST_F (MappingServiceTest, AMomentaryNoteHoldsVelocityAndReturnsToZero)
{
    // Both layers share note 40, so the Shift state decides which parameter the note drives, and
    // the cases check when that decision is made.
    bind ("<SHIFT kind='11' channel='1' number='99'/>"
          "<MAP parameter='mod12' kind='9' channel='1' number='40'/>"
          "<MAP parameter='mod34' kind='9' channel='1' number='40' shifted='1'/>");

    enum class ShiftMove { none, pressAfterNoteOn, releaseAfterNoteOn };
    struct Case
    {
        const char* what;
        bool shiftAtPress;
        ShiftMove move;
        juce::MidiMessage release;
        const char* driven;
    };

    // The last case presses with Shift held, so mod34 is driven, then releases Shift before the
    // note: the release must still reach mod34.
    const Case cases[] = {
        { "plain", false, ShiftMove::none, noteOff (1, 40), "mod12" },
        { "velocity 0 releases", false, ShiftMove::none, noteOn (1, 40, 0), "mod12" },
        { "Shift pressed while held", false, ShiftMove::pressAfterNoteOn, noteOff (1, 40), "mod12" },
        { "Shift released while held", true, ShiftMove::releaseAfterNoteOn, noteOff (1, 40), "mod34" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Shift is set at the start of every case, so no case inherits the Shift state the
        // previous one left.
        sendTo (mapping, cc (1, 99, c.shiftAtPress ? 127 : 0));
        sendTo (mapping, noteOn (1, 40, 100));
        mapping.service();
        // A momentary note drives its parameter to velocity / 127, here 100 / 127, about 0.787.
        EXPECT_NEAR (host.value (c.driven), 100.0f / 127.0f, 1.0e-6f);
        EXPECT_EQ (host.value (juce::String (c.driven) == "mod12" ? "mod34" : "mod12"), 0.0f);

        if (c.move != ShiftMove::none)
        {
            sendTo (mapping, cc (1, 99, c.move == ShiftMove::pressAfterNoteOn ? 127 : 0));
            mapping.service();
            // Changing Shift while the note is held must not move the driven parameter.
            EXPECT_NEAR (host.value (c.driven), 100.0f / 127.0f, 1.0e-6f);
        }

        // A note off, or a note on with velocity 0, returns the parameter to 0 on the layer the
        // note was pressed on.
        sendTo (mapping, c.release);
        mapping.service();
        EXPECT_EQ (host.value ("mod12"), 0.0f);
        EXPECT_EQ (host.value ("mod34"), 0.0f);
    }
    EXPECT_EQ (host.changesOutsideGestures, 0);
}

TEST_F (MappingServiceTest, ReleasingShiftHandsBackToTheNormalLayerWhichNeedsPickupAgain)
{
    bind ("<SHIFT kind='11' channel='1' number='99'/>"
          "<MAP parameter='volume' kind='11' channel='1' number='7'/>"
          "<MAP parameter='volume' kind='11' channel='1' number='8' shifted='1'/>");
    // With the parameter at ccValue(50), CC 7 at 50 picks it up at once and 60 is then followed.
    host.automate ("volume", ccValue (50));
    mapping.service();

    sendTo (mapping, cc (1, 7, 50));
    mapping.service();
    sendTo (mapping, cc (1, 7, 60));
    mapping.service();
    ASSERT_NEAR (host.value ("volume"), ccValue (60), 1.0e-6f);

    sendTo (mapping, cc (1, 99, 127));
    sendTo (mapping, cc (1, 7, 10)); // normal layer is inactive now
    // The Shift-layer knob's first value, 60, equals the parameter, so it picks up and 30 is then
    // followed.
    sendTo (mapping, cc (1, 8, 60));
    mapping.service();
    sendTo (mapping, cc (1, 8, 30));
    mapping.service();
    EXPECT_NEAR (host.value ("volume"), ccValue (30), 1.0e-6f);

    sendTo (mapping, cc (1, 99, 0));
    sendTo (mapping, cc (1, 7, 60)); // the old position is no longer the parameter's
    mapping.service();
    // 60 does not meet the parameter at ccValue(30), so the normal layer has to pick up again.
    EXPECT_NEAR (host.value ("volume"), ccValue (30), 1.0e-6f);
    // 30 meets the parameter and picks up; 31 then shows the knob follows.
    sendTo (mapping, cc (1, 7, 30));
    mapping.service();
    sendTo (mapping, cc (1, 7, 31));
    mapping.service();
    EXPECT_NEAR (host.value ("volume"), ccValue (31), 1.0e-6f);
}

TEST_F (MappingServiceTest, PressureFollowsWithoutPickup)
{
    bind ("<MAP parameter='volume' kind='13' channel='1' number='0'/>");
    // Pressure has no pickup: with the parameter at 0.9, a far value of 10 is applied at once.
    host.automate ("volume", 0.9f);
    sendTo (mapping, juce::MidiMessage::channelPressureChange (1, 10));
    mapping.service();
    EXPECT_NEAR (host.value ("volume"), ccValue (10), 1.0e-6f);
}

TEST_F (MappingServiceTest, ValuesOfAReplacedBindingAreDropped)
{
    bind ("<MAP parameter='mod12' kind='10' channel='1' number='60'/>");
    // The aftertouch value is pending until the next service; clearing the binding before that
    // must discard it, leaving mod12 at 0.
    sendTo (mapping, juce::MidiMessage::aftertouchChange (1, 60, 90));
    mapping.clearBinding (slotOf ("mod12"));
    mapping.service();
    EXPECT_EQ (host.value ("mod12"), 0.0f);

    // The binding is replaced by a learn this time; the learn takes note 61 with value 0, so any
    // nonzero value could only come from the dropped 90.
    bind ("<MAP parameter='mod12' kind='10' channel='1' number='60'/>");
    sendTo (mapping, juce::MidiMessage::aftertouchChange (1, 60, 90));
    ASSERT_TRUE (mapping.beginLearn (slotOf ("mod12") + 1, {}, {}).wasOk());
    sendTo (mapping, juce::MidiMessage::aftertouchChange (1, 61, 0));
    mapping.service();
    EXPECT_EQ (host.value ("mod12"), 0.0f) << "the learn replaced the binding that produced 90";
}

TEST_F (MappingServiceTest, EditingAHeldNoteReleasesItsParameter)
{
    // Each edit removes or rebuilds the held note's binding: clear all, clear the slot, reopen
    // devices, restore an empty mapping, or restore the same binding.
    const std::function<void (ParameterMidiMapping&)> edits[] = {
        [] (ParameterMidiMapping& m) { m.clearAll(); },
        [] (ParameterMidiMapping& m) { m.clearBinding (MappingTestHost::indexOf ("mod12")); },
        [] (ParameterMidiMapping& m) { m.resetDevices(); },
        [] (ParameterMidiMapping& m) { m.restore ("<QUORVANE_MIDI version='2'/>"); },
        [] (ParameterMidiMapping& m) { m.restore ("<QUORVANE_MIDI version='2'><MAP parameter='mod12' kind='9' channel='1' number='40'/></QUORVANE_MIDI>"); },
    };

    // Held through the edit, or released just before it with the release not yet serviced.
    for (const bool releasedFirst : { false, true })
    {
        for (size_t i = 0; i < std::size (edits); ++i)
        {
            SCOPED_TRACE (juce::String (i) + (releasedFirst ? ", released first" : ", held"));
            bind ("<MAP parameter='mod12' kind='9' channel='1' number='40'/>");
            sendTo (mapping, noteOn (1, 40, 127));
            mapping.service();
            ASSERT_EQ (host.value ("mod12"), 1.0f);

            if (releasedFirst)
                sendTo (mapping, noteOff (1, 40));
            // With releasedFirst the note off is still pending when the edit runs; either way the
            // next service must leave mod12 at 0.
            edits[i] (mapping);
            mapping.service();
            EXPECT_EQ (host.value ("mod12"), 0.0f);
            // The closing note off and service end any hold before the next case binds again.
            sendTo (mapping, noteOff (1, 40));
            mapping.service();
        }
    }
}

TEST_F (MappingServiceTest, SetButtonModeActsOnlyOnSwitchesBoundToControllersOrUnbound)
{
    bind ("<MAP parameter='latch1' kind='11' channel='1' number='30'/>"
          "<MAP parameter='latch2' kind='9' channel='1' number='31'/>"
          "<MAP parameter='mod12' kind='11' channel='1' number='32'/>");

    // latch3 is left unbound.
    const int latch1 = slotOf ("latch1"), latch2 = slotOf ("latch2"), mod12 = slotOf ("mod12"), latch3 = slotOf ("latch3");

    struct Case
    {
        int slot;
        bool button;
        bool changes;
    };
    // latch1 on a CC changes both ways; latch2 on a note keeps its mode, since a note on a switch
    // always toggles; mod12 is not a switch; the unbound latch3 still takes a mode.
    const Case cases[] = { { latch1, true, true }, { latch1, false, true }, { latch2, false, false },
                           { mod12, true, false }, { latch3, false, true } };

    // The cases share one mapping, so latch1's second case starts from the mode and word the first
    // case set.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slot);
        const auto word = mapping.getBindingWord (c.slot);
        const auto revision = mapping.getRevision();
        const bool mode = mapping.getButtonMode (c.slot);
        mapping.setButtonMode (c.slot, c.button);

        if (! c.changes)
        {
            EXPECT_EQ (mapping.getBindingWord (c.slot), word);
            EXPECT_EQ (mapping.getButtonMode (c.slot), mode);
            EXPECT_EQ (mapping.getRevision(), revision);
            continue;
        }

        // The low 32 bits of the binding word are the key; the toggle bit 0x80 follows the new
        // mode, and an unbound key stays 0.
        const auto key = (uint32_t) word;
        const auto expectedKey = key == 0 ? 0u : ((key & ~0x80u) | (c.button ? 0x80u : 0u));
        EXPECT_EQ (mapping.getBindingKey (c.slot), expectedKey);
        // The high 32 bits count changes to the slot: each accepted setButtonMode adds one there
        // and one to the revision.
        EXPECT_EQ (mapping.getBindingWord (c.slot) >> 32, (word >> 32) + 1);
        EXPECT_EQ (mapping.getButtonMode (c.slot), c.button);
        EXPECT_EQ (mapping.getRevision(), revision + 1);
    }
}

TEST_F (MappingServiceTest, ClearShiftAndClearAllRemoveKeysAndCountRevisions)
{
    bind ("<SHIFT kind='11' channel='1' number='99'/>"
          "<MAP parameter='latch1' kind='11' channel='1' number='30'/>");
    // latch1's button mode is turned off so that clearAll restoring the default can be observed.
    mapping.setButtonMode (slotOf ("latch1"), false);
    // Shift is held when clearShift runs, so clearing it must also release it.
    sendTo (mapping, cc (1, 99, 127));

    auto revision = mapping.getRevision();
    mapping.clearShift();
    EXPECT_EQ (mapping.getShiftKey(), 0u);
    EXPECT_FALSE (mapping.isShiftHeld());
    EXPECT_EQ (mapping.getRevision(), ++revision);
    // Clearing Shift leaves slot bindings in place.
    EXPECT_NE (mapping.getBindingKey (slotOf ("latch1")), 0u);

    // Target 5 is slot 4; the learn is started so clearAll can be seen to cancel it.
    ASSERT_TRUE (mapping.beginLearn (5, {}, {}).wasOk());
    mapping.clearAll();
    EXPECT_EQ (mapping.getRevision(), ++revision);
    EXPECT_EQ (mapping.getLearnTarget(), 0);
    for (int slot = 0; slot < ParameterMidiMapping::numSlots; ++slot)
    {
        EXPECT_EQ (mapping.getBindingKey (slot), 0u);
        // After clearAll, each slot's button mode is again whether its parameter is a switch; slot
        // % 70 maps a Shift-layer slot to its parameter.
        EXPECT_EQ (mapping.getButtonMode (slot), mapping.isSwitch (slot % 70));
    }
}
} // namespace
