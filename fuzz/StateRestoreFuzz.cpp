// Host state blobs: every input either restores whole (each parameter holds what the state says,
// and the result survives another save and restore unchanged) or leaves the processor's saved
// state exactly as it was.
#include "presets/StateTestSupport.h"
#include "processor/Vesk8Processor.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    Vesk8Processor processor { juce::PluginHostType(),
                               juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-fuzz-presets") };
    juce::MemoryBlock baseline;

    Harness()
    {
        // A patch far from the defaults, so that a restore to defaults is visible.
        juce::Random random (1);
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        processor.tooltipsEnabled = false;
        processor.lfoChartVisible = true;
        processor.currentProgram = 2;
        baseline = StateTestSupport::saveState (processor);
    }
};

Harness* harness = nullptr;

[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "StateRestoreFuzz: %s\n", what.toRawUTF8());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& processor = harness->processor;
    StateTestSupport::restoreState (processor, harness->baseline);
    const auto before = StateTestSupport::saveState (processor);

    processor.setStateInformation (data, (int) size);
    const auto after = StateTestSupport::saveState (processor);
    if (after == before)
        return 0;

    const auto restored = Vesk8Processor::readStateDocument (data, (int) size);
    if (restored == nullptr)
        fail ("an unreadable blob changed the state");

    if (const auto problem = StateTestSupport::describeIncompleteRestore (processor, *restored); problem.isNotEmpty())
        fail ("partial restore: " + problem);

    StateTestSupport::restoreState (processor, after);
    if (StateTestSupport::saveState (processor) != after)
        fail ("a restored state does not survive its own save and restore");

    return 0;
}
