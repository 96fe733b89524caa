/*
 * Routes MIDI from the host and from opened devices to parameters, using atomics rather than the
 * lock. handle matches each message's packed key against the slot bindings and publishes pending
 * values, latches and releases. service later applies them with gestures, soft takeover for
 * controllers and stepping for toggles. Each binding carries a generation and the Shift word an
 * epoch, so a value tagged under an older state is dropped. refreshDevices opens and closes ports
 * under the lock to suit what the bindings need.
 */
#include "ParameterMidiMapping.h"

#include "SystemMidiInputFactory.h"
#include "../processor/NumberText.h"
#include "../processor/ParameterIDs.h"
#include "../processor/UntrustedXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
constexpr uint64_t lowHalf = 0xFFFFFFFFull;
// A toggle's pending word keeps its press count in the bits below the tag, which starts at bit 42.
constexpr uint64_t countMask = (1ull << 42) - 1;
constexpr uint64_t tagModulus = 4194303;
constexpr uint32_t mappableKinds = 0x6E00; // 9, 10, 11, 13, 14

// A key packs the source in bits 16-23, the status nibble as kind in 12-15, the channel in 8-11
// and the note or controller number in 0-6. Bit 7 marks a toggle, set as toggle << 7 when learned.
constexpr uint32_t kindOf (uint32_t key) noexcept { return (key >> 12) & 0xF; }
constexpr uint32_t channelOf (uint32_t key) noexcept { return (key >> 8) & 0xF; }
constexpr uint32_t sourceOf (uint32_t key) noexcept { return (key >> 16) & 0xFF; }
constexpr uint32_t numberOf (uint32_t key) noexcept { return key & 0x7F; }
constexpr bool isToggle (uint32_t key) noexcept { return (key & ParameterMidiMapping::toggleFlag) != 0; }
// A note bound without the toggle flag acts momentarily: it engages while held, and its release
// sets the parameter back to 0.
constexpr bool isMomentary (uint32_t key) noexcept { return kindOf (key) == 9 && ! isToggle (key); }
// The upper 32 bits of a binding word are its generation, advanced by every renewal; the lower 32
// bits are its key.
constexpr uint64_t generationOf (uint64_t word) noexcept { return word >> 32; }

// Ties a pending value to the binding generation and Shift state it was produced under.
constexpr uint64_t tagOf (uint64_t binding, uint64_t shift) noexcept
{
    // The result lies in 1..4194303, which fits the 22 bits above bit 42. It is never 0, so a
    // pending word is never 0 either, and 0 can mean that nothing is pending.
    return ((generationOf (binding) + ((shift & lowHalf) >> 1)) % tagModulus) + 1;
}

// The Shift word after one change of state: epoch advanced, held bit as given.
constexpr uint64_t advancedShift (uint64_t shift, uint32_t key, bool held) noexcept
{
    // Bit 0 is the held bit and the bits above it the epoch. For example, low 4 (epoch 2,
    // released) with held gives (6 & ~1) | 1 = 7: epoch 3, held.
    const auto low = (uint32_t) ((((uint32_t) shift + 2u) & ~1u) | (held ? 1u : 0u));
    return ((uint64_t) key << 32) | low;
}

constexpr bool isPressed (uint32_t kind, int value) noexcept
{
    // Controllers and the pitch wheel count as pressed from the middle of 0..16383 up. For
    // example, CC 64 gives 8256 and is pressed; CC 63 gives 8127 and is not.
    return kind == 9 ? value != 0 : value >= 8192;
}

// Any decimal spelling of a whole number ("11", "+11", "11.0"); -1 when absent and -2 when
// malformed, both outside every legal range.
int readInteger (const juce::XmlElement& element, const char* name)
{
    if (! element.hasAttribute (name))
        return -1;

    return NumberText::readWholeNumber (element.getStringAttribute (name)).value_or (-2);
}

// Children that are elements: text, plain or CDATA, carries nothing in a mapping.
int countElements (const juce::XmlElement& element)
{
    int count = 0;
    for (auto* child : element.getChildIterator())
        count += child->isTextElement() ? 0 : 1;
    return count;
}

bool isMappableKind (int kind) noexcept
{
    // A kind read from a file may be -1 or -2, so the range is checked before it is used as a
    // shift count.
    return kind >= 0 && kind < 16 && ((mappableKinds >> kind) & 1) != 0;
}
} // namespace

//==============================================================================
ParameterMidiMapping::Port::Port (ParameterMidiMapping& ownerToFeed, int sourceIndex) noexcept
    : owner (&ownerToFeed), source ((int32_t) sourceIndex)
{
}

ParameterMidiMapping::Port::~Port()
{
    if (input != nullptr)
    {
        input->stop();
        input.reset();
    }
}

void ParameterMidiMapping::Port::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // The raw bytes are forwarded at sample position 0 under this port's source index; 0 is host
    // MIDI.
    owner->handle (juce::MidiMessageMetadata (message.getRawData(), message.getRawDataSize(), 0), source);
}

//==============================================================================
ParameterMidiMapping::ParameterMidiMapping (juce::AudioProcessorValueTreeState& stateToControl,
                                            std::unique_ptr<MidiInputFactory> inputFactory)
    : state (stateToControl),
      inputs (inputFactory != nullptr ? std::move (inputFactory) : std::make_unique<SystemMidiInputFactory>())
{
    // Each slot s and its Shift-layer slot s + numParameters drive targetParameters[s %
    // numParameters].
    for (int p = 0; p < numParameters; ++p)
    {
        auto* parameter = state.getParameter (ParameterIDs::all[(size_t) p]);
        jassert (parameter != nullptr);
        targetParameters[(size_t) p] = parameter;

        const bool isChoice = dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr;
        // Only switches (booleans and choices) get a step count for toggling. 0 marks a continuous
        // parameter, and service skips a toggle on it.
        steps[(size_t) p] = parameter != nullptr && (parameter->isBoolean() || isChoice) ? parameter->getNumSteps() : 0;
    }

    for (int slot = 0; slot < numSlots; ++slot)
    {
        // The initial binding is generation 1 with key 0, meaning unmapped. Latches start as 0,
        // which is generation 0, so none matches a live binding until it is written.
        bindings[(size_t) slot].store (1ull << 32);
        pendingValues[(size_t) slot].store (0);
        latches[(size_t) slot].store (0);
        pendingReleases[(size_t) slot].store (0);
        buttonModes[(size_t) slot].store (isSwitch (slot % numParameters));
    }
}

ParameterMidiMapping::~ParameterMidiMapping()
{
    learnRequest.store (0);
    devicesDirty.store (true);
    closeAllPorts();
}

void ParameterMidiMapping::closeAllPorts()
{
    const std::lock_guard<PriorityInheritanceMutex> guard (lock);

    for (auto& port : ports)
    {
        // Out of the table first, so nothing finds a port that is being stopped.
        auto closing = std::move (port);
        closing.reset();
    }
}

//==============================================================================
bool ParameterMidiMapping::handle (const juce::MidiMessageMetadata& message, int source) noexcept
{
    // Source 0 is host MIDI and 1 to numDevices are the device ports. Every accepted message needs
    // a status byte and at least one data byte.
    if (source < 0 || source > numDevices || message.data == nullptr || message.numBytes < 2)
        return false;

    const auto* bytes = message.data;
    const uint32_t status = bytes[0];
    const uint32_t nibble = status >> 4;
    // A note-off (nibble 8) is folded into the note-on kind, so both ends of a note share one key.
    const uint32_t kind = nibble == 8 ? 9 : nibble;

    // Kinds outside the mask, system messages and nibbles below 8 among them, carry nothing
    // mappable.
    if (((mappableKinds >> kind) & 1) == 0)
        return false;

    // Only channel pressure fits in two bytes; every other kind needs its second data byte.
    if (message.numBytes == 2 && kind != 13)
        return false;

    const int data1 = bytes[1] & 0x7F;
    const int data2 = message.numBytes >= 3 ? bytes[2] & 0x7F : 0;
    const uint32_t channel = status & 0x0F;
    const bool noteOff = nibble == 8 || (nibble == 9 && data2 == 0);

    // Every value lands in 0..16383. A 7-bit value times 129 maps 127 to exactly 16383, and the
    // pitch wheel already has 14 bits (data2 64, data1 0 gives 8192).
    int value;
    if (kind == 13)
        value = data1 * 129;
    else if (kind == 14)
        value = data2 * 128 + data1;
    else
        value = noteOff ? 0 : data2 * 129;

    // Channel pressure and the pitch wheel have no number, so their keys carry 0 there, as restore
    // requires.
    const uint32_t number = (kind == 13 || kind == 14) ? 0u : (uint32_t) data1;
    const uint32_t key = ((uint32_t) source << 16) | (kind << 12) | (channel << 8) | number;
    const bool pressed = isPressed (kind, value);

    int learnedSlot = -1;
    const uint32_t request = learnRequest.load();

    // A learn request holds the target in its low byte and the source above it. Only a message
    // from that source, and not a note release, can answer it.
    if (request != 0 && (int) (request >> 8) == source && ! noteOff)
    {
        const uint32_t target = request & 0xFF;

        if (target == (uint32_t) shiftTarget)
        {
            // Shift must be a note or a CC, and only a press teaches it.
            if ((kind != 9 && kind != 11) || ! pressed)
                return false;

            auto expected = request;
            // The exchange lets only one message win the request when several ports deliver at
            // once; a losing message goes on as an ordinary message.
            if (learnRequest.compare_exchange_strong (expected, 0))
            {
                auto shift = shiftState.load();
                // The new Shift key starts held, since this press is down, so the Shift handling
                // below finds its state already current.
                while (! shiftState.compare_exchange_weak (shift, advancedShift (shift, key, true)))
                {
                }

                devicesDirty.store (true);
                bumpRevision();
            }
        }
        else if (target >= 1 && target <= (uint32_t) numSlots && key != (uint32_t) (shiftState.load() >> 32))
        {
            auto expected = request;
            if (learnRequest.compare_exchange_strong (expected, 0))
            {
                const int slot = (int) target - 1;
                uint32_t toggle = 0;

                // On a switch a note always toggles, while a CC toggles only in button mode.
                if (isSwitch (slot % numParameters))
                {
                    if (kind == 9)
                        toggle = 1;
                    else if (kind == 11)
                        toggle = buttonModes[(size_t) slot].load() ? 1u : 0u;
                }

                replaceBinding (slot, key | (toggle << 7));
                devicesDirty.store (true);
                bumpRevision();
                learnedSlot = slot;
            }
        }
    }

    auto shift = shiftState.load();

    // A message for the Shift key only updates the held bit and never drives parameters through
    // its own key.
    if (key == (uint32_t) (shift >> 32))
    {
        const auto held = (uint64_t) (pressed ? 1 : 0);

        // The epoch advances only when the held bit really changes, so a repeated press or release
        // keeps the tags, and the values pending under them, valid.
        while ((uint32_t) (shift >> 32) == key && (shift & 1) != held)
            if (shiftState.compare_exchange_weak (shift, advancedShift (shift, key, pressed)))
                break;

        shift = shiftState.load();

        for (int slot = 0; slot < numSlots; ++slot)
        {
            const auto binding = bindings[(size_t) slot].load();
            // Slots bound to the same key are published as inactive. Their latches follow the key,
            // and a note engaged before the key became Shift still queues its release.
            if (((uint32_t) binding & ~toggleFlag) == key)
                publish (slot, binding, shift, value, false, false);
        }

        return true;
    }

    // CC 120 and CC 123 release everything held on this source and channel, Shift included. The
    // message is then matched like any other CC.
    if (kind == 11 && (number == 120 || number == 123))
    {
        const auto shiftKey = (uint32_t) (shift >> 32);

        if (shiftKey != 0 && sourceOf (shiftKey) == (uint32_t) source && channelOf (shiftKey) == channel)
        {
            bool released = false;
            while ((uint32_t) (shift >> 32) == shiftKey && (shift & 1) != 0)
                if ((released = shiftState.compare_exchange_weak (shift, advancedShift (shift, shiftKey, false))))
                    break;

            // Bindings below must publish under the Shift state that now holds.
            if (released)
                shift = shiftState.load();
        }

        for (int slot = 0; slot < numSlots; ++slot)
        {
            const auto binding = bindings[(size_t) slot].load();
            const auto bound = (uint32_t) binding;

            if (bound == 0 || sourceOf (bound) != (uint32_t) source || channelOf (bound) != channel)
                continue;

            const auto generation = generationOf (binding);
            // The latch loses its pressed and engaged bits under the current generation, and any
            // pending value goes with it.
            const auto old = latches[(size_t) slot].exchange (generation << 2);
            pendingValues[(size_t) slot].store (0);

            // An engaged momentary note gets its parameter set to 0 by service.
            if (! isToggle (bound) && (old >> 2) == generation && (old & 2) != 0)
                queueRelease (slot, binding);
        }
    }

    const bool shiftHeld = (shift & 1) != 0;
    bool matched = false;

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto binding = bindings[(size_t) slot].load();
        if (((uint32_t) binding & ~toggleFlag) != key)
            continue;

        matched = true;
        // Slots from numParameters on form the Shift layer, live only while Shift is held. The
        // other layer is still published so that its latches track presses and releases.
        const bool layerActive = (slot >= numParameters) == shiftHeld;
        // While learning, the teaching message drives only the learned slot, and as a just-learned
        // press, so a toggle does not flip on it.
        const bool active = layerActive && (learnedSlot < 0 || slot == learnedSlot);
        publish (slot, binding, shift, value, active, slot == learnedSlot);
    }

    return learnedSlot >= 0 || matched;
}

void ParameterMidiMapping::publish (int slot, uint64_t binding, uint64_t shift, int value, bool active,
                                    bool justLearned) noexcept
{
    const auto s = (size_t) slot;
    const auto key = (uint32_t) binding;
    const auto kind = kindOf (key);
    const auto generation = generationOf (binding);
    const bool toggle = isToggle (key);
    const bool pressed = isPressed (kind, value);

    if (toggle)
    {
        auto old = latches[s].load();
        for (;;)
        {
            // Once the binding has been replaced, this message no longer concerns the slot.
            if (bindings[s].load() != binding)
                return;
            if (latches[s].compare_exchange_weak (old, (generation << 2) | (pressed ? 1u : 0u)))
                break;
        }

        const bool wasPressed = (old >> 2) == generation && (old & 1) != 0;
        if (! pressed || ! active || justLearned || wasPressed)
            return;
    }
    else if (kind == 9)
    {
        auto old = latches[s].load();

        if (pressed)
        {
            bool engaged = false;
            for (;;)
            {
                if (bindings[s].load() != binding)
                    return;

                // A repeated press keeps the engagement it had, and a fresh press engages only in
                // the live layer. A note held across a Shift change is therefore still released
                // when it ends.
                const bool wasPressed = (old >> 2) == generation && (old & 1) != 0;
                engaged = wasPressed ? (old & 2) != 0 : active;

                if (latches[s].compare_exchange_weak (old, (generation << 2) | (engaged ? 2u : 0u) | 1u))
                    break;
            }

            if (! engaged || ! active)
                return;
        }
        else
        {
            for (;;)
            {
                if (bindings[s].load() != binding)
                    return;
                if (latches[s].compare_exchange_weak (old, generation << 2))
                    break;
            }

            // Only a note that engaged under this binding resets its parameter; a press in the
            // inactive layer never engaged.
            if ((old >> 2) == generation && (old & 2) != 0)
                queueRelease (slot, binding);
            return;
        }
    }
    else if (! active)
    {
        return;
    }

    const auto tag = tagOf (binding, shift);
    const auto numSteps = (uint64_t) std::max (1, (int) steps[(size_t) (slot % numParameters)]);
    auto old = pendingValues[s].load();

    // The write is abandoned once Shift or the binding changes, since service would discard a tag
    // from the old state.
    while (shiftState.load() == shift && bindings[s].load() == binding)
    {
        const bool sameTag = old != 0 && (old >> 42) == tag;
        uint64_t word;

        if (toggle)
        {
            // Presses that service has not yet taken accumulate modulo the step count. For
            // example, two presses on an on/off switch give 0, which service ignores.
            const auto count = sameTag ? (old & countMask) + 1 : 1;
            word = (tag << 42) | (count % numSteps);
        }
        else
        {
            // A controller's word keeps the lowest and highest values since service last took it,
            // plus the latest, in 14 bits each. For example, CC values 10, 90 and 40 give 1290,
            // 11610 and 5160.
            auto lowest = (uint64_t) value, highest = (uint64_t) value;
            if (sameTag)
            {
                lowest = std::min (lowest, (old >> 28) & 0x3FFF);
                highest = std::max (highest, (old >> 14) & 0x3FFF);
            }
            word = (tag << 42) | (lowest << 28) | (highest << 14) | (uint64_t) value;
        }

        if (pendingValues[s].compare_exchange_weak (old, word))
            break;
    }
}

bool ParameterMidiMapping::isEngagedNote (int slot, uint64_t binding) const noexcept
{
    const auto latch = latches[(size_t) slot].load();
    return isMomentary ((uint32_t) binding) && (latch >> 2) == generationOf (binding) && (latch & 2) != 0;
}

void ParameterMidiMapping::queueRelease (int slot, uint64_t binding) noexcept
{
    const auto s = (size_t) slot;

    // The press's value must not land after the release; a newer binding's value stays.
    auto pending = pendingValues[s].load();
    while (pending != 0 && bindings[s].load() == binding && ! pendingValues[s].compare_exchange_weak (pending, 0))
    {
    }

    // A replacement on another thread carries a release queued before it to the new binding
    // (renewBinding); one queued under a binding that was replaced meanwhile is queued again
    // under the binding in force, so the release is never dropped as stale.
    for (auto current = binding;;)
    {
        pendingReleases[s].store (current);
        const auto now = bindings[s].load();
        if (now == current)
            break;
        current = now;
    }
}

template <typename NewKey>
uint64_t ParameterMidiMapping::renewBinding (int slot, NewKey newKey) noexcept
{
    const auto s = (size_t) slot;
    pendingValues[s].store (0);

    auto old = bindings[s].load();
    uint64_t word = 0;
    bool releaseNote = false;

    do
    {
        releaseNote = isEngagedNote (slot, old);
        // The generation advances, wrapping in 32 bits, which voids the old binding's latches and
        // tags. newKey receives the old key and returns the new one.
        word = (((generationOf (old) + 1) & lowHalf) << 32) | newKey ((uint32_t) old);
    } while (! bindings[s].compare_exchange_weak (old, word));

    // A held note must not leave its parameter up once its binding is gone, nor may a release
    // queued for the old binding and not yet serviced be lost with it.
    auto queued = old;
    if (! pendingReleases[s].compare_exchange_strong (queued, word) && releaseNote)
        pendingReleases[s].store (word);

    return word;
}

void ParameterMidiMapping::replaceBinding (int slot, uint32_t key) noexcept
{
    renewBinding (slot, [key] (uint32_t) { return key; });
}

void ParameterMidiMapping::removeShiftKey() noexcept
{
    auto shift = shiftState.load();
    // Shift loses its key and its held bit, and the epoch advances, so values tagged under the old
    // state are dropped.
    while (! shiftState.compare_exchange_weak (shift, advancedShift (shift, 0, false)))
    {
    }
}

void ParameterMidiMapping::bumpRevision() noexcept
{
    revision.fetch_add (1);
}

//==============================================================================
void ParameterMidiMapping::service()
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto s = (size_t) slot;
        auto* param = targetParameters[s % numParameters];
        auto& st = serviceStates[s];
        const auto binding = bindings[s].load();
        const auto key = (uint32_t) binding;

        // A release applies in either layer, but only if it was queued under the binding still in
        // force; a stale release is consumed by the exchange and ignored.
        const auto release = pendingReleases[s].exchange (0);
        if (release != 0 && release == binding && bindings[s].load() == binding)
        {
            const float now = param->getValue();
            if (now != 0.0f || std::isnan (now))
            {
                param->beginChangeGesture();
                param->setValueNotifyingHost (0.0f);
                param->endChangeGesture();
            }
        }

        const auto shift = shiftState.load();
        // A new binding or Shift state starts pickup afresh: the control must meet the parameter
        // again before it can move it.
        if (binding != st.seenBinding || shift != st.seenShift)
        {
            st.seenBinding = binding;
            st.seenShift = shift;
            st.lastControl = -1.0f;
            st.lastParameter = -1.0f;
            st.pickedUp = false;
        }

        const float current = param->getValue();
        // A value that differs from the one service last recorded means something else moved the
        // parameter, so pickup is lost. The -1 recorded after a reset never counts as a move.
        const bool moved = current != st.lastParameter && st.lastParameter >= 0.0f;
        if (moved)
        {
            st.pickedUp = false;
            st.lastControl = -1.0f;
        }
        st.lastParameter = current;

        // Only the live layer is applied. A value left pending in the other layer carries an older
        // tag by the time that layer is live again, and is dropped then.
        if ((slot >= numParameters) != ((shift & 1) != 0))
            continue;

        const auto pending = pendingValues[s].exchange (0);
        // The value must come from this binding and this Shift state, checked again after the
        // exchange in case a change raced it.
        if (pending == 0 || bindings[s].load() != binding || shiftState.load() != shift
            || (pending >> 42) != tagOf (binding, shift))
            continue;

        // v is the latest value in 0..1. snap rounds it through the parameter's range onto a value
        // the parameter can hold.
        const float v = (float) (pending & 0x3FFF) / 16383.0f;
        const auto snap = [param] (float x) { return param->convertTo0to1 (param->convertFrom0to1 (x)); };
        const float m = snap (v);
        const auto kind = kindOf (key);
        float target;

        if (isToggle (key))
        {
            const auto count = (int) (pending & countMask);
            const int numSteps = steps[s % numParameters];
            if ((uint32_t) pending == 0 || numSteps <= 0)
                continue;

            const int position = juce::roundToInt (param->convertFrom0to1 (current));
            // The double modulo keeps the index in 0..numSteps-1. For example, a three-way choice
            // at 2 with two presses goes to (2 + 2) % 3 = 1.
            const int index = ((position + count) % numSteps + numSteps) % numSteps;
            target = param->convertTo0to1 ((float) index);
        }
        else if (kind == 11 || kind == 14)
        {
            // For soft takeover, the control's span since the last service (from its previous
            // value to the lowest and highest pending) must reach the parameter. After an outside
            // move, only the latest value counts.
            float lo = v, hi = v;
            if (! moved)
            {
                const float prev = st.lastControl < 0.0f ? v : st.lastControl;
                lo = std::min (prev, (float) ((pending >> 28) & 0x3FFF) / 16383.0f);
                hi = std::max (prev, (float) ((pending >> 14) & 0x3FFF) / 16383.0f);
            }
            st.lastControl = v;

            if (! st.pickedUp)
            {
                // The tolerance is half a step of the control's resolution plus a margin: about
                // 0.0039 for a 7-bit CC and 0.00003 for the pitch wheel. For example, a parameter
                // at 0.5 is picked up when a CC jumps from 0.2 to 0.8 within one service.
                const float tolerance = kind == 11 ? 0.5f / 127.0f + 0.000001f : 0.5f / 16383.0f + 0.000001f;
                st.pickedUp = (current >= lo - tolerance && current <= hi + tolerance)
                              || (current >= snap (lo) && current <= snap (hi));
                if (! st.pickedUp)
                    continue;
            }
            target = m;
        }
        else
        {
            // Notes and pressures set the parameter directly, without pickup.
            target = m;
        }

        // The value is set only if nothing changed during the work above and it really differs.
        if (bindings[s].load() == binding && shiftState.load() == shift && target != param->getValue())
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (target);
            param->endChangeGesture();
        }
        // Recording the value this service left means its own change is not taken as an outside
        // move next time.
        st.lastParameter = param->getValue();
    }

    // Ports follow the bindings once per service after any learn, clear or restore.
    if (devicesDirty.exchange (false))
        refreshDevices();
}

//==============================================================================
juce::Result ParameterMidiMapping::beginLearn (int target, const juce::String& deviceIdentifier,
                                               const juce::String& deviceName)
{
    // Any earlier request ends before the new one is checked, so a failed call leaves no learning
    // behind.
    learnRequest.store (0);
    devicesDirty.store (true);

    if ((target < 1 || target > numSlots) && target != shiftTarget)
        return juce::Result::fail ("Invalid MIDI learn target.");

    // An empty identifier means host MIDI (source 0), which needs no port.
    const int source = findSource (deviceIdentifier, deviceName);
    if (source < 0)
        return juce::Result::fail ("Too many MIDI devices. Clear mappings and reload the plugin.");

    // The request is stored before refreshDevices, so the learn source counts as needed and its
    // port opens.
    learnRequest.store ((uint32_t) target | ((uint32_t) source << 8));
    refreshDevices();

    if (source > 0)
    {
        const std::lock_guard<PriorityInheritanceMutex> guard (lock);

        // The port could not be opened: learning is withdrawn, and the error text comes from
        // refreshDevices.
        if (ports[(size_t) source - 1] == nullptr || ports[(size_t) source - 1]->input == nullptr)
        {
            learnRequest.store (0);
            devicesDirty.store (true);
            return juce::Result::fail (lastError);
        }
    }

    return juce::Result::ok();
}

void ParameterMidiMapping::cancelLearn() noexcept
{
    learnRequest.store (0);
    // Marking the devices dirty lets the next service close a port that was open only for
    // learning.
    devicesDirty.store (true);
}

void ParameterMidiMapping::clearBinding (int slot)
{
    if (slot < 0 || slot >= numSlots)
        return;

    cancelLearn();
    // The new generation voids the slot's latches and pending value, and a held note still gets
    // its release through renewBinding.
    replaceBinding (slot, 0);
    buttonModes[(size_t) slot].store (isSwitch (slot % numParameters));
    bumpRevision();
    devicesDirty.store (true);
}

void ParameterMidiMapping::clearShift()
{
    cancelLearn();
    removeShiftKey();
    bumpRevision();
    devicesDirty.store (true);
}

void ParameterMidiMapping::clearAll()
{
    cancelLearn();
    removeShiftKey();

    for (int slot = 0; slot < numSlots; ++slot)
    {
        replaceBinding (slot, 0);
        buttonModes[(size_t) slot].store (isSwitch (slot % numParameters));
    }

    bumpRevision();
    devicesDirty.store (true);
}

void ParameterMidiMapping::setButtonMode (int slot, bool button)
{
    if (slot < 0 || slot >= numSlots || ! isSwitch (slot % numParameters))
        return;

    const auto key = getBindingKey (slot);
    // Notes on a switch always toggle, so only an unmapped slot or a CC slot has a mode to change.
    if (key != 0 && kindOf (key) != 11)
        return;

    cancelLearn();
    buttonModes[(size_t) slot].store (button);
    // The toggle flag changes inside the binding, which also gets a new generation, so latches and
    // values from the old mode are dropped.
    renewBinding (slot, [button] (uint32_t old) {
        return old == 0 ? 0u : ((old & ~toggleFlag) | (button ? toggleFlag : 0u));
    });
    bumpRevision();
}

void ParameterMidiMapping::resetDevices()
{
    cancelLearn();
    // The ports close first. Shift is then released while keeping its key, and every binding is
    // renewed with its own key, so held notes queue releases and pending values drop. service
    // applies those releases and reopens the ports still needed.
    closeAllPorts();

    auto shift = shiftState.load();
    while (! shiftState.compare_exchange_weak (shift, advancedShift (shift, (uint32_t) (shift >> 32), false)))
    {
    }

    for (int slot = 0; slot < numSlots; ++slot)
        renewBinding (slot, [] (uint32_t old) { return old; });

    devicesDirty.store (true);
    service();
}

//==============================================================================
juce::String ParameterMidiMapping::sourceName (int source) const
{
    if (source == 0)
        return "Host MIDI";

    if (source < 1 || source > numDevices)
        return {};

    const std::lock_guard<PriorityInheritanceMutex> guard (lock);
    return deviceNames[(size_t) source - 1];
}

juce::String ParameterMidiMapping::describeKey (uint32_t key) const
{
    if (key == 0)
        return "Unmapped";

    juce::String text;
    switch (kindOf (key))
    {
        case 9:  text << "Note " << (int) numberOf (key); break;
        case 10: text << "Poly pressure " << (int) numberOf (key); break;
        case 11: text << "CC " << (int) numberOf (key); break;
        case 13: text << "Channel pressure"; break;
        case 14: text << "Pitch wheel"; break;
        default: text << "Kind " << (int) kindOf (key); break;
    }

    // Channels are shown as 1-16. For example, a CC 7 on channel 0 from host MIDI reads "CC 7 / Ch
    // 1 / Host MIDI".
    text << " / Ch " << (int) channelOf (key) + 1 << " / " << sourceName ((int) sourceOf (key));

    if (isToggle (key))
        text << " / Toggle";

    return text;
}

juce::String ParameterMidiMapping::getLastError() const
{
    const std::lock_guard<PriorityInheritanceMutex> guard (lock);
    return lastError;
}

juce::String ParameterMidiMapping::getDeviceIdentifier (int source) const
{
    if (source < 1 || source > numDevices)
        return {};

    const std::lock_guard<PriorityInheritanceMutex> guard (lock);
    return deviceIds[(size_t) source - 1];
}

juce::String ParameterMidiMapping::getDeviceName (int source) const
{
    return source == 0 ? juce::String() : sourceName (source);
}

bool ParameterMidiMapping::isPortOpen (int source) const
{
    if (source < 1 || source > numDevices)
        return false;

    const std::lock_guard<PriorityInheritanceMutex> guard (lock);
    return ports[(size_t) source - 1] != nullptr;
}

//==============================================================================
int ParameterMidiMapping::findSource (const juce::String& identifier, const juce::String& name)
{
    // Entries are claimed here and never freed. A known identifier returns its index + 1, a new
    // one takes the first empty entry, and -1 means the table is full.
    if (identifier.isEmpty())
        return 0;

    const std::lock_guard<PriorityInheritanceMutex> guard (lock);

    for (int i = 0; i < numDevices; ++i)
        if (deviceIds[(size_t) i] == identifier)
            return i + 1;

    for (int i = 0; i < numDevices; ++i)
    {
        if (deviceIds[(size_t) i].isEmpty())
        {
            deviceIds[(size_t) i] = identifier;
            deviceNames[(size_t) i] = name.isNotEmpty() ? name : identifier;
            return i + 1;
        }
    }

    return -1;
}

void ParameterMidiMapping::refreshDevices()
{
    std::array<bool, numDevices> needed {};
    const auto need = [&needed] (uint32_t source) {
        if (source >= 1 && source <= (uint32_t) numDevices)
            needed[source - 1] = true;
    };

    const auto request = learnRequest.load();
    // A request above 255 has a source of 1 or more; host MIDI needs no port.
    if (request > 255)
        need (request >> 8);

    need (sourceOf (getShiftKey()));

    for (int slot = 0; slot < numSlots; ++slot)
        if (const auto key = getBindingKey (slot); key != 0)
            need (sourceOf (key));

    const std::lock_guard<PriorityInheritanceMutex> guard (lock);
    // lastError describes only this refresh; with several failures, the message for the last
    // failing device remains.
    lastError = {};

    for (int i = 0; i < numDevices; ++i)
    {
        auto& port = ports[(size_t) i];

        if (needed[(size_t) i])
        {
            if (port != nullptr)
                continue;

            auto opening = std::make_unique<Port> (*this, i + 1);
            if (deviceIds[(size_t) i].isNotEmpty())
                opening->input = inputs->open (deviceIds[(size_t) i], *opening);

            if (opening->input != nullptr)
            {
                opening->input->start();
                // A port enters the table only once it has started; one that failed to open is
                // dropped and its device reported.
                port = std::move (opening);
            }
            else
            {
                lastError = "MIDI input unavailable: " + deviceNames[(size_t) i]
                            + ". Reconnect it and use Refresh Devices.";
            }
        }
        else if (port != nullptr)
        {
            auto closing = std::move (port);
            closing.reset();
        }
    }
}

//==============================================================================
juce::String ParameterMidiMapping::serialise() const
{
    juce::XmlElement root ("QUORVANE_MIDI");
    root.setAttribute ("version", 2);

    const std::lock_guard<PriorityInheritanceMutex> guard (lock);

    const auto addKeyAttributes = [this] (juce::XmlElement& element, uint32_t key) {
        element.setAttribute ("kind", (int) kindOf (key));
        element.setAttribute ("channel", (int) channelOf (key) + 1);
        element.setAttribute ("number", (int) numberOf (key));

        const auto source = sourceOf (key);
        // Host MIDI keys get no device attributes, and restore maps an empty identifier back to
        // source 0.
        if (source >= 1 && source <= (uint32_t) numDevices)
        {
            element.setAttribute ("device", deviceIds[source - 1]);
            element.setAttribute ("deviceName", deviceNames[source - 1]);
        }
    };

    if (const auto shiftKey = getShiftKey(); shiftKey != 0)
        addKeyAttributes (*root.createNewChildElement ("SHIFT"), shiftKey);

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto key = getBindingKey (slot);
        if (key == 0)
            continue;

        auto* map = root.createNewChildElement ("MAP");
        map->setAttribute ("parameter", ParameterIDs::all[(size_t) (slot % numParameters)]);
        addKeyAttributes (*map, key);

        if (slot >= numParameters)
            map->setAttribute ("shifted", 1);
        if (isToggle (key))
            map->setAttribute ("button", 1);
    }

    return root.toString();
}

juce::Result ParameterMidiMapping::restore (const juce::String& text)
{
    if (text.length() > maximumTextLength)
        return juce::Result::fail ("MIDI mapping data is too large.");

    const auto invalidFile = juce::Result::fail ("Invalid MIDI mapping file.");
    const auto invalidMapping = juce::Result::fail ("Invalid MIDI mapping.");

    const auto* bytes = text.toRawUTF8();
    const auto root = UntrustedXml::parse (bytes, std::strlen (bytes));
    if (root == nullptr)
        return invalidFile;

    if (! UntrustedXml::isNamed (root->getTagName(), "QUORVANE_MIDI") && ! UntrustedXml::isNamed (root->getTagName(), "TESSARIL_MIDI"))
        return invalidFile;

    const int version = readInteger (*root, "version");
    if ((version != 1 && version != 2) || countElements (*root) > numSlots + 1)
        return invalidFile;

    struct Entry
    {
        int slot;
        uint32_t kind, channel, number;
        juce::String device, name;
        bool toggle;
    };

    std::vector<Entry> entries;
    std::array<bool, numSlots> taken {};
    bool haveShift = false;

    for (auto* child : root->getChildIterator())
    {
        if (child->isTextElement())
            continue;

        const bool isShift = UntrustedXml::isNamed (child->getTagName(), "SHIFT");
        const bool shifted = child->getBoolAttribute ("shifted");
        const bool button = child->getBoolAttribute ("button");
        const int parameter = child->hasAttribute ("parameter")
                                  ? ParameterIDs::indexOf (child->getStringAttribute ("parameter").toRawUTF8())
                                  : -1;
        const int kind = readInteger (*child, "kind");
        const int channel = readInteger (*child, "channel");
        const int number = readInteger (*child, "number");

        // All state stays untouched until every element passes. Each must be SHIFT or a MAP naming
        // a known parameter, with a mappable kind, channel 1-16, number 0-127 (0 for channel
        // pressure and the pitch wheel) and no child elements.
        if (! isShift && (! UntrustedXml::isNamed (child->getTagName(), "MAP") || parameter < 0))
            return invalidMapping;
        if (! isMappableKind (kind))
            return invalidMapping;
        if (channel < 1 || channel > 16)
            return invalidMapping;
        if (number < 0 || number > 127)
            return invalidMapping;
        if ((kind == 13 || kind == 14) && number != 0)
            return invalidMapping;
        if (countElements (*child) > 0)
            return invalidMapping;
        // A version 1 file may carry neither Shift nor a shifted layer.
        if (version == 1 && (isShift || shifted))
            return invalidMapping;

        int slot = -1;
        bool toggle = false;

        if (! isShift)
        {
            // A shifted MAP fills the parameter's Shift-layer slot, and each slot may appear only
            // once.
            slot = parameter + (shifted ? numParameters : 0);
            if (taken[(size_t) slot])
                return juce::Result::fail ("Duplicate MIDI mapping in a layer.");
            taken[(size_t) slot] = true;

            if (button && (! isSwitch (parameter) || (kind != 9 && kind != 11)))
                return juce::Result::fail ("Button mode requires a switch mapped to a note or CC.");

            // A note on a switch toggles even without the button attribute, as it does when
            // learned.
            toggle = button || (kind == 9 && isSwitch (parameter));
        }
        else
        {
            if ((kind != 9 && kind != 11) || button || shifted || haveShift)
                return juce::Result::fail ("Invalid Shift modifier.");
            haveShift = true;
        }

        entries.push_back ({ slot, (uint32_t) kind, (uint32_t) channel, (uint32_t) number,
                             child->getStringAttribute ("device"), child->getStringAttribute ("deviceName"), toggle });
    }

    std::array<uint32_t, numSlots> keys {};
    uint32_t newShiftKey = 0;

    for (const auto& entry : entries)
    {
        // Device identifiers become source indices here, and new identifiers claim table entries.
        const int source = findSource (entry.device, entry.name);
        if (source < 0)
            return juce::Result::fail ("Too many MIDI devices in this instance.");

        const auto key = ((uint32_t) source << 16) | (entry.kind << 12) | ((entry.channel - 1) << 8) | entry.number;

        if (entry.slot < 0)
            newShiftKey = key;
        else
            keys[(size_t) entry.slot] = key | (entry.toggle ? toggleFlag : 0u);
    }

    learnRequest.store (0);
    devicesDirty.store (true);

    auto shift = shiftState.load();
    // The restored Shift starts released, under a new epoch.
    while (! shiftState.compare_exchange_weak (shift, advancedShift (shift, newShiftKey, false)))
    {
    }

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto key = keys[(size_t) slot];
        // Every slot is replaced, unmapped ones with 0, so nothing of the old mapping survives.
        replaceBinding (slot, key);
        // A bound slot's mode follows its toggle flag, and an unbound slot returns to the default.
        buttonModes[(size_t) slot].store (key != 0 ? isToggle (key) : isSwitch (slot % numParameters));
    }

    bumpRevision();
    devicesDirty.store (true);
    return juce::Result::ok();
}
