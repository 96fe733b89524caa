/*
 * Drives the engine outside any processor. Parameter values start at the defaults read from the
 * real parameter layout, and each one lives in its own atomic that refs points at. Changes made
 * through set reach the engine at the next parameter pull, which happens once per rendered block.
 * Rendering splits the input into blocks and collects one output channel.
 */
#include "EngineHarness.h"

#include "processor/ParameterIDs.h"
#include "processor/ParameterLayout.h"
#include "support/StubProcessor.h"

#include <stdexcept>

namespace
{
// Plain default values of the 70 parameters, read from the real layout once.
const std::array<float, ParamRefs::count>& defaultValues()
{
    // Built once, on the first call, from a throwaway processor and value tree state. Position i
    // in the table must match ParameterIDs::all[i] and refs.values[i].
    static const auto table = [] {
        std::array<float, ParamRefs::count> result {};
        auto layout = createParameterLayout();
        StubProcessor holder;
        juce::AudioProcessorValueTreeState state (holder, nullptr, "PARAMETERS", std::move (layout));
        for (size_t i = 0; i < ParameterIDs::all.size(); ++i)
            result[i] = state.getRawParameterValue (ParameterIDs::all[i])->load();
        return result;
    }();
    return table;
}
} // namespace

EngineHarness::EngineHarness (double rate, int block) : sampleRate (rate), blockSize (block)
{
    const auto& defaults = defaultValues();
    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i].store (defaults[i]);
        refs.values[i] = &values[i];
    }

    // The engine is prepared before the first pull, which uses tempo 0.
    engine.prepare (sampleRate, blockSize);
    engine.pullParameters (refs, 0.0);
}

void EngineHarness::set (const std::string& id, float value)
{
    const int index = ParameterIDs::indexOf (id.c_str());
    if (index < 0)
        throw std::invalid_argument ("unknown parameter " + id);
    values[(size_t) index].store (value);
}

std::vector<float> EngineHarness::render (double seconds, double tempo)
{
    // Seconds are rounded to whole samples, so 0.5 s at 48000 Hz gives 24000 samples.
    return render ((int) std::lround (seconds * sampleRate), tempo);
}

std::vector<float> EngineHarness::render (int numSamples, double tempo)
{
    return renderWithInput (std::vector<float> ((size_t) numSamples, 0.0f), tempo);
}

std::vector<float> EngineHarness::renderWithInput (const std::vector<float>& input, double tempo)
{
    std::vector<float> out (input.size());

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        // The last block takes whatever remains: 1000 samples with blocks of 512 run as 512 and
        // then 488.
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        // Pulling once per block lets parameter values set between render calls take effect at the
        // next block.
        engine.pullParameters (refs, tempo);

        const float* in[] = { input.data() + start };
        float* outChannels[] = { out.data() + start };
        Engine::Block block;
        block.externalInput = in;
        block.numExternalChannels = 1;
        block.output = outChannels;
        block.numOutputChannels = 1;
        block.numSamples = n;
        // The callback does nothing.
        engine.render (block, sensors, [] (int) noexcept {});
    }

    return out;
}
