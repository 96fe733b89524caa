/*
 * The plugin processor, tying the parameter tree, the engine, the MIDI mapping and the user
 * presets together. On the audio thread, processBlock reads parameters and tempo, routes the
 * external and CV inputs, renders the engine while handing it MIDI events at their sample
 * positions, then applies any quality fade and measures the peak. A 30 Hz message-thread timer
 * services the mapping and steps quality changes through fade-out, rebuild and fade-in. The same
 * timer turns latch toggles gathered on the audio thread into parameter changes; a bitmask and an
 * odd/even counter keep the two threads consistent. State is saved as XML in the framework's
 * binary wrapper and restored through UntrustedXml, migration and range checks, along with
 * quality, MIDI bindings and the current user preset's baseline.
 */
#include "Vesk8Processor.h"

#include "NumberText.h"
#include "ParameterIDs.h"
#include "ParameterLayout.h"
#include "StateMigration.h"
#include "UntrustedXml.h"
#include "../editor/Vesk8Editor.h"
#include "../presets/FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{
// True for each Ableton Live host type the framework names; the result is kept in hostIsLive,
// which lets processBlock read CV from the external input.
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

// Buses in order: external input (input 0), output, and a CV input (input 1) that starts disabled.
// processBlock fetches them by these indices, and the host type is fixed here for the processor's
// lifetime.
Vesk8Processor::Vesk8Processor (juce::PluginHostType host, juce::File presetFolder, std::unique_ptr<MidiInputFactory> midiInputs)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Ext In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("CV In", juce::AudioChannelSet::stereo(), false)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout()),
      midiMapping (parameters, std::move (midiInputs)),
      hostIsLive (isLive (host)),
      userPresets (parameters, presetFolder)
{
    // One atomic value pointer per ID, in ParameterIDs::all order; getUserPresetInfo and
    // rememberUserPreset depend on refs index i meaning ParameterIDs::all[i].
    for (size_t i = 0; i < ParameterIDs::all.size(); ++i)
        refs.values[i] = parameters.getRawParameterValue (ParameterIDs::all[i]);

    midiMapper.setMapping (&midiMapping);
    // Only under LV2 does the first timer tick re-send every parameter value to listeners;
    // restoreState arms it again after each restore.
    announceParameters.store (wrapperType == wrapperType_LV2);
    // The timer drives mapping service, quality-change steps, latch toggles and host
    // notifications, and is stopped in the destructor.
    startTimerHz (30);
}

Vesk8Processor::~Vesk8Processor()
{
    stopTimer();
}

juce::AudioProcessorEditor* Vesk8Processor::createEditor()
{
    return new Vesk8Editor (*this);
}

// Accepts exactly two input buses and one output. The output must be mono or stereo, and each
// input mono, stereo or disabled, so the CV bus may be off and processBlock must cope with it
// having no channels.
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

    // Quality and latency are recorded only when prepare succeeds; otherwise preparedQuality keeps
    // its last value, and processBlock outputs silence while the engine is not ready. Fade step
    // example: at 48000 Hz, round(240) gives a step of 1/240; the max keeps it at most 1 for tiny
    // rates.
    if (engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, getQuality()))
    {
        // A quality change fades over 5 ms of host time.
        fadeStep = 1.0f / (float) std::max (1.0, std::round (0.005 * sampleRate));
        preparedQuality.store ((int) engine.getQuality());
        reportLatency();
    }

    // Any fade in progress is dropped, so playback restarts at full gain.
    fadeState.store (playing);
    fadeGain = 1.0f;
    // Pulled with tempo 0 before the first block, so the engine and the latch flags start from
    // current parameter values.
    engine.pullParameters (refs, 0.0);
    recomputeLatches();
}

// Calls setLatencySamples only when the engine's latency differs from the last one reported, so
// the host sees no repeated changes.
void Vesk8Processor::reportLatency()
{
    const int latency = engine.getLatencySamples();
    if (latency != lastLatencySamples)
    {
        lastLatencySamples = latency;
        setLatencySamples (latency);
    }
}

// Standard is the fallback both ways: qualityFromName maps any other text, empty included, to it.
juce::String Vesk8Processor::qualityName (Engine::Quality quality)
{
    switch (quality)
    {
        case Engine::Quality::eco: return "eco";
        case Engine::Quality::high: return "high";
        case Engine::Quality::standard: break;
    }
    return "standard";
}

Engine::Quality Vesk8Processor::qualityFromName (const juce::String& name)
{
    for (auto quality : { Engine::Quality::eco, Engine::Quality::high })
        if (name == qualityName (quality))
            return quality;
    return Engine::Quality::standard;
}

// Only the request is stored here; the engine follows through serviceQualityChange, now and on
// later timer ticks.
void Vesk8Processor::setQuality (Engine::Quality quality)
{
    if (quality == getQuality())
        return;

    requestedQuality.store ((int) quality);
    // Saved with the project: the host must know it changed.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    serviceQualityChange();
}

// Called from setQuality and on each timer tick. It returns before the first prepare (prepared <
// 0) or when nothing differs. From playing or fadingIn it starts a fade-out and notes the time.
// Once the audio thread has reached silent, or 250 ms after the request, it rebuilds the engine
// and starts a fade-in.
void Vesk8Processor::serviceQualityChange()
{
    const int prepared = preparedQuality.load();
    if (prepared < 0 || prepared == (int) getQuality())
        return;

    const auto now = juce::Time::getMillisecondCounter();
    const int state = fadeState.load();
    if (state == playing || state == fadingIn)
    {
        fadeState.store (fadingOut);
        fadeRequestTime = now;
        return;
    }

    // A host that has stopped calling back never finishes the fade: go ahead after a while.
    if (state == fadingOut && now - fadeRequestTime < 250)
        return;

    prepareForQuality();
    fadeState.store (fadingIn);
}

void Vesk8Processor::prepareForQuality()
{
    // The callback lock keeps the host's audio thread out while the engine is rebuilt.
    suspendProcessing (true);
    engine.changeQuality (getQuality());
    preparedQuality.store ((int) engine.getQuality());
    // Gain starts at zero, so the fadingIn state that callers set next ramps up from silence.
    fadeGain = 0.0f;
    suspendProcessing (false);
    // Reported after the lock is released; a different quality may bring a different latency.
    reportLatency();
}

// Runs on the audio thread after rendering. Each channel ramps from the same start gain, so all
// channels get identical gain, and fadeGain ends as the last channel's gain. Example with step
// 1/240: a 512-sample block fading in from 0 reaches 1 at sample 240 and stays clamped there.
void Vesk8Processor::applyFade (juce::AudioBuffer<float>& out, int numSamples) noexcept
{
    const int state = fadeState.load (std::memory_order_acquire);
    if (state == playing)
        return;

    const float start = fadeGain;
    const float step = state == fadingIn ? fadeStep : -fadeStep;
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        float gain = start;
        float* samples = out.getWritePointer (c);
        for (int k = 0; k < numSamples; ++k)
        {
            gain = juce::jlimit (0.0f, 1.0f, gain + step);
            samples[k] *= gain;
        }
        fadeGain = gain;
    }

    // With no output channels the gain still advances as if numSamples had passed, so a fade can
    // still finish.
    if (out.getNumChannels() == 0)
        fadeGain = juce::jlimit (0.0f, 1.0f, start + step * (float) numSamples);

    // jlimit returns the exact bounds, so the equality tests hold at the ends of a ramp.
    // compare_exchange leaves the state alone if the message thread changed it meanwhile, such as
    // restoreState storing fadingIn.
    int expected = state;
    if (state == fadingOut && fadeGain == 0.0f)
        fadeState.compare_exchange_strong (expected, silent);
    else if (state == fadingIn && fadeGain == 1.0f)
        fadeState.compare_exchange_strong (expected, playing);
}

// Clears the same meter and sensor state as prepareToPlay; the fade state is left as it is.
void Vesk8Processor::releaseResources()
{
    engine.reset();
    hostBpm.store (0.0);
    outputPeakLevel.store (0.0f);
    sensorState.clear();
    midiMapper.reset (sensorState);
}

// Audio-thread side of a sequence counter: latchUpdateCounter is odd while the message thread
// moves latch parameters. Each voice's latched flag is its parameter XOR its pending toggle bit.
// If the counter was odd or changed between the two loads, sensorState.latched keeps its previous
// flags. Example: latch3 on with toggle bit 2 set gives latched[2] false.
void Vesk8Processor::recomputeLatches() noexcept
{
    const int before = latchUpdateCounter.load (std::memory_order_acquire);
    if ((before & 1) != 0)
        return;

    const int toggles = pendingLatchToggles.load (std::memory_order_acquire);
    std::array<bool, 8> parameterOn {};
    for (int v = 0; v < 8; ++v)
        parameterOn[(size_t) v] = refs.isOn (ParamRefs::latch (v));

    // Orders the parameter and toggle reads before the second counter read.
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

    // Tempo is 0 when the host gives no play head, no position, no BPM or a non-finite one;
    // negatives clamp to 0.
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

    // In Live with either CV switch on, the external input carries CV: the CV bus is ignored and
    // the engine gets no external audio.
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
    // Voice CV is channel 0 and delay CV channel 1 of whichever bus carries CV, so a mono source
    // feeds only voice CV.
    if (voiceCvOn && cvSource->getNumChannels() >= 1)
        block.voiceCv = cvSource->getReadPointer (0);
    if (delayCvOn && cvSource->getNumChannels() >= 2)
        block.delayCv = cvSource->getReadPointer (1);
    block.output = out.getArrayOfWritePointers();
    block.numOutputChannels = out.getNumChannels();
    block.numSamples = numSamples;

    const int baseNote = juce::roundToInt (refs.get (ParamRefs::midibase));

    // With no ready engine the whole buffer is silenced and incoming MIDI is dropped unhandled.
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

    // A zero-length block still handles every MIDI event and publishes engine state without
    // rendering.
    if (numSamples == 0)
    {
        for (; event != end; ++event)
            midiMapper.handle (*event, sensorState, pendingLatchToggles);
        engine.publish();
    }
    else
    {
        // The lambda handles every event at or before the given sample and returns the next
        // event's position, or numSamples when none remain. The iterator advances across calls, so
        // no event is handled twice.
        engine.render (block, sensorState, [&] (int sample) noexcept {
            for (; event != end && (*event).samplePosition <= sample; ++event)
                midiMapper.handle (*event, sensorState, pendingLatchToggles);
            return event != end ? (*event).samplePosition : numSamples;
        });
    }

    // The fade covers only the output bus, after rendering.
    applyFade (out, numSamples);

    // Channels beyond the output bus (the input buses' share of the buffer) carry no audio out.
    for (int c = out.getNumChannels(); c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    // Peak of the first output channel only, after the fade.
    float peak = 0.0f;
    if (out.getNumChannels() > 0 && numSamples > 0)
        peak = out.getMagnitude (0, 0, numSamples);
    outputPeakLevel.store (peak, std::memory_order_relaxed);

    // MIDI is consumed here; nothing passes through to the host.
    midi.clear();
}

// Message-thread side: makes the counter odd, takes and clears the bitmask in one exchange, and
// flips each flagged latch parameter as a host gesture. It then makes the counter even again. Bit
// v maps to latch(v+1), e.g. bit 0 to latch1. With nothing pending, the counter is not touched.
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
            // Flipped around the normalised midpoint 0.5.
            parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
            parameter->endChangeGesture();
        }
    }

    latchUpdateCounter.fetch_add (1);
}

void Vesk8Processor::timerCallback()
{
    midiMapping.service();
    serviceQualityChange();

    // Bindings are part of the project: tell the host once per change so it marks it modified.
    if (const auto revision = midiMapping.getRevision(); revision != lastMappingRevision)
    {
        lastMappingRevision = revision;
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    }

    // Pending toggles become parameter changes here only while no editor is open; otherwise this
    // tick leaves them pending.
    if (getActiveEditor() == nullptr)
        applyPendingLatchToggles();

    // Values unchanged: only the listeners hear them, the wrapper among them.
    if (announceParameters.exchange (false))
        for (auto* parameter : getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

// The factory presets form the host's program list.
int Vesk8Processor::getNumPrograms()
{
    return (int) FactoryPresets::presets.size();
}

int Vesk8Processor::getCurrentProgram()
{
    return currentProgram.load();
}

const juce::String Vesk8Processor::getProgramName (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};

    return FactoryPresets::presets[(size_t) index].name;
}

void Vesk8Processor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    // Toggles not yet applied belong to the patch being replaced; the odd counter keeps the
    // audio thread on its current latch flags while the parameters move.
    latchUpdateCounter.fetch_add (1);
    pendingLatchToggles.store (0);

    // Every parameter goes to its default first, so anything applySettings does not set cannot
    // carry over from the previous patch.
    for (const char* id : ParameterIDs::all)
        if (auto* parameter = parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

    FactoryPresets::applySettings (index, parameters);
    currentProgram.store (index);

    {
        // A factory program drops any user-preset identity, so getUserPresetInfo then reports
        // none.
        const juce::ScopedLock lock (userPresetLock);
        userPresetId.clear();
        userPresetName.clear();
        hasUserPresetBaseline = false;
    }

    // Back to even: the audio thread reads latches again, now from the new parameters.
    latchUpdateCounter.fetch_add (1);
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void Vesk8Processor::restoreMidiMappings (const juce::String& text)
{
    // No bindings from before may survive a restore whose mapping is absent or cannot be read;
    // the reason is not shown.
    if (text.isEmpty() || midiMapping.restore (text).failed())
        midiMapping.clearAll();
}

// Builds a new tree of the parameter state's type with the document's properties. Non-parameter
// children are copied first, then one PARAM child is added per known parameter in sorted ID order.
juce::ValueTree Vesk8Processor::withReadableParameterValues (const juce::ValueTree& state)
{
    juce::ValueTree result (parameters.state.getType());
    result.copyPropertiesFrom (state, nullptr);

    // The framework's own order (by ID), so that a project saved again keeps its layout.
    static const auto idsInTreeOrder = [] {
        auto ids = ParameterIDs::all;
        std::sort (ids.begin(), ids.end(), [] (const char* a, const char* b) { return std::strcmp (a, b) < 0; });
        return ids;
    }();

    // A parameter takes the first of its "PARAM" children whose value reads as a number. Other
    // children (a later version's, say) stay as they are; the framework binds a parameter to the
    // last child carrying its ID, whatever the child's type, so they come first.
    std::array<std::optional<double>, ParameterIDs::all.size()> read {};
    for (const auto& child : state)
    {
        // The tag match ignores case; a PARAM child with an unknown id counts as other and is
        // copied unchanged.
        const int index = UntrustedXml::isNamed (child, "PARAM") ? ParameterIDs::indexOf (child.getProperty ("id").toString().toRawUTF8()) : -1;
        if (index < 0)
            result.appendChild (child.createCopy(), nullptr);
        else if (! read[(size_t) index].has_value())
            read[(size_t) index] = NumberText::readDecimal (child.getProperty ("value").toString());
    }

    // Each value is limited to its parameter's range and snapped to its steps; a parameter
    // without one takes its default.
    for (const char* id : idsInTreeOrder)
    {
        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto& value = read[(size_t) ParameterIDs::indexOf (id)];
        // Clamped as a double before narrowing to float. Example: 150 for a 0–100 range becomes
        // 100, then snaps to a legal step. A missing or unreadable value gives the default's plain
        // value.
        const float plain = value.has_value()
                                ? range.snapToLegalValue ((float) juce::jlimit ((double) range.start, (double) range.end, *value))
                                : parameter->convertFrom0to1 (parameter->getDefaultValue());

        juce::ValueTree param ("PARAM");
        param.setProperty ("id", juce::String (id), nullptr);
        param.setProperty ("value", plain, nullptr);
        result.appendChild (param, nullptr);
    }

    return result;
}

void Vesk8Processor::getStateInformation (juce::MemoryBlock& destination)
{
    // Pending latch toggles are folded into the parameters first, so the saved state matches what
    // plays. This runs only on the message thread because it makes host-notifying changes.
    if (juce::MessageManager::existsAndIsCurrentThread())
        applyPendingLatchToggles();

    auto state = parameters.copyState();
    state.setProperty ("factoryProgram", currentProgram.load(), nullptr);
    state.setProperty ("tooltipsEnabled", tooltipsEnabled.load(), nullptr);
    state.setProperty ("lfoChartVisible", lfoChartVisible.load(), nullptr);
    state.setProperty ("quality", qualityName (getQuality()), nullptr);
    state.setProperty ("midiControlMappings", midiMapping.serialise(), nullptr);

    {
        const juce::ScopedLock lock (userPresetLock);
        // Properties copied in with the parameter state may be stale from an earlier restore; they
        // are rewritten only from the current fields.
        state.removeProperty ("userPresetId", nullptr);
        state.removeProperty ("userPresetName", nullptr);
        state.removeProperty ("userPresetBaseline", nullptr);

        if (userPresetId.isNotEmpty())
        {
            state.setProperty ("userPresetId", userPresetId, nullptr);
            state.setProperty ("userPresetName", userPresetName, nullptr);

            if (hasUserPresetBaseline)
            {
                juce::StringArray values;
                // Nine decimal places each, space-separated, in ParameterIDs::all order;
                // restoreState splits the text at each single space.
                for (float value : userPresetBaseline)
                    values.add (juce::String ((double) value, 9, false));
                state.setProperty ("userPresetBaseline", values.joinIntoString (" "), nullptr);
            }
        }
    }

    // copyXmlToBinary writes the wrapper that readStateDocument expects.
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void Vesk8Processor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

std::unique_ptr<juce::XmlElement> Vesk8Processor::readStateDocument (const void* data, int sizeInBytes, juce::String* problem)
{
    // The framework's binary wrapper: a magic number, the text's length, the text (up to a zero).
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
    {
        if (problem != nullptr)
            *problem = "no host wrapper";
        return nullptr;
    }

    // The declared length is trusted only within the bytes given: it is clamped to 0..size-8, and
    // the text ends sooner at the first zero byte. Example: 108 bytes declaring 500 read at most
    // 100. A length that reads as negative gives no text, which parse refuses.
    const auto* textStart = static_cast<const char*> (data) + 8;
    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textEnd = textStart + juce::jmax (0, juce::jmin (sizeInBytes - 8, textLength));
    const auto textBytes = (size_t) (std::find (textStart, textEnd, '\0') - textStart);

    return UntrustedXml::parse (textStart, textBytes, problem);
}

juce::Result Vesk8Processor::restoreState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return juce::Result::fail ("the state is empty");

    const auto unreadable = juce::Result::fail ("not a saved Quorvane state (unreadable or damaged)");

    juce::String problem;
    const auto xml = readStateDocument (data, sizeInBytes, &problem);
    if (xml == nullptr)
        return juce::Result::fail ("not a saved Quorvane state (unreadable or damaged: " + problem + ")");

    if (! UntrustedXml::isNamed (xml->getTagName(), parameters.state.getType().toString().toRawUTF8()))
        return juce::Result::fail ("not a saved Quorvane state (its root element is <" + xml->getTagName() + ">)");

    auto document = UntrustedXml::toTree (*xml);
    if (! document.isValid())
        return unreadable;

    // Toggles queued against the replaced state are dropped before its parameters are set.
    pendingLatchToggles.store (0);

    // Read from the raw document; non-numeric or out-of-range values fall back to program 0 below.
    const auto programNumber = NumberText::readDecimal (document.getProperty ("factoryProgram").toString());

    // Migration runs before normalising, so old states get the sync switches explicitly at 0
    // rather than the default given to a missing parameter.
    StateMigration::addTempoSyncDefaults (document);
    const auto state = withReadableParameterValues (document);

    parameters.replaceState (state);

    tooltipsEnabled.store ((bool) state.getProperty ("tooltipsEnabled", true));
    lfoChartVisible.store ((bool) state.getProperty ("lfoChartVisible", false));

    // A project loads as a whole new patch: its quality applies at once, without a fade.
    requestedQuality.store ((int) qualityFromName (state.getProperty ("quality").toString()));
    // Only after a prepare, and only when the engine differs; otherwise the next prepareToPlay
    // uses the restored quality.
    if (const int prepared = preparedQuality.load(); prepared >= 0 && prepared != (int) getQuality())
    {
        prepareForQuality();
        fadeState.store (fadingIn);
    }

    // An absent property reads as empty text, which does not restore and so leaves no bindings.
    restoreMidiMappings (state.getProperty ("midiControlMappings").toString());

    // Hosts must see restored switch positions at once, whichever path set them.
    for (const char* id : ParameterIDs::all)
    {
        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr || ! parameter->isBoolean())
            continue;

        const float normalised = parameter->convertTo0to1 (parameters.getRawParameterValue (id)->load());
        if (normalised != parameter->getValue())
            parameter->setValueNotifyingHost (normalised);
    }

    // Truncated toward zero: 2.7 restores program 2.
    currentProgram.store (programNumber.has_value() && *programNumber >= 0.0 && *programNumber < (double) getNumPrograms()
                              ? (int) *programNumber
                              : 0);

    {
        const juce::ScopedLock lock (userPresetLock);
        userPresetId = state.getProperty ("userPresetId").toString();
        userPresetName = state.getProperty ("userPresetName").toString();
        hasUserPresetBaseline = false;

        if (UserPresets::validId (userPresetId) && UserPresets::validateName (userPresetName).wasOk())
        {
            // Split at every single space: two spaces make an empty token, and a miscounted list
            // must not pass as a baseline.
            const auto text = state.getProperty ("userPresetBaseline").toString();
            juce::StringArray tokens;
            // Example: "1  2" gives the tokens "1", "", "2"; an empty text gives one empty token.
            for (int start = 0;;)
            {
                const int space = text.indexOfChar (start, ' ');
                tokens.add (text.substring (start, space < 0 ? text.length() : space));
                if (space < 0)
                    break;
                start = space + 1;
            }

            // Accepts the full count or two fewer. In the shorter case the last two entries read
            // as 0, as does any token that is not a number.
            if (tokens.size() == (int) userPresetBaseline.size() || tokens.size() == (int) userPresetBaseline.size() - 2)
            {
                bool allFinite = true;
                for (size_t i = 0; i < userPresetBaseline.size(); ++i)
                {
                    const auto value = (int) i < tokens.size() ? NumberText::readDecimal (tokens[(int) i]) : std::nullopt;
                    userPresetBaseline[i] = NumberText::toFloat (value.value_or (0.0));
                    allFinite = allFinite && std::isfinite (userPresetBaseline[i]);
                }
                // A baseline is kept only if every entry is finite; without one the preset shows
                // as modified.
                hasUserPresetBaseline = allFinite;
            }
        }
        else
        {
            // An invalid id or name drops the user-preset identity entirely.
            userPresetId.clear();
            userPresetName.clear();
        }
    }

    updateHostDisplay (ChangeDetails().withProgramChanged (true));

    // Under LV2, values are re-announced on the next timer tick.
    if (wrapperType == wrapperType_LV2)
        announceParameters.store (true);

    return juce::Result::ok();
}

// Modified when no baseline is held, or when any parameter differs from its baseline entry by more
// than 1e-6.
Vesk8Processor::UserPresetInfo Vesk8Processor::getUserPresetInfo() const
{
    const juce::ScopedLock lock (userPresetLock);

    UserPresetInfo info { userPresetId, userPresetName, false };
    if (info.id.isEmpty())
        return info;

    info.modified = ! hasUserPresetBaseline;
    if (hasUserPresetBaseline)
    {
        for (size_t i = 0; i < userPresetBaseline.size(); ++i)
        {
            if (std::abs (refs.get ((int) i) - userPresetBaseline[i]) > 1.0e-6f)
            {
                info.modified = true;
                break;
            }
        }
    }

    return info;
}

// Round-trips through getStateInformation and the same reader restore uses, so a preset holds what
// a project would save; it returns an invalid tree if that fails.
juce::ValueTree Vesk8Processor::capturePresetState()
{
    juce::MemoryBlock block;
    getStateInformation (block);

    if (const auto xml = readStateDocument (block.getData(), (int) block.getSize()))
        return UntrustedXml::toTree (*xml);

    return {};
}

// The baseline comes from the preset's PARAM values by ID; a missing or unreadable value counts as
// 0.
void Vesk8Processor::rememberUserPreset (const UserPresets::Preset& preset)
{
    {
        const juce::ScopedLock lock (userPresetLock);
        userPresetId = preset.id;
        userPresetName = preset.name;
        hasUserPresetBaseline = true;

        for (size_t i = 0; i < userPresetBaseline.size(); ++i)
        {
            const auto text = preset.state.getChildWithProperty ("id", juce::String (ParameterIDs::all[i])).getProperty ("value").toString();
            userPresetBaseline[i] = NumberText::toFloat (NumberText::readDecimal (text).value_or (0.0));
        }
    }

    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

juce::Result Vesk8Processor::applyUserPreset (const UserPresets::Preset& preset)
{
    // Validated first. The preset's identity properties are then stripped, and the current
    // tooltip, chart, quality and MIDI mapping values are written in, so loading a preset keeps
    // these session settings.
    if (auto result = userPresets.validateState (preset.state); result.failed())
        return result;

    auto state = preset.state.createCopy();
    state.removeProperty ("userPresetId", nullptr);
    state.removeProperty ("userPresetName", nullptr);
    state.removeProperty ("userPresetBaseline", nullptr);
    state.setProperty ("tooltipsEnabled", tooltipsEnabled.load(), nullptr);
    state.setProperty ("lfoChartVisible", lfoChartVisible.load(), nullptr);
    state.setProperty ("quality", qualityName (getQuality()), nullptr);
    state.setProperty ("midiControlMappings", midiMapping.serialise(), nullptr);

    if (auto xml = state.createXml())
    {
        juce::MemoryBlock block;
        copyXmlToBinary (*xml, block);
        // This takes the same path as a host restore, with migration, range checks and quality
        // handling. rememberUserPreset then sets the identity that the stripped properties left
        // cleared.
        setStateInformation (block.getData(), (int) block.getSize());
    }

    rememberUserPreset (preset);
    return juce::Result::ok();
}

juce::Result Vesk8Processor::saveUserPreset (const juce::String& name, const juce::String& existingId)
{
    UserPresets::Preset stored;
    auto result = userPresets.save (name, capturePresetState(), stored, existingId);

    // On success the stored preset becomes the current one, with its values as the baseline.
    if (result.wasOk())
        rememberUserPreset (stored);

    return result;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Host entry point: a default host description and an empty preset folder, with no MIDI input
    // factory passed.
    return new Vesk8Processor (juce::PluginHostType(), juce::File());
}
