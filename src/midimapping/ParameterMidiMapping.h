#pragma once

#include "MidiInputFactory.h"
#include "PriorityInheritanceMutex.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// MIDI controllers bound to the plug-in's 70 parameters, with a shifted second layer, learn,
// pickup and toggles. Real-time threads (host MIDI as source 0, opened input devices as sources
// 1 to 70) only read and write packed atomic words in `handle`; the message thread turns them
// into parameter changes in `service` and does all editing.
//
// Slot p (0 to 69) is the normal layer of parameter p, slot 70 + p its shifted layer. A binding
// key is number (bits 0-6), toggle flag (bit 7), channel - 1 (bits 8-11), kind (bits 12-15: 9
// note, 10 poly pressure, 11 CC, 13 channel pressure, 14 pitch wheel) and source (bits 16-23).
class ParameterMidiMapping
{
public:
    static constexpr int numParameters = 70;
    static constexpr int numSlots = 2 * numParameters;
    static constexpr int numDevices = 70;
    static constexpr int shiftTarget = 255;
    static constexpr int maximumTextLength = 131072;
    static constexpr uint32_t toggleFlag = 0x80;

    // A null factory opens the system's MIDI inputs.
    explicit ParameterMidiMapping (juce::AudioProcessorValueTreeState& state,
                                   std::unique_ptr<MidiInputFactory> inputFactory = nullptr);
    ~ParameterMidiMapping();

    // Real-time threads. True when the message was used for a learn, as the Shift key or by a
    // binding; host MIDI that returns true must not reach the sensors.
    bool handle (const juce::MidiMessageMetadata& message, int source) noexcept;

    // Message thread, about 30 times a second: applies releases and values to the parameters,
    // then opens and closes device ports when the bindings changed.
    void service();

    // Message thread. Target is slot + 1, or shiftTarget for the Shift key; an empty identifier
    // learns from host MIDI.
    juce::Result beginLearn (int target, const juce::String& deviceIdentifier, const juce::String& deviceName);
    void cancelLearn() noexcept;
    void clearBinding (int slot);
    void clearShift();
    void clearAll();
    void setButtonMode (int slot, bool button);
    void resetDevices();

    juce::String describeKey (uint32_t key) const;

    // The mapping as XML text, and its validated restore (nothing changes on failure except that
    // device slots claimed for the text stay claimed). Any thread but a real-time one.
    juce::String serialise() const;
    juce::Result restore (const juce::String& text);

    // Message thread: the source of a device, claiming a free device slot on first sight; -1
    // when all are taken.
    int findSource (const juce::String& identifier, const juce::String& name);
    void refreshDevices();
    // Message thread: the input devices that can be learned from, as the device opener sees them.
    juce::Array<juce::MidiDeviceInfo> availableDevices() const { return inputs->availableDevices(); }

    // Readers for the editor, the processor and the tests.
    uint32_t getRevision() const noexcept { return revision.load(); }
    uint64_t getBindingWord (int slot) const noexcept { return bindings[(size_t) slot].load(); }
    uint32_t getBindingKey (int slot) const noexcept { return (uint32_t) getBindingWord (slot); }
    uint32_t getShiftKey() const noexcept { return (uint32_t) (shiftState.load() >> 32); }
    bool isShiftHeld() const noexcept { return (shiftState.load() & 1) != 0; }
    bool getButtonMode (int slot) const noexcept { return buttonModes[(size_t) slot].load(); }
    bool isSwitch (int parameterIndex) const noexcept { return steps[(size_t) parameterIndex] > 0; }
    // 0 when no learn is pending, else slot + 1 or shiftTarget.
    int getLearnTarget() const noexcept { return (int) (learnRequest.load() & 0xFF); }
    int getLearnSource() const noexcept { return (int) (learnRequest.load() >> 8); }
    juce::String getLastError() const;
    juce::String getDeviceIdentifier (int source) const;
    juce::String getDeviceName (int source) const;
    bool isPortOpen (int source) const;

    // A port feeds one opened input device into `handle` with the device's source.
    class Port : public juce::MidiInputCallback
    {
    public:
        Port (ParameterMidiMapping& owner, int source) noexcept;
        ~Port() override;

        void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
        void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}

    private:
        friend class ParameterMidiMapping;

        ParameterMidiMapping* owner;
        int32_t source;
        std::unique_ptr<MidiInputFactory::Input> input;

        JUCE_DECLARE_NON_COPYABLE (Port)
    };

private:
    struct ServiceState
    {
        uint64_t seenBinding = 0;
        uint64_t seenShift = 0;
        float lastControl = -1.0f;
        float lastParameter = -1.0f;
        bool pickedUp = false;
    };

    void publish (int slot, uint64_t binding, uint64_t shift, int value, bool active, bool justLearned) noexcept;
    void replaceBinding (int slot, uint32_t key) noexcept;
    // Real-time: the note engaged under `binding` was released, so its parameter goes to 0.
    void queueRelease (int slot, uint64_t binding) noexcept;
    template <typename NewKey>
    uint64_t renewBinding (int slot, NewKey newKey) noexcept;
    void removeShiftKey() noexcept;
    void bumpRevision() noexcept;
    bool isEngagedNote (int slot, uint64_t binding) const noexcept;
    juce::String sourceName (int source) const;
    void closeAllPorts();

    std::atomic<uint32_t> revision { 0 };
    juce::AudioProcessorValueTreeState& state;
    std::array<juce::RangedAudioParameter*, numParameters> targetParameters {};
    std::array<std::atomic<uint64_t>, numSlots> bindings;
    std::array<std::atomic<uint64_t>, numSlots> pendingValues;
    std::array<std::atomic<uint64_t>, numSlots> latches;
    std::array<std::atomic<uint64_t>, numSlots> pendingReleases;
    std::array<int32_t, numParameters> steps {};
    std::array<std::atomic<bool>, numSlots> buttonModes;
    std::array<ServiceState, numSlots> serviceStates {};
    std::atomic<uint64_t> shiftState { 0 };
    std::array<juce::String, numDevices> deviceIds;
    std::array<juce::String, numDevices> deviceNames;
    std::array<std::unique_ptr<Port>, numDevices> ports;
    mutable PriorityInheritanceMutex lock;
    juce::String lastError;
    std::atomic<uint32_t> learnRequest { 0 };
    std::atomic<bool> devicesDirty { false };

    std::unique_ptr<MidiInputFactory> inputs;

    JUCE_DECLARE_NON_COPYABLE (ParameterMidiMapping)
};
