/*
 * Builds the MIDI base stepper: a slider in increment and decrement style with a 58-unit editable
 * text box on its left, bound to the parameter by an attachment, under a fixed caption. Only the
 * outer component takes part in accessibility, reporting the parameter with a slider role.
 */
#include "BoundInteger.h"

#include "ParameterAccessibilityHandler.h"
#include "VeskLookAndFeel.h"

BoundInteger::BoundInteger (juce::RangedAudioParameter& p) : parameter (p)
{
    setTitle (parameter.getName (100));
    setComponentID (parameter.paramID);
    getProperties().set ("parameterID", parameter.paramID);
    setWantsKeyboardFocus (false);

    slider.setSliderStyle (juce::Slider::IncDecButtons);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 58, 28);
    slider.setWantsKeyboardFocus (false);
    // The outer component's handler speaks for the parameter, so the inner slider stays out of the
    // accessibility tree.
    slider.setAccessible (false);
    addAndMakeVisible (slider);

    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, slider);
}

void BoundInteger::paint (juce::Graphics& g)
{
    VeskLookAndFeel::text (g, "MIDI BASE", { 0, 2, getWidth(), 16 }, 12.0f, juce::Colour (VeskLookAndFeel::captionGrey));
}

void BoundInteger::resized()
{
    slider.setBounds (0, 22, getWidth(), 28);
}

std::unique_ptr<juce::AccessibilityHandler> BoundInteger::createAccessibilityHandler()
{
    return std::make_unique<ParameterAccessibilityHandler> (*this, parameter, juce::AccessibilityRole::slider);
}
