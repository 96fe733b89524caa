#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The renderer's readers for files from outside: the input buses' WAV audio and a standard MIDI
// file. They read streams, so that the fuzz targets feed them what a file would hold; the
// messages complete "--input FILE: ..." and the like.
class RenderInputs
{
public:
    static constexpr int minimumSampleRate = 1000, maximumSampleRate = 768000;

    // The audio resampled to sampleRate, no longer than lengthInSamples at that rate (plus a
    // little for the resampler). Takes ownership of the stream.
    static juce::Result readAudio (std::unique_ptr<juce::InputStream> stream, double sampleRate,
                                   juce::int64 lengthInSamples, juce::AudioBuffer<float>& result);

    // Every track merged, timed in seconds.
    static juce::Result readMidi (juce::InputStream& stream, juce::MidiMessageSequence& sequence);
};
