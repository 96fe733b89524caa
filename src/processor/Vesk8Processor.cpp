#include "Vesk8Processor.h"

#include "ParameterIDs.h"
#include "ParameterLayout.h"

namespace
{
bool isLive (const juce::PluginHostType& host)
{
    using H = juce::PluginHostType;
    switch (host.type)
    {
        case H::AbletonLive6: case H::AbletonLive7: case H::AbletonLive8: case H::AbletonLive9:
        case H::AbletonLive10: case H::AbletonLive11: case H::AbletonLiveGeneric:
            return true;
        default:
            return false;
    }
}
} // namespace

Vesk8Processor::Vesk8Processor (juce::PluginHostType host, juce::File presetFolder)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Ext In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("CV In", juce::AudioChannelSet::stereo(), false)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout()),
      hostIsLive (isLive (host)),
      userPresetFolder (presetFolder.getFullPathName().isNotEmpty()
                            ? presetFolder
                            : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("Application Support/Quorvane/Presets"))
{
    for (size_t i = 0; i < ParameterIDs::all.size(); ++i)
        refs.values[i] = parameters.getRawParameterValue (ParameterIDs::all[i]);

    startTimerHz (30);
}

Vesk8Processor::~Vesk8Processor()
{
    stopTimer();
}

juce::AudioProcessorEditor* Vesk8Processor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool Vesk8Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.size() != 2 || layouts.outputBuses.size() != 1)
        return false;

    const auto& out = layouts.outputBuses.getReference (0);
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    for (const auto& in : layouts.inputBuses)
        if (! in.isDisabled() && in != juce::AudioChannelSet::mono() && in != juce::AudioChannelSet::stereo())
            return false;

    return true;
}

void Vesk8Processor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    outputPeakLevel.store (0.0f);
    hostBpm.store (0.0);
    sensorState.clear();
    midiMapper.reset (sensorState);

    if (engine.prepare (sampleRate, maximumExpectedSamplesPerBlock))
    {
        const int latency = engine.getLatencySamples();
        if (latency != lastLatencySamples)
        {
            lastLatencySamples = latency;
            setLatencySamples (latency);
        }
    }

    engine.pullParameters (refs, 0.0);
    recomputeLatches();
}

void Vesk8Processor::releaseResources()
{
    engine.reset();
    hostBpm.store (0.0);
    outputPeakLevel.store (0.0f);
    sensorState.clear();
    midiMapper.reset (sensorState);
}

void Vesk8Processor::recomputeLatches() noexcept
{
    const int before = latchUpdateCounter.load (std::memory_order_acquire);
    if ((before & 1) != 0)
        return;

    const int toggles = pendingLatchToggles.load (std::memory_order_acquire);
    std::array<bool, 8> parameterOn {};
    for (int v = 0; v < 8; ++v)
        parameterOn[(size_t) v] = refs.isOn (ParamRefs::latch (v));

    std::atomic_thread_fence (std::memory_order_acquire);
    if (latchUpdateCounter.load (std::memory_order_relaxed) != before)
        return;

    for (int v = 0; v < 8; ++v)
        sensorState.latched[(size_t) v] = parameterOn[(size_t) v] != (((toggles >> v) & 1) != 0);
}

void Vesk8Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    double tempo = 0.0;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
                tempo = std::max (*bpm, 0.0);

    hostBpm.store (tempo, std::memory_order_relaxed);
    engine.pullParameters (refs, tempo);
    recomputeLatches();

    auto extIn = getBusBuffer (buffer, true, 0);
    auto cvIn = getBusBuffer (buffer, true, 1);
    auto out = getBusBuffer (buffer, false, 0);

    const bool voiceCvOn = refs.isOn (ParamRefs::cvvoices);
    const bool delayCvOn = refs.isOn (ParamRefs::cvdelay);

    const juce::AudioBuffer<float>* cvSource = &cvIn;
    const juce::AudioBuffer<float>* externalSource = &extIn;
    if (hostIsLive && extIn.getNumChannels() > 0 && (voiceCvOn || delayCvOn))
    {
        cvSource = &extIn;
        externalSource = nullptr;
    }

    Engine::Block block;
    if (externalSource != nullptr)
    {
        block.externalInput = externalSource->getArrayOfReadPointers();
        block.numExternalChannels = externalSource->getNumChannels();
    }
    if (voiceCvOn && cvSource->getNumChannels() >= 1)
        block.voiceCv = cvSource->getReadPointer (0);
    if (delayCvOn && cvSource->getNumChannels() >= 2)
        block.delayCv = cvSource->getReadPointer (1);
    block.output = out.getArrayOfWritePointers();
    block.numOutputChannels = out.getNumChannels();
    block.numSamples = numSamples;

    const int baseNote = juce::roundToInt (refs.get (ParamRefs::midibase));

    if (! engine.isReady())
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        outputPeakLevel.store (0.0f, std::memory_order_relaxed);
        midi.clear();
        return;
    }

    if (baseNote != midiMapper.getBaseNote())
        midiMapper.setBaseNote (baseNote, sensorState);

    auto event = midi.cbegin();
    const auto end = midi.cend();

    if (numSamples == 0)
    {
        for (; event != end; ++event)
            midiMapper.handle (*event, sensorState, pendingLatchToggles);
    }
    else
    {
        engine.render (block, sensorState, [&] (int sample) noexcept {
            for (; event != end && (*event).samplePosition <= sample; ++event)
                midiMapper.handle (*event, sensorState, pendingLatchToggles);
        });
    }

    // Channels beyond the output bus (the input buses' share of the buffer) carry no audio out.
    for (int c = out.getNumChannels(); c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    float peak = 0.0f;
    if (out.getNumChannels() > 0 && numSamples > 0)
        peak = out.getMagnitude (0, 0, numSamples);
    outputPeakLevel.store (peak, std::memory_order_relaxed);

    midi.clear();
}

void Vesk8Processor::applyPendingLatchToggles()
{
    if (pendingLatchToggles.load() == 0)
        return;

    latchUpdateCounter.fetch_add (1);
    const int toggles = pendingLatchToggles.exchange (0);

    for (int v = 0; v < 8; ++v)
    {
        if (((toggles >> v) & 1) == 0)
            continue;

        if (auto* parameter = parameters.getParameter ("latch" + juce::String (v + 1)))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
            parameter->endChangeGesture();
        }
    }

    latchUpdateCounter.fetch_add (1);
}

void Vesk8Processor::timerCallback()
{
    if (getActiveEditor() == nullptr)
        applyPendingLatchToggles();
}

void Vesk8Processor::getStateInformation (juce::MemoryBlock& destination)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        applyPendingLatchToggles();

    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destination);
}

void Vesk8Processor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    pendingLatchToggles.store (0);
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Vesk8Processor (juce::PluginHostType(), juce::File());
}
