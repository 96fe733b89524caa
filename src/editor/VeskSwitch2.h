#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A two-position lever bound to a switch parameter: a click toggles it, a drag sets it by which
// half the pointer is in. Each change reaches the host as one complete gesture.
class VeskSwitch2 : public juce::Button
{
public:
    VeskSwitch2 (juce::RangedAudioParameter& parameter, juce::String upperCaption, juce::String lowerCaption, bool upIsOn);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Whether the lever stands up.
    bool isLeverUp() const { return getToggleState() == upIsOn; }

private:
    void paintLoops (juce::Graphics&, float top, float position);

    juce::RangedAudioParameter& parameter;
    const juce::String upperCaption, lowerCaption;
    const bool upIsOn;
    bool dragging = false;
    juce::Point<float> downPosition;
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSwitch2)
};
