/*
 * A toggle button bound to a tempo-sync parameter through a ButtonParameterAttachment, which keeps
 * the toggle state and the parameter in step both ways. paintButton draws the lever and a "SYNC"
 * caption from the toggle state, and the accessibility handler exposes the same parameter as a
 * two-position switch.
 */
#include "TempoSyncSwitch.h"

#include "ParameterAccessibilityHandler.h"
#include "VeskLookAndFeel.h"

TempoSyncSwitch::TempoSyncSwitch (juce::RangedAudioParameter& p, juce::String caption)
    : juce::Button (caption), parameter (p)
{
    // The title and the tooltip use the parameter's name, cut to 100 characters.
    setTitle (parameter.getName (100));
    setComponentID (parameter.paramID);
    getProperties().set ("parameterID", parameter.paramID);
    setWantsKeyboardFocus (false);
    setClickingTogglesState (true);

    juce::String tip;
    tip << parameter.getName (100)
        << "\nOn: one LFO cycle per host beat. Off: use the FREQ dial's remembered free-running rate."
           "\nIf host BPM is unavailable, the free-running rate continues until tempo returns.";
    // Only the B switch gets the line about LINK.
    if (parameter.paramID == "lfosyncb")
        tip << "\nLINK modulation of B is bypassed while B is locked to host tempo.";
    setTooltip (tip);

    // The attachment sets the button's state from the parameter as soon as it is made.
    attachment = std::make_unique<juce::ButtonParameterAttachment> (parameter, *this);
}

void TempoSyncSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth(), h = getHeight();
    const bool on = getToggleState();
    VeskLookAndFeel::switchTrack (g, (float) w / 2.0f, (float) (h - 32) / 2.0f, on ? 0.0f : 1.0f);
    // The caption fills the right half from 12 pixels past the centre, amber when on.
    VeskLookAndFeel::text (g, "SYNC", { w / 2 + 12, 0, w / 2 - 12, h }, 11.0f,
                           juce::Colour (on ? VeskLookAndFeel::amber : VeskLookAndFeel::inactiveGrey));
}

std::unique_ptr<juce::AccessibilityHandler> TempoSyncSwitch::createAccessibilityHandler()
{
    return ParameterAccessibilityHandler::forSwitch (*this, parameter);
}
