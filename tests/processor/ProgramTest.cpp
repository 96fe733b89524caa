/*
 * Checks the five factory programs as a host reaches them: fixed names that renaming cannot
 * change, indices outside 0 to 4 ignored with no notification, and each program setting every
 * parameter to its default plus its own listed differences, whatever state came before. Further
 * tests check what a program change does beside the parameters: it notifies the host once, forgets
 * the remembered user preset, clears pending latch toggles and records the factory program in
 * saved state. The last test checks how program text is parsed into an index.
 */
#include "presets/FactoryPresets.h"
#include "presets/StateTestSupport.h"
#include "processor/ParameterIDs.h"
#include "processor/Vesk8Processor.h"

#include <gtest/gtest.h>

#include <map>

using namespace StateTestSupport;

namespace
{
class ProgramTest : public testing::Test
{
protected:
    // Reads the plain value, the form both the expectation tables and defaultOf use.
    float raw (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

    void setPlain (const char* id, float plain)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // The default is stored normalised, so it is converted back to a plain value to compare with
    // raw.
    float defaultOf (const char* id)
    {
        auto* parameter = processor.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    Vesk8Processor processor { juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory) };
};

// Counts every parameter callback, but only those change notifications that report a program
// change.
struct CountingListener : juce::AudioProcessorListener
{
    int parameterChanges = 0, programChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;
    }
};
} // namespace

TEST_F (ProgramTest, HostSeesFiveNamedProgramsThatCannotBeRenamed)
{
    const char* names[] = { "01 Organ", "02 FM Two Loops", "03 LFO", "04 Delay Reverb", "05 Distortion" };
    ASSERT_EQ (processor.getNumPrograms(), 5);
    for (int i = 0; i < 5; ++i)
    {
        processor.changeProgramName (i, "Renamed");
        EXPECT_EQ (processor.getProgramName (i), names[i]);
    }
    // Indices outside 0 to 4 give an empty name.
    EXPECT_EQ (processor.getProgramName (5), "");
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

// Each program, reached from a different program with every parameter edited, must equal the
// defaults plus exactly its own differences: proof that everything is reset first and that
// bases chain.
TEST_F (ProgramTest, EveryProgramIsTheDefaultsPlusItsDifferences)
{
    // Program 0 is the defaults alone; program 4 repeats program 3's delay values and adds
    // distortion, which is how a chained base shows up.
    const std::map<std::string, float> differences[] = {
        {},
        { { "modsrc12", 2 }, { "modsrc34", 2 }, { "modsrc56", 2 }, { "modsrc78", 2 },
          { "mod12", 0.5f }, { "mod34", 0.5f }, { "mod56", 0.5f }, { "mod78", 0.5f } },
        { { "modsrc12", 0 }, { "modsrc56", 0 }, { "mod12", 0.4f }, { "mod56", 0.4f }, { "lfofreqa", 0.35f }, { "lfofreqb", 0.55f } },
        { { "dlytime1", 0.55f }, { "dlytime2", 0.7f }, { "dlyfb", 0.33f }, { "dlymix", 0.5f } },
        { { "dlytime1", 0.55f }, { "dlytime2", 0.7f }, { "dlyfb", 0.33f }, { "dlymix", 0.5f }, { "distdrive", 0.6f }, { "distmix", 0.7f } },
    };

    // A fixed seed makes the random edits the same on every run.
    juce::Random random (3);
    for (int program = 0; program < 5; ++program)
    {
        // Starts from a different program, for example program 0 before program 4, then randomises
        // every parameter so that any value the program fails to reset shows up.
        processor.setCurrentProgram ((program + 1) % 5);
        for (const char* id : ParameterIDs::all)
            processor.parameters.getParameter (id)->setValueNotifyingHost (random.nextFloat());

        processor.setCurrentProgram (program);
        EXPECT_EQ (processor.getCurrentProgram(), program);

        for (const char* id : ParameterIDs::all)
        {
            const auto found = differences[program].find (id);
            // Values are compared exactly as plain numbers.
            const float expected = found != differences[program].end() ? found->second : defaultOf (id);
            EXPECT_EQ (raw (id), expected) << FactoryPresets::presets[(size_t) program].name << ": " << id;
        }
    }
}

// Program 2 does not list modsrc34, so it must go back to its default, which reads as Off, even
// though program 1 set it to 2.
TEST_F (ProgramTest, ProgramTwoAfterProgramOneReturnsPairThreeFourToOff)
{
    processor.setCurrentProgram (1);
    ASSERT_EQ (raw ("modsrc34"), 2.0f);
    processor.setCurrentProgram (2);
    EXPECT_EQ (processor.parameters.getParameter ("modsrc34")->getCurrentValueAsText(), "Off");
    EXPECT_EQ (raw ("mod34"), 0.0f);
    EXPECT_EQ (processor.parameters.getParameter ("modsrc78")->getCurrentValueAsText(), "Off");
}

TEST_F (ProgramTest, OutOfRangeIndexChangesAndNotifiesNothing)
{
    processor.setCurrentProgram (3);
    setPlain ("volume", 0.1f);
    const auto before = saveState (processor);

    CountingListener listener;
    processor.addListener (&listener);
    // Both indices are out of range: saved state must stay byte for byte the same and no listener
    // call may fire.
    processor.setCurrentProgram (5);
    processor.setCurrentProgram (-1);
    processor.removeListener (&listener);

    EXPECT_EQ (listener.parameterChanges, 0);
    EXPECT_EQ (listener.programChanges, 0);
    EXPECT_EQ (saveState (processor), before);
}

TEST_F (ProgramTest, ProgramChangeTellsTheHostAndDropsPresetRecordAndPendingToggles)
{
    processor.rememberUserPreset ({ "0123456789abcdef0123456789abcdef", "Mine", processor.capturePresetState() });
    // Sets pending bits 0 and 2, which the program change must discard.
    processor.pendingLatchToggles.fetch_xor (0b101);
    const int counter = processor.latchUpdateCounter.load();

    CountingListener listener;
    processor.addListener (&listener);
    processor.setCurrentProgram (4);
    processor.removeListener (&listener);

    EXPECT_EQ (listener.programChanges, 1);
    EXPECT_EQ (processor.getUserPresetInfo().id, "");
    EXPECT_FALSE (processor.getUserPresetInfo().modified);
    EXPECT_EQ (processor.pendingLatchToggles.load(), 0);
    EXPECT_EQ (raw ("latch1"), 0.0f);
    // One write bracket moves the counter from even to odd and back, hence exactly two.
    EXPECT_EQ (processor.latchUpdateCounter.load(), counter + 2);

    const auto xml = juce::parseXML (stateText (saveState (processor)));
    EXPECT_EQ (xml->getStringAttribute ("factoryProgram"), "4");
    EXPECT_FALSE (xml->hasAttribute ("userPresetId"));
}

TEST_F (ProgramTest, ProgramsCanBeNamedOrNumberedAsText)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // Accepted: a bare index from 0 to 4 with surrounding spaces, or a full program name in any
    // letter case. Rejected: indices out of range, a padded number such as 01, a partial name, and
    // empty text.
    const Case cases[] = { { "0", 0 }, { "4", 4 }, { " 2 ", 2 }, { "03 LFO", 2 }, { "05 distortion", 4 },
                           { "5", -1 }, { "-1", -1 }, { "01", -1 }, { "Organ", -1 }, { "", -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (FactoryPresets::indexFromText (c.text), c.expected) << c.text;
}
