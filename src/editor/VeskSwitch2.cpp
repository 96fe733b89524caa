/*
 * Draws a two-position lever for a switch parameter and turns clicks and drags into toggle changes
 * that a ButtonParameterAttachment carries to the parameter. A press records where the pointer
 * went down. A drag takes over only once the pointer has moved more than 3 pixels, and the release
 * toggles the switch only if no drag took over. Painting picks one of three layouts, by parameter
 * ID and by height, and all of them are built from VeskLookAndFeel's switchTrack and text helpers.
 */
#include "VeskSwitch2.h"

#include "ParameterAccessibilityHandler.h"
#include "VeskLookAndFeel.h"

VeskSwitch2::VeskSwitch2 (juce::RangedAudioParameter& p, juce::String upper, juce::String lower, bool upIsOnFlag)
    : juce::Button (p.getName (100)), parameter (p), upperCaption (std::move (upper)), lowerCaption (std::move (lower)),
      upIsOn (upIsOnFlag)
{
    setTitle (parameter.getName (100));
    setComponentID (parameter.paramID);
    getProperties().set ("parameterID", parameter.paramID);
    setWantsKeyboardFocus (false);
    // Clicks are handled in mouseUp, so the button's own toggling is off; otherwise one click
    // would flip the state twice.
    setClickingTogglesState (false);
    // Made last, once the button is set up. It keeps the toggle state and the parameter in step
    // both ways.
    attachment = std::make_unique<juce::ButtonParameterAttachment> (parameter, *this);
}

void VeskSwitch2::mouseDown (const juce::MouseEvent& e)
{
    downPosition = e.position;
    dragging = false;
    setState (juce::Button::buttonDown);
}

void VeskSwitch2::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging && e.position.getDistanceFrom (downPosition) > 3.0f)
        dragging = true;

    if (dragging)
        setToggleState ((e.position.y < (float) getHeight() / 2.0f) == upIsOn, juce::sendNotificationSync);
}

void VeskSwitch2::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        setToggleState (! getToggleState(), juce::sendNotificationSync);

    setState (juce::Button::buttonNormal);
}

void VeskSwitch2::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth(), h = getHeight();
    // Centres the 32-pixel track vertically: a height of 44 gives top 6.
    const float top = (float) (h - 32) / 2.0f;
    const float position = isLeverUp() ? 0.0f : 1.0f;
    const bool on = getToggleState();

    if (parameter.paramID == "fmstruct")
    {
        paintLoops (g, top, position);
        return;
    }

    // Compact layout: a single caption to the right of the lever names the current position and
    // takes amber when on, mint when off.
    if (h <= 44)
    {
        VeskLookAndFeel::switchTrack (g, 12.0f, top, position);
        VeskLookAndFeel::text (g, position == 0.0f ? upperCaption : lowerCaption, { 25, 0, w - 25, h }, 11.0f,
                               juce::Colour (on ? VeskLookAndFeel::amber : VeskLookAndFeel::mint));
        return;
    }

    const int t = juce::roundToInt (top);
    VeskLookAndFeel::text (g, upperCaption, { 0, t - 17, w, 14 }, 12.0f,
                           juce::Colour (position == 0.0f ? VeskLookAndFeel::amber : VeskLookAndFeel::inactiveGrey));
    VeskLookAndFeel::switchTrack (g, (float) w / 2.0f, top, position);
    VeskLookAndFeel::text (g, lowerCaption, { 0, t + 35, w, 14 }, 12.0f,
                           juce::Colour (position == 1.0f ? VeskLookAndFeel::mint : VeskLookAndFeel::inactiveGrey));
}

void VeskSwitch2::paintLoops (juce::Graphics& g, float top, float position)
{
    const auto colour = juce::Colour (getToggleState() ? VeskLookAndFeel::amber : VeskLookAndFeel::inactiveGrey);
    const int t = juce::roundToInt (top);
    const int cx = getWidth() / 2;

    const auto row = [&] (int y, const char* left, const char* right) {
        VeskLookAndFeel::text (g, left, { cx - 42, y, 27, 14 }, 12.0f, colour);
        VeskLookAndFeel::text (g, right, { cx + 15, y, 27, 14 }, 12.0f, colour);
        juce::Path arrow;
        arrow.addArrow ({ (float) cx - 9.0f, (float) y + 7.0f, (float) cx + 9.0f, (float) y + 7.0f }, 1.1f, 5.0f, 5.0f);
        g.setColour (colour);
        g.fillPath (arrow);
    };

    row (t - 31, "34", "56");
    row (t - 17, "78", "12");
    VeskLookAndFeel::switchTrack (g, (float) cx, top, position);
}

std::unique_ptr<juce::AccessibilityHandler> VeskSwitch2::createAccessibilityHandler()
{
    return ParameterAccessibilityHandler::forSwitch (*this, parameter);
}
