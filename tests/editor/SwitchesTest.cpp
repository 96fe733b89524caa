/*
 * Checks the editor's switch and choice controls against their parameters. Lever and three-way
 * switches pick positions from where they are pressed and dragged. The sync switch toggles through
 * an asynchronous click, and the footer combo box and base-note slider write their values and
 * follow host changes. Each user edit must reach the host as one begin and end gesture recorded by
 * HostLog. click() replays press, drags and release as a mouse would.
 */
#include "EditorFixture.h"

#include "editor/BoundChoice.h"
#include "editor/BoundInteger.h"
#include "editor/TempoSyncSwitch.h"
#include "editor/VeskSwitch2.h"
#include "editor/VeskSwitch3.h"

using SwitchesTest = EditorFixture;

TEST_F (SwitchesTest, ALeverClickTogglesOnceAndADragFollowsThePointerWithoutTogglingAgain)
{
    auto& lever = control<VeskSwitch2> ("vibrato"); // 100 x 80, up means on
    const float h = (float) lever.getHeight();

    // click() marks the release as dragged because dragTo is not empty, yet a 1-unit move still
    // counts as a click and toggles vibrato to 1.
    EditorFixture::click (lever, { 50.0f, 40.0f }, {}, { { 51.0f, 41.0f } }); // moved less than 3 units: a click
    EXPECT_EQ (plain ("vibrato"), 1.0f);
    EXPECT_TRUE (lever.isLeverUp());
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("vibrato")), 1);

    // Pressed in the upper half and dragged into the lower: off, and the release does not toggle back.
    EditorFixture::click (lever, { 50.0f, 10.0f }, {}, { { 50.0f, h - 5.0f } });
    // The lever follows the pointer into the lower half, which is off for this switch, and the
    // release leaves it there.
    EXPECT_EQ (plain ("vibrato"), 0.0f);
    EXPECT_FALSE (lever.isLeverUp());

    // Dragged back up and released there: on.
    EditorFixture::click (lever, { 50.0f, h - 5.0f }, {}, { { 50.0f, 30.0f }, { 50.0f, 5.0f } });
    EXPECT_EQ (plain ("vibrato"), 1.0f);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("vibrato")));

    // A switch whose up position means off: dragging up turns it off.
    auto& fast = control<VeskSwitch2> ("fast12");
    // fast12 is the inverted kind: at 1 its lever sits down.
    setPlain ("fast12", 1.0f);
    EXPECT_FALSE (fast.isLeverUp());
    // The drag ends 2 units from the top, the up position, which here means 0.
    EditorFixture::click (fast, { 12.0f, 28.0f }, {}, { { 12.0f, 2.0f } });
    EXPECT_EQ (plain ("fast12"), 0.0f);
    EXPECT_TRUE (fast.isLeverUp());
}

TEST_F (SwitchesTest, TheThreeWaySwitchSelectsTheClickedPositionWithItsWiderCaptionZones)
{
    auto& selector = control<VeskSwitch3> ("modsrc12"); // 92 x 58: centre at y = 29
    struct Case
    {
        const char* why;
        juce::Point<float> at;
        int index;
    };
    // The lever column at x = 12 selects the middle from 25 (centre minus 4) up to but not
    // including 33. The captions at x = 50 give OFF 7 units either side of centre, so y = 36 means
    // 1 there.
    const std::vector<Case> cases {
        { "lever top", { 12.0f, 5.0f }, 2 },
        { "lever just above its 4-unit band", { 12.0f, 24.9f }, 2 },
        { "lever inside its band", { 12.0f, 25.0f }, 1 },
        { "lever just below its band", { 12.0f, 33.0f }, 0 },
        { "OFF caption, 7 units above centre", { 50.0f, 22.0f }, 1 },
        { "OFF caption, 7 units below centre", { 50.0f, 36.0f }, 1 },
        { "VOICES caption", { 50.0f, 12.0f }, 2 },
        { "LFO/CV caption", { 50.0f, 45.0f }, 0 },
    };

    for (const auto& c : cases)
    {
        // Each case starts on another position so the click always changes the value: plain 0
        // before cases expecting 1, plain 1 before those expecting 0 or 2. For "LFO/CV caption"
        // the click moves 1 to 0.
        setPlain ("modsrc12", c.index == 1 ? 0.0f : 1.0f);
        // Cleared so the counts below cover only this click.
        log.events.clear();
        EditorFixture::click (selector, c.at);
        EXPECT_EQ (juce::roundToInt (plain ("modsrc12")), c.index) << c.why;
        EXPECT_EQ (selector.getPosition(), c.index) << c.why;
        EXPECT_EQ (log.count (HostLog::Event::begin, index ("modsrc12")), 1) << c.why;
        EXPECT_TRUE (log.changesAreInsideGestures (index ("modsrc12"))) << c.why;
    }

    // A drag across all three positions is still one gesture.
    log.events.clear();
    // The path passes y = 5, 29 and 55, positions 2, 1 and 0; the press opens the only gesture and
    // the release closes it at 0.
    EditorFixture::click (selector, { 12.0f, 5.0f }, {}, { { 12.0f, 29.0f }, { 12.0f, 55.0f } });
    EXPECT_EQ (juce::roundToInt (plain ("modsrc12")), 0);
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("modsrc12")), 1);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("modsrc12")));
}

TEST_F (SwitchesTest, TheSyncSwitchTogglesWithAClickAndExplainsItself)
{
    auto& sync = control<TempoSyncSwitch> ("lfosyncb");
    EXPECT_TRUE (sync.getTooltip().startsWith ("LFO Sync B\nOn: one LFO cycle per host beat."));
    EXPECT_TRUE (sync.getTooltip().endsWith ("\nLINK modulation of B is bypassed while B is locked to host tempo."));
    // Only B's tooltip mentions the LINK bypass.
    EXPECT_FALSE (control<TempoSyncSwitch> ("lfosynca").getTooltip().contains ("LINK"));

    // triggerClick posts the click as a message, so the value changes only after pumpMessages
    // delivers it.
    sync.triggerClick();
    pumpMessages();
    EXPECT_EQ (plain ("lfosyncb"), 1.0f);
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("lfosyncb")), 1);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("lfosyncb")));
}

TEST_F (SwitchesTest, TheFooterChoicesAndTheBaseNoteEditTheirParametersAsGestures)
{
    auto& cv = control<BoundChoice> ("cvdelay");
    ASSERT_EQ (cv.getComboBox().getNumItems(), 2);
    EXPECT_EQ (cv.getComboBox().getItemText (1), "Sidechain R");
    EXPECT_TRUE (cv.getComboBox().getTooltip().startsWith ("Delay-time modulation from the right sidechain channel."));

    // Item ids start at 1, so id 2 is the second item, "Sidechain R", with plain value 1. The
    // synchronous notification writes it before the check.
    cv.getComboBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (plain ("cvdelay"), 1.0f);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("cvdelay")));

    // The host moves it; the box follows.
    setPlain ("cvdelay", 0.0f);
    // Plain 0 maps back to the first item, id 1.
    EXPECT_EQ (cv.getComboBox().getSelectedId(), 1);

    auto& base = control<BoundInteger> ("midibase");
    EXPECT_EQ (base.getSlider().getValue(), 60.0);
    // Synchronous notification, so the parameter holds 48 before the check.
    base.getSlider().setValue (48.0, juce::sendNotificationSync);
    EXPECT_EQ (plain ("midibase"), 48.0f);
    setPlain ("midibase", 72.0f);
    EXPECT_EQ (base.getSlider().getValue(), 72.0);
}
