#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

// A rotary knob bound to one parameter, with its caption and a compact value text below the disc.
// The two LFO rate knobs can follow a tempo-sync switch: while synced they are disabled and show
// the beat instead of a rate.
class VeskKnob : public juce::Slider
{
public:
    VeskKnob (juce::RangedAudioParameter& parameter, juce::String caption, int diameter);
    ~VeskKnob() override;

    void setTempoSync (juce::RangedAudioParameter& syncParameter, const std::atomic<double>& hostTempo);

    // Re-reads the sync switch and the host tempo; the editor calls it every tick. Returns true
    // when either changed (and the knob was updated).
    bool refreshTempoSync();

    void updateTooltip();

    // The short text under the disc ("65.40 Hz", "-INF dB", "1 BEAT").
    juce::String getValueText() const;


    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void startedDragging() override;
    void stoppedDragging() override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    bool hostTempoAvailable() const;

    juce::RangedAudioParameter& parameter;
    const juce::String caption;
    juce::RangedAudioParameter* syncParameter = nullptr;
    const std::atomic<double>* hostTempo = nullptr;
    bool syncOn = false;
    double lastBpm = -1.0;
    std::unique_ptr<juce::ParameterAttachment> syncAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    bool dragGestureOpen = false; // a drag began a host gesture that has not ended yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskKnob)
};
