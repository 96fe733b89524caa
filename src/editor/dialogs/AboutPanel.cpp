/*
 * Builds the About overlay: a translucent black layer over the whole window, holding a fixed-size
 * card with five centred labels and a Close button laid out in card coordinates. resized keeps the
 * card at 640 by 260 and fits it into the overlay with a transform, so the inner bounds never
 * change. Close and Escape both go through dismiss, which hides the panel and then calls onClose.
 */
#include "AboutPanel.h"

#include "../PanelLayout.h"
#include "../VeskLookAndFeel.h"

AboutPanel::AboutPanel()
{
    setComponentID ("about");
    setTitle ("About Quorvane");
    setWantsKeyboardFocus (true);
    // As a keyboard focus container, the panel keeps Tab moving only among its own children.
    // Because the panel also takes focus itself, keyPressed sees Escape.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    card.setComponentID ("aboutCard");
    addAndMakeVisible (card);

    // The helper starts every label in amber; the lower three are recoloured afterwards.
    label (titleLabel, "QUORVANE", "aboutTitle", 36.0f, true);
    label (creditLabel, "by Farrowgate", "aboutCredit", 18.0f, true);
    label (descriptionLabel, "An eight-voice drone synthesizer", "aboutDescription", 14.0f, false);
    descriptionLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd5d5d5));
    // The build's own version, set once for the whole project.
    label (versionLabel, juce::String ("Version ") + JucePlugin_VersionString, "aboutVersion", 12.0f, false);
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (VeskLookAndFeel::captionGrey));
    // The GPL asks an interactive program to show its copyright, licence and lack of warranty.
    label (licenceLabel, "(c) 2026 Farrowgate - free software under the GNU GPL v3 or later, without warranty",
           "aboutLicence", 12.0f, false);
    licenceLabel.setColour (juce::Label::textColourId, juce::Colour (VeskLookAndFeel::captionGrey));

    closeButton.setComponentID ("aboutClose");
    closeButton.setExplicitFocusOrder (1);
    closeButton.onClick = [this] { dismiss(); };
    card.addAndMakeVisible (closeButton);

    titleLabel.setBounds (24, 24, 592, 48);
    creditLabel.setBounds (24, 80, 592, 30);
    descriptionLabel.setBounds (24, 116, 592, 30);
    versionLabel.setBounds (24, 148, 592, 18);
    licenceLabel.setBounds (24, 168, 592, 18);
    // Centred under the labels: 260 + 120 / 2 = 320, which is half the card's width of 640.
    closeButton.setBounds (260, 200, 120, 34);
}

void AboutPanel::label (juce::Label& target, const juce::String& text, const juce::String& id, float size, bool heading)
{
    target.setComponentID (id);
    target.setText (text, juce::dontSendNotification);
    target.setFont (heading ? VeskLookAndFeel::headingFont (size) : VeskLookAndFeel::monoFont (size));
    target.setColour (juce::Label::textColourId, juce::Colour (VeskLookAndFeel::amber));
    target.setJustificationType (juce::Justification::centred);
    // A scale of 1 stops the label from squeezing text narrower to make it fit.
    target.setMinimumHorizontalScale (1.0f);
    card.addAndMakeVisible (target);
}

void AboutPanel::dismiss()
{
    setVisible (false);
    // onClose may be empty, so it is checked before it is called.
    if (onClose)
        onClose();
}

void AboutPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xa6000000));
}

void AboutPanel::resized()
{
    card.setBounds (0, 0, cardWidth, cardHeight);
    card.setTransform (PanelLayout::centredFit ((float) getWidth(), (float) getHeight(), (float) cardWidth, (float) cardHeight, 0.1f));
}

bool AboutPanel::keyPressed (const juce::KeyPress& key)
{
    // Other keys return false, so they pass on to parent components.
    if (key != juce::KeyPress::escapeKey)
        return false;

    dismiss();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> AboutPanel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::dialogWindow);
}

void AboutPanel::Card::paint (juce::Graphics& g)
{
    // The half-pixel inset puts the 1-pixel outline on pixel centres. jmax holds the size at zero
    // rather than negative when the card is empty.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (getWidth() - 1, 0), (float) juce::jmax (getHeight() - 1, 0));
    g.setColour (juce::Colour (VeskLookAndFeel::popupBackground));
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (juce::Colour (VeskLookAndFeel::amber));
    g.drawRoundedRectangle (r, 10.0f, 1.0f);
}

std::unique_ptr<juce::AccessibilityHandler> AboutPanel::Card::createAccessibilityHandler()
{
    // A screen reader reads the card's contents as the dialog's own.
    return createIgnoredAccessibilityHandler (*this);
}
