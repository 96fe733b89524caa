/*
 * Turns mouse, key and screen-reader input on one pad into its sensor parameter, and draws the pad
 * from its latch, its sensor value and the voice envelope. Each mouse source holds a slot in
 * touches; refreshTouchPressure takes the largest slot pressure, getTotalPressure the larger of
 * that and the key pressure, and applyTotalPressure opens one host gesture when the total rises
 * above zero, sends changes inside it and ends it when the total returns to zero. The two
 * attachments' callbacks store sensorValue and latched, which paint and the tooltip read. The
 * editor's timer calls refreshEnvelope, and releaseOwnedTouches or the destructor close a gesture
 * that is still open.
 */
#include "SensorPad.h"

#include "ParameterAccessibilityHandler.h"
#include "VeskLookAndFeel.h"

#include <cmath>

SensorPad::SensorPad (int n, juce::RangedAudioParameter& sensor, juce::RangedAudioParameter& latch,
                      const std::atomic<float>& voiceEnvelope)
    : envelope (voiceEnvelope),
      number (n),
      sensorParameter (sensor),
      sensorAttachment (sensor, [this] (float value) {
          // The attachment callbacks keep sensorValue and latched in step with the parameters,
          // whether this pad or something else changed them.
          sensorValue = value;
          repaint();
      }),
      latchAttachment (latch, [this] (float value) {
          // Any value at or above 0.5 counts as latched.
          latched = value >= 0.5f;
          repaint();
      }),
      baseTooltip ("Click or key " + juce::String (n)
                   + ": touch. Shift: light touch. Drag vertically: pressure. L button or Right/Option-click: latch.")
{
    setName ("Sensor " + juce::String (n));
    setTitle ("Sensor " + juce::String (n));
    setComponentID (sensor.paramID);
    getProperties().set ("parameterID", sensor.paramID);
    getProperties().set ("latchParameterID", latch.paramID);
    setWantsKeyboardFocus (false);
    setBufferedToImage (true);
    setTooltip (baseTooltip);

    // Reads the current parameter values now, so the first paint shows them rather than the member
    // defaults.
    sensorAttachment.sendInitialUpdate();
    latchAttachment.sendInitialUpdate();
    // The pad has no size yet, so this leaves the texture empty; the first real setBounds builds
    // it.
    resized();
    repaint();
}

SensorPad::~SensorPad()
{
    // The host must see every touch end, also when the window closes while a pad is held.
    if (gestureOpen)
    {
        // Zero is sent before the end, so the touch the host records finishes at no pressure.
        sensorAttachment.setValueAsPartOfGesture (0.0f);
        sensorAttachment.endGesture();
    }
}

void SensorPad::applyTotalPressure()
{
    const float p = getTotalPressure();

    // A gesture opens only on the rise from zero; every later change in the same touch reuses it.
    if (p > 0.0f && ! gestureOpen)
    {
        sensorAttachment.beginGesture();
        gestureOpen = true;
    }

    // With nothing held and no gesture open there is nothing to send, so a second release writes
    // nothing.
    if (p <= 0.0f && ! gestureOpen)
        return;

    // getValue is normalised, so the plain pressure is normalised before the two are compared.
    const float target = sensorParameter.convertTo0to1 (juce::jmax (p, 0.0f));
    const float current = sensorParameter.getValue();
    // A change no larger than a relative float epsilon is not sent: a drag that stays at one
    // height, or a repeated key, adds nothing to the host's automation.
    if (std::abs (target - current) > std::abs (current) * std::numeric_limits<float>::epsilon())
        sensorAttachment.setValueAsPartOfGesture (juce::jmax (p, 0.0f));

    // The gesture ends only after the zero above has gone out, so the host sees the last value
    // inside it.
    if (p <= 0.0f)
    {
        sensorAttachment.endGesture();
        gestureOpen = false;
    }
}

void SensorPad::setKeyboardPressure (float pressure)
{
    keyboardPressure = pressure;
    applyTotalPressure();
}

void SensorPad::refreshTouchPressure()
{
    float largest = 0.0f;
    // The largest pressure wins, not the sum: two fingers at 0.75 give 0.75.
    for (const auto& touch : touches)
        largest = juce::jmax (largest, touch.pressure);

    mousePressure = largest;
    applyTotalPressure();
}

void SensorPad::releaseOwnedTouches()
{
    for (auto& touch : touches)
        touch = {};

    mousePressure = 0.0f;
    keyboardPressure = 0.0f;

    // Zero is written directly, not through applyTotalPressure, so the gesture ends even when the
    // parameter already reads zero.
    if (gestureOpen)
    {
        sensorAttachment.setValueAsPartOfGesture (0.0f);
        sensorAttachment.endGesture();
        gestureOpen = false;
    }
}

float SensorPad::pressureAt (float y) const
{
    // b is the drag range: the height less 58 pixels of margin above and below. Any height under
    // 60 gives b = 1, which keeps the division below positive and nonzero.
    float b = (float) getHeight() - 58.0f;
    if (b < 2.0f)
        b = 1.0f;

    // y = 28 gives 1.0 and y = 28 + b gives 0.2, linear in between and clamped outside, so a drag
    // never goes below 0.2. With height 146, b = 88, and y = 72 gives 0.5 × 0.8 + 0.2 = 0.6.
    return juce::jlimit (0.0f, 1.0f, (28.0f + b - y) / b) * 0.8f + 0.2f;
}

bool SensorPad::latchButtonContains (juce::Point<float> point) const
{
    const float w = (float) getWidth();
    // The hit area runs from x w-27 to w-10 and from y 9 to 26, over the "L" square that paint
    // draws.
    return point.x >= w - 27.0f && point.x <= w - 10.0f && point.y >= 9.0f && point.y <= 26.0f;
}

void SensorPad::toggleLatch()
{
    // Writes the opposite of the last known latch as one complete gesture; latched itself changes
    // only when the attachment calls back.
    latchAttachment.setValueAsCompleteGesture (latched ? 0.0f : 1.0f);
}

void SensorPad::mouseDown (const juce::MouseEvent& e)
{
    // Keys and the release of touches on focus loss both rely on the editor holding focus.
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        if (editor->isShowing())
            editor->grabKeyboardFocus();

    // The source index keeps simultaneous touches apart, so each touch has its own slot.
    pressTouch (e.source.getIndex(), e.position, e.mods);
}

void SensorPad::mouseDrag (const juce::MouseEvent& e)
{
    moveTouch (e.source.getIndex(), e.position.y);
}

void SensorPad::mouseUp (const juce::MouseEvent& e)
{
    liftTouch (e.source.getIndex());
}

void SensorPad::pressTouch (int source, juce::Point<float> position, juce::ModifierKeys mods)
{
    // Alt, the right button or a hit on the "L" square toggles the latch and stops there, so no
    // slot is taken.
    if (mods.isAltDown() || mods.isRightButtonDown() || latchButtonContains (position))
    {
        toggleLatch();
        return;
    }

    for (auto& touch : touches)
    {
        // Takes the first slot that is either free or already this source's. With all 16 slots
        // held by other sources the press is dropped, but the pressure is still worked out again.
        if (touch.source == source || touch.source == -1)
        {
            touch.source = source;
            touch.pressure = mods.isShiftDown() ? lightPressure : clickPressure;
            break;
        }
    }

    refreshTouchPressure();
}

void SensorPad::moveTouch (int source, float y)
{
    // Dragging sets the pressure from height, replacing the 0.75 or 0.35 set by the click.
    const float pressure = pressureAt (y);
    bool held = false;

    for (auto& touch : touches)
    {
        if (touch.source == source)
        {
            touch.pressure = pressure;
            held = true;
        }
    }

    // A drag that follows a latch toggle has no slot, so it changes nothing.
    if (held)
        refreshTouchPressure();
}

void SensorPad::liftTouch (int source)
{
    for (auto& touch : touches)
        if (touch.source == source)
            touch = {};

    refreshTouchPressure();
}

void SensorPad::toggleAccessibleTouch()
{
    for (auto& touch : touches)
    {
        if (touch.source == accessibilitySource)
        {
            touch = {};
            refreshTouchPressure();
            return;
        }
    }

    for (auto& touch : touches)
    {
        if (touch.source == -1)
        {
            touch = { accessibilitySource, clickPressure };
            break;
        }
    }

    refreshTouchPressure();
}

void SensorPad::refreshEnvelope()
{
    // The envelope is quantised to 129 steps so that only visible changes repaint: 0.5 gives step
    // 64. The -1 start value makes the first call always go through.
    const int level = (int) std::nearbyint (juce::jlimit (0.0f, 1.0f, envelope.load (std::memory_order_relaxed)) * 128.0f);
    if (level == lastEnvelopeLevel)
        return;

    const int old = lastEnvelopeLevel;
    lastEnvelopeLevel = level;

    // The glow is max(envelope, sensorValue), so the whole pad repaints only when the envelope can
    // change it: when the pad is not latched and either has no touch or has an old or new step
    // above the touch's. Otherwise only the meter strip from h-32 changes. With sensorValue 0.75
    // (step 96), a move from step 40 to 50 repaints just the strip.
    if (! latched && (sensorValue <= 0.0f || juce::jmax (old, level) > (int) std::nearbyint (sensorValue * 128.0f)))
    {
        repaint();
        return;
    }

    repaint (juce::Rectangle<int> (7, getHeight() - 32, getWidth() - 14, 9).getIntersection (getLocalBounds()));
}

juce::Rectangle<float> SensorPad::pressureArea() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The height is the same drag range b as in pressureAt, kept at 1 or more, less 8: height 146
    // gives 80.
    return { 10.0f, 32.0f, juce::jmax (w - 20.0f, 0.0f), juce::jmax (juce::jmax (h - 58.0f, 1.0f) - 8.0f, 0.0f) };
}

void SensorPad::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
    {
        // An empty image; paint checks isValid before it draws.
        texture = {};
        return;
    }

    // Rendered at twice the component size through a 2x scale, then drawn back into the local
    // bounds by paint.
    texture = juce::Image (juce::Image::ARGB, 2 * w, 2 * h, true);
    juce::Graphics g (texture);
    g.addTransform (juce::AffineTransform::scale (2.0f));

    const auto a = pressureArea();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff493d30), a.getTopLeft(), juce::Colour (0xff211c18), a.getBottomRight(), false));
    g.fillRoundedRectangle (a, 8.0f);

    // Dots sit on a 3.5-pixel grid with odd rows shifted 1.1 pixels, and stop 9 pixels short of
    // the area's far edges.
    for (int r = 0; 3.5f * (float) r < a.getHeight() - 9.0f; ++r)
    {
        for (int c = 0; 3.5f * (float) c < a.getWidth() - 9.0f; ++c)
        {
            const float x = 14.5f + 3.5f * (float) c + ((r & 1) != 0 ? 1.1f : 0.0f);
            const float y = 36.5f + 3.5f * (float) r;
            // t mixes pad number, row and column, so each pad gets its own fixed pattern that is
            // the same at every rebuild: size 0.8 to 1.28 from t % 5, darkness from t % 7.
            const int t = 53 * number + 197 * r + 101 * c;
            const float s = 0.8f + 0.12f * (float) (t % 5);
            g.setColour (juce::Colours::black.withAlpha (0.26f + 0.025f * (float) (t % 7)));
            g.fillEllipse (x, y, s, s);
            g.setColour (juce::Colour (0x26b6a083));
            g.fillEllipse (x, y + 1.0f, s, 0.55f);
        }
    }

    g.setColour (juce::Colour (0xa679644b));
    g.drawRoundedRectangle (10.5f, 32.5f, juce::jmax (a.getWidth() - 1.0f, 0.0f), juce::jmax (a.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);
}

void SensorPad::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float e = juce::jlimit (0.0f, 1.0f, envelope.load (std::memory_order_relaxed));
    const auto a = pressureArea();
    const auto amber = juce::Colour (VeskLookAndFeel::amber);

    const bool active = latched || sensorValue > 0.0f;
    // A latched pad shows full glow whatever the envelope or touch.
    const float glow = latched ? 1.0f : juce::jlimit (0.0f, 1.0f, juce::jmax (e, sensorValue));

    const juce::Rectangle<float> body (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0));
    g.setColour (juce::Colour (0xff08090a));
    g.fillRoundedRectangle (body, 7.0f);
    g.setColour (juce::Colour (active ? 0x99ff9829 : 0xff2d2f33));
    g.drawRoundedRectangle (body, 7.0f, 1.0f);

    VeskLookAndFeel::text (g, juce::String (number), { 8, 9, 20, 18 }, 13.0f, juce::Colour (0xffd2d5d9));

    g.setColour (juce::Colour (latched ? VeskLookAndFeel::amber : 0xff25272b));
    g.fillRoundedRectangle ((float) w - 27.0f, 9.0f, 18.0f, 18.0f, 3.0f);
    VeskLookAndFeel::text (g, "L", { w - 27, 9, 18, 18 }, 11.0f, juce::Colour (latched ? 0xff151515 : 0xff989ca3));

    if (glow > 0.01f)
    {
        g.setColour (amber.withAlpha (juce::jlimit (0.0f, 1.0f, 0.045f * glow)));
        g.fillRoundedRectangle (6.0f, 28.0f, a.getWidth() + 8.0f, a.getHeight() + 8.0f, 11.0f);
        g.setColour (amber.withAlpha (juce::jlimit (0.0f, 1.0f, 0.09f * glow)));
        g.fillRoundedRectangle (8.0f, 30.0f, a.getWidth() + 4.0f, a.getHeight() + 4.0f, 9.0f);
    }

    // The texture goes over the halo. The amber fill after it has alpha glow, so at glow 0 the
    // texture shows unchanged.
    if (texture.isValid())
        g.drawImage (texture, getLocalBounds().toFloat());

    g.setColour (amber.withAlpha (glow));
    g.fillRoundedRectangle (a, 8.0f);
    g.setColour (juce::Colour (0xffffb45e).withAlpha (0.8f * glow));
    g.drawRoundedRectangle (10.5f, 32.5f, a.getWidth() - 1.0f, a.getHeight() - 1.0f, 8.0f, 1.0f);

    g.setColour (juce::Colour (0xff1c1e20));
    g.fillRoundedRectangle (9.0f, (float) h - 30.0f, (float) w - 18.0f, 5.0f, 2.5f);
    g.setColour (amber);
    // The meter width is proportional to the envelope: w = 130 and e = 0.5 give 56 pixels.
    g.fillRoundedRectangle (9.0f, (float) h - 30.0f, juce::jmax (((float) w - 18.0f) * e, 0.0f), 5.0f, 2.5f);

    // The order of the tests sets priority: latched, then touch, then sounding, then idle.
    const char* status = latched ? "LATCHED" : sensorValue > 0.0f ? "TOUCH" : e > 0.01f ? "SOUNDING" : "IDLE";
    VeskLookAndFeel::text (g, status, { 0, h - 21, w, 14 }, 11.0f, juce::Colour (active ? VeskLookAndFeel::amber : 0xff71767c));
}

juce::String SensorPad::getTooltip()
{
    juce::String tip;
    // A sensorValue of 0.75 shows as "75.0 %".
    tip << "Sensor " << number << ": " << juce::String (sensorValue * 100.0f, 1) << " %";
    if (latched)
        tip << " (latched at full pressure)";
    return tip + "\n" + baseTooltip;
}

std::unique_ptr<juce::AccessibilityHandler> SensorPad::createAccessibilityHandler()
{
    // Press holds or lifts a touch like one more finger; toggle flips the latch as one gesture.
    return std::make_unique<ParameterAccessibilityHandler> (
        *this, sensorParameter, juce::AccessibilityRole::button,
        juce::AccessibilityActions()
            .addAction (juce::AccessibilityActionType::press, [this] { toggleAccessibleTouch(); })
            .addAction (juce::AccessibilityActionType::toggle, [this] { toggleLatch(); }));
}
