/*
 * An audio processor that answers every required virtual with a no-op or a fixed value, so a test
 * can build one, for example to own a value tree state, and override only the behaviour it
 * observes.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// An audio processor that does nothing, for tests that need one: derive and override what the
// test is about.
class StubProcessor : public juce::AudioProcessor
{
public:
    StubProcessor() = default;
    // Lets a subclass declare its own buses, as the recording processor does with its Ext In and
    // CV In inputs.
    explicit StubProcessor (const BusesProperties& buses) : juce::AudioProcessor (buses) {}

    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    // No editor is made, which matches hasEditor returning false.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
