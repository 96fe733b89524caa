/*
 * Checks that a processor built for the LV2 wrapper reports every parameter's value to its
 * listeners once after starting and once after each state restore. VST3 and standalone instances
 * report nothing. Instances are built as plug-in clients build them, with the wrapper type set
 * before construction. The reports are driven by calling timerCallback directly, and a Heard
 * listener counts the parameter-change calls and keeps the last value per index.
 */
#include "processor/Vesk8Processor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
// As the plug-in clients create it: the wrapper type is set before construction.
std::unique_ptr<Vesk8Processor> makeFor (juce::AudioProcessor::WrapperType type)
{
    // The wrapper type is read during construction, then reset to undefined so later processors
    // are not built with it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<Vesk8Processor> (juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

struct Heard : juce::AudioProcessorListener
{
    // Last value heard for each parameter index, compared with the parameter's current value.
    std::map<int, float> values;
    int calls = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        values[index] = value;
        ++calls;
    }

    // Required by the listener interface; these changes are not counted.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

// JUCE's LV2 wrapper passes a value to the host only when it hears of a change; other wrappers
// would take the same report as an edit of the project.
TEST (ParameterAnnouncementTest, OnlyAnLv2InstanceReportsEveryValueOnceAfterStartingAndAfterEachRestore)
{
    struct Case
    {
        juce::AudioProcessor::WrapperType type;
        int reported;
    };
    // 70 is the parameter count, so LV2 reports each parameter exactly once.
    const Case cases[] = { { juce::AudioProcessor::wrapperType_LV2, 70 },
                           { juce::AudioProcessor::wrapperType_VST3, 0 },
                           { juce::AudioProcessor::wrapperType_Standalone, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (c.type));
        auto processor = makeFor (c.type);
        // This change is made before the listener is added, so it is not heard itself. It only
        // makes one reported value differ from its default.
        processor->getParameters()[4]->setValueNotifyingHost (0.5f);

        Heard heard;
        processor->addListener (&heard);

        processor->timerCallback();
        EXPECT_EQ (heard.calls, c.reported) << "after starting";
        for (const auto& [index, value] : heard.values)
            EXPECT_EQ (value, processor->getParameters()[index]->getValue()) << index;

        // A second tick must not add any reports.
        processor->timerCallback();
        EXPECT_EQ (heard.calls, c.reported) << "once only";

        juce::MemoryBlock state;
        processor->getStateInformation (state);
        // The count restarts after saving, so the two ticks after restoring must add exactly one
        // report per parameter.
        heard.calls = 0;
        ASSERT_TRUE (processor->restoreState (state.getData(), (int) state.getSize()).wasOk());
        processor->timerCallback();
        processor->timerCallback();
        EXPECT_EQ (heard.calls, c.reported) << "after restoring";

        processor->removeListener (&heard);
    }
}
