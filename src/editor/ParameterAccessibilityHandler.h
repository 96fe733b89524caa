#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What a screen reader gets for a control bound to a parameter: the parameter's name as title,
// its display text as value, and a value that can be set, always as one complete host gesture.
class ParameterAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    ParameterAccessibilityHandler (juce::Component& control, juce::RangedAudioParameter& parameter,
                                   juce::AccessibilityRole role, juce::AccessibilityActions actions = {});

    juce::String getTitle() const override;
    juce::String getHelp() const override;
    juce::AccessibleState getCurrentState() const override;

    // A two-position switch: toggled, or pressed, as one gesture.
    static std::unique_ptr<juce::AccessibilityHandler> forSwitch (juce::Component& control, juce::RangedAudioParameter& parameter);

    // Sets a plain value as one gesture, as a user's edit.
    static void setAsGesture (juce::RangedAudioParameter& parameter, float plainValue);
    // Flips a switch parameter as one gesture.
    static void toggleAsGesture (juce::RangedAudioParameter& parameter);

private:
    juce::RangedAudioParameter& parameter;
};
