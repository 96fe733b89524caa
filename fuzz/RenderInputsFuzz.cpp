// The renderer's readers of what a user hands it: the first byte chooses the WAV reader of
// --input and --cv, the standard MIDI file reader of --midi, or the command line itself (one
// argument per line), whose --set values are then applied as the renderer applies them.
// Nothing may crash or read out of bounds; what is accepted must be usable as the render uses it.
#include "PlainParameter.h"
#include "RenderInputs.h"
#include "RenderOptions.h"
#include "processor/Vesk8Processor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    Vesk8Processor processor { juce::PluginHostType(), juce::File() };
    juce::MemoryBlock defaults;

    Harness() { processor.getStateInformation (defaults); }
};

Harness* harness = nullptr;

[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "RenderInputsFuzz: %s\n", what.toRawUTF8());
    std::abort();
}

void readAudio (const uint8_t* data, size_t size)
{
    static const double rates[] = { 48000.0, 44100.0, 8000.0, 192000.0 };
    const double rate = rates[size > 0 ? data[size - 1] % 4 : 0];
    const juce::int64 length = (juce::int64) rate / 4;

    juce::AudioBuffer<float> audio;
    auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
    if (RenderInputs::readAudio (std::move (stream), rate, length, audio).failed())
        return;

    if (audio.getNumChannels() < 1 || audio.getNumChannels() > 2 || audio.getNumSamples() > length + 128)
        fail ("accepted audio of " + juce::String (audio.getNumChannels()) + " channels and "
              + juce::String (audio.getNumSamples()) + " samples");
}

void readMidi (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    juce::MidiMessageSequence sequence;
    if (RenderInputs::readMidi (stream, sequence).failed())
        return;

    // The render places each event at a sample position computed from its time.
    for (const auto* event : sequence)
        if (const double t = event->message.getTimeStamp(); ! std::isfinite (t) || t < 0.0)
            fail ("an accepted MIDI file has an event at " + juce::String (t) + " s");
}

void parseArguments (const uint8_t* data, size_t size)
{
    // As the system hands them over: zero-terminated, here one a line.
    std::vector<std::string> lines (1);
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '\n')
            lines.emplace_back();
        else if (data[i] != 0)
            lines.back() += (char) data[i];
    }
    std::vector<const char*> argv;
    for (const auto& line : lines)
        argv.push_back (line.c_str());

    juce::StringArray arguments;
    RenderOptions options;
    if (RenderOptions::readArguments ((int) argv.size(), argv.data(), arguments).failed()
        || RenderOptions::parse (arguments, options).failed())
        return;

    if (! (options.seconds > 0.0) || ! std::isfinite (options.seconds) || ! (options.sampleRate > 0.0)
        || options.blockSize < 1 || (options.channels != 1 && options.channels != 2))
        fail ("accepted a command line that cannot render:\n" + arguments.joinIntoString ("\n"));

    auto& processor = harness->processor;
    processor.setStateInformation (harness->defaults.getData(), (int) harness->defaults.getSize());
    for (const auto& setting : options.settings)
    {
        auto parameter = PlainParameter::find (processor, setting.id);
        if (! parameter.has_value() || parameter->setPlainValue (setting.value).failed())
            continue;

        if (const float v = parameter->getParameter().getValue(); ! std::isfinite (v) || v < 0.0f || v > 1.0f)
            fail ("--set " + setting.id + "=" + setting.text + " gave the normalised value " + juce::String (v));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    switch (data[0] % 3)
    {
        case 0: readAudio (data + 1, size - 1); break;
        case 1: readMidi (data + 1, size - 1); break;
        default: parseArguments (data + 1, size - 1); break;
    }
    return 0;
}
