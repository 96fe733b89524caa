/*
 * Works the options overlay through the editor as a user would: it is opened from the preset menu,
 * buttons are clicked by their text, combo items are picked with synchronous notification, and
 * file choosers captured by the fixture are answered. MIDI reaches the mapping two ways, as a
 * processBlock call carrying a one-event buffer for host MIDI, or through a fake device for an
 * input. A learned binding shows only after tick runs the processor's timer and then refreshes the
 * panel. hostMidi prepares the processor on first use, and TearDown releases it only in that case.
 */
#include "DialogsFixture.h"

#include "midimapping/MappingFile.h"
#include "processor/ParameterIDs.h"

// The options overlay as a user works it: its toggles, the mapping front end with host MIDI and
// with an input device, and mapping files chosen through the chooser.
class OptionsPanelTest : public DialogsFixture
{
protected:
    // Throws rather than ASSERTs, because gtest ASSERT macros need a function returning void and
    // this returns a reference; the uncaught exception fails the test.
    OptionsPanel& open()
    {
        choose (PresetMenu::options);
        auto* panel = editor->getOptionsPanel();
        if (panel == nullptr)
            throw std::runtime_error ("the options overlay did not open");
        return *panel;
    }

    // Looks a button up by its visible text anywhere in the overlay, so a renamed button fails
    // here with that text in the exception message.
    juce::Button& button (const juce::String& text)
    {
        auto* found = findButton (*editor->getOptionsPanel(), text);
        if (found == nullptr)
            throw std::runtime_error (("no button " + text).toStdString());
        return *found;
    }

    void click (const juce::String& text)
    {
        // Messages are pumped after each click so that work posted to the message loop has run
        // before the test reads state.
        button (text).triggerClick();
        pumpMessages();
    }

    // Clear All, confirmed (or not) in the prompt it opens.
    void clearAll (const juce::String& answer = "Clear All")
    {
        click ("Clear All");
        // The confirmation exists only after Clear All is clicked, and it must be gone once either
        // of its buttons is pressed.
        auto* confirmation = editor->getOptionsPanel()->getConfirmation();
        ASSERT_NE (confirmation, nullptr);
        auto* button = findButton (*confirmation, answer);
        ASSERT_NE (button, nullptr) << answer;
        button->triggerClick();
        pumpMessages();
        EXPECT_EQ (editor->getOptionsPanel()->getConfirmation(), nullptr);
    }

    juce::ComboBox& box (const char* id) { return control<juce::ComboBox> (id); }

    void selectControl (const char* parameterId)
    {
        // Combo item IDs are the parameter index plus one, because ID 0 means no selection; index
        // 0 is ID 1, index 5 is ID 6.
        box ("mappingControl").setSelectedId (ParameterIDs::indexOf (parameterId) + 1, juce::sendNotificationSync);
    }

    // Host MIDI reaches the mapping on the audio thread, as a host delivers it.
    void hostMidi (const juce::MidiMessage& message)
    {
        // The processor is prepared once, at 48 kHz with 256-sample blocks and two input and two
        // output channels, before the first block is processed.
        if (! prepared)
        {
            processor->setPlayConfigDetails (2, 2, 48000.0, 256);
            processor->prepareToPlay (48000.0, 256);
            prepared = true;
        }
        // A silent block with the message at sample 0, so the whole block's MIDI is that one
        // event.
        juce::AudioBuffer<float> buffer (4, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        processor->processBlock (buffer, midi);
    }

    void deviceMidi (const juce::String& identifier, const juce::MidiMessage& message)
    {
        // Fails the test if the panel has not opened the fake device with this identifier.
        auto* device = midiDevices.find (identifier);
        ASSERT_NE (device, nullptr) << identifier << " is not open";
        device->send (message);
        // Blocks until the device has nothing pending, so the next tick sees the message.
        device->waitUntilIdle();
    }

    // One tick of the processor's timer and of the panel's.
    void tick()
    {
        // Processor first, so whatever its timer moves into the mapping is already there when the
        // panel reads it.
        processor->timerCallback();
        editor->getOptionsPanel()->refresh();
    }

    void TearDown() override
    {
        // Only a processor that hostMidi prepared is released.
        if (prepared)
            processor->releaseResources();
        DialogsFixture::TearDown();
    }

    bool prepared = false;
};

TEST_F (OptionsPanelTest, TheOverlayIsCentredAndNeverEnlargedAndDoneHidesIt)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        int width, height;
        float scale;
        juce::Point<float> origin;
    };
    // The panel keeps 680 by 550 bounds and is placed by a transform. At 720 by 590 it sits at
    // scale 1 at (20, 20). At 500 by 450 it shrinks by 460/680, about 0.676, to a width of 460, at
    // x = 20 and y = (450 − 550 × 0.676) / 2 ≈ 39.0. At 1600 by 1436 it stays at scale 1, centred
    // at (1600 − 680) / 2 = 460 and (1436 − 550) / 2 = 443.
    for (const auto& c : { Case { 720, 590, 1.0f, { 20.0f, 20.0f } },
                           Case { 500, 450, 460.0f / 680.0f, { 20.0f, (450.0f - 550.0f * 460.0f / 680.0f) / 2.0f } },
                           Case { 1600, 1436, 1.0f, { 460.0f, 443.0f } } })
    {
        editor->setSize (c.width, c.height);
        auto& panel = open();
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 680, 550));
        // Mapping the panel's local corners through its transform gives the on-screen origin and
        // the scaled size.
        const auto topLeft = juce::Point<float>().transformedBy (panel.getTransform());
        const auto bottomRight = juce::Point<float> (680.0f, 550.0f).transformedBy (panel.getTransform());
        EXPECT_NEAR (topLeft.x, c.origin.x, 0.01f) << c.width;
        EXPECT_NEAR (topLeft.y, c.origin.y, 0.01f) << c.width;
        EXPECT_NEAR (bottomRight.x - topLeft.x, 680.0f * c.scale, 0.01f) << c.width;
        EXPECT_NEAR (bottomRight.y - topLeft.y, 550.0f * c.scale, 0.01f) << c.width;
    }

    auto& panel = open();
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (isInFront (panel));
    // The editor builds the overlay without an audio settings action, so that button stays hidden;
    // the next test builds the panel with one.
    EXPECT_FALSE (component ("audioSettings").isVisible()) << "the plug-in supplies no audio settings";

    // The overlay is made once; Done only hides it, and keys play nothing while it shows.
    show();
    // With the overlay showing, a key press returns false and leaves sensor1 at 0.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('1')));
    EXPECT_EQ (plain ("sensor1"), 0.0f);
    click ("Done");
    EXPECT_FALSE (panel.isVisible());
    // Hiding the overlay gives keyboard focus back to the editor.
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), editor.get());
    // Opening again returns the same panel object, so Done hid it and did not destroy it.
    EXPECT_EQ (&open(), &panel);
}

TEST_F (OptionsPanelTest, AnAudioSettingsActionShowsItsButtonAndRunsFromIt)
{
    int runs = 0;
    // Built directly rather than through the editor, with a callback that counts its runs.
    OptionsPanel panel (*processor, [&runs] { ++runs; });
    auto* settings = find (panel, "audioSettings");
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->isVisible());
    dynamic_cast<juce::Button&> (*settings).triggerClick();
    pumpMessages();
    EXPECT_EQ (runs, 1);
}

TEST_F (OptionsPanelTest, TheToggleOptionsReachTheWindowAndTheSavedProject)
{
    open();
    auto& tooltips = control<juce::ToggleButton> ("enableTooltips");
    auto& chart = control<juce::ToggleButton> ("showLfoChart");
    // Defaults: tooltips on, LFO chart off.
    EXPECT_TRUE (tooltips.getToggleState());
    EXPECT_FALSE (chart.getToggleState());

    tooltips.triggerClick();
    chart.triggerClick();
    pumpMessages();
    // Each toggle writes an atomic on the processor; the editor then has no tooltip window and
    // shows the LFO display.
    EXPECT_FALSE (processor->tooltipsEnabled.load());
    EXPECT_TRUE (processor->lfoChartVisible.load());
    EXPECT_EQ (editor->getTooltipWindow(), nullptr);
    EXPECT_TRUE (component ("lfoDisplay").isVisible());

    // The captured state carries both options as properties, so they are saved and restored with a
    // project.
    const auto saved = processor->capturePresetState();
    EXPECT_FALSE ((bool) saved.getProperty ("tooltipsEnabled"));
    EXPECT_TRUE ((bool) saved.getProperty ("lfoChartVisible"));

    // Options changed elsewhere (a restored project) show at the next refresh.
    processor->tooltipsEnabled.store (true);
    editor->getOptionsPanel()->refresh();
    EXPECT_TRUE (tooltips.getToggleState());
}

TEST_F (OptionsPanelTest, TheQualityBoxShowsAndSetsTheProcessorsQuality)
{
    open();
    auto& quality = box ("quality");
    // Three qualities, with Standard selected at first.
    ASSERT_EQ (quality.getNumItems(), 3);
    EXPECT_EQ (quality.getText(), "Standard");
    EXPECT_EQ (quality.getTitle(), "Quality");

    struct Case
    {
        const char* text;
        Engine::Quality quality;
        const char* saved;
    };
    for (const auto& c : { Case { "High", Engine::Quality::high, "high" }, Case { "Eco", Engine::Quality::eco, "eco" },
                           Case { "Standard", Engine::Quality::standard, "standard" } })
    {
        SCOPED_TRACE (c.text);
        // The item is found by its text instead of a fixed index, so the test does not depend on
        // the order of the three items.
        for (int i = 0; i < quality.getNumItems(); ++i)
            if (quality.getItemText (i) == c.text)
                quality.setSelectedItemIndex (i, juce::sendNotificationSync);
        EXPECT_EQ (processor->getQuality(), c.quality);
        EXPECT_EQ (processor->capturePresetState().getProperty ("quality").toString(), c.saved);
    }

    // A quality restored elsewhere shows at the next refresh.
    auto xml = juce::parseXML (processor->capturePresetState().toXmlString());
    xml->setAttribute ("quality", "eco");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    editor->getOptionsPanel()->refresh();
    EXPECT_EQ (quality.getText(), "Eco");
}

TEST_F (OptionsPanelTest, ALearnedControllerShowsItsBindingAndThenMovesItsParameter)
{
    ASSERT_TRUE (displayAvailable());
    // One fake device is offered: device item 1 is host MIDI and item 2 is this device.
    midiDevices.setAvailable ({ juce::MidiDeviceInfo ("Pad Controller", "dev-1") });

    struct Case
    {
        const char* why;
        int deviceItem;
        juce::String described;
        std::function<void (const juce::MidiMessage&)> send;
    };
    // The cases differ only in the input chosen and in how the MIDI is sent; the binding text ends
    // with that input's name.
    const std::vector<Case> cases {
        { "host MIDI", 1, "CC 20 / Ch 3 / Host MIDI", [this] (const juce::MidiMessage& m) { hostMidi (m); } },
        { "input device", 2, "CC 20 / Ch 3 / Pad Controller", [this] (const juce::MidiMessage& m) { deviceMidi ("dev-1", m); } },
    };

    auto& panel = open();
    for (const auto& c : cases)
    {
        // Each case starts with no bindings, cleared through the confirmed Clear All prompt.
        clearAll();
        box ("mappingDevice").setSelectedId (c.deviceItem, juce::sendNotificationSync);
        selectControl ("dlymix");
        EXPECT_EQ (panel.getBindingText(), "Unmapped") << c.why;

        click ("Learn");
        // While learning the status is empty, and of the three learn buttons only Cancel Learn is
        // enabled.
        EXPECT_EQ (panel.getStatusText(), "") << c.why;
        EXPECT_EQ (panel.getBindingText(), "Waiting for MIDI on the selected input...") << c.why;
        EXPECT_FALSE (button ("Learn").isEnabled());
        EXPECT_FALSE (button ("Learn Shift").isEnabled());
        EXPECT_TRUE (button ("Cancel Learn").isEnabled());

        // CC 20 on channel 3 becomes the binding; tick moves it from the mapping into the panel's
        // text.
        c.send (juce::MidiMessage::controllerEvent (3, 20, 64));
        tick();
        EXPECT_EQ (panel.getBindingText(), c.described) << c.why;
        EXPECT_TRUE (button ("Learn").isEnabled()) << c.why;
        EXPECT_FALSE (button ("Cancel Learn").isEnabled()) << c.why;

        // A sweep through the parameter's value picks it up; from then on the controller sets it.
        c.send (juce::MidiMessage::controllerEvent (3, 20, 0));
        // 0 then 127 sweeps across the parameter's current value, so pickup engages and 127 drives
        // dlymix to its maximum of 1.0; the 0 sent after that drives it to 0.0.
        c.send (juce::MidiMessage::controllerEvent (3, 20, 127));
        tick();
        EXPECT_FLOAT_EQ (plain ("dlymix"), 1.0f) << c.why;
        c.send (juce::MidiMessage::controllerEvent (3, 20, 0));
        tick();
        EXPECT_FLOAT_EQ (plain ("dlymix"), 0.0f) << c.why;
        // The recorded changes to dlymix must each fall inside a gesture.
        EXPECT_TRUE (log.changesAreInsideGestures (index ("dlymix"))) << c.why;
    }
}

TEST_F (OptionsPanelTest, LearnWithoutAControlOrOnAnUnavailableDeviceArmsNothingAndSaysWhy)
{
    auto& panel = open();
    // ID 0 clears the selection, leaving no control chosen.
    box ("mappingControl").setSelectedId (0, juce::sendNotificationSync);
    click ("Learn");
    EXPECT_EQ (panel.getStatusText(), "Select a control first.");
    // A learn target of 0 means nothing is armed.
    EXPECT_EQ (processor->midiMapping.getLearnTarget(), 0);
    EXPECT_EQ (panel.getBindingText(), "Unmapped");

    midiDevices.setAvailable ({ juce::MidiDeviceInfo ("Pad Controller", "dev-1") });
    // The device is listed but refuses to open, so after Refresh Devices it can be selected, yet
    // learning on it fails.
    midiDevices.setRefused ("dev-1", true);
    click ("Refresh Devices");
    box ("mappingDevice").setSelectedId (2, juce::sendNotificationSync);
    selectControl ("volume");
    // Both learn buttons give the same message and leave nothing armed.
    for (const char* learn : { "Learn", "Learn Shift" })
    {
        click (learn);
        EXPECT_EQ (panel.getStatusText(), "MIDI input unavailable: Pad Controller. Reconnect it and use Refresh Devices.") << learn;
        EXPECT_EQ (processor->midiMapping.getLearnTarget(), 0) << learn;
        EXPECT_TRUE (button ("Learn").isEnabled()) << learn;
    }
}

TEST_F (OptionsPanelTest, ChangingControlLayerOrInputOrLeavingCancelsAPendingLearn)
{
    midiDevices.setAvailable ({ juce::MidiDeviceInfo ("Pad Controller", "dev-1") });
    auto& panel = open();

    struct Case
    {
        const char* why;
        std::function<void()> change;
    };
    // Each case is one way out of the armed state: changing the control, the layer or the input,
    // cancelling, closing the overlay, or opening About from the menu.
    const std::vector<Case> cases {
        { "control", [this] { selectControl ("tune2"); } },
        { "layer", [this] { box ("mappingLayer").setSelectedId (2, juce::sendNotificationSync); } },
        { "input", [this] { box ("mappingDevice").setSelectedId (2, juce::sendNotificationSync); } },
        { "Cancel Learn", [this] { click ("Cancel Learn"); } },
        { "Done", [this] { click ("Done"); } },
        { "about", [this] { choose (PresetMenu::about); } },
    };

    for (const auto& c : cases)
    {
        // Reopened each round because the Done and About cases hide the overlay.
        open();
        // Host MIDI is chosen first, so that selecting ID 2 in the input case is a real change, to
        // the fake device.
        box ("mappingDevice").setSelectedId (1, juce::sendNotificationSync);
        selectControl ("volume");
        click ("Learn");
        ASSERT_NE (processor->midiMapping.getLearnTarget(), 0) << c.why;

        c.change();
        EXPECT_EQ (processor->midiMapping.getLearnTarget(), 0) << c.why;
        // Refresh makes the panel read the cleared learn state before its text and buttons are
        // checked.
        panel.refresh();
        EXPECT_NE (panel.getBindingText(), "Waiting for MIDI on the selected input...") << c.why;
        EXPECT_TRUE (button ("Learn").isEnabled()) << c.why;
    }
}

TEST_F (OptionsPanelTest, LearnShiftShowsTheWaitTheKeyWhileHeldAndClearShiftRemovesIt)
{
    open();
    auto& shift = control<juce::Label> ("mappingShiftBinding");
    EXPECT_EQ (shift.getText(), "Unmapped");

    click ("Learn Shift");
    EXPECT_EQ (shift.getText(), "Waiting for Shift button...");

    // Note 60 on channel 1 is learned as Shift; the label marks it held until the note off, and
    // its tooltip repeats the label text.
    hostMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    tick();
    EXPECT_EQ (shift.getText(), "Note 60 / Ch 1 / Host MIDI (held)");
    EXPECT_EQ (shift.getTooltip(), shift.getText());

    hostMidi (juce::MidiMessage::noteOff (1, 60));
    tick();
    EXPECT_EQ (shift.getText(), "Note 60 / Ch 1 / Host MIDI");

    click ("Clear Shift");
    EXPECT_EQ (shift.getText(), "Unmapped");
    // A shift key of 0 means none is set.
    EXPECT_EQ (processor->midiMapping.getShiftKey(), 0u);
}

TEST_F (OptionsPanelTest, TheBehaviourBoxFollowsTheSlotAndSetsHowACcDrivesASwitch)
{
    auto& panel = open();
    auto& behaviour = box ("mappingBehaviour");
    auto& mapping = processor->midiMapping;
    // Replaces the whole mapping from version 2 XML; an empty argument gives a document with no
    // MAP elements.
    const auto bind = [&] (const char* xml) { ASSERT_TRUE (mapping.restore (juce::String ("<QUORVANE_MIDI version=\"2\">") + xml + "</QUORVANE_MIDI>").wasOk()); };

    struct Case
    {
        const char* why;
        const char* bindings;
        const char* parameter;
        juce::String shown;
        bool enabled;
    };
    // The box follows the parameter and its binding: the continuous one always shows pickup and is
    // locked, a switch on a note is locked to toggle, and an unmapped switch or one on a plain CC
    // can be changed.
    for (const auto& c : { Case { "continuous", "", "volume", "Dial/fader (pickup)", false },
                           Case { "continuous bound to a CC", "<MAP parameter=\"volume\" kind=\"11\" channel=\"1\" number=\"7\"/>", "volume", "Dial/fader (pickup)", false },
                           Case { "unmapped switch", "", "totalfb", "Button (toggle)", true },
                           Case { "switch on a note", "<MAP parameter=\"totalfb\" kind=\"9\" channel=\"1\" number=\"40\"/>", "totalfb", "Button (toggle)", false },
                           Case { "switch on a plain CC", "<MAP parameter=\"totalfb\" kind=\"11\" channel=\"1\" number=\"9\"/>", "totalfb", "Dial/fader (pickup)", true } })
    {
        // Each case's bindings replace the previous ones, so the cases do not depend on each
        // other.
        bind (c.bindings);
        selectControl (c.parameter);
        panel.refresh();
        EXPECT_EQ (behaviour.getText(), c.shown) << c.why;
        EXPECT_EQ (behaviour.isEnabled(), c.enabled) << c.why;
    }

    // Choosing Button for the switch's CC makes it a toggle, keeping the controller.
    behaviour.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel.getBindingText(), "CC 9 / Ch 1 / Host MIDI / Toggle");
    behaviour.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel.getBindingText(), "CC 9 / Ch 1 / Host MIDI");

    // For an unmapped switch it decides what a CC learned next becomes.
    selectControl ("vibrato");
    behaviour.setSelectedId (1, juce::sendNotificationSync);
    // Dial/fader chosen before learning leaves the switch out of button mode, so the learned CC 30
    // binding has no Toggle suffix.
    EXPECT_FALSE (mapping.getButtonMode (ParameterIDs::indexOf ("vibrato")));
    click ("Learn");
    hostMidi (juce::MidiMessage::controllerEvent (1, 30, 127));
    tick();
    EXPECT_EQ (panel.getBindingText(), "CC 30 / Ch 1 / Host MIDI");
}

TEST_F (OptionsPanelTest, ClearRemovesTheSelectedLayersBindingAndAConfirmedClearAllRemovesEverything)
{
    ASSERT_TRUE (displayAvailable());
    auto& panel = open();
    auto& mapping = processor->midiMapping;
    // One shift key and three bindings: volume on CC 7 in the base layer, volume on CC 8 in the
    // shifted layer, and dlymix on CC 9.
    ASSERT_TRUE (mapping.restore ("<QUORVANE_MIDI version=\"2\"><SHIFT kind=\"9\" channel=\"1\" number=\"60\"/>"
                                  "<MAP parameter=\"volume\" kind=\"11\" channel=\"1\" number=\"7\"/>"
                                  "<MAP parameter=\"volume\" kind=\"11\" channel=\"1\" number=\"8\" shifted=\"1\"/>"
                                  "<MAP parameter=\"dlymix\" kind=\"11\" channel=\"1\" number=\"9\"/></QUORVANE_MIDI>")
                     .wasOk());
    const int volume = ParameterIDs::indexOf ("volume");

    selectControl ("volume");
    box ("mappingLayer").setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel.getBindingText(), "CC 8 / Ch 1 / Host MIDI");
    click ("Clear");
    EXPECT_EQ (panel.getBindingText(), "Unmapped");
    // Slot volume + 70 is the one cleared while layer 2 is selected, and the base slot keeps its
    // CC 7 binding.
    EXPECT_EQ (mapping.getBindingKey (volume + 70), 0u);
    EXPECT_NE (mapping.getBindingKey (volume), 0u);

    // Asked first: Cancel keeps everything, Clear All clears both layers and Shift.
    clearAll ("Cancel");
    EXPECT_NE (mapping.getBindingKey (volume), 0u);
    clearAll();
    for (int slot = 0; slot < ParameterMidiMapping::numSlots; ++slot)
        EXPECT_EQ (mapping.getBindingKey (slot), 0u) << slot;
    EXPECT_EQ (mapping.getShiftKey(), 0u);
}

TEST_F (OptionsPanelTest, RefreshDevicesListsTheInputsAndFallsBackToHostMidiWhenTheChosenOneIsGone)
{
    auto& panel = open();
    auto& devices = box ("mappingDevice");
    // Before any refresh only host MIDI is listed.
    EXPECT_EQ (devices.getNumItems(), 1);
    EXPECT_EQ (devices.getText(), "Host MIDI / standalone routing");

    midiDevices.setAvailable ({ juce::MidiDeviceInfo ("Keys", "dev-1"), juce::MidiDeviceInfo ("", "dev-nameless"),
                                juce::MidiDeviceInfo ("Pads", "dev-2") });
    click ("Refresh Devices");
    // The nameless device is dropped, leaving host MIDI, Keys and Pads.
    ASSERT_EQ (devices.getNumItems(), 3) << "a device without a name is not offered";
    EXPECT_EQ (devices.getItemText (2), "Pads");
    // ID 4 selects Pads even though Pads sits at index 2, so item IDs do not simply follow list
    // position.
    devices.setSelectedId (4, juce::sendNotificationSync);

    // Still there: kept, whatever its place in the list.
    midiDevices.setAvailable ({ juce::MidiDeviceInfo ("Pads", "dev-2") });
    click ("Refresh Devices");
    EXPECT_EQ (devices.getText(), "Pads");
    EXPECT_EQ (panel.getStatusText(), "");

    // With no devices the chosen input is gone, so the box falls back to ID 1, host MIDI, and
    // lists nothing else.
    midiDevices.setAvailable ({});
    click ("Refresh Devices");
    EXPECT_EQ (devices.getSelectedId(), 1);
    EXPECT_EQ (devices.getNumItems(), 1);
}

TEST_F (OptionsPanelTest, MappingFilesAreSavedAndLoadedThroughTheChooserWithAMessageForEveryFailure)
{
    auto& panel = open();
    auto& mapping = processor->midiMapping;
    const auto folder = scratchFile ("mappings");
    ASSERT_TRUE (folder.createDirectory());
    const auto volumeOnCc7 = juce::String ("<QUORVANE_MIDI version=\"2\"><MAP parameter=\"volume\" kind=\"11\" channel=\"1\" number=\"7\"/></QUORVANE_MIDI>");
    ASSERT_TRUE (mapping.restore (volumeOnCc7).wasOk());
    const auto saved = mapping.serialise();

    click ("Save Mappings...");
    // The fixture records the request instead of showing a chooser, so its fields are checked
    // before it is answered.
    ASSERT_EQ (choosers.size(), 1u);
    EXPECT_EQ (choosers[0].request.title, "Save MIDI Mappings");
    EXPECT_EQ (choosers[0].request.patterns, "*.quorvanemidi");
    // The suggested file sits in a Mappings folder beside the preset folder's parent contents.
    EXPECT_EQ (choosers[0].request.initialFile, presetFolder.getParentDirectory().getChildFile ("Mappings/Controller.quorvanemidi"));
    EXPECT_TRUE (choosers[0].request.saving);
    EXPECT_EQ (choosers[0].request.parent, &panel);

    // A name without an extension gains it; another extension is refused and writes nothing.
    answerChooser (folder.getChildFile ("mine"));
    EXPECT_EQ (panel.getStatusText(), "");
    // The saved file holds the serialised mapping with every line ending normalised to CRLF.
    EXPECT_EQ (folder.getChildFile ("mine.quorvanemidi").loadFileAsString(), saved.replace ("\r\n", "\n").replace ("\n", "\r\n"));
    click ("Save Mappings...");
    answerChooser (folder.getChildFile ("mine.txt"));
    EXPECT_EQ (panel.getStatusText(), "Use the .quorvanemidi filename extension.");
    EXPECT_FALSE (folder.getChildFile ("mine.txt").exists());

    ASSERT_TRUE (folder.getChildFile ("empty.quorvanemidi").create().wasOk());
    ASSERT_TRUE (folder.getChildFile ("folder.quorvanemidi").createDirectory());
    // The padding makes the file very large while its start is a valid mapping; the loader still
    // refuses it as unreadable.
    ASSERT_TRUE (folder.getChildFile ("huge.quorvanemidi").replaceWithText (volumeOnCc7 + juce::String::repeatedString (" ", 131073)));
    ASSERT_TRUE (folder.getChildFile ("garbled.quorvanemidi").replaceWithText ("<QUORVANE_MIDI"));
    // A file with the other extension and root element is accepted and binds dlymix on its own.
    ASSERT_TRUE (folder.getChildFile ("legacy.tessarilmidi").replaceWithText (
        "<TESSARIL_MIDI version=\"2\"><MAP parameter=\"dlymix\" kind=\"11\" channel=\"2\" number=\"5\"/></TESSARIL_MIDI>"));
    ASSERT_TRUE (folder.getChildFile ("other.txt").replaceWithText (volumeOnCc7));

    struct Case
    {
        const char* file;
        juce::String status;
        const char* boundParameter; // the one binding after the load
    };
    // Each failure keeps the previous mapping, so volume stays bound until the legacy file
    // replaces it with dlymix; the last case reloads mine and brings volume back.
    for (const auto& c : { Case { "empty.quorvanemidi", "Cannot read this MIDI mapping file.", "volume" },
                           Case { "folder.quorvanemidi", "Cannot read this MIDI mapping file.", "volume" },
                           Case { "huge.quorvanemidi", "Cannot read this MIDI mapping file.", "volume" },
                           Case { "other.txt", "Use the .quorvanemidi filename extension.", "volume" },
                           Case { "garbled.quorvanemidi", "Invalid MIDI mapping file.", "volume" },
                           Case { "legacy.tessarilmidi", "", "dlymix" },
                           Case { "mine.quorvanemidi", "", "volume" } })
    {
        click ("Load Mappings...");
        EXPECT_EQ (choosers.back().request.title, "Load MIDI Mappings");
        EXPECT_EQ (choosers.back().request.patterns, "*.quorvanemidi;*.tessarilmidi");
        EXPECT_FALSE (choosers.back().request.saving);
        answerChooser (folder.getChildFile (c.file));
        EXPECT_EQ (panel.getStatusText(), c.status) << c.file;
        for (const char* id : { "volume", "dlymix" })
            EXPECT_EQ (mapping.getBindingKey (ParameterIDs::indexOf (id)) != 0, juce::String (id) == c.boundParameter) << c.file << " " << id;
    }

    // A cancelled chooser leaves the status alone.
    click ("Load Mappings...");
    // An empty File answers as a cancelled chooser, and the status left by the last successful
    // load stays empty.
    answerChooser (juce::File());
    EXPECT_EQ (panel.getStatusText(), "");
}

TEST_F (OptionsPanelTest, ClosingTheWindowCancelsTheLearnAndLateChooserAnswersDoNothing)
{
    open();
    selectControl ("volume");
    click ("Save Mappings...");
    // The save callback is kept so it can be called after the editor is gone.
    auto lateSave = choosers.back().answer;
    click ("Learn");
    ASSERT_NE (processor->midiMapping.getLearnTarget(), 0);

    // Closing the editor disarms learning on the processor, which outlives the editor.
    closeEditor();
    EXPECT_EQ (processor->midiMapping.getLearnTarget(), 0);
    const auto target = scratchFile ("late.quorvanemidi");
    lateSave (target);
    pumpMessages();
    // A save answered after the window closed writes no file.
    EXPECT_FALSE (target.exists());
}

TEST_F (OptionsPanelTest, AMappingLearnedAndSavedHereLoadsIntoAnotherInstanceAsTheRendererLoadsIt)
{
    auto& panel = open();
    selectControl ("dlytime1");
    // Layer 2 puts the binding in the shifted slot, which the other instance reads at the
    // parameter index plus numParameters.
    box ("mappingLayer").setSelectedId (2, juce::sendNotificationSync);
    click ("Learn");
    hostMidi (juce::MidiMessage::controllerEvent (5, 74, 10));
    tick();
    ASSERT_EQ (panel.getBindingText(), "CC 74 / Ch 5 / Host MIDI");

    const auto file = scratchFile ("learned.quorvanemidi");
    click ("Save Mappings...");
    answerChooser (file);
    ASSERT_EQ (panel.getStatusText(), "");

    // A second processor with its own fake MIDI input factory, sharing the preset folder, loads
    // the saved file through MappingFile.
    Vesk8Processor other (juce::PluginHostType(), presetFolder, std::make_unique<FakeMidiInputFactory>());
    ASSERT_TRUE (MappingFile::load (other.midiMapping, file).wasOk());
    const int slot = ParameterIDs::indexOf ("dlytime1") + ParameterMidiMapping::numParameters;
    // Both the key and its description match, so the file carries the channel, CC number and layer
    // across instances.
    EXPECT_EQ (other.midiMapping.getBindingKey (slot), processor->midiMapping.getBindingKey (slot));
    EXPECT_EQ (other.midiMapping.describeKey (other.midiMapping.getBindingKey (slot)), "CC 74 / Ch 5 / Host MIDI");
}
