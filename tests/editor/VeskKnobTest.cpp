/*
 * Tests the knob control through the shared editor fixture. Each test sends mouse, double-click or
 * wheel events straight to a knob looked up by its parameter id. It then reads back the
 * parameter's plain value and the host log, checking both the size of the change and that every
 * change falls inside one begin/end gesture. The last two tests read the knob's value text and
 * tooltip, including how a tempo-synced rate knob reacts once refreshVisuals has seen the host
 * tempo.
 */
#include "EditorFixture.h"

#include "editor/VeskKnob.h"

using VeskKnobTest = EditorFixture;

namespace
{
// Builds a discrete wheel event, neither smooth nor inertial, so each call counts as one notch;
// the reversed flag flips the direction of the step.
juce::MouseWheelDetails wheel (float dx, float dy, bool reversed = false)
{
    juce::MouseWheelDetails w;
    w.deltaX = dx;
    w.deltaY = dy;
    w.isReversed = reversed;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}
} // namespace

TEST_F (VeskKnobTest, OneDragIsOneGestureAndShiftAtMouseDownMakesItTenTimesFiner)
{
    auto& knob = control<VeskKnob> ("dlymod1");
    const juce::Point<float> start (40.0f, 40.0f);

    // 40 pixels up of the 400 that span the whole range.
    EditorFixture::click (knob, start, {}, { { 40.0f, 20.0f }, { 40.0f, 0.0f } });
    // Worked number: 40 of the 400 pixels is a tenth of the range, so the value reads 0.1.
    EXPECT_NEAR (plain ("dlymod1"), 0.1f, 1.0e-5f);
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("dlymod1")), 1);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("dlymod1")));

    // With Shift at mouse-down the same 40 pixels move it a tenth as far, and letting Shift go
    // mid-drag does not change that drag.
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    knob.mouseDown (mouse (knob, start, start, shift));
    knob.mouseDrag (mouse (knob, { 40.0f, 20.0f }, start, shift, true));
    // Shift is dropped from the modifiers mid-drag, but fine mode was fixed at mouse-down, so this
    // drag stays fine.
    knob.mouseDrag (mouse (knob, { 40.0f, 0.0f }, start, juce::ModifierKeys::leftButtonModifier, true));
    knob.mouseUp (mouse (knob, { 40.0f, 0.0f }, start, {}, true));
    // The same 40 pixels at a tenth of the speed add 0.01, so 0.1 becomes 0.11. The second drag
    // opened a second gesture, which makes two begins.
    EXPECT_NEAR (plain ("dlymod1"), 0.11f, 1.0e-5f);
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("dlymod1")), 2);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("dlymod1")));
}

TEST_F (VeskKnobTest, ADoubleClickDoesNotResetTheValue)
{
    auto& knob = control<VeskKnob> ("dlyfb");
    setPlain ("dlyfb", 0.8f);
    const juce::Point<float> at (45.0f, 40.0f);
    // A double-click must leave the value at 0.8 rather than jump to the default.
    knob.mouseDoubleClick (mouse (knob, at, at));
    EXPECT_FLOAT_EQ (plain ("dlyfb"), 0.8f);
}

TEST_F (VeskKnobTest, TheWheelStepsTheValueAsOneGestureEach)
{
    struct Case
    {
        const char* why;
        juce::MouseWheelDetails wheel;
        juce::ModifierKeys mods;
        float change;
    };
    const std::vector<Case> cases {
        { "one notch up", wheel (0.0f, 0.1f), {}, 0.005f },
        { "with Shift", wheel (0.0f, 0.1f), juce::ModifierKeys::shiftModifier, 0.0005f },
        { "horizontal only", wheel (0.1f, 0.0f), {}, -0.005f },
        { "reversed", wheel (0.0f, 0.1f, true), {}, -0.005f },
    };

    auto& knob = control<VeskKnob> ("mod34");
    for (const auto& c : cases)
    {
        // Each case starts from the middle with an empty log, so its change and its begin count
        // are its own.
        setPlain ("mod34", 0.5f);
        log.events.clear();
        const juce::Point<float> at (40.0f, 40.0f);
        knob.mouseWheelMove (mouse (knob, at, at, c.mods), c.wheel);
        // Worked numbers: one notch of 0.1 up adds 0.005, and Shift makes it a tenth of that,
        // 0.0005. A purely horizontal 0.1 subtracts 0.005, and so does a reversed vertical notch.
        EXPECT_NEAR (plain ("mod34") - 0.5f, c.change, 1.0e-6f) << c.why;
        EXPECT_EQ (log.count (HostLog::Event::begin, index ("mod34")), 1) << c.why;
        EXPECT_TRUE (log.changesAreInsideGestures (index ("mod34"))) << c.why;
    }

    // Nothing while a button is down.
    setPlain ("mod34", 0.5f);
    const juce::Point<float> at (40.0f, 40.0f);
    // A wheel move while the left button is held is ignored.
    knob.mouseWheelMove (mouse (knob, at, at, juce::ModifierKeys::leftButtonModifier), wheel (0.0f, 0.1f));
    EXPECT_FLOAT_EQ (plain ("mod34"), 0.5f);
}

TEST_F (VeskKnobTest, ValueTextsShowWhatEachKnobMeans)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    const std::vector<Case> cases {
        { "volume", 0.0f, "-INF dB" },
        { "volume", 1.0f, "0.0 dB" },
        { "distdrive", 0.0f, "0.0 dB" },
        { "distdrive", 1.0f, "32.3 dB" },
        { "dlyfb", 1.0f, "190%" },
        { "dlyfb", 0.5f, "95%" },
        { "dlyfb", 0.25f, "47.5%" },
        { "mod12", 0.25f, "25%" },
        { "mod12", 0.333f, "33.3%" },
        { "tune1", 0.0f, "15.00 Hz" },
        { "dlytime1", 0.0f, "31.0 ms" },
    };

    for (const auto& c : cases)
    {
        setPlain (c.id, c.value);
        EXPECT_EQ (control<VeskKnob> (c.id).getValueText(), c.text) << c.id << " at " << c.value;
    }

    // The part of a clock-face text inside its brackets: "10:12 (65.40 Hz)" shows 65.40 Hz.
    auto& tune = parameter ("tune1");
    // At its default, tune1's parameter text has the clock-face form. The knob keeps only the
    // bracketed frequency.
    tune.setValueNotifyingHost (tune.getDefaultValue());
    ASSERT_EQ (tune.getCurrentValueAsText(), "10:12 (65.40 Hz)");
    EXPECT_EQ (control<VeskKnob> ("tune1").getValueText(), "65.40 Hz");
}

TEST_F (VeskKnobTest, ATempoSyncedRateKnobShowsTheBeatIgnoresTheWheelAndSaysWhatItWaitsFor)
{
    auto& rate = control<VeskKnob> ("lfofreqa");
    setPlain ("lfofreqa", 0.3f);
    EXPECT_TRUE (rate.isEnabled());
    EXPECT_TRUE (rate.getTooltip().startsWith ("LFO Freq A: ")) << rate.getTooltip();
    EXPECT_TRUE (rate.getTooltip().endsWith ("\nDrag to adjust. Shift-drag for fine control."));

    // With sync on and no host tempo, the knob greys out and shows NO BPM. The refresh is what
    // reads hostBpm into the knob.
    setPlain ("lfosynca", 1.0f);
    processor->hostBpm.store (0.0);
    editor->refreshVisuals();
    EXPECT_FALSE (rate.isEnabled());
    EXPECT_EQ (rate.getValueText(), "NO BPM");
    EXPECT_EQ (rate.getTooltip(), "LFO Freq A: waiting for host BPM.\nUsing the remembered free-running rate until host tempo is available.");

    processor->hostBpm.store (120.0);
    editor->refreshVisuals();
    // At 120 BPM one beat lasts half a second, hence 2.000 Hz.
    EXPECT_EQ (rate.getValueText(), "1 BEAT");
    EXPECT_EQ (rate.getTooltip(), "LFO Freq A: 1 beat (2.000 Hz)\nSynced to host 120.0 BPM. Turn SYNC off to adjust the free-running rate.");

    const juce::Point<float> at (40.0f, 40.0f);
    // While synced the wheel changes nothing, so the remembered free-running rate stays at 0.3.
    rate.mouseWheelMove (mouse (rate, at, at, {}), wheel (0.0f, 0.5f));
    EXPECT_FLOAT_EQ (plain ("lfofreqa"), 0.3f);

    // The other knob follows its own switch only.
    EXPECT_TRUE (control<VeskKnob> ("lfofreqb").isEnabled());

    // Turning sync off enables the knob straight from the parameter change, without another
    // refresh.
    setPlain ("lfosynca", 0.0f);
    EXPECT_TRUE (rate.isEnabled());
}
