/*
 * Tests the quality setting, which chooses the engine's oversampling factor for a sample rate: the
 * factor table, restoring quality from saved state with anything unrecognised read as standard,
 * and that presets and programs leave it unchanged. A change while playing is split in two:
 * setQuality leaves the running engine in place and the audio thread fades, then
 * serviceQualityChange prepares the engine again and reports the new latency. The drone tests
 * check that neither half allocates or locks and that the switch neither clicks nor loses level.
 * Helpers build processors in their own temporary folder, rewrite the quality attribute, and
 * measure sample steps and RMS.
 */
#include "OfflineRenderer.h"
#include "ReferencePatches.h"
#include "presets/StateTestSupport.h"
#include "processor/Vesk8Processor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace StateTestSupport;
using Quality = Engine::Quality;

namespace
{
std::unique_ptr<Vesk8Processor> makeProcessor()
{
    return std::make_unique<Vesk8Processor> (juce::PluginHostType(),
                                             juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-quality-test"));
}

// Rewrites only the quality attribute of a freshly saved state: a null pointer removes it,
// otherwise its text is set as given.
juce::MemoryBlock stateWithQuality (Vesk8Processor& p, const juce::String* quality)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (p).getData(), (int) saveState (p).getSize());
    if (quality == nullptr)
        xml->removeAttribute ("quality");
    else
        xml->setAttribute ("quality", *quality);
    return wrapText (xml->toString());
}

void latchAll (Vesk8Processor& p)
{
    // Latches every voice in allVoices through its parameter id, latch followed by the voice
    // number.
    for (int voice : ReferencePatches::allVoices)
        p.parameters.getParameter ("latch" + juce::String (voice))->setValueNotifyingHost (1.0f);
}

// A processor with all eight voices latched, and a renderer prepared to play it at 48 kHz.
struct LatchedDrone
{
    // The processor member is declared before the renderer, so it exists when the renderer takes a
    // reference to it.
    LatchedDrone (int blockSize, int seconds) : processor (makeProcessor()), renderer (*processor)
    {
        latchAll (*processor);
        settings.sampleRate = 48000.0;
        settings.blockSize = blockSize;
        settings.lengthInSamples = 48000 * seconds;
        // The result is kept rather than asserted in the constructor, so each test can assert it
        // itself.
        prepared = renderer.prepare (settings).wasOk();
    }

    std::unique_ptr<Vesk8Processor> processor;
    OfflineRenderer renderer;
    OfflineRenderer::Settings settings;
    bool prepared = false;
};

// Counts the host notifications that a latency change sends.
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        latencyChanges += details.latencyChanged ? 1 : 0;
    }
    int latencyChanges = 0;
};

// Largest step between neighbouring samples of channel 0: what a click shows as.
float largestStep (const juce::AudioBuffer<float>& buffer, int from, int to, float& previous)
{
    float largest = 0.0f;
    for (int k = from; k < to; ++k)
    {
        const float x = buffer.getSample (0, k);
        largest = std::max (largest, std::abs (x - previous));
        previous = x;
    }
    return largest;
}

double rms (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    double sum = 0.0;
    for (int k = from; k < to; ++k)
        sum += (double) buffer.getSample (0, k) * buffer.getSample (0, k);
    // The max with 1 keeps an empty range from dividing by zero; it returns 0.
    return std::sqrt (sum / std::max (1, to - from));
}
} // namespace

TEST (QualityTest, OversamplingFactorFollowsTheQuality)
{
    struct Case
    {
        double rate;
        int eco, standard, high;
    };
    // Halving the rate doubles the factor, down to a floor of 1: at 48 kHz eco, standard and high
    // give 2, 4 and 8, while at 192 kHz they give 1, 1 and 2.
    const Case cases[] = {
        { 22050.0, 4, 8, 16 }, { 44100.0, 2, 4, 8 }, { 48000.0, 2, 4, 8 }, { 88200.0, 1, 2, 4 },
        { 96000.0, 1, 2, 4 },  { 176400.0, 1, 1, 2 }, { 192000.0, 1, 1, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (Engine::oversamplingFactorFor (c.rate, Quality::eco), c.eco);
        EXPECT_EQ (Engine::oversamplingFactorFor (c.rate, Quality::standard), c.standard);
        EXPECT_EQ (Engine::oversamplingFactorFor (c.rate, Quality::high), c.high);

        Engine engine;
        ASSERT_TRUE (engine.prepare (c.rate, 256, Quality::high));
        EXPECT_EQ (engine.getOversamplingFactor(), c.high);
        // The internal rate is the host rate times the factor, for example 48000 times 8 gives
        // 384000.
        EXPECT_DOUBLE_EQ (engine.getInternalRate(), c.rate * c.high);
    }
}

TEST (QualityTest, StateRestoresTheQualityAndAnythingElseAsStandard)
{
    const juce::String eco ("eco"), standard ("standard"), high ("high"), unknown ("ultra"), upper ("HIGH"), empty,
        number ("2");
    struct Case
    {
        const char* name;
        const juce::String* text; // null: the property is absent
        Quality expected;
    };
    const Case cases[] = {
        { "eco", &eco, Quality::eco },           { "standard", &standard, Quality::standard },
        { "high", &high, Quality::high },        { "absent", nullptr, Quality::standard },
        { "unknown", &unknown, Quality::standard }, { "upper case", &upper, Quality::standard },
        { "empty", &empty, Quality::standard },  { "a number", &number, Quality::standard },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto source = makeProcessor();
        const auto state = stateWithQuality (*source, c.text);

        // Start from a quality that differs from both outcomes where one does, so that a restore
        // that leaves it alone fails.
        auto target = makeProcessor();
        // The starting quality is eco unless eco is the expected result, in which case it is high;
        // either way it differs from the expected one, so a restore that changes nothing fails.
        target->setQuality (c.expected == Quality::eco ? Quality::high : Quality::eco);
        restoreState (*target, state);
        EXPECT_EQ (target->getQuality(), c.expected);
    }
}

TEST (QualityTest, SavedStateCarriesTheQualityToAnotherInstance)
{
    for (auto quality : { Quality::eco, Quality::standard, Quality::high })
    {
        auto source = makeProcessor();
        source->setQuality (quality);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (*source).getData(), (int) saveState (*source).getSize());
        EXPECT_EQ (xml->getStringAttribute ("quality"), Vesk8Processor::qualityName (quality));

        auto target = makeProcessor();
        restoreState (*target, saveState (*source));
        EXPECT_EQ (target->getQuality(), quality);
    }
}

TEST (QualityTest, PresetsAndProgramsLeaveTheQualityAlone)
{
    auto processor = makeProcessor();
    processor->setQuality (Quality::eco);
    // The preset is captured at eco; applying it at high must leave high in force, because presets
    // do not carry quality.
    const UserPresets::Preset preset { "0123456789abcdef0123456789abcdef", "Saved at eco", processor->capturePresetState() };

    processor->setQuality (Quality::high);
    ASSERT_TRUE (processor->applyUserPreset (preset).wasOk());
    EXPECT_EQ (processor->getQuality(), Quality::high);

    processor->setCurrentProgram (2);
    EXPECT_EQ (processor->getQuality(), Quality::high);
}

TEST (QualityTest, ChangeWhilePlayingFadesPreparesAgainAndReportsTheLatency)
{
    for (auto quality : { Quality::eco, Quality::high })
    {
        SCOPED_TRACE (Vesk8Processor::qualityName (quality).toStdString());
        LatchedDrone drone (256, 3);
        ASSERT_TRUE (drone.prepared);
        auto& processor = drone.processor;
        auto& renderer = drone.renderer;
        const auto& settings = drone.settings;
        const int latencyBefore = processor->getLatencySamples();
        // A factor of 4 at 48 kHz is the standard entry of the table, the quality a new processor
        // starts with.
        EXPECT_EQ (processor->engine.getOversamplingFactor(), 4);
        LatencyListener listener;
        processor->addListener (&listener);

        juce::AudioBuffer<float> out (2, 48000);
        renderer.render (out, 0, 48000);

        processor->setQuality (quality);
        // The fade runs on the audio thread; the engine is still the old one meanwhile.
        EXPECT_EQ (processor->engine.getOversamplingFactor(), 4);
        {
            AllocationCounter counter;
            for (int b = 0; b < 4; ++b)
                renderer.render (out, 0, settings.blockSize);
            EXPECT_EQ (counter.count(), 0);
            EXPECT_EQ (counter.locks(), 0);
        }

        // Only here is the engine prepared again at the new quality; the latency is reported once
        // and the processor is left unsuspended.
        processor->serviceQualityChange();
        EXPECT_EQ (processor->engine.getQuality(), quality);
        EXPECT_EQ (processor->engine.getOversamplingFactor(), Engine::oversamplingFactorFor (48000.0, quality));
        EXPECT_EQ (processor->getLatencySamples(), processor->engine.getLatencySamples());
        EXPECT_NE (processor->getLatencySamples(), latencyBefore);
        EXPECT_EQ (listener.latencyChanges, 1);
        EXPECT_FALSE (processor->isSuspended());

        // Asking again for the quality in force does nothing more.
        processor->setQuality (quality);
        processor->serviceQualityChange();
        EXPECT_EQ (listener.latencyChanges, 1);

        AllocationCounter counter;
        for (int b = 0; b < 8; ++b)
            renderer.render (out, 0, settings.blockSize);
        EXPECT_EQ (counter.count(), 0);
        EXPECT_EQ (counter.locks(), 0);
        processor->removeListener (&listener);
    }
}

TEST (QualityTest, SwitchingWhileADroneSoundsNeitherClicksNorLosesTheDrone)
{
    for (auto quality : { Quality::eco, Quality::high })
    {
        SCOPED_TRACE (Vesk8Processor::qualityName (quality).toStdString());
        // Blocks of 128 samples over ten seconds: four seconds let the latched voices settle and
        // the fifth serves as the reference.
        LatchedDrone drone (128, 10);
        ASSERT_TRUE (drone.prepared);
        auto& processor = drone.processor;
        auto& renderer = drone.renderer;
        const auto& settings = drone.settings;

        // Let the latched voices reach full level, then keep one second as the reference.
        juce::AudioBuffer<float> out (2, 48000 * 2);
        for (int s = 0; s < 4; ++s)
            renderer.render (out, 0, 48000);
        renderer.render (out, 0, 48000);
        float previous = out.getSample (0, 0);
        // The reference step is measured from sample 1, with sample 0 as its predecessor.
        const float steadyStep = largestStep (out, 1, 48000, previous);
        const double steadyLevel = rms (out, 0, 48000);
        ASSERT_GT (steadyLevel, 0.01);

        // The switch, with the timer's service between blocks as the message thread would run it.
        processor->setQuality (quality);
        int written = 0;
        // 188 blocks of 128 bring written to 24064, the first value at or past 24000; the rest of
        // the two-second buffer is rendered in one call.
        while (written < 24000)
        {
            renderer.render (out, written, settings.blockSize);
            written += settings.blockSize;
            processor->serviceQualityChange();
        }
        renderer.render (out, written, 48000 * 2 - written);
        ASSERT_EQ (processor->engine.getQuality(), quality);

        // Around the switch no step between samples is larger than the drone's own, before or after.
        const float switchStep = largestStep (out, 0, 48000, previous);
        const float afterStep = largestStep (out, 48000, 96000, previous);
        // The switch second may step no more than the larger of the steady step before and the
        // step after, so a click would fail it.
        EXPECT_LE (switchStep, std::max (steadyStep, afterStep));
        // The voices carried on: a second later the drone is as loud as before, within the level
        // the oversampling's filters change.
        EXPECT_NEAR (rms (out, 48000, 96000) / steadyLevel, 1.0, 0.1);
    }
}
