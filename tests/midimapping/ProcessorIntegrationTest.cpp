// The controller mapping inside the processor: host MIDI offered to it first, the timer's
// service and host report, and the mapping text in the plug-in state.
#include "midimapping/ParameterMidiMapping.h"
#include "processor/Vesk8Processor.h"

#include <gtest/gtest.h>


namespace
{
// Counts only the host reports flagged as non-parameter state changes; parameter changes are
// ignored, so the count reflects mapping edits alone.
class HostReports : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++nonParameterChanges;
    }

    int nonParameterChanges = 0;
};

// One fixed temporary folder, handed to every processor in these tests as its user preset folder.
juce::File presetFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-mapping-integration");
}

// Runs one silent 256-sample stereo block; each message gets the next sample position (0, 1, 2,
// ...), so the processor sees them in the order given.
void processMidi (juce::AudioProcessor& processor, std::initializer_list<juce::MidiMessage> messages)
{
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    int position = 0;
    for (const auto& message : messages)
        midi.addEvent (message, position++);
    processor.processBlock (buffer, midi);
}

} // namespace

TEST (MappingProcessorIntegrationTest, HostMidiReachesBindingsBeforeTheSensors)
{
    Vesk8Processor processor { juce::PluginHostType(), presetFolder() };
    // processBlock is only called after prepareToPlay, and the test pairs it with releaseResources
    // at the end.
    processor.prepareToPlay (48000.0, 256);

    // Note 48 toggles latch 1 at the default base note 60, unless a binding takes it.
    processMidi (processor, { juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) });
    // exchange (0) reads the count and resets it, so the check after the next block sees only
    // toggles caused by that block.
    EXPECT_EQ (processor.pendingLatchToggles.exchange (0), 1);

    // Number 48 on channel 1 matches the note sent above, and number 7 on channel 1 matches the
    // controller events sent below.
    ASSERT_TRUE (processor.midiMapping.restore ("<QUORVANE_MIDI version='2'>"
                                                "<MAP parameter='mod12' kind='9' channel='1' number='48'/>"
                                                "<MAP parameter='volume' kind='11' channel='1' number='7'/>"
                                                "</QUORVANE_MIDI>").wasOk());
    processor.timerCallback();

    // The note-off and the note-on both carry note 48, so neither may toggle a latch; of the two
    // controller values, 96 comes last and is the one checked.
    processMidi (processor, { juce::MidiMessage::noteOff (1, 48), juce::MidiMessage::noteOn (1, 48, (juce::uint8) 127),
                              juce::MidiMessage::controllerEvent (1, 7, 95), juce::MidiMessage::controllerEvent (1, 7, 96) });
    EXPECT_EQ (processor.pendingLatchToggles.load(), 0) << "a bound note must not reach the sensors";

    // The parameter checks follow a timer pass; the test relies on this pass to move the mapped
    // values into the parameters.
    processor.timerCallback();
    EXPECT_EQ (processor.parameters.getParameter ("mod12")->getValue(), 1.0f);
    // Worked number: the 7-bit value 96 times 129 gives 12384 on a 14-bit scale of 16383; since
    // 127 × 129 = 16383, a full 127 maps to exactly 1. Here 12384 / 16383 ≈ 0.75591.
    EXPECT_NEAR (processor.parameters.getParameter ("volume")->getValue(), 96.0f * 129.0f / 16383.0f, 1.0e-6f);
    processor.releaseResources();
}

TEST (MappingProcessorIntegrationTest, MappingChangesAreReportedToTheHostOnce)
{
    Vesk8Processor processor { juce::PluginHostType(), presetFolder() };
    HostReports reports;
    // A first timer pass before the listener is attached, so whatever it reports is not counted.
    processor.timerCallback();
    processor.addListener (&reports);

    ASSERT_TRUE (processor.midiMapping.beginLearn (1, {}, {}).wasOk());
    const auto message = juce::MidiMessage::controllerEvent (1, 20, 3);
    // The controller message goes straight to the mapping rather than through processBlock, so
    // learning and clearBinding make the edits without audio running.
    processor.midiMapping.handle (juce::MidiMessageMetadata (message.getRawData(), message.getRawDataSize(), 0), 0);
    processor.midiMapping.clearBinding (5);

    processor.timerCallback();
    // The second pass has no new edits, so a count of exactly 1 shows that the edits were gathered
    // into one report and not reported again.
    processor.timerCallback();
    EXPECT_EQ (reports.nonParameterChanges, 1);

    processor.midiMapping.clearAll();
    processor.timerCallback();
    EXPECT_EQ (reports.nonParameterChanges, 2);
    // reports is declared after processor and is destroyed first, so it must be removed before
    // then or the processor would keep a dangling listener.
    processor.removeListener (&reports);
}

TEST (MappingProcessorIntegrationTest, ThePluginStateCarriesTheMapping)
{
    // A mapping with both a shift binding and a shifted controller binding, so the round trip
    // covers both element kinds.
    const juce::String text = "<QUORVANE_MIDI version='2'><SHIFT kind='9' channel='2' number='1'/>"
                              "<MAP parameter='tune3' kind='11' channel='1' number='9' shifted='1'/></QUORVANE_MIDI>";
    Vesk8Processor source { juce::PluginHostType(), presetFolder() };
    ASSERT_TRUE (source.midiMapping.restore (text).wasOk());
    juce::MemoryBlock state;
    source.getStateInformation (state);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // The mapping travels as the serialised text in the "midiControlMappings" attribute of the
    // state's root element.
    EXPECT_EQ (xml->getStringAttribute ("midiControlMappings"), source.midiMapping.serialise());

    Vesk8Processor target { juce::PluginHostType(), presetFolder() };
    target.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (target.midiMapping.serialise(), source.midiMapping.serialise());

    // Without a mapping, or with a broken one, whatever was bound before is cleared.
    for (const auto& replacement : { juce::String(), juce::String ("<QUORVANE_MIDI version='7'/>") })
    {
        // Each pass edits its own copy, so the second pass starts from the unedited state.
        auto edited = *xml;
        if (replacement.isEmpty())
            edited.removeAttribute ("midiControlMappings");
        else
            edited.setAttribute ("midiControlMappings", replacement);

        juce::MemoryBlock editedState;
        juce::AudioProcessor::copyXmlToBinary (edited, editedState);
        // The target is loaded with bindings again before each restore, so the checks below can
        // only pass if setStateInformation cleared them.
        ASSERT_TRUE (target.midiMapping.restore (text).wasOk());
        target.setStateInformation (editedState.getData(), (int) editedState.getSize());
        EXPECT_EQ (target.midiMapping.getShiftKey(), 0u);
        EXPECT_EQ (target.midiMapping.getBindingKey (70 + 6), 0u);
    }
}
