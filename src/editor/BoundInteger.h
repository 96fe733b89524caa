/*
 * Declares the stepper, which owns its slider and attachment and refers to a parameter that must
 * outlive it. getSlider hands callers the inner slider.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The MIDI base-note stepper: an editable number with increment and decrement buttons.
class BoundInteger : public juce::Component
{
public:
    explicit BoundInteger (juce::RangedAudioParameter& parameter);

    juce::Slider& getSlider() noexcept { return slider; }

    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::RangedAudioParameter& parameter;
    juce::Slider slider;
    // Destroyed before the slider, because members are destroyed in reverse order of declaration.
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoundInteger)
};
