/*
 * Checks that the fuzz corpus seeds still get through the real readers, leaving aside files whose
 * names start with "regression-". Preset seeds must read with no error into a 70-child state.
 * State seeds must change a fresh processor's saved state and set every parameter the way
 * describeIncompleteRestore reads the seed. The corpus folder is found from QUORVANE_TEST_DATA,
 * two parents up and then under fuzz/corpus/<fuzzer name>.
 */
#include "presets/StateTestSupport.h"
#include "presets/UserPresets.h"
#include "processor/Vesk8Processor.h"

#include <gtest/gtest.h>

// The fuzzers start from these seeds; a seed that is refused would leave them exploring only the
// refusal paths.
namespace
{
juce::File corpus (const char* fuzzer)
{
    return juce::File (QUORVANE_TEST_DATA).getParentDirectory().getParentDirectory().getChildFile ("fuzz/corpus").getChildFile (fuzzer);
}

// The seeds to build on; "regression-" files keep the reproducers of findings, mostly refused.
juce::Array<juce::File> seedsOf (const char* fuzzer)
{
    // Not recursive, so only files directly in the fuzzer's folder count as seeds.
    auto files = corpus (fuzzer).findChildFiles (juce::File::findFiles, false, "*");
    files.removeIf ([] (const juce::File& f) { return f.getFileName().startsWith ("regression-"); });
    return files;
}
} // namespace

TEST (SeedCorpusTest, EveryPresetSeedIsReadable)
{
    Vesk8Processor processor { juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-seeds") };
    const auto seeds = seedsOf ("PresetReadFuzz");
    // A lower bound makes a missing or emptied corpus folder fail instead of passing with no seeds
    // checked.
    ASSERT_GE (seeds.size(), 2);

    for (const auto& seed : seeds)
    {
        UserPresets::Preset preset;
        EXPECT_EQ (processor.userPresets.read (seed, preset).getErrorMessage(), "") << seed.getFileName();
        EXPECT_EQ (preset.state.getNumChildren(), 70) << seed.getFileName();
    }
}

TEST (SeedCorpusTest, EveryStateSeedRestoresWhole)
{
    const auto seeds = seedsOf ("StateRestoreFuzz");
    ASSERT_GE (seeds.size(), 3);

    for (const auto& seed : seeds)
    {
        // A new processor for each seed, so a state restored from one seed cannot hide a field
        // that the next seed leaves unset.
        Vesk8Processor processor { juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-seeds") };
        // Moving volume off its default gives a known starting state, so the inequality below
        // shows that restoring the seed replaced something.
        processor.parameters.getParameter ("volume")->setValueNotifyingHost (0.01f);
        const auto before = StateTestSupport::saveState (processor);

        juce::MemoryBlock blob;
        ASSERT_TRUE (seed.loadFileAsData (blob));
        StateTestSupport::restoreState (processor, blob);

        EXPECT_NE (StateTestSupport::saveState (processor), before) << seed.getFileName();
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        ASSERT_NE (xml, nullptr) << seed.getFileName();
        // An empty description means every parameter holds the seed's value, or its default where
        // the seed gives none, and the program index is within 0 to 4.
        EXPECT_EQ (StateTestSupport::describeIncompleteRestore (processor, *xml), "") << seed.getFileName();
    }
}
