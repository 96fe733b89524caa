/*
 * Drives the sensor pads through mouse, touch-slot, key and automation paths and checks the
 * pressure their parameters receive. HostLog confirms that every change sits inside one begin and
 * end pair. The pad's pressure is the largest of its active sources: the mouse, numbered touch
 * slots and a held key. A lift lowers the pressure to what the remaining sources hold, and the
 * gesture ends only when nothing holds the pad. A RepaintRecorder installed as the pad's cached
 * image counts what refreshEnvelope asks to redraw.
 */
#include "EditorFixture.h"

#include "editor/SensorPad.h"

using SensorPadTest = EditorFixture;

TEST_F (SensorPadTest, AClickTouchesAtThreeQuartersOrLightlyWithShiftAndOneTouchIsOneGestureEndingAtZero)
{
    auto& pad = control<SensorPad> ("sensor4");
    const juce::Point<float> centre (65.0f, 70.0f);

    // mouse() defaults to the left button with no modifier, the plain click that touches at 0.75.
    pad.mouseDown (mouse (pad, centre, centre));
    EXPECT_FLOAT_EQ (plain ("sensor4"), 0.75f);
    // Empty modifiers on the release mean no button is still held.
    pad.mouseUp (mouse (pad, centre, centre, {}));
    EXPECT_EQ (plain ("sensor4"), 0.0f);

    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    pad.mouseDown (mouse (pad, centre, centre, shift));
    EXPECT_FLOAT_EQ (plain ("sensor4"), 0.35f);

    // Dragging moves the pressure within the same gesture.
    pad.mouseDrag (mouse (pad, { 65.0f, 28.0f }, centre, shift, true));
    // y = 28 is the top of the pressure area, so the shifted touch reaches full pressure there.
    EXPECT_FLOAT_EQ (plain ("sensor4"), 1.0f);
    pad.mouseUp (mouse (pad, { 65.0f, 28.0f }, centre, {}, true));
    EXPECT_EQ (plain ("sensor4"), 0.0f);

    // Two presses make two gestures; the drag between them opens no new one.
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("sensor4")), 2);
    EXPECT_EQ (log.count (HostLog::Event::end, index ("sensor4")), 2);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("sensor4")));
    ASSERT_FALSE (log.events.empty());
    // The last event is an end, so the drop to zero is sent before the gesture closes.
    EXPECT_EQ (log.events.back().kind, HostLog::Event::end);
}

TEST_F (SensorPadTest, DragPressureFollowsTheHeightOfThePressureArea)
{
    auto& pad = control<SensorPad> ("sensor1");
    // The cases depend on this height. Pressure is 1 at or above y = 28 and 0.2 at or below y =
    // 116, linear between. So y = 72, halfway across the 88-unit span, gives 0.6, and y = 32 gives
    // 1 - 0.8 * 4 / 88 ≈ 0.9636.
    ASSERT_EQ (pad.getHeight(), 146);
    struct Case
    {
        float y, pressure;
    };
    for (const auto& c : { Case { 0.0f, 1.0f }, Case { 28.0f, 1.0f }, Case { 32.0f, 0.9636364f }, Case { 72.0f, 0.6f },
                           Case { 112.0f, 0.2363636f }, Case { 116.0f, 0.2f }, Case { 146.0f, 0.2f } })
    {
        EXPECT_NEAR (pad.pressureAt (c.y), c.pressure, 1.0e-6f) << c.y;
        // Each case presses, moves and lifts slot 0, so moveTouch's pressure reaches the parameter
        // and every case starts from an empty pad.
        pad.pressTouch (0, { 60.0f, 70.0f }, {});
        pad.moveTouch (0, c.y);
        EXPECT_NEAR (plain ("sensor1"), c.pressure, 1.0e-6f) << c.y;
        pad.liftTouch (0);
    }

    // A pad too short for a pressure area still answers between 0.2 and 1.
    pad.setSize (130, 40);
    // With only 40 units of height the mapping still clamps to the 0.2 to 1 range at both ends.
    EXPECT_FLOAT_EQ (pad.pressureAt (100.0f), 0.2f);
    EXPECT_FLOAT_EQ (pad.pressureAt (0.0f), 1.0f);
}

TEST_F (SensorPadTest, OptionClickRightClickAndTheLSquareToggleTheLatchWithoutTouching)
{
    auto& pad = control<SensorPad> ("sensor6");
    const float w = (float) pad.getWidth();
    struct Case
    {
        const char* why;
        juce::Point<float> at;
        juce::ModifierKeys mods;
    };
    const std::vector<Case> cases {
        { "Option click", { 60.0f, 70.0f }, juce::ModifierKeys::altModifier },
        { "right click", { 60.0f, 70.0f }, juce::ModifierKeys::rightButtonModifier },
        { "L square, top-left corner", { w - 27.0f, 9.0f }, {} },
        { "L square, bottom-right corner", { w - 10.0f, 26.0f }, {} },
    };

    // Each latch action flips latch6 between 0 and 1, so expected runs 1, 0, 1, 0 across the four
    // cases.
    float expected = 0.0f;
    for (const auto& c : cases)
    {
        pad.pressTouch (0, c.at, c.mods);
        expected = 1.0f - expected;
        EXPECT_EQ (plain ("latch6"), expected) << c.why;
        EXPECT_EQ (pad.isLatched(), expected >= 0.5f) << c.why;
        pad.moveTouch (0, 28.0f); // a drag after a latch click holds no touch
        EXPECT_EQ (plain ("sensor6"), 0.0f) << c.why;
        pad.liftTouch (0);
    }
    EXPECT_TRUE (log.changesAreInsideGestures (index ("latch6")));
    // None of the four presses started a sensor6 gesture.
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("sensor6")), 0);

    // Just outside the square is a touch.
    pad.pressTouch (0, { w - 28.0f, 9.0f }, {});
    // x = w - 28 is one unit left of the square's edge at w - 27, so this press is an ordinary
    // 0.75 touch.
    EXPECT_FLOAT_EQ (plain ("sensor6"), 0.75f);
    pad.liftTouch (0);
}

TEST_F (SensorPadTest, SimultaneousSourcesCombineToTheLargestPressureAndASeventeenthIsIgnored)
{
    auto& pad = control<SensorPad> ("sensor2");
    pad.pressTouch (0, { 60.0f, 70.0f }, juce::ModifierKeys::shiftModifier);
    pad.pressTouch (1, { 60.0f, 70.0f }, {});
    // The shifted touch gives 0.35 and the plain one 0.75; the parameter takes the larger.
    EXPECT_FLOAT_EQ (plain ("sensor2"), 0.75f);
    pad.moveTouch (0, 28.0f);
    EXPECT_FLOAT_EQ (plain ("sensor2"), 1.0f);
    pad.liftTouch (0);
    // Lifting the full-pressure touch falls back to the remaining 0.75, not to zero.
    EXPECT_FLOAT_EQ (plain ("sensor2"), 0.75f);
    pad.liftTouch (1);
    EXPECT_EQ (plain ("sensor2"), 0.0f);
    // Overlapping touches share one gesture, begun by the first press and ended by the last lift.
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("sensor2")), 1);

    // Sixteen light touches fill every slot; a seventeenth source makes no touch of its own.
    for (int source = 0; source < SensorPad::maxTouches; ++source)
        pad.pressTouch (source, { 60.0f, 70.0f }, juce::ModifierKeys::shiftModifier);
    pad.pressTouch (16, { 60.0f, 70.0f }, {});
    // Had the extra source taken a slot, its 0.75 would win; the parameter stays at the sixteen
    // light touches' 0.35.
    EXPECT_FLOAT_EQ (plain ("sensor2"), 0.35f);
    pad.moveTouch (16, 28.0f);
    EXPECT_FLOAT_EQ (plain ("sensor2"), 0.35f);

    for (int source = 0; source < SensorPad::maxTouches; ++source)
        pad.liftTouch (source);
    EXPECT_EQ (plain ("sensor2"), 0.0f);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("sensor2")));
}

TEST_F (SensorPadTest, KeyAndMouseTogetherHoldTheLargerPressureUntilBothLetGo)
{
    // Puts the editor on screen with keyboard focus before keys are sent.
    show();
    auto& pad = control<SensorPad> ("sensor3");
    // keysDown feeds the fixture's isKeyDown hook, so it must name '3' while the key counts as
    // held.
    keysDown = { '3' };
    editor->keyPressed (juce::KeyPress ('3'));
    pad.pressTouch (0, { 60.0f, 70.0f }, juce::ModifierKeys::shiftModifier);
    // The key's 0.75 outweighs the shifted mouse touch at 0.35.
    EXPECT_FLOAT_EQ (plain ("sensor3"), 0.75f);

    pad.liftTouch (0);
    // The key still holds the pad, so the mouse lift leaves 0.75.
    EXPECT_FLOAT_EQ (plain ("sensor3"), 0.75f);

    keysDown.clear();
    // With '3' gone from keysDown, this state change reads the key as released, the last source
    // lets go and the single gesture ends.
    editor->keyStateChanged (false);
    EXPECT_EQ (plain ("sensor3"), 0.0f);
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("sensor3")), 1);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("sensor3")));
}

TEST_F (SensorPadTest, AutomationMovesTheGlowAndTooltipButNotThePadsOwnTouches)
{
    auto& pad = control<SensorPad> ("sensor8");
    // The value arrives through the parameter, as host automation would, not through a touch.
    setPlain ("sensor8", 0.5f);
    EXPECT_TRUE (pad.getTooltip().startsWith ("Sensor 8: 50.0 %\nClick or key 8: touch."));
    EXPECT_FALSE (pad.isGestureOpen());
    // The pad shows the automated value without counting it as one of its own touches.
    EXPECT_EQ (pad.getTotalPressure(), 0.0f);

    setPlain ("latch8", 1.0f);
    EXPECT_TRUE (pad.getTooltip().startsWith ("Sensor 8: 50.0 % (latched at full pressure)\n"));
}

TEST_F (SensorPadTest, PadsRepaintOnlyWhenTheirQuantisedEnvelopeMoves)
{
    auto& pad = control<SensorPad> ("sensor5");
    auto* counter = new RepaintRecorder(); // what the pad asks to repaint
    pad.setCachedComponentImage (counter);
    // Zeroing after installing leaves only the requests made from here on.
    counter->whole = counter->parts = 0;

    // Sensor 5's glow follows the engine's voice level at index 4.
    auto& level = processor->engine.voiceLevels[4];
    level.store (0.5f);
    pad.refreshEnvelope();
    EXPECT_EQ (counter->whole, 1); // no touch: the glow follows the envelope, the whole pad repaints
    EXPECT_EQ (counter->parts, 0);

    // 0.3 / 128 is less than one 1/128 step above 0.5, so the quantised envelope stays put and
    // nothing repaints.
    level.store (0.5f + 0.3f / 128.0f); // within the same 129th
    pad.refreshEnvelope();
    EXPECT_EQ (counter->whole, 1);

    // Touched harder than the envelope: only the meter strip changes.
    setPlain ("sensor5", 0.9f);
    // Taken after the parameter change so that only the refresh below is measured.
    const int afterTouch = counter->whole;
    level.store (0.6f);
    pad.refreshEnvelope();
    EXPECT_EQ (counter->whole, afterTouch);
    EXPECT_EQ (counter->parts, 1);
    // The strip is inset 7 units on each side, 9 units tall, with its top 32 units above the pad's
    // bottom.
    EXPECT_EQ (counter->lastArea, juce::Rectangle<int> (7, pad.getHeight() - 32, pad.getWidth() - 14, 9));

    // Detaching deletes the recorder the pad owned, so counter must not be read after this line.
    pad.setCachedComponentImage (nullptr);
}
