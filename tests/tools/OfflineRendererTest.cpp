/*
 * Tests the offline renderer in the role of a host. The recording processor logs each block's
 * start sample, length and tempo and the note events it receives, and writes its inputs to its
 * outputs with distinct weights so a test can tell which input fed which output. Tests using the
 * real processor check that the output does not depend on how the caller splits the render into
 * calls. They also check that rendering after preparation allocates no memory and takes no mutex
 * locks while an AllocationCounter is alive on the rendering thread.
 */
#include "OfflineRenderer.h"
#include "processor/Vesk8Processor.h"
#include "support/AllocationCounter.h"
#include "support/StubProcessor.h"

#include <gtest/gtest.h>

// The offline render path as a host: what a processor sees of the layout, the input audio, the
// MIDI and the play head, and that rendering allocates nothing.
namespace
{
// Records what the renderer hands it and writes Ext In L + 2 Ext In R + 4 CV L + 8 CV R to every
// output channel, so a test can tell where each input went.
class RecordingProcessor : public StubProcessor
{
public:
    // One entry per processBlock call. The start is -1 when the play head reports no position.
    struct Seen
    {
        juce::int64 blockStart;
        int numSamples;
        std::optional<double> bpm;
    };

    // Bus order matters: Ext In is input bus 0, CV In is input bus 1 and starts disabled, and
    // Output is output bus 0.
    RecordingProcessor()
        : StubProcessor (BusesProperties()
                             .withInput ("Ext In", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                             .withInput ("CV In", juce::AudioChannelSet::stereo(), false))
    {
    }

    const juce::String getName() const override { return "Recording"; }
    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
        ++prepareCalls;
    }
    void releaseResources() override { ++releaseCalls; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const auto info = getPlayHead()->getPosition();
        const auto start = info.hasValue() ? info->getTimeInSamples().orFallback (-1) : -1;
        blocks.push_back ({ start, buffer.getNumSamples(), info.hasValue() && info->getBpm().hasValue()
                                                              ? std::optional<double> (*info->getBpm())
                                                              : std::nullopt });
        for (const auto event : midi)
            events.emplace_back (start + event.samplePosition, event.getMessage().getNoteNumber());

        auto ext = getBusBuffer (buffer, true, 0);
        auto cv = getBusBuffer (buffer, true, 1);
        auto out = getBusBuffer (buffer, false, 0);
        cvChannels = cv.getNumChannels();

        // As an example, Ext In samples of L 0.1 and R 0.2 with silent CV give 0.1 + 0.4 = 0.5 on
        // every output channel.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float value = 0.0f;
            for (int c = 0; c < ext.getNumChannels(); ++c)
                value += (float) (1 << c) * ext.getSample (c, i);
            for (int c = 0; c < cv.getNumChannels(); ++c)
                value += (float) (4 << c) * cv.getSample (c, i);
            for (int c = 0; c < out.getNumChannels(); ++c)
                out.setSample (c, i, value);
        }
    }

    // Accepting every layout means the tests observe the layout the renderer chooses, not one the
    // processor forces.
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

    double preparedRate = 0.0;
    int preparedBlock = 0, prepareCalls = 0, releaseCalls = 0, cvChannels = -1;
    std::vector<Seen> blocks;
    std::vector<std::pair<juce::int64, int>> events; // absolute sample, note number
};

// Channel 0 rises as scale × (i + 1) and the other channels are its negation, so scale 0.001 gives
// 0.001 and -0.001 at the first sample.
juce::AudioBuffer<float> ramp (int channels, int length, float scale)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, scale * (float) (i + 1) * (c == 0 ? 1.0f : -1.0f));
    return buffer;
}
} // namespace

// 1050 samples in blocks of 100 make 10 full blocks and one of 50. MIDI timestamps are given in
// seconds, so 250/44100 s lands on sample 250. The events reach the processor in time order even
// though note 61 was added first. The tempo meta event and the note at sample 1050 never reach it.
TEST (RendererOfflinePath, DrivesTheProcessorInHostBlocksWithMidiAtItsSamplesAndAPlayHead)
{
    RecordingProcessor processor;
    OfflineRenderer::Settings settings;
    settings.sampleRate = 44100.0;
    settings.blockSize = 100;
    settings.lengthInSamples = 1050;
    settings.tempo = 96.0;
    settings.midi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 250.0 / 44100.0);
    settings.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    settings.midi.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);                 // not MIDI for a plug-in
    settings.midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 1050.0 / 44100.0); // past the end

    juce::AudioBuffer<float> out;
    ASSERT_TRUE (OfflineRenderer::renderAll (processor, settings, out).wasOk());

    EXPECT_EQ (processor.prepareCalls, 1);
    EXPECT_EQ (processor.releaseCalls, 1);
    EXPECT_EQ (processor.preparedRate, 44100.0);
    EXPECT_EQ (processor.preparedBlock, 100);
    EXPECT_TRUE (processor.isNonRealtime());

    ASSERT_EQ (processor.blocks.size(), 11u);
    for (size_t b = 0; b < processor.blocks.size(); ++b)
    {
        EXPECT_EQ (processor.blocks[b].blockStart, (juce::int64) b * 100);
        EXPECT_EQ (processor.blocks[b].numSamples, b < 10 ? 100 : 50);
        EXPECT_EQ (processor.blocks[b].bpm, std::optional<double> (96.0));
    }

    const std::vector<std::pair<juce::int64, int>> expected { { 0, 60 }, { 250, 61 } };
    EXPECT_EQ (processor.events, expected);
}

// Without a tempo in the settings the play head gives no BPM at all.
TEST (RendererOfflinePath, ReportsNoTempoWhenNoneIsGiven)
{
    RecordingProcessor processor;
    OfflineRenderer::Settings settings;
    settings.lengthInSamples = 1024;
    juce::AudioBuffer<float> out;
    ASSERT_TRUE (OfflineRenderer::renderAll (processor, settings, out).wasOk());

    ASSERT_EQ (processor.blocks.size(), 2u);
    EXPECT_FALSE (processor.blocks[0].bpm.has_value());
}

// The first case has stereo input shorter than the length. Samples 300 to 499 come out as 0, CV In
// stays disabled, and a single output makes the main bus mono, giving L + 2R. In the second case a
// mono CV file feeds both CV channels, so each output is 4x + 8x = 12x.
TEST (RendererOfflinePath, FeedsExtInAndEnablesCvInOnlyWhenCvIsGiven)
{
    const auto stereoInput = ramp (2, 300, 0.001f);
    const auto monoCv = ramp (1, 1000, 0.0001f);

    {
        RecordingProcessor processor;
        OfflineRenderer::Settings settings;
        settings.blockSize = 128;
        settings.numOutputChannels = 1;
        settings.lengthInSamples = 500;
        settings.externalInput = &stereoInput;
        juce::AudioBuffer<float> out;
        ASSERT_TRUE (OfflineRenderer::renderAll (processor, settings, out).wasOk());

        EXPECT_EQ (processor.cvChannels, 0);
        EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::mono());
        ASSERT_EQ (out.getNumChannels(), 1);
        for (int i = 0; i < 500; ++i)
        {
            const float expected = i < 300 ? stereoInput.getSample (0, i) + 2.0f * stereoInput.getSample (1, i) : 0.0f;
            ASSERT_EQ (out.getSample (0, i), expected) << i;
        }
    }
    {
        RecordingProcessor processor;
        OfflineRenderer::Settings settings;
        settings.blockSize = 128;
        settings.lengthInSamples = 500;
        settings.cvInput = &monoCv;
        juce::AudioBuffer<float> out;
        ASSERT_TRUE (OfflineRenderer::renderAll (processor, settings, out).wasOk());

        // A mono CV file drives both CV channels; no Ext In audio is silence.
        EXPECT_EQ (processor.cvChannels, 2);
        ASSERT_EQ (out.getNumChannels(), 2);
        for (int i = 0; i < 500; ++i)
        {
            ASSERT_EQ (out.getSample (0, i), 12.0f * monoCv.getSample (0, i)) << i;
            ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
        }
    }
}

// The settings cover three outputs, zero-sample blocks, four-channel input and tempo 0. Each is
// rejected before the processor is prepared.
TEST (RendererOfflinePath, RefusesSettingsItCannotRender)
{
    RecordingProcessor processor;
    juce::AudioBuffer<float> out;
    const auto fourChannels = ramp (4, 10, 1.0f);

    OfflineRenderer::Settings threeOutputs;
    threeOutputs.numOutputChannels = 3;
    OfflineRenderer::Settings noBlocks;
    noBlocks.blockSize = 0;
    OfflineRenderer::Settings wideInput;
    wideInput.externalInput = &fourChannels;
    OfflineRenderer::Settings noTempo;
    noTempo.tempo = 0.0;

    for (const auto* settings : { &threeOutputs, &noBlocks, &wideInput, &noTempo })
        EXPECT_TRUE (OfflineRenderer::renderAll (processor, *settings, out).failed());
    EXPECT_EQ (processor.prepareCalls, 0);
}

// Pieces of 333 samples need 72 calls of 333 and a last call of 24. The RMS check keeps the
// comparison from passing on silence alone.
TEST (RendererOfflinePath, TheResultDoesNotDependOnHowTheCallerSplitsTheLength)
{
    const auto renderInPieces = [] (int piece) {
        Vesk8Processor processor { juce::PluginHostType(), juce::File() };
        OfflineRenderer::Settings settings;
        settings.lengthInSamples = 24000;
        settings.midi = OfflineRenderer::holdVoice (processor, 2, 0.05);

        OfflineRenderer renderer (processor);
        EXPECT_TRUE (renderer.prepare (settings).wasOk());
        juce::AudioBuffer<float> out (2, 24000);
        int done = 0;
        while (! renderer.isFinished())
            done += renderer.render (out, done, std::min (piece, 24000 - done));
        EXPECT_EQ (done, 24000);
        return out;
    };

    const auto whole = renderInPieces (24000);
    const auto pieces = renderInPieces (333);
    EXPECT_GT (whole.getRMSLevel (0, 12000, 12000), 0.001f);
    for (int i = 0; i < 24000; ++i)
        ASSERT_EQ (pieces.getSample (0, i), whole.getSample (0, i)) << i;
}

TEST (RendererOfflinePath, RenderingAfterPreparationAllocatesAndLocksNothing)
{
    Vesk8Processor processor { juce::PluginHostType(), juce::File() };
    // Turning on latch5 before rendering makes the render cover a latched voice as well as held
    // notes and CV.
    processor.parameters.getParameter ("latch5")->setValueNotifyingHost (1.0f);

    const auto cv = ramp (2, 48000, 1.0e-5f);
    OfflineRenderer::Settings settings;
    settings.lengthInSamples = 48000;
    settings.cvInput = &cv;
    settings.tempo = 120.0;
    for (double t = 0.0; t < 1.0; t += 0.05)
        settings.midi.addSequence (OfflineRenderer::holdVoice (processor, 1 + (int) (t * 20.0) % 8, t, 0.03), 0.0);

    OfflineRenderer renderer (processor);
    ASSERT_TRUE (renderer.prepare (settings).wasOk());
    juce::AudioBuffer<float> out (2, 48000);

    // The counter covers only the render call, so preparation may allocate freely.
    AllocationCounter counter;
    EXPECT_EQ (renderer.render (out, 0, 48000), 48000);
    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (counter.locks(), 0);
}

TEST (RendererOfflinePath, HoldVoicePlaysTheVoicesNoteFromTheBaseNote)
{
    Vesk8Processor processor { juce::PluginHostType(), juce::File() };
    auto* base = processor.parameters.getParameter ("midibase");
    // The parameter takes a normalised value, so the base note 36 is converted first.
    base->setValueNotifyingHost (base->convertTo0to1 (36.0f));

    // Voice 8 from base note 36 is note 43. A start of 0.5 s with a length of 1.25 s puts the
    // note-off at 1.75 s.
    const auto held = OfflineRenderer::holdVoice (processor, 8, 0.5, 1.25);
    ASSERT_EQ (held.getNumEvents(), 2);
    const auto& on = held.getEventPointer (0)->message;
    const auto& off = held.getEventPointer (1)->message;
    EXPECT_TRUE (on.isNoteOn());
    EXPECT_EQ (on.getNoteNumber(), 36 + 7);
    EXPECT_EQ (on.getVelocity(), 100);
    EXPECT_EQ (on.getChannel(), 1);
    EXPECT_EQ (on.getTimeStamp(), 0.5);
    EXPECT_TRUE (off.isNoteOff());
    EXPECT_EQ (off.getNoteNumber(), 36 + 7);
    EXPECT_EQ (off.getTimeStamp(), 1.75);

    EXPECT_EQ (OfflineRenderer::holdVoice (processor, 1, 0.0).getNumEvents(), 1) << "held to the end";
}
