#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The small SYNC lever above an LFO rate knob: up locks that oscillator to the host's beat.
class TempoSyncSwitch : public juce::Button
{
public:
    TempoSyncSwitch (juce::RangedAudioParameter& parameter, juce::String caption);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::RangedAudioParameter& parameter;
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoSyncSwitch)
};
