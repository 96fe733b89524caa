#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

// Drives any juce::AudioProcessor offline, block by block, the way a host does: bus layout, rate
// and block size, prepareToPlay, "Ext In" and "CV In" audio, sample-positioned MIDI and a play
// head, then releaseResources. The renderer tool, the tests and the benchmark all render
// through it, so what they measure is what a host hears.
class OfflineRenderer
{
public:
    struct Settings
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        int numOutputChannels = 2;                               // 1 or 2
        juce::int64 lengthInSamples = 0;
        juce::MidiMessageSequence midi;                          // timestamps in seconds
        const juce::AudioBuffer<float>* externalInput = nullptr; // "Ext In", 1 or 2 channels; silence past its end
        const juce::AudioBuffer<float>* cvInput = nullptr;       // "CV In" (left: voices, right: delay); enables the bus
        std::optional<double> tempo;                             // what the play head reports; no tempo when empty

        // Enables "CV In" even without CV audio, feeding it silence. JUCE's LV2 hosting leaves the
        // ports of a disabled bus unconnected, which JUCE's LV2 plug-ins do not survive; LV2
        // hosts connect every port, so the plug-in then hears what it hears in them.
        bool connectEveryInput = false;
    };

    explicit OfflineRenderer (juce::AudioProcessor& processorToDrive);
    ~OfflineRenderer();

    // Sets the bus layout, prepares the processor and sizes every buffer. The input buffers of
    // the settings must outlive the rendering.
    juce::Result prepare (const Settings& newSettings);

    // Renders the next samples into channels 0 to numOutputChannels - 1 of destination from
    // destStart on. Returns how many were written: fewer than asked only at the end. The result
    // does not depend on how the caller splits the length. Allocates nothing.
    int render (juce::AudioBuffer<float>& destination, int destStart, int numSamples) noexcept;

    // Calls releaseResources; the destructor does it too.
    void release();

    bool isPrepared() const noexcept { return prepared; }
    juce::int64 getPosition() const noexcept { return delivered; }
    juce::int64 getLength() const noexcept { return settings.lengthInSamples; }
    bool isFinished() const noexcept { return delivered >= settings.lengthInSamples; }

    // Prepares, renders the whole length into output (resized to fit) and releases.
    static juce::Result renderAll (juce::AudioProcessor& processor, const Settings& settings,
                                   juce::AudioBuffer<float>& output);

    // Holds voice 1 to 8 by its MIDI note, midiBase + voice - 1, velocity 100 on channel 1, from
    // startSeconds for lengthSeconds; a negative length holds to the end (no note-off).
    static juce::MidiMessageSequence holdVoice (int voice, double startSeconds, double lengthSeconds, int midiBase);

    // The same with the processor's own `midibase`, for a processor whose parameters carry our IDs.
    static juce::MidiMessageSequence holdVoice (juce::AudioProcessor& processor, int voice,
                                                double startSeconds, double lengthSeconds = -1.0);

private:
    struct Event
    {
        juce::int64 position;
        juce::MidiMessage message;
    };

    class Clock : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override;

        double sampleRate = 48000.0;
        std::optional<double> tempo;
        juce::int64 timeInSamples = 0;
    };

    void processNextBlock() noexcept;
    static void copyInput (const juce::AudioBuffer<float>* source, juce::AudioBuffer<float>& block,
                           int firstChannel, int numChannels, juce::int64 from) noexcept;

    juce::AudioProcessor& processor;
    Settings settings;
    Clock clock;
    bool prepared = false;

    std::vector<Event> events;
    size_t nextEvent = 0;
    juce::MidiBuffer midiBuffer;

    juce::AudioBuffer<float> workBuffer;
    int externalChannel = -1, numExternalChannels = 0; // where the buses sit in the process buffer
    int cvChannel = -1, numCvChannels = 0;
    int outputChannel = 0;

    juce::int64 blockStart = 0;  // first sample of the next block to process
    int blockLength = 0;         // samples in the last processed block
    int blockRead = 0;           // of which handed out already
    juce::int64 delivered = 0;

    JUCE_DECLARE_NON_COPYABLE (OfflineRenderer)
};
