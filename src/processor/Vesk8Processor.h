#pragma once

#include "../engine/Engine.h"
#include "../engine/ParamRefs.h"
#include "../sensors/MidiMapper.h"
#include "../sensors/SensorState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>

class Vesk8Processor : public juce::AudioProcessor, private juce::Timer
{
public:
    // An empty folder selects the default user preset folder.
    Vesk8Processor (juce::PluginHostType host, juce::File presetFolder);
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

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Message thread only: writes MIDI latch toggles into the latch parameters.
    void applyPendingLatchToggles();

    void timerCallback() override;

    juce::AudioProcessorValueTreeState parameters; // host and message thread write; all read
    ParamRefs refs;                                // filled by the constructor; audio thread reads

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
    const juce::File userPresetFolder;             // where user presets live

private:
    void recomputeLatches() noexcept;

    SensorState sensorState;                       // audio thread
    MidiMapper midiMapper;                         // audio thread
    int lastLatencySamples = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vesk8Processor)
};
