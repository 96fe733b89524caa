/*
 * Drives the processor's audio path through a fixture that prepares it at 48 kHz with 512-sample
 * blocks and renders consecutive blocks into one vector taken from output channel 0. The tests
 * cover the bus layouts it accepts, sample-accurate note timing, empty and unprepared blocks, when
 * host tempo is published, and the latch handshake in which the audio thread toggles bits in
 * pendingLatchToggles and the timer later writes them to the latch parameters, guarded by
 * latchUpdateCounter. A final test checks that AllocationCounter really sees allocations and
 * locks, since the real-time test relies on it.
 */
#include "processor/Vesk8Processor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
class ProcessorAudioTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before preparation so every test starts from the same character value; a test that
        // needs another value sets it and prepares again.
        setParameter ("character", 0.0f);
        // Announces the same rate and block size that prepareToPlay receives, as a host would, so
        // the processor's own getSampleRate and getBlockSize agree with its preparation.
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
    }

    void setParameter (const char* id, float plainValue)
    {
        auto* p = processor.parameters.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        // setValueNotifyingHost takes a normalised 0 to 1 value, so the plain value is first
        // mapped through the parameter's range; a plain value outside that range is clamped by the
        // conversion.
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    // The raw parameter value is the plain, unnormalised value, so it compares directly with what
    // setParameter was given.
    float getParameter (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

    // Renders blocks of the given size into one mono signal (output channel 0).
    std::vector<float> render (int numSamples, int blockSize = 512, juce::MidiBuffer firstBlockMidi = {})
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        // The last block may be short: render (4800) runs nine blocks of 512 and one of 192.
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const int n = std::min (blockSize, numSamples - done);
            // Shrinks the buffer without reallocating, because the last argument asks it to keep
            // its storage.
            buffer.setSize (2, n, false, false, true);
            // Inputs are silent and output starts at zero, so anything left in the buffer was
            // written by processBlock.
            buffer.clear();
            juce::MidiBuffer midi;
            // MIDI goes only into the first block, so event positions are relative to the start of
            // the render.
            if (done == 0)
                midi = firstBlockMidi;
            processor.processBlock (buffer, midi);
            // The processor produces no MIDI, so processBlock must leave the buffer it was given
            // empty.
            EXPECT_TRUE (midi.isEmpty());
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }
        return out;
    }

    static juce::MidiBuffer noteAt (int note, int position)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);
        return midi;
    }

    // Returns the index of the first sample that is not exactly zero, or -1 when the whole signal
    // is silent.
    static int firstNonZero (const std::vector<float>& x)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.0f)
                return (int) i;
        return -1;
    }

    Vesk8Processor processor { juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory) };
};
} // namespace

// An infinite tail tells hosts never to cut processing once input stops, and the reported latency
// must match the engine's own.
TEST_F (ProcessorAudioTest, DescribesItselfAsAnInstrument)
{
    EXPECT_EQ (processor.getName(), "Quorvane");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (std::isinf (processor.getTailLengthSeconds()));
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Ext In");
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "CV In");
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getLatencySamples(), processor.engine.getLatencySamples());
    EXPECT_GT (processor.getLatencySamples(), 0);
}

// Exactly two input buses and one output bus are required; the second input may be disabled, and
// the output must be mono or stereo.
TEST_F (ProcessorAudioTest, AcceptsOnlyTwoInputsAndOneMonoOrStereoOutput)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        std::vector<Set> inputs, outputs;
        bool supported;
    };
    const Case cases[] = {
        { { Set::stereo(), Set::disabled() }, { Set::stereo() }, true },
        { { Set::mono(), Set::stereo() }, { Set::mono() }, true },
        { { Set::disabled(), Set::disabled() }, { Set::stereo() }, true },
        { { Set::stereo(), Set::disabled() }, { Set::create5point1() }, false },
        { { Set::stereo(), Set::disabled() }, { Set::disabled() }, false },
        { { Set::quadraphonic(), Set::disabled() }, { Set::stereo() }, false },
        { { Set::stereo() }, { Set::stereo() }, false },
        { { Set::stereo(), Set::stereo(), Set::stereo() }, { Set::stereo() }, false },
        { { Set::stereo(), Set::stereo() }, { Set::stereo(), Set::stereo() }, false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.addArray (c.inputs.data(), (int) c.inputs.size());
        layout.outputBuses.addArray (c.outputs.data(), (int) c.outputs.size());
        // Each case has at least one output bus, so outputs[0] is always valid in the failure
        // message.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.inputs.size() << " inputs, output " << c.outputs[0].getDescription();
    }
}

// Both renders start from a fresh preparation, so the engine's latency shifts both onsets equally
// and cancels in the difference: a note at position 10 must start exactly ten samples after one at
// 0.
TEST_F (ProcessorAudioTest, NoteLandsOnItsSamplePosition)
{
    const auto atZero = render (2048, 512, noteAt (60, 0));
    processor.releaseResources();
    processor.prepareToPlay (48000.0, 512);
    const auto atTen = render (2048, 512, noteAt (60, 10));

    const int start0 = firstNonZero (atZero), start10 = firstNonZero (atTen);
    ASSERT_GE (start0, 0);
    EXPECT_EQ (start10 - start0, 10);
}

// A note in a block of zero samples must still take effect; the output after it has to match,
// sample for sample, a note placed at position 0 of the first real block.
TEST_F (ProcessorAudioTest, ZeroLengthBlockStillAppliesItsMidi)
{
    juce::AudioBuffer<float> empty (2, 0);
    auto midi = noteAt (60, 0);
    processor.processBlock (empty, midi);
    const auto afterEmpty = render (2048);

    processor.releaseResources();
    processor.prepareToPlay (48000.0, 512);
    const auto direct = render (2048, 512, noteAt (60, 0));
    EXPECT_EQ (afterEmpty, direct);
}

// The buffer is filled with 0.5 so that a silent result proves the processor cleared it rather
// than passing input through; the latch note must not leave a pending toggle either.
TEST_F (ProcessorAudioTest, BlockBeforePreparationIsSilentAndDropsItsMidi)
{
    Vesk8Processor fresh { juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory) };
    juce::AudioBuffer<float> buffer (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, 0.5f);
    auto midi = noteAt (48, 0);
    fresh.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (fresh.pendingLatchToggles.load(), 0);
}

TEST_F (ProcessorAudioTest, StereoOutputCarriesTheSameSignalAndMonoWorksToo)
{
    // With voice 1 latched the drone sounds without any MIDI, so the last of 20 blocks carries
    // signal.
    setParameter ("latch1", 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
        processor.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
    // The published peak equals the last block's magnitude on channel 0.
    EXPECT_EQ (processor.outputPeakLevel.load(), buffer.getMagnitude (0, 0, 512));

    processor.releaseResources();
    // Resources are released first, then the output bus becomes mono; the buffer still has two
    // channels and rendering must still give signal.
    ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled() },
                                             { juce::AudioChannelSet::mono() } }));
    processor.prepareToPlay (48000.0, 512);
    for (int block = 0; block < 20; ++block)
        processor.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);
}

// The play head returns only a tempo, so each case isolates how the processor validates it: only a
// finite positive value is published, and zero, negative, infinite, NaN or absent all publish 0.
TEST_F (ProcessorAudioTest, HostTempoIsPublishedOnlyWhenUsable)
{
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<double> bpm;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            return info;
        }
    } head;
    processor.setPlayHead (&head);

    struct Case
    {
        juce::Optional<double> bpm;
        double published;
    };
    const Case cases[] = { { 120.0, 120.0 }, { 0.0, 0.0 }, { -90.0, 0.0 }, { std::numeric_limits<double>::infinity(), 0.0 },
                           { std::numeric_limits<double>::quiet_NaN(), 0.0 }, { {}, 0.0 } };
    for (const auto& c : cases)
    {
        head.bpm = c.bpm;
        // One 64-sample block is enough for processBlock to read the play head again.
        render (64, 64);
        EXPECT_EQ (processor.hostBpm.load(), c.published);
    }
    // The head is a local object, so the processor's pointer to it is cleared before it goes out
    // of scope.
    processor.setPlayHead (nullptr);
}

// The audio thread applies a latch note to the voice at once but records it only as a pending bit;
// the parameter changes later, on the message thread.
TEST_F (ProcessorAudioTest, MidiLatchNoteTogglesAtOnceAndReachesTheParameterOnTheMessageThread)
{
    render (512, 512, noteAt (48, 0)); // voice 1's latch note
    // Note 48 sets bit 0 of the pending mask, the bit for latch1.
    EXPECT_EQ (processor.pendingLatchToggles.load(), 1);
    EXPECT_EQ (getParameter ("latch1"), 0.0f);

    // The next block keeps the flag through the pending bit: the voice keeps rising.
    render (48000);
    EXPECT_GT (processor.engine.getVoiceEnvelope (0), 0.5f);

    processor.timerCallback(); // no editor open: the timer applies the toggle
    EXPECT_EQ (processor.pendingLatchToggles.load(), 0);
    EXPECT_EQ (getParameter ("latch1"), 1.0f);
    // An even counter means no latch write is in progress, so the timer's update has finished.
    EXPECT_EQ (processor.latchUpdateCounter.load() % 2, 0);

    // A second latch note turns it off again the same way.
    render (512, 512, noteAt (48, 0));
    processor.applyPendingLatchToggles();
    EXPECT_EQ (getParameter ("latch1"), 0.0f);
}

// Pending toggles combine by exclusive or: two notes for the same latch within one block set and
// then clear the same bit, so nothing is left to apply and latch3 stays off.
TEST_F (ProcessorAudioTest, TwoLatchNotesBeforeTheTimerCancelOut)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 100), 100);
    render (512, 512, midi);
    EXPECT_EQ (processor.pendingLatchToggles.load(), 0);
    processor.applyPendingLatchToggles();
    EXPECT_EQ (getParameter ("latch3"), 0.0f);
}

// An odd latchUpdateCounter marks a parameter writer mid-update, and the audio thread must not
// read the latch parameters meanwhile: half a second passes with latch2 set and voice index 1
// still silent, and only once the counter turns even does the voice rise.
TEST_F (ProcessorAudioTest, LatchRecomputeWaitsWhileAWriterIsActive)
{
    render (512);
    processor.latchUpdateCounter.store (1); // a writer is mid-update
    setParameter ("latch2", 1.0f);
    render (24000);
    EXPECT_EQ (processor.engine.getVoiceEnvelope (1), 0.0f);

    processor.latchUpdateCounter.store (2);
    render (24000);
    EXPECT_GT (processor.engine.getVoiceEnvelope (1), 0.1f);
}

// A held note is released when the base note changes: after a second only the release remains.
// With the base at 40, note 40 reaches voice index 0, as note 60 did before.
TEST_F (ProcessorAudioTest, ChangingTheBaseNoteSilencesHeldNotes)
{
    render (512, 512, noteAt (60, 0));
    render (4800);
    EXPECT_GT (processor.engine.getVoiceEnvelope (0), 0.0f);
    setParameter ("midibase", 40.0f);
    render (48000);
    // Only the release remains: well below where a held note would be.
    EXPECT_LT (processor.engine.getVoiceEnvelope (0), 0.3f);

    render (512, 512, noteAt (40, 0));
    render (24000);
    EXPECT_GT (processor.engine.getVoiceEnvelope (0), 0.5f);
}

// Every feature that could allocate is switched on, the CV input is enabled, and blocks up to 1024
// samples exceed the 256 announced; the counter covers only processBlock, not the building of MIDI
// outside it.
TEST_F (ProcessorAudioTest, RenderingNeverAllocatesOrLocks)
{
    ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
                                             { juce::AudioChannelSet::stereo() } }));
    setParameter ("cvvoices", 1.0f);
    setParameter ("cvdelay", 1.0f);
    setParameter ("character", 1.0f);
    setParameter ("modsrc12", 2.0f);
    setParameter ("mod12", 0.7f);
    setParameter ("vibrato", 1.0f);
    processor.prepareToPlay (44100.0, 256);

    juce::AudioBuffer<float> buffer (4, 1024);
    juce::MidiBuffer midi;
    // Reserves room so the MIDI buffer reuses its storage from block to block.
    midi.ensureSize (4096);

    long allocations = 0, locks = 0;
    for (int block = 0; block < 50; ++block)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 8, (juce::uint8) 90), block % 300);
        // Positions 700 and 800 lie past the end of the shorter blocks, for example block 1 with
        // 201 samples, so events beyond the block's length are exercised too.
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 8, (juce::uint8) 90), 700);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, block), 800);
        // Every fifth block is 1024 samples; the others run from 201 to 249.
        const int n = block % 5 == 0 ? 1024 : 200 + block; // includes blocks larger than announced
        buffer.setSize (4, n, false, false, true);
        for (int i = 0; i < n; ++i)
            buffer.setSample (2, i, 0.5f);

        AllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.count();
        locks += counter.locks();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}

TEST (AllocationCounter, SeesAllocationsAndLocksOnItsThread)
{
    // The proof above is only as good as the counter: it must see what it claims to see.
    long allocations, bytes, locks;
    {
        // Called through volatile pointers so that the compiler cannot elide the pairs.
        void* (*volatile newFunction) (std::size_t) = ::operator new;
        void* (*volatile mallocFunction) (std::size_t) = std::malloc;
        AllocationCounter counter;
        void* raw = newFunction (64);
        void* heap = mallocFunction (1024);
        juce::CriticalSection lock;
        {
            const juce::ScopedLock sl (lock);
        }
        ::operator delete (raw);
        std::free (heap);
        allocations = counter.count();
        bytes = counter.bytes();
        locks = counter.locks();
    }
    // Both the operator new of 64 bytes and the malloc of 1024 must count, giving 1088 bytes,
    // while the frees leave the count unchanged; the one scoped lock counts once.
    EXPECT_EQ (allocations, 2);
    EXPECT_EQ (bytes, 64 + 1024);
    EXPECT_EQ (locks, 1);
}
