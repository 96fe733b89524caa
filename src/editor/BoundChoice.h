/*
 * Declares the drop-down, which owns its combo box and attachment and holds the parameter by
 * reference, so the parameter must outlive it.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A captioned drop-down bound to a choice parameter.
class BoundChoice : public juce::Component
{
public:
    BoundChoice (juce::RangedAudioParameter& parameter, juce::String caption, juce::String tooltip);

    juce::ComboBox& getComboBox() noexcept { return combo; }

    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::RangedAudioParameter& parameter;
    juce::ComboBox combo;
    const juce::String caption;
    // Declared after combo, so it is destroyed first and never touches a destroyed box.
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoundChoice)
};
