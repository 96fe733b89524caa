#include "RenderInputs.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// The framework's WAV reader allocates what a metadata chunk's header claims ("cue " and the
// like) before reading it, so a few bytes claiming gigabytes of cue points exhaust the memory.
// Every chunk but the audio must therefore fit in the file; the audio may run to its end (a
// recording cut short, or an RF64 file, whose size is elsewhere).
bool metadataChunksFit (juce::InputStream& stream)
{
    const auto total = stream.getTotalLength();
    const auto id = [] (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); };

    if (total < 12 || ! stream.setPosition (0))
        return true; // the reader refuses it

    const int riff = stream.readInt();
    stream.skipNextBytes (4);
    if ((riff != id ("RIFF") && riff != id ("RF64")) || stream.readInt() != id ("WAVE"))
        return true;

    juce::int64 position = 12;
    for (int chunks = 0; position + 8 <= total; ++chunks)
    {
        if (chunks > 10000 || ! stream.setPosition (position))
            return false;

        const int type = stream.readInt();
        const auto length = (juce::int64) (juce::uint32) stream.readInt();
        const auto end = position + 8 + length + (length & 1);

        if (end > total)
            return type == id ("data");
        position = end;
    }

    return true;
}
} // namespace

juce::Result RenderInputs::readAudio (std::unique_ptr<juce::InputStream> stream, double sampleRate,
                                      juce::int64 lengthInSamples, juce::AudioBuffer<float>& result)
{
    if (stream == nullptr || ! metadataChunksFit (*stream) || ! stream->setPosition (0))
        return juce::Result::fail ("not a readable WAV file (a chunk is longer than the file)");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return juce::Result::fail ("not a readable WAV file");
    if (reader->numChannels < 1 || reader->numChannels > 2)
        return juce::Result::fail ("has " + juce::String (reader->numChannels) + " channels; the input takes 1 or 2");
    // The resampler holds the whole stretch the render needs at the file's rate: a header that
    // claims gigahertz would ask for gigabytes.
    if (! (reader->sampleRate >= minimumSampleRate && reader->sampleRate <= maximumSampleRate))
        return juce::Result::fail ("the file's sample rate (" + juce::String (reader->sampleRate) + " Hz) is outside "
                                   + juce::String (minimumSampleRate) + " to " + juce::String (maximumSampleRate) + " Hz");
    if (reader->lengthInSamples < 0)
        return juce::Result::fail ("not a readable WAV file");

    const double ratio = reader->sampleRate / sampleRate; // input samples per output sample
    const int padding = 64;
    const auto wanted = std::min (reader->lengthInSamples, (juce::int64) std::ceil ((double) lengthInSamples * ratio) + padding);
    if (wanted > std::numeric_limits<int>::max() - padding)
        return juce::Result::fail ("the file is too long");

    juce::AudioBuffer<float> source ((int) reader->numChannels, (int) wanted + padding);
    source.clear();
    if (! reader->read (&source, 0, (int) wanted, 0, true, true))
        return juce::Result::fail ("the file's audio cannot be read");

    if (ratio == 1.0)
    {
        result.setSize (source.getNumChannels(), (int) wanted);
        for (int c = 0; c < source.getNumChannels(); ++c)
            result.copyFrom (c, 0, source, c, 0, (int) wanted);
        return juce::Result::ok();
    }

    const auto outputLength = (int) std::min (lengthInSamples, (juce::int64) std::floor ((double) wanted / ratio));
    result.setSize (source.getNumChannels(), outputLength);
    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        juce::WindowedSincInterpolator interpolator;
        interpolator.process (ratio, source.getReadPointer (c), result.getWritePointer (c), outputLength,
                              source.getNumSamples(), 0);
    }
    return juce::Result::ok();
}

juce::Result RenderInputs::readMidi (juce::InputStream& stream, juce::MidiMessageSequence& sequence)
{
    juce::MidiFile midi;
    if (! midi.readFrom (stream, true))
        return juce::Result::fail ("not a standard MIDI file");
    if (midi.getTimeFormat() <= 0)
        return juce::Result::fail ("SMPTE time codes are not supported; use a file timed in beats");

    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        sequence.addSequence (*midi.getTrack (t), 0.0);
    return juce::Result::ok();
}
