/*
 * Shows a three-position lever for a choice parameter and keeps it in step through a
 * ParameterAttachment. The attachment's callback rounds the parameter value to an index from 0 to
 * 2 and repaints. A press opens a host gesture and selects a position at once. Moves past 3 pixels
 * keep selecting, and the release ends the gesture.
 */
#include "VeskSwitch3.h"

#include "ParameterAccessibilityHandler.h"
#include "VeskLookAndFeel.h"

VeskSwitch3::VeskSwitch3 (juce::RangedAudioParameter& p)
    : parameter (p),
      attachment (p, [this] (float value) {
          position = juce::roundToInt (value);
          repaint();
      })
{
    setName (parameter.getName (100));
    setTitle (parameter.getName (100));
    setComponentID (parameter.paramID);
    getProperties().set ("parameterID", parameter.paramID);
    setWantsKeyboardFocus (false);
    // Fills position from the parameter's current value before the first paint.
    attachment.sendInitialUpdate();
}

VeskSwitch3::~VeskSwitch3()
{
    // Closes a gesture left open if the component goes away mid-press, so that begin and end stay
    // paired.
    if (gestureActive)
        attachment.endGesture();
}

int VeskSwitch3::indexAt (juce::Point<float> point) const
{
    // The middle zone is 2 × band tall: 8 pixels over the lever and 16 over the captions. With
    // height 60, y = 25 picks 2 on the lever but 1 on a caption.
    const float band = point.x < 26.0f ? 4.0f : 8.0f; // the captions are wider targets than the lever
    const float middle = (float) getHeight() / 2.0f;

    if (point.y < middle - band)
        return 2;
    if (point.y >= middle + band)
        return 0;
    return 1;
}

void VeskSwitch3::select (int index)
{
    attachment.setValueAsPartOfGesture ((float) index);
}

void VeskSwitch3::mouseDown (const juce::MouseEvent& e)
{
    downPosition = e.position;
    dragging = false;
    gestureActive = true;
    attachment.beginGesture();
    select (indexAt (e.position));
}

void VeskSwitch3::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging && e.position.getDistanceFrom (downPosition) > 3.0f)
        dragging = true;

    if (dragging && gestureActive)
        select (indexAt (e.position));
}

void VeskSwitch3::mouseUp (const juce::MouseEvent&)
{
    if (gestureActive)
    {
        attachment.endGesture();
        gestureActive = false;
    }
}

void VeskSwitch3::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Index 2 puts the lever at the top (0), index 1 in the middle (0.5) and index 0 at the bottom
    // (1).
    VeskLookAndFeel::switchTrack (g, 12.0f, (float) (h - 32) / 2.0f, 1.0f - (float) position / 2.0f);

    const auto caption = [&] (const char* text, int y, int index) {
        VeskLookAndFeel::text (g, text, { 26, y, w - 26, 15 }, 12.0f,
                               juce::Colour (position == index ? VeskLookAndFeel::amber : 0xff737981));
    };
    caption ("VOICES", h / 2 - 24, 2);
    caption ("OFF", h / 2 - 8, 1);
    caption ("LFO/CV", h / 2 + 8, 0);
}

std::unique_ptr<juce::AccessibilityHandler> VeskSwitch3::createAccessibilityHandler()
{
    // Pressing steps through the three positions, as a hardware selector would.
    auto step = [this] { ParameterAccessibilityHandler::setAsGesture (parameter, (float) ((position + 1) % 3)); };
    return std::make_unique<ParameterAccessibilityHandler> (
        *this, parameter, juce::AccessibilityRole::slider,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, step));
}
