/*
 * Tests how the parameter MIDI mapping opens, uses and closes MIDI input devices through a fake
 * factory. Each test builds a mapping whose factory forwards to one owned by the fixture, so the
 * test can find devices, send them messages from their own threads and count how often each was
 * opened. The usual path is that beginLearn on a device opens its port, play delivers a message
 * that completes the learn, and service applies values and closes ports nothing needs. Device
 * slots come from findSource: slot 0 is host MIDI, and each new identifier takes the next number,
 * up to 70.
 */
#include "FakeMidiInputFactory.h"
#include "MappingTestHost.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
class MappingDevicesTest : public testing::Test
{
protected:
    MappingDevicesTest()
    {
        // The mapping owns only a forwarding factory, so every open lands in factory. Because
        // factory is declared before mapping, it is destroyed after it, which lets
        // DestroyingTheMappingClosesEveryPort count devices after the mapping is gone.
        mapping = std::make_unique<ParameterMidiMapping> (host.parameters, std::make_unique<FakeMidiInputFactory> (&factory));
    }

    // Learn targets are slot + 1 because 0 means no learn is running, as getLearnTarget shows by
    // returning 0 after a learn completes or fails.
    static int slotOf (const char* id) { return MappingTestHost::indexOf (id); }

    // Sends from the device's own thread and waits until it was handled.
    void play (const juce::String& identifier, const juce::MidiMessage& message)
    {
        // ASSERT_NE inside a void helper only returns from play, so a missing device fails the
        // test without sending anything.
        auto* device = devices->find (identifier);
        ASSERT_NE (device, nullptr) << identifier;
        device->send (message);
        // Waiting until idle makes the callback's effects visible before the test reads them;
        // parameter values still need service() to be applied.
        device->waitUntilIdle();
    }

    MappingTestHost host;
    FakeMidiInputFactory factory;
    FakeMidiInputFactory* const devices = &factory;
    std::unique_ptr<ParameterMidiMapping> mapping;
};

// Records the thread each message is handled on.
class ThreadRecorder : public juce::MidiInputCallback
{
public:
    // Wraps a port so a test can see which thread called it, then passes the message on unchanged.
    explicit ThreadRecorder (ParameterMidiMapping::Port& portToWrap) : port (portToWrap) {}

    void handleIncomingMidiMessage (juce::MidiInput* input, const juce::MidiMessage& message) override
    {
        thread = std::this_thread::get_id();
        port.handleIncomingMidiMessage (input, message);
    }

    ParameterMidiMapping::Port& port;
    std::thread::id thread;
};

TEST_F (MappingDevicesTest, LearningOnADeviceOpensItAndItsMessagesDriveTheParameter)
{
    // Learning mod12 on usb-1 must open the device at once and give it port 1, the first device
    // slot.
    ASSERT_TRUE (mapping->beginLearn (slotOf ("mod12") + 1, "usb-1", "Knob Box").wasOk());
    ASSERT_NE (devices->find ("usb-1"), nullptr);
    EXPECT_TRUE (mapping->isPortOpen (1));

    // The first message after beginLearn becomes the binding and ends the learn, and the
    // description names the device rather than its slot.
    play ("usb-1", juce::MidiMessage::aftertouchChange (3, 10, 64));
    EXPECT_EQ (mapping->getLearnTarget(), 0);
    EXPECT_EQ (mapping->describeKey (mapping->getBindingKey (slotOf ("mod12"))), "Poly pressure 10 / Ch 3 / Knob Box");

    play ("usb-1", juce::MidiMessage::aftertouchChange (3, 10, 100));
    // The device thread only records the value; service() applies it, here 100 / 127.
    mapping->service();
    EXPECT_NEAR (host.value ("mod12"), 100.0f / 127.0f, 1.0e-6f);

    // The same pressure from host MIDI is another key.
    sendTo (*mapping, juce::MidiMessage::aftertouchChange (3, 10, 5));
    // Host MIDI is source 0, so its key differs from the usb-1 binding and the value stays at 100
    // / 127.
    mapping->service();
    EXPECT_NEAR (host.value ("mod12"), 100.0f / 127.0f, 1.0e-6f);
    EXPECT_EQ (host.changesOutsideGestures, 0);
}

TEST_F (MappingDevicesTest, PortsDeliverOnTheDevicesOwnThread)
{
    // This port, for device slot 1, is fed by a standalone factory, so the mapping's own devices
    // are not touched.
    ParameterMidiMapping::Port port (*mapping, 1);
    ThreadRecorder recorder (port);
    FakeMidiInputFactory standalone;
    auto input = standalone.open ("x", recorder);
    ASSERT_NE (input, nullptr);
    input->start();

    auto* device = standalone.find ("x");
    device->send (cc (1, 1, 1));
    device->waitUntilIdle();
    // The recorded thread is the device's worker, not the test thread, so the port is called from
    // another thread.
    EXPECT_EQ (recorder.thread, device->threadId());
    EXPECT_NE (recorder.thread, std::this_thread::get_id());
    input->stop();
}

TEST_F (MappingDevicesTest, DeviceSlotsAreAssignedOnceAndNamedByIdentifierWhenNameless)
{
    // An empty identifier is host MIDI at slot 0 and its name is ignored; new identifiers take
    // slots 1, 2 and 3 in the order they are seen.
    EXPECT_EQ (mapping->findSource ({}, "ignored"), 0);
    EXPECT_EQ (mapping->findSource ("a", "Alpha"), 1);
    EXPECT_EQ (mapping->findSource ("b", {}), 2);
    // A known identifier keeps its slot and its first name, which is why getDeviceName (1) still
    // reads Alpha.
    EXPECT_EQ (mapping->findSource ("a", "Renamed"), 1);
    EXPECT_EQ (mapping->findSource ("A", "Alpha upper"), 3) << "identifiers match exactly";
    EXPECT_EQ (mapping->getDeviceName (1), "Alpha");
    // When no name is given, the identifier serves as the name.
    EXPECT_EQ (mapping->getDeviceName (2), "b");

    ASSERT_TRUE (mapping->beginLearn (5, "a", "Alpha").wasOk());
    // Learning again on the same device reuses the open port, so the device was opened only once.
    ASSERT_TRUE (mapping->beginLearn (5, "a", "Alpha").wasOk());
    EXPECT_EQ (mapping->getLearnSource(), 1);
    EXPECT_EQ (devices->timesOpened ("a"), 1);
}

TEST_F (MappingDevicesTest, PortsCloseWhenNothingNeedsThemAndShiftKeepsItsDeviceOpen)
{
    // Trace: dev-a becomes slot 1 and binds mod12, while dev-b becomes slot 2 and carries both the
    // Shift and mod34, leaving one open port per device.
    ASSERT_TRUE (mapping->beginLearn (slotOf ("mod12") + 1, "dev-a", "A").wasOk());
    play ("dev-a", cc (1, 20, 10));
    ASSERT_TRUE (mapping->beginLearn (ParameterMidiMapping::shiftTarget, "dev-b", "B").wasOk());
    play ("dev-b", noteOn (1, 50, 100));
    // The bits of the shift key from 16 up hold the device slot, here 2 for dev-b.
    ASSERT_EQ (mapping->getShiftKey() >> 16, 2u);
    ASSERT_TRUE (mapping->beginLearn (slotOf ("mod34") + 1, "dev-b", "B").wasOk());
    play ("dev-b", cc (1, 21, 10));
    mapping->service();
    EXPECT_EQ (devices->openCount(), 2);

    mapping->clearBinding (slotOf ("mod12"));
    mapping->clearBinding (slotOf ("mod34"));
    // Clearing a binding does not close its port; the next service() does.
    EXPECT_EQ (devices->openCount(), 2) << "closing waits for the next tick";
    mapping->service();
    EXPECT_FALSE (mapping->isPortOpen (1));
    // Port 2 stays open because the Shift key still lives on dev-b.
    EXPECT_TRUE (mapping->isPortOpen (2));

    mapping->clearShift();
    mapping->service();
    // Once the Shift is cleared too, nothing needs dev-b and the next tick closes it.
    EXPECT_EQ (devices->openCount(), 0);
}

TEST_F (MappingDevicesTest, ADeviceThatCannotOpenFailsTheLearnAtOnce)
{
    devices->setRefused ("gone", true);
    // A refused open fails beginLearn immediately with a message that uses the device name. No
    // learn is left running, and the same text is recorded as the last error.
    const auto result = mapping->beginLearn (slotOf ("mod12") + 1, "gone", "Old Pad");
    EXPECT_EQ (result.getErrorMessage(), "MIDI input unavailable: Old Pad. Reconnect it and use Refresh Devices.");
    EXPECT_EQ (mapping->getLearnTarget(), 0);
    EXPECT_EQ (mapping->getLastError(), result.getErrorMessage());
}

TEST_F (MappingDevicesTest, BindingsOnAnAbsentDeviceStayAndOpenAfterRefresh)
{
    devices->setRefused ("pad", true);
    // A binding restored onto a device that refuses to open is kept; the failure only appears as
    // the last error after service().
    ASSERT_TRUE (mapping->restore ("<QUORVANE_MIDI version='2'><MAP parameter='mod12' kind='10' channel='1' "
                                   "number='5' device='pad' deviceName='Pad'/></QUORVANE_MIDI>").wasOk());
    mapping->service();
    EXPECT_EQ (mapping->getLastError(), "MIDI input unavailable: Pad. Reconnect it and use Refresh Devices.");
    EXPECT_NE (mapping->getBindingKey (slotOf ("mod12")), 0u);

    devices->setRefused ("pad", false);
    mapping->service();
    // service() does not retry a failed open, even after the device becomes available again.
    EXPECT_FALSE (mapping->isPortOpen (1)) << "nothing reconnects by itself";

    // resetDevices reopens the ports of bound devices and clears the last error.
    mapping->resetDevices();
    EXPECT_TRUE (mapping->isPortOpen (1));
    EXPECT_TRUE (mapping->getLastError().isEmpty());
    play ("pad", juce::MidiMessage::aftertouchChange (1, 5, 127));
    mapping->service();
    // A pressure of 127 maps to exactly 1.0.
    EXPECT_EQ (host.value ("mod12"), 1.0f);
}

TEST_F (MappingDevicesTest, ResetDevicesReopensPortsAndReleasesShift)
{
    ASSERT_TRUE (mapping->beginLearn (ParameterMidiMapping::shiftTarget, "keys", "Keys").wasOk());
    play ("keys", noteOn (1, 50, 100));
    ASSERT_TRUE (mapping->isShiftHeld());
    const auto shiftKey = mapping->getShiftKey();

    // Resetting opens keys a second time and releases the held Shift, but keeps the Shift binding.
    mapping->resetDevices();
    EXPECT_FALSE (mapping->isShiftHeld());
    EXPECT_EQ (mapping->getShiftKey(), shiftKey);
    EXPECT_EQ (devices->timesOpened ("keys"), 2);
    EXPECT_TRUE (mapping->isPortOpen (1));
}

TEST_F (MappingDevicesTest, SeventyDevicesAreTheLimitUntilReload)
{
    // Slots 1 to 70 fill in order, and 70 is the limit.
    for (int i = 1; i <= 70; ++i)
        ASSERT_EQ (mapping->findSource ("dev" + juce::String (i), {}), i);

    // clearAll followed by service removes the bindings but does not free the device slots, so
    // dev71 still has no slot.
    mapping->clearAll();
    mapping->service();

    // Learning on a 71st device fails before anything is opened.
    const auto learn = mapping->beginLearn (3, "dev71", "One Too Many");
    EXPECT_EQ (learn.getErrorMessage(), "Too many MIDI devices. Clear mappings and reload the plugin.");
    EXPECT_EQ (mapping->getLearnTarget(), 0);

    const auto before = mapping->serialise();
    const auto restore = mapping->restore ("<QUORVANE_MIDI version='2'><MAP parameter='mod12' kind='11' channel='1' "
                                           "number='5' device='dev71'/></QUORVANE_MIDI>");
    EXPECT_EQ (restore.getErrorMessage(), "Too many MIDI devices in this instance.");
    // A restore that names a 71st device fails as a whole, so the serialised mapping is unchanged.
    EXPECT_EQ (mapping->serialise(), before);

    // Devices that already have slots keep working at the limit.
    EXPECT_TRUE (mapping->beginLearn (3, "dev70", {}).wasOk()) << "known devices still work";
}

TEST_F (MappingDevicesTest, DestroyingTheMappingClosesEveryPort)
{
    ASSERT_TRUE (mapping->restore ("<QUORVANE_MIDI version='2'>"
                                   "<MAP parameter='mod12' kind='11' channel='1' number='5' device='p' deviceName='P'/>"
                                   "<MAP parameter='mod34' kind='11' channel='1' number='5' device='q' deviceName='Q'/>"
                                   "</QUORVANE_MIDI>").wasOk());
    mapping->service();
    ASSERT_EQ (devices->openCount(), 2);

    // The devices keep delivering while the mapping goes away.
    devices->find ("p")->stream (cc (1, 5, 3));
    devices->find ("q")->stream (cc (1, 5, 4));
    std::this_thread::sleep_for (std::chrono::milliseconds (20));

    // Destroying the mapping must close every port even while messages keep arriving, and the
    // forwarding target then reports no open devices.
    mapping.reset();
    EXPECT_EQ (devices->openCount(), 0);
}
} // namespace
