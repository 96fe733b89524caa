/*
 * Tests how the processor tracks a user preset it has saved or applied. Applying a stored preset
 * sets the parameters and program from it but leaves the tooltip and LFO chart options alone.
 * getUserPresetInfo then reports the preset's id and name, plus a modified flag that follows the
 * parameter values. Each test gets a fresh processor whose preset folder is a unique temporary
 * path, removed in TearDown. Presets are made by setting plain values with setPlain, saving with
 * saveUserPreset, and reading back with userPresets.load under the id the processor reports as
 * loaded.
 */
#include "presets/StateTestSupport.h"
#include "processor/Vesk8Processor.h"

#include <gtest/gtest.h>

using namespace StateTestSupport;

namespace
{
class LoadedPresetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A unique temporary path serves as the preset folder, so one test's saved presets never
        // show up in another.
        folder = juce::File::createTempFile ("quorvane-loaded");
        processor = std::make_unique<Vesk8Processor> (juce::PluginHostType(), folder);
    }

    void TearDown() override
    {
        // The processor is reset before the folder under it is deleted.
        processor.reset();
        folder.deleteRecursively();
    }

    // Reads the plain value from the parameter tree, on the same scale that setPlain writes.
    float raw (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }

    void setPlain (const char* id, float plain)
    {
        auto* parameter = processor->parameters.getParameter (id);
        // The plain value is converted to 0..1 first, so stepped parameters such as modsrc34 can
        // be given plain values like 2.0.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // A stored preset with a few distinctive values, saved from the processor itself.
    UserPresets::Preset storeDistinctPreset (const juce::String& name)
    {
        // Program 0 comes first, so each stored preset starts from the same base before the three
        // distinctive values are set.
        processor->setCurrentProgram (0);
        setPlain ("tune2", 0.61f);
        setPlain ("modsrc34", 2.0f);
        setPlain ("lfosynca", 1.0f);
        EXPECT_TRUE (processor->saveUserPreset (name, {}).wasOk());
        UserPresets::Preset preset;
        // EXPECT rather than ASSERT, since the helper returns a value. Loading by the id now
        // reported as loaded also checks that the save recorded it.
        EXPECT_TRUE (processor->userPresets.load (processor->getUserPresetInfo().id, preset).wasOk());
        return preset;
    }

    juce::File folder;
    std::unique_ptr<Vesk8Processor> processor;
};
} // namespace

TEST_F (LoadedPresetTest, ApplyLoadsThePatchAndKeepsOptions)
{
    setPlain ("tune2", 0.61f);
    setPlain ("modsrc34", 2.0f);
    processor->setCurrentProgram (3); // resets both, then its own delay settings
    // The values are set again after the program change, because the change reset them.
    setPlain ("tune2", 0.61f);
    setPlain ("modsrc34", 2.0f);
    ASSERT_TRUE (processor->saveUserPreset ("Echoes", {}).wasOk());
    UserPresets::Preset preset;
    ASSERT_TRUE (processor->userPresets.load (processor->getUserPresetInfo().id, preset).wasOk());

    // Switching to another program and flipping both options lets the checks below tell what
    // applying restores from what it keeps.
    processor->setCurrentProgram (1);
    processor->tooltipsEnabled = false;
    processor->lfoChartVisible = true;
    ASSERT_TRUE (processor->applyUserPreset (preset).wasOk());

    EXPECT_EQ (raw ("tune2"), 0.61f);
    EXPECT_EQ (raw ("modsrc34"), 2.0f);
    // These are values the preset stored while program 3 was loaded, not program 1's values.
    EXPECT_EQ (raw ("dlytime1"), 0.55f);
    EXPECT_EQ (raw ("mod12"), 0.0f);
    // The program number travels with the preset.
    EXPECT_EQ (processor->getCurrentProgram(), 3);
    EXPECT_FALSE (processor->tooltipsEnabled.load());
    EXPECT_TRUE (processor->lfoChartVisible.load());

    const auto info = processor->getUserPresetInfo();
    EXPECT_EQ (info.id, preset.id);
    EXPECT_EQ (info.name, "Echoes");
    // The record was just applied, so the parameters match it and it is not marked modified.
    EXPECT_FALSE (info.modified);
}

TEST_F (LoadedPresetTest, ModifiedFollowsTheParametersBackAndForth)
{
    const auto preset = storeDistinctPreset ("Tracked");
    ASSERT_TRUE (processor->applyUserPreset (preset).wasOk());
    EXPECT_FALSE (processor->getUserPresetInfo().modified);

    // Volume 0.2 differs from the preset's value, and 0.75 matches it again. So modified compares
    // the current values with the record each time, rather than latching on the first edit.
    setPlain ("volume", 0.2f);
    EXPECT_TRUE (processor->getUserPresetInfo().modified);
    setPlain ("volume", 0.75f);
    EXPECT_FALSE (processor->getUserPresetInfo().modified);

    setPlain ("lfosynca", 0.0f); // the last parameters count too
    EXPECT_TRUE (processor->getUserPresetInfo().modified);
}

TEST_F (LoadedPresetTest, SaveRemembersAndProgramChangeForgets)
{
    const auto preset = storeDistinctPreset ("Saved");
    auto info = processor->getUserPresetInfo();
    EXPECT_EQ (info.name, "Saved");
    EXPECT_FALSE (info.modified);
    // The save wrote a file for the new id under the preset folder.
    EXPECT_TRUE (processor->userPresets.fileFor (info.id).existsAsFile());

    // A program change drops the record: id and name become empty, and nothing counts as modified.
    processor->setCurrentProgram (2);
    info = processor->getUserPresetInfo();
    EXPECT_EQ (info.id, "");
    EXPECT_EQ (info.name, "");
    EXPECT_FALSE (info.modified);
}

TEST_F (LoadedPresetTest, FailedSaveKeepsThePreviousRecord)
{
    const auto first = storeDistinctPreset ("First");
    ASSERT_TRUE (processor->saveUserPreset ("Second", {}).wasOk());
    ASSERT_TRUE (processor->applyUserPreset (first).wasOk());
    setPlain ("volume", 0.1f);

    // This differs from the saved "Second" only in case and is still refused as a duplicate, so
    // the name check ignores case.
    const auto result = processor->saveUserPreset ("second", {});
    EXPECT_EQ (result.getErrorMessage(), "A preset with this name already exists. Choose another name or update that preset.");
    const auto info = processor->getUserPresetInfo();
    // The failed save leaves the record on "First" and keeps its modified mark; it does not switch
    // to the name it tried.
    EXPECT_EQ (info.id, first.id);
    EXPECT_TRUE (info.modified);

    // Updating the loaded preset itself stores the edit and clears the mark.
    ASSERT_TRUE (processor->saveUserPreset ("First", first.id).wasOk());
    EXPECT_FALSE (processor->getUserPresetInfo().modified);
    UserPresets::Preset reloaded;
    ASSERT_TRUE (processor->userPresets.load (first.id, reloaded).wasOk());
    // The stored state keeps each parameter as a child tree with id and value properties; volume
    // now holds the edited 0.1.
    EXPECT_FLOAT_EQ ((float) reloaded.state.getChildWithProperty ("id", "volume").getProperty ("value"), 0.1f);
}

TEST_F (LoadedPresetTest, PresetThatFailsTheChecksIsNotApplied)
{
    auto preset = storeDistinctPreset ("Valid");
    processor->setCurrentProgram (4);
    // This snapshot of the whole state under program 4 lets the test show that a refused preset
    // changes nothing.
    const auto before = saveState (*processor);

    // ValueTree copies share their data, so createCopy is needed to keep this edit out of the tree
    // held elsewhere.
    preset.state = preset.state.createCopy();
    // tune2 is a 0..1 position, so "2" is out of range.
    preset.state.getChildWithProperty ("id", "tune2").setProperty ("value", "2", nullptr);
    EXPECT_EQ (processor->applyUserPreset (preset).getErrorMessage(), "This preset contains an invalid value for tune2.");
    // An unchanged state shows that the checks run before any value is set.
    EXPECT_EQ (saveState (*processor), before);
}

TEST_F (LoadedPresetTest, CapturedStateIsTheSavedState)
{
    setPlain ("dlyfb", 0.9f);
    const auto captured = processor->capturePresetState();
    // The captured tree matches the state saved for the host; the two are compared through their
    // XML text.
    EXPECT_EQ (captured.toXmlString(), juce::ValueTree::fromXml (stateText (saveState (*processor))).toXmlString());
    // Values are stored as text, and 0.9 reads back as exactly the float 0.9f.
    EXPECT_EQ (captured.getChildWithProperty ("id", "dlyfb").getProperty ("value").toString().getFloatValue(), 0.9f);
}
