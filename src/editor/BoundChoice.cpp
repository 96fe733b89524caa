/*
 * Builds a captioned drop-down for a choice parameter and binds it through a JUCE attachment. The
 * outer component is the only accessible element: its handler reports the parameter, and its
 * show-menu action opens the inner box's popup. paint draws the caption in the top 18 units and
 * resized places the box below it, from y 22.
 */
#include "BoundChoice.h"

#include "ParameterAccessibilityHandler.h"
#include "VeskLookAndFeel.h"

BoundChoice::BoundChoice (juce::RangedAudioParameter& p, juce::String captionText, juce::String tooltip)
    : parameter (p), caption (std::move (captionText))
{
    setTitle (parameter.getName (100));
    setComponentID (parameter.paramID);
    getProperties().set ("parameterID", parameter.paramID);
    setWantsKeyboardFocus (false);

    // Item IDs start at 1 because a combo box reserves 0 for no selection. A parameter that is not
    // a choice leaves the box empty in release builds.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter);
    jassert (choice != nullptr);
    if (choice != nullptr)
        combo.addItemList (choice->choices, 1);

    combo.setTooltip (tooltip.isNotEmpty() ? tooltip : parameter.getName (100));
    combo.setWantsKeyboardFocus (false);
    // The whole control speaks for the parameter; the box inside would only repeat it.
    combo.setAccessible (false);
    addAndMakeVisible (combo);

    // The attachment is made after the items exist so that the initial update selects a real item
    // and the box shows the current value at once.
    attachment = std::make_unique<juce::ComboBoxParameterAttachment> (parameter, combo);
    attachment->sendInitialUpdate();
}

void BoundChoice::paint (juce::Graphics& g)
{
    VeskLookAndFeel::text (g, caption, { 0, 2, getWidth(), 16 }, 12.0f, juce::Colour (VeskLookAndFeel::captionGrey));
}

void BoundChoice::resized()
{
    combo.setBounds (0, 22, getWidth(), 28);
}

std::unique_ptr<juce::AccessibilityHandler> BoundChoice::createAccessibilityHandler()
{
    return std::make_unique<ParameterAccessibilityHandler> (
        *this, parameter, juce::AccessibilityRole::comboBox,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::showMenu, [this] { combo.showPopup(); }));
}
