#pragma once

#include "../engine/Engine.h"
#include "../engine/ParamRefs.h"
#include "../midimapping/ParameterMidiMapping.h"
#include "../presets/UserPresets.h"
#include "../sensors/MidiMapper.h"
#include "../sensors/SensorState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>

class Vesk8Processor : public juce::AudioProcessor, private juce::Timer
{
public:
    // An empty folder selects the default user preset folder; no input factory, the system's MIDI inputs.
    Vesk8Processor (juce::PluginHostType host, juce::File presetFolder, std::unique_ptr<MidiInputFactory> midiInputs = nullptr);
    ~Vesk8Processor() override;

    const juce::String getName() const override { return "Quorvane"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return std::numeric_limits<double>::infinity(); }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The five factory presets; their names are fixed.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // setStateInformation with its verdict, for callers that can report it (the renderer). A
    // refused state (empty, unreadable, another root tag) changes nothing; any other is applied
    // as far as it can be read: see the definition for the rules.
    juce::Result restoreState (const void* data, int sizeInBytes);

    // The document inside a host's state blob (the framework's binary wrapper around XML text),
    // or null when the blob is not one or its text is refused, with the reason in `problem`.
    static std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes, juce::String* problem = nullptr);

    // Message thread only: writes MIDI latch toggles into the latch parameters.
    void applyPendingLatchToggles();

    // The oversampling quality: an option saved with the project, not a parameter, so automation
    // cannot switch it mid-note and presets leave it alone. Its name in the state is "eco",
    // "standard" or "high"; anything else reads as Standard.
    Engine::Quality getQuality() const noexcept { return (Engine::Quality) requestedQuality.load(); }
    static juce::String qualityName (Engine::Quality quality);
    static Engine::Quality qualityFromName (const juce::String& name);

    // Message thread. A prepared processor fades its output out, prepares again outside the audio
    // callback, reports the new latency and fades back in; serviceQualityChange (run by the
    // timer, public for the tests) takes those steps.
    void setQuality (Engine::Quality quality);
    void serviceQualityChange();

    struct UserPresetInfo
    {
        juce::String id;       // empty when no user preset is loaded
        juce::String name;
        bool modified = false; // a parameter left the loaded preset's values, or they are unknown
    };

    // Message thread: the loaded user preset and its baseline.
    UserPresetInfo getUserPresetInfo() const;
    juce::ValueTree capturePresetState();
    void rememberUserPreset (const UserPresets::Preset& preset);
    // Loads the preset's patch, keeping the editor options and controller mappings. Fails with
    // the patch check's message, changing nothing, for a preset that was not read by UserPresets.
    juce::Result applyUserPreset (const UserPresets::Preset& preset);
    juce::Result saveUserPreset (const juce::String& name, const juce::String& existingId);

    void timerCallback() override;

    juce::AudioProcessorValueTreeState parameters; // host and message thread write; all read
    ParamRefs refs;                                // filled by the constructor; audio thread reads
    // Controller bindings: written lock-free by the audio and MIDI-device threads, serviced by the
    // timer. Declared after the parameters it drives so that it closes its devices before they go.
    ParameterMidiMapping midiMapping;

    std::atomic<bool> tooltipsEnabled { true };    // message thread
    std::atomic<bool> lfoChartVisible { false };   // message thread
    // Bit v: voice v+1's latch was toggled by MIDI and its parameter does not show it yet. The
    // audio thread sets bits with XOR, the message thread takes them with exchange.
    std::atomic<int> pendingLatchToggles { 0 };
    std::atomic<double> hostBpm { 0.0 };           // written by the audio thread, read by the editor
    std::atomic<float> outputPeakLevel { 0.0f };   // written by the audio thread, read by the editor

    Engine engine;                                 // audio thread; the editor reads its published values

    // Sequence counter around latch writes on the message thread: odd while a writer is active,
    // so the audio thread never combines a half-applied set of toggles.
    std::atomic<int> latchUpdateCounter { 0 };
    std::atomic<int> currentProgram { 0 };         // message thread writes; host reads

    const bool hostIsLive;                         // set once: Live routes the CV inputs differently
    UserPresets userPresets;                       // message thread

    juce::CriticalSection userPresetLock;          // guards the four members below; never held with another lock
    juce::String userPresetId;                     // empty when no user preset is loaded
    juce::String userPresetName;
    std::array<float, 70> userPresetBaseline {};   // plain values in ParameterIDs::all order
    bool hasUserPresetBaseline = false;

private:
    // The state with exactly one "PARAM" child per parameter, last, each holding a number in its
    // range; every other child stays, unchanged.
    juce::ValueTree withReadableParameterValues (const juce::ValueTree& state);

    // Applies the state's controller-mapping text whole or, when it cannot (absent, malformed),
    // clears every binding.
    void restoreMidiMappings (const juce::String& text);

    void recomputeLatches() noexcept;
    void reportLatency();
    // Prepares the engine for the chosen quality at once, without a fade. Any thread but the audio one.
    void prepareForQuality();
    void applyFade (juce::AudioBuffer<float>& out, int numSamples) noexcept;

    SensorState sensorState;                       // audio thread
    MidiMapper midiMapper;                         // audio thread
    int lastLatencySamples = -1;

    std::atomic<int> requestedQuality { (int) Engine::Quality::standard }; // message and host threads
    // The quality the engine is prepared for, -1 before a valid preparation: written where the
    // engine is prepared, read by the message thread's timer.
    std::atomic<int> preparedQuality { -1 };
    // The output fade around a quality change: the message thread moves it to fadingOut and, once
    // prepared again, to fadingIn; the audio thread ramps and moves it on to silent and playing.
    enum FadeState { playing, fadingOut, silent, fadingIn };
    std::atomic<int> fadeState { playing };
    float fadeGain = 1.0f;                         // audio thread
    float fadeStep = 1.0f;                         // set by preparation
    juce::uint32 fadeRequestTime = 0;              // message thread
    uint32_t lastMappingRevision = 0;              // message thread: the mapping revision last reported
    // JUCE's LV2 wrapper tells the host a parameter's value only when it changes, so an LV2 host
    // would never see the values an instance starts with or restores. Set (LV2 only) at
    // construction and by each restore; the timer then reports every value once.
    std::atomic<bool> announceParameters { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vesk8Processor)
};
