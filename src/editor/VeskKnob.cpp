/*
 * Draws and drives a rotary slider tied to one host parameter through a SliderParameterAttachment,
 * which keeps slider and parameter in step, while the knob itself paints a caption and a compact
 * value text under the disc and rebuilds its tooltip on every value change. An optional second
 * attachment to a sync switch calls refreshTempoSync, which disables the knob and turns the
 * tooltip and value text into beat readouts while the switch is on. Wheel steps are wrapped in
 * their own gesture pair, and drags are tracked by a flag so the destructor can close a gesture
 * left open.
 */
#include "VeskKnob.h"

#include "ParameterAccessibilityHandler.h"
#include "VeskLookAndFeel.h"

#include <cmath>

namespace
{
// (e^(4.4 v) - 1) / (e^4.4 - 1) in single precision, the taper the volume and drive stages use.
float taper (float v)
{
    // expm1 keeps the end points exact, taper(0) = 0 and taper(1) = 1; v = 0.5 gives (e^2.2 - 1) /
    // (e^4.4 - 1) ≈ 8.03 / 80.45 ≈ 0.0998.
    return std::expm1 (4.4f * v) / std::expm1 (4.4f);
}

juce::String shortForm (float value)
{
    return juce::String ((double) value);
}
} // namespace

VeskKnob::VeskKnob (juce::RangedAudioParameter& p, juce::String captionText, int diameter)
    : parameter (p), caption (std::move (captionText))
{
    setName (parameter.getName (100));
    setTitle (parameter.getName (100));
    setComponentID (parameter.paramID);
    getProperties().set ("parameterID", parameter.paramID);
    getProperties().set ("diameter", diameter);

    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // The sweep runs from 7π/6 to 17π/6, that is 210° to 510°, so 300° of travel with the 60° gap
    // centred at the bottom; stopAtEnd keeps a drag from wrapping past either end.
    setRotaryParameters (juce::MathConstants<float>::pi * 7.0f / 6.0f, juce::MathConstants<float>::pi * 17.0f / 6.0f, true);
    // 400 pixels of vertical drag cover the whole range; mouseDown switches this per press.
    setMouseDragSensitivity (400);
    setVelocityBasedMode (false);
    // The knob never takes keyboard focus, so key presses go to its parents instead of the
    // slider's own key handling.
    setWantsKeyboardFocus (false);

    onValueChange = [this] { updateTooltip(); };

    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, *this);
    setDoubleClickReturnValue (false, 0.0);

    // Called once by hand because the attachment may set a value equal to the slider's current
    // one, which fires no change callback and would leave the tooltip unset.
    onValueChange();
}

VeskKnob::~VeskKnob()
{
    // A host must never be left with an open gesture, even when the window closes mid-drag.
    if (dragGestureOpen)
        parameter.endChangeGesture();
}

void VeskKnob::setTempoSync (juce::RangedAudioParameter& sync, const std::atomic<double>& tempo)
{
    syncParameter = &sync;
    hostTempo = &tempo;
    // The callback runs whenever the sync switch changes, so the knob reacts at once; the call
    // below sets the first state.
    syncAttachment = std::make_unique<juce::ParameterAttachment> (sync, [this] (float) { refreshTempoSync(); });
    refreshTempoSync();
}

bool VeskKnob::hostTempoAvailable() const
{
    if (hostTempo == nullptr)
        return false;

    const double bpm = hostTempo->load (std::memory_order_relaxed);
    return std::isfinite (bpm) && bpm > 0.0;
}

bool VeskKnob::refreshTempoSync()
{
    if (syncParameter == nullptr)
        return false;

    const bool on = syncParameter->getValue() >= 0.5f;
    const double bpm = hostTempo->load (std::memory_order_relaxed);
    // NaN never equals itself, so two NaN tempo readings count as unchanged; without this check a
    // missing tempo would count as a change on every tick and repaint each time.
    if (on == syncOn && (bpm == lastBpm || (std::isnan (bpm) && std::isnan (lastBpm))))
        return false;

    syncOn = on;
    lastBpm = bpm;
    // A synced knob is disabled, which also makes mouseWheelMove ignore it; the switch counts as
    // on at a normalised value of 0.5 or more.
    setEnabled (! on);
    updateTooltip();
    repaint();
    return true;
}

void VeskKnob::updateTooltip()
{
    const auto name = parameter.getName (100);
    juce::String tip;

    if (syncParameter != nullptr && syncParameter->getValue() >= 0.5f)
    {
        if (hostTempoAvailable())
        {
            const double bpm = hostTempo->load (std::memory_order_relaxed);
            // The rate shown is one beat per second of tempo divided by 60, capped at 120 Hz: 120
            // BPM reads "2.000 Hz".
            tip << name << ": 1 beat (" << juce::String (juce::jmin (bpm / 60.0, 120.0), 3) << " Hz)\nSynced to host "
                << juce::String (bpm, 1) << " BPM. Turn SYNC off to adjust the free-running rate.";
        }
        else
        {
            tip << name << ": waiting for host BPM.\nUsing the remembered free-running rate until host tempo is available.";
        }
    }
    else
    {
        tip << name << ": " << parameter.getCurrentValueAsText() << "\nDrag to adjust. Shift-drag for fine control.";
    }

    setTooltip (tip);
}

juce::String VeskKnob::getValueText() const
{
    const auto id = parameter.paramID;
    const float v = parameter.getValue();

    if (syncParameter != nullptr && syncParameter->getValue() >= 0.5f)
        return hostTempoAvailable() ? "1 BEAT" : "NO BPM";

    if (id == "dlyfb")
        return shortForm (v * 1.9f * 100.0f) + "%";

    if (id == "volume")
    {
        // Only a taper of 0 or less, reached at v = 0, reads "-INF dB"; v = 1 reads "0.0 dB" and v
        // = 0.5 reads about "-20.0 dB".
        const float g = taper (v);
        return g <= 0.0f ? juce::String ("-INF dB") : juce::String (20.0f * std::log10 (g), 1) + " dB";
    }

    if (id == "distdrive")
        return juce::String (20.0f * std::log10 (40.0f * taper (v) + 1.0f), 1) + " dB";

    const auto text = parameter.getCurrentValueAsText();
    // When the parameter's text holds a bracketed part, only that part is shown, so "C2 (65.40
    // Hz)" reads "65.40 Hz"; with no closing bracket after the opening one, everything after the
    // opening bracket is kept.
    const int open = text.indexOfChar ('(');
    if (open >= 0)
    {
        const int close = text.lastIndexOfChar (')');
        return close > open ? text.substring (open + 1, close) : text.substring (open + 1);
    }

    // Any other parameter falls back to its normalised value as a percentage.
    return shortForm (v * 100.0f) + "%";
}

void VeskKnob::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);

    const int w = getWidth(), h = getHeight();
    // The bottom 36 pixels, or the whole height if smaller, hold the 17-pixel caption and the
    // value text below it; drawRotarySlider centres the disc in the height above this band.
    const int band = juce::jmin (h, 36);
    const int captionHeight = juce::jmin (h, 17);

    g.setColour (juce::Colour (0xffd7d9df));
    g.setFont (VeskLookAndFeel::headingFont (14.0f));
    g.drawText (caption, juce::Rectangle<int> (0, h - band, w, captionHeight), juce::Justification::centred, true);

    const auto id = parameter.paramID;
    const bool green = id.startsWith ("tune") || id == "volume";
    VeskLookAndFeel::text (g, getValueText(), { 0, h - band + captionHeight, w, band - captionHeight }, 12.0f,
                           juce::Colour (green ? VeskLookAndFeel::mint : VeskLookAndFeel::amber));
}

void VeskKnob::mouseDown (const juce::MouseEvent& e)
{
    // Shift is read once at the press and holds for the whole drag: 4000 pixels per full range is
    // ten times finer than normal.
    setMouseDragSensitivity (e.mods.isShiftDown() ? 4000 : 400);
    juce::Slider::mouseDown (e);
}

void VeskKnob::startedDragging()
{
    // Set when a drag begins so the destructor can end a host gesture that the drag left open.
    dragGestureOpen = true;
}

void VeskKnob::stoppedDragging()
{
    dragGestureOpen = false;
}

void VeskKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Synced (disabled) knobs and wheel turns during a mouse-button drag are ignored.
    if (! isEnabled() || e.mods.isAnyMouseButtonDown())
        return;

    // Vertical wheel movement wins; horizontal movement is used, negated, only when there is none,
    // and reversed devices flip the sign.
    float delta = wheel.deltaY != 0.0f ? wheel.deltaY : -wheel.deltaX;
    if (wheel.isReversed)
        delta = -delta;

    const double span = getMaximum() - getMinimum();
    // The step is span × delta / 20: on a 0 to 1 range a delta of 0.5 moves 0.025, or 0.0025 with
    // shift held.
    const double step = span / 200.0 * (double) (delta * 10.0f) * (e.mods.isShiftDown() ? 0.1 : 1.0);

    // The wheel step is bracketed as one complete host gesture; the synchronous notification lets
    // the attachment push the value before the gesture ends.
    parameter.beginChangeGesture();
    setValue (getValue() + step, juce::sendNotificationSync);
    parameter.endChangeGesture();
}

std::unique_ptr<juce::AccessibilityHandler> VeskKnob::createAccessibilityHandler()
{
    return std::make_unique<ParameterAccessibilityHandler> (*this, parameter, juce::AccessibilityRole::slider);
}
