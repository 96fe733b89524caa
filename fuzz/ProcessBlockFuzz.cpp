// The audio thread's door: MIDI bytes, parameter changes (NaN, infinity and out-of-range values
// included), program changes, host tempi and hostile input audio, in any order, into processBlock.
// Every block's output must be finite and within full scale, and processBlock and a host's
// parameter change on the audio thread must neither allocate nor lock.
#include "processor/Vesk8Processor.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int maximumBlock = 512;

class FuzzPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    Vesk8Processor processor { juce::PluginHostType(),
                               juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-processblock-fuzz") };
    FuzzPlayHead playHead;
    juce::MemoryBlock defaults;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    Harness()
    {
        // Both input buses on, so the CV paths are reachable too.
        processor.enableAllBuses();
        processor.setPlayHead (&playHead);
        processor.getStateInformation (defaults);
        buffer.setSize (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), maximumBlock);
        midi.ensureSize (8192);
    }
};

Harness* harness = nullptr;

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "ProcessBlockFuzz: %s\n", what);
    std::abort();
}

class Reader
{
public:
    Reader (const uint8_t* d, size_t s) : data (d), size (s) {}
    bool empty() const noexcept { return position >= size; }
    uint8_t byte() noexcept { return position < size ? data[position++] : 0; }

    float rawFloat() noexcept
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = (bits << 8) | byte();
        float value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }

    // Mostly ordinary values, sometimes the raw bits (NaN, infinities, huge and subnormal).
    float value() noexcept
    {
        switch (byte() % 4)
        {
            case 0: return rawFloat();
            case 1: return (float) byte() / 255.0f;
            case 2: return ((float) byte() - 128.0f) / 16.0f;
            default: return (float) byte() / 255.0f * 2.0f - 1.0f;
        }
    }

private:
    const uint8_t* data;
    size_t size, position = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = harness->processor;
    auto& buffer = harness->buffer;
    auto& midi = harness->midi;
    Reader in (data, size);

    static const double rates[] = { 44100.0, 48000.0, 96000.0, 22050.0 };
    processor.setStateInformation (harness->defaults.getData(), (int) harness->defaults.getSize());
    harness->playHead.position = {};
    processor.prepareToPlay (rates[in.byte() % 4], maximumBlock);
    midi.clear();

    auto& parameters = processor.getParameters();
    int blocks = 0;

    while (! in.empty() && blocks < 64)
    {
        switch (in.byte() % 6)
        {
            case 0: // a MIDI event, any bytes, as a host passes them on
            {
                uint8_t bytes[16];
                const int length = 1 + in.byte() % (int) sizeof bytes;
                for (int i = 0; i < length; ++i)
                    bytes[i] = in.byte();
                midi.addEvent (bytes, length, in.byte() * 2);
                break;
            }
            case 1: // a host's parameter change on the audio thread
            {
                auto* parameter = parameters[in.byte() % parameters.size()];
                const float value = in.value();
                AllocationCounter counter;
                parameter->setValue (value);
                if (counter.count() != 0 || counter.locks() != 0)
                    fail ("a parameter change allocated or locked");
                break;
            }
            case 2: // a program change, in range or not (the message thread's)
                processor.setCurrentProgram ((int) (int8_t) in.byte());
                break;
            case 3: // a tempo, finite or not
            {
                const auto bits = in.byte();
                harness->playHead.position.setBpm (bits < 64 ? (double) in.rawFloat() : (double) bits);
                break;
            }
            case 4: // a change the message thread makes
                processor.applyPendingLatchToggles();
                processor.timerCallback();
                break;
            default: // one block, of any length up to the prepared one, with hostile input audio
            {
                const int samples = (in.byte() << 1 | in.byte() >> 7) % (maximumBlock + 1);
                buffer.setSize (buffer.getNumChannels(), samples, false, false, true);
                const auto fill = in.byte() % 3;
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    for (int i = 0; i < samples; ++i)
                        buffer.setSample (c, i, fill == 0 ? 0.0f : fill == 1 ? in.value() : (i % 2 == 0 ? 1.0e5f : -1.0e5f));

                {
                    AllocationCounter counter;
                    processor.processBlock (buffer, midi);
                    if (counter.count() != 0 || counter.locks() != 0)
                        fail ("processBlock allocated or locked");
                }

                for (int c = 0; c < processor.getTotalNumOutputChannels(); ++c)
                    for (int i = 0; i < samples; ++i)
                        if (const float s = buffer.getSample (c, i); ! std::isfinite (s) || std::abs (s) > 1.0f)
                            fail ("output not finite or beyond full scale");

                midi.clear();
                ++blocks;
                break;
            }
        }
    }

    return 0;
}
