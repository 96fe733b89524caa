/*
 * Runs an AudioProcessor offline the way a host does. prepare validates the settings, sets and
 * checks the bus layout, records where each bus sits in the process buffer, turns the MIDI into
 * sorted sample-positioned events and sizes the buffers, and only then calls prepareToPlay. render
 * hands out samples from the work buffer and calls processNextBlock whenever the current block is
 * used up. processNextBlock feeds input audio, that block's MIDI and the clock position to
 * processBlock. release undoes prepare; the destructor and each new prepare call it too.
 */
#include "OfflineRenderer.h"

#include "PlainParameter.h"

#include <cmath>

// Reports the sample position, the seconds and playing, and adds bar and beat information only
// when a tempo is set, always as 4/4; for example, at 48000 Hz and 120 BPM, sample 96000 is 2 s
// and PPQ 4.
juce::Optional<juce::AudioPlayHead::PositionInfo> OfflineRenderer::Clock::getPosition() const
{
    PositionInfo info;
    info.setTimeInSamples (timeInSamples);
    info.setTimeInSeconds ((double) timeInSamples / sampleRate);
    info.setIsPlaying (true);

    if (tempo.has_value())
    {
        info.setBpm (*tempo);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition ((double) timeInSamples / sampleRate * *tempo / 60.0);
    }

    return info;
}

OfflineRenderer::OfflineRenderer (juce::AudioProcessor& processorToDrive)
    : processor (processorToDrive)
{
}

OfflineRenderer::~OfflineRenderer()
{
    release();
}

juce::Result OfflineRenderer::prepare (const Settings& newSettings)
{
    // Releasing first means a failed prepare leaves the renderer unprepared, so render then
    // returns 0.
    release();

    if (! std::isfinite (newSettings.sampleRate) || newSettings.sampleRate <= 0.0)
        return juce::Result::fail ("the sample rate must be a positive number");
    if (newSettings.blockSize < 1)
        return juce::Result::fail ("the block size must be at least 1");
    if (newSettings.numOutputChannels != 1 && newSettings.numOutputChannels != 2)
        return juce::Result::fail ("the output must have 1 or 2 channels");
    if (newSettings.lengthInSamples < 0)
        return juce::Result::fail ("the length must not be negative");
    if (newSettings.tempo.has_value() && ! (std::isfinite (*newSettings.tempo) && *newSettings.tempo > 0.0))
        return juce::Result::fail ("the tempo must be a positive number");

    for (auto* input : { newSettings.externalInput, newSettings.cvInput })
        if (input != nullptr && (input->getNumChannels() < 1 || input->getNumChannels() > 2))
            return juce::Result::fail ("an input must have 1 or 2 channels");

    if (processor.getBusCount (false) < 1)
        return juce::Result::fail ("the processor has no output bus");
    if (newSettings.externalInput != nullptr && processor.getBusCount (true) < 1)
        return juce::Result::fail ("the processor has no \"Ext In\" bus");
    if (newSettings.cvInput != nullptr && processor.getBusCount (true) < 2)
        return juce::Result::fail ("the processor has no \"CV In\" bus");

    // Ext In is always requested as stereo when the bus exists, whatever the source's width. CV In
    // is disabled unless CV audio is given or every input must be connected.
    auto layout = processor.getBusesLayout();
    layout.outputBuses.getReference (0) = newSettings.numOutputChannels == 1 ? juce::AudioChannelSet::mono()
                                                                               : juce::AudioChannelSet::stereo();
    if (layout.inputBuses.size() >= 1)
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (layout.inputBuses.size() >= 2)
        layout.inputBuses.getReference (1) = newSettings.cvInput != nullptr || newSettings.connectEveryInput
                                                 ? juce::AudioChannelSet::stereo()
                                                 : juce::AudioChannelSet::disabled();

    if (layout != processor.getBusesLayout() && ! processor.setBusesLayout (layout))
        return juce::Result::fail ("the processor does not accept a " + juce::String (newSettings.numOutputChannels)
                                   + "-channel output with a stereo \"Ext In\""
                                   + (newSettings.cvInput != nullptr || newSettings.connectEveryInput ? " and a stereo \"CV In\"" : ""));

    settings = newSettings;
    clock.sampleRate = settings.sampleRate;
    clock.tempo = settings.tempo;
    clock.timeInSamples = 0;

    // Finds a bus's first channel in the process buffer and its channel count; a missing or
    // disabled bus leaves first at -1, which makes copyInput skip it.
    const auto channelOf = [this] (bool isInput, int bus, int& first, int& count) {
        first = -1;
        count = 0;
        if (auto* b = processor.getBus (isInput, bus); b != nullptr && b->isEnabled())
        {
            count = b->getNumberOfChannels();
            first = processor.getChannelIndexInProcessBlockBuffer (isInput, bus, 0);
        }
    };

    int numOutput = 0;
    channelOf (true, 0, externalChannel, numExternalChannels);
    channelOf (true, 1, cvChannel, numCvChannels);
    channelOf (false, 0, outputChannel, numOutput);
    if (numOutput != settings.numOutputChannels)
        return juce::Result::fail ("the processor's output bus has " + juce::String (numOutput)
                                   + " channels instead of " + juce::String (settings.numOutputChannels));

    events.clear();
    for (const auto* holder : settings.midi)
    {
        const auto& message = holder->message;
        if (message.isMetaEvent())
            continue;

        // Seconds become samples by rounding, negatives clamp to 0, and events at or past the
        // length are dropped; for example, 0.5 s at 48000 Hz is sample 24000.
        const auto position = std::max ((juce::int64) 0, (juce::int64) std::llround (message.getTimeStamp() * settings.sampleRate));
        if (position < settings.lengthInSamples)
            events.push_back ({ position, message });
    }
    // stable_sort keeps events at the same sample in their sequence order, so a note-off and a
    // note-on at one position arrive as given.
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.position < b.position; });
    nextEvent = 0;

    // The MIDI buffer holds the busiest block without growing: each event costs its bytes plus
    // the buffer's position and size fields.
    size_t busiest = 0;
    // Groups consecutive events by block index (position / blockSize), which works only because
    // the events are sorted; with blockSize 512, positions 0 and 511 share block 0 and 512 starts
    // block 1.
    for (size_t i = 0; i < events.size();)
    {
        const auto block = events[i].position / settings.blockSize;
        size_t bytes = 0;
        for (; i < events.size() && events[i].position / settings.blockSize == block; ++i)
            bytes += (size_t) events[i].message.getRawDataSize() + sizeof (int32_t) + sizeof (uint16_t);
        busiest = std::max (busiest, bytes);
    }
    midiBuffer.clear();
    midiBuffer.ensureSize (busiest + 64);

    const int numChannels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    workBuffer.setSize (std::max (1, numChannels), settings.blockSize);

    blockStart = 0;
    blockLength = 0;
    blockRead = 0;
    delivered = 0;

    processor.setNonRealtime (true);
    processor.setPlayHead (&clock);
    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);
    prepared = true;
    return juce::Result::ok();
}

void OfflineRenderer::release()
{
    if (! prepared)
        return;

    prepared = false;
    processor.releaseResources();
    processor.setPlayHead (nullptr);
}

int OfflineRenderer::render (juce::AudioBuffer<float>& destination, int destStart, int numSamples) noexcept
{
    jassert (destination.getNumChannels() >= settings.numOutputChannels);
    jassert (destStart >= 0 && destStart + numSamples <= destination.getNumSamples());

    if (! prepared)
        return 0;

    int written = 0;
    // Each pass copies what is left of the current block, so one call can span several blocks or
    // stop inside one. With blockSize 512 and two calls of 300, the first processes block 0 and
    // copies 300. The second copies the remaining 212, then processes block 1 and copies 88.
    while (written < numSamples && delivered < settings.lengthInSamples)
    {
        // This is reached only while delivered is below the length, and delivered then equals
        // blockStart, so the new block has at least one sample.
        if (blockRead == blockLength)
            processNextBlock();

        const int count = std::min (blockLength - blockRead, numSamples - written);
        for (int c = 0; c < settings.numOutputChannels; ++c)
            destination.copyFrom (c, destStart + written, workBuffer, outputChannel + c, blockRead, count);

        blockRead += count;
        written += count;
        delivered += count;
    }

    return written;
}

void OfflineRenderer::processNextBlock() noexcept
{
    // The last block is shorter; for example, a length of 1000 with blockSize 512 gives blocks of
    // 512 and 488.
    blockLength = (int) std::min ((juce::int64) settings.blockSize, settings.lengthInSamples - blockStart);
    blockRead = 0;

    // A view of exactly one block; the work buffer keeps its size, so nothing is allocated.
    juce::AudioBuffer<float> block (workBuffer.getArrayOfWritePointers(), workBuffer.getNumChannels(), blockLength);
    block.clear();
    copyInput (settings.externalInput, block, externalChannel, numExternalChannels, blockStart);
    copyInput (settings.cvInput, block, cvChannel, numCvChannels, blockStart);

    midiBuffer.clear();
    // Event offsets are relative to the block start, so an event at sample 600 lands at offset 88
    // of the block that starts at 512.
    for (; nextEvent < events.size() && events[nextEvent].position < blockStart + blockLength; ++nextEvent)
        midiBuffer.addEvent (events[nextEvent].message, (int) (events[nextEvent].position - blockStart));

    clock.timeInSamples = blockStart;

    // As hosts do, a processor that suspends itself renders silence meanwhile. Nothing else runs
    // during an offline render, so the callback lock is not taken: rendering stays lock-free.
    if (processor.isSuspended())
        block.clear();
    else
        processor.processBlock (block, midiBuffer);

    blockStart += blockLength;
}

void OfflineRenderer::copyInput (const juce::AudioBuffer<float>* source, juce::AudioBuffer<float>& block,
                                 int firstChannel, int numChannels, juce::int64 from) noexcept
{
    // A disabled bus (first channel -1) or a read position past the source's end leaves the
    // block's cleared silence.
    if (source == nullptr || firstChannel < 0 || from >= source->getNumSamples())
        return;

    // Copies only what the source still holds; with 100 samples left and a 512-sample block, 100
    // are copied and the rest stays silent.
    const int count = (int) std::min ((juce::int64) block.getNumSamples(), source->getNumSamples() - from);
    // A mono source feeds every channel of the bus.
    for (int c = 0; c < numChannels; ++c)
        block.copyFrom (firstChannel + c, 0, *source, std::min (c, source->getNumChannels() - 1), (int) from, count);
}

juce::Result OfflineRenderer::renderAll (juce::AudioProcessor& processor, const Settings& settings,
                                         juce::AudioBuffer<float>& output)
{
    if (settings.lengthInSamples > std::numeric_limits<int>::max())
        return juce::Result::fail ("the length is too long for one buffer");

    OfflineRenderer renderer (processor);
    if (auto result = renderer.prepare (settings); result.failed())
        return result;

    output.setSize (settings.numOutputChannels, (int) settings.lengthInSamples);
    renderer.render (output, 0, output.getNumSamples());
    renderer.release();
    return juce::Result::ok();
}

juce::MidiMessageSequence OfflineRenderer::holdVoice (int voice, double startSeconds, double lengthSeconds, int midiBase)
{
    jassert (voice >= 1 && voice <= 8);
    // jlimit keeps the note within 0 to 127 even when midiBase pushes it outside; base 60 with
    // voice 3 gives note 62.
    const int note = juce::jlimit (0, 127, midiBase + voice - 1);

    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), startSeconds);
    // Only a negative length leaves out the note-off; a length of 0 puts the note-off at the
    // note-on's time.
    if (lengthSeconds >= 0.0)
        sequence.addEvent (juce::MidiMessage::noteOff (1, note), startSeconds + lengthSeconds);
    sequence.updateMatchedPairs();
    return sequence;
}

juce::MidiMessageSequence OfflineRenderer::holdVoice (juce::AudioProcessor& processor, int voice,
                                                      double startSeconds, double lengthSeconds)
{
    const auto base = PlainParameter::find (processor, "midibase");
    jassert (base.has_value());
    // Without a midibase parameter, release builds fall back to base 60.
    return holdVoice (voice, startSeconds, lengthSeconds, base.has_value() ? juce::roundToInt (base->getPlainValue()) : 60);
}
