/*
 * Drives the editor from the EditorFixture and checks its accessibility tree as a screen reader
 * sees it. The first test walks the root handler's children and checks several things: each
 * parameter control's title, value text and help; that every non-latch parameter has a handler;
 * the frame-then-position reading order; and that no handler takes keyboard focus. The second test
 * uses value, toggle and press actions on single controls found by component ID. It then checks
 * the resulting plain values and that the host log records each change inside a gesture.
 */
#include "EditorFixture.h"

#include "processor/ParameterIDs.h"

// What a screen reader finds in the window: every control with its parameter's name and value,
// in reading order, and the actions a user needs.
class AccessibilityTest : public EditorFixture
{
protected:
    std::vector<juce::AccessibilityHandler*> controls()
    {
        // The editor must be shown before its accessibility tree exists.
        show();
        auto* root = editor->getAccessibilityHandler();
        EXPECT_NE (root, nullptr);
        // Only the root's direct children are returned, so controls nested deeper would not be
        // found by either test.
        return root != nullptr ? root->getChildren() : std::vector<juce::AccessibilityHandler*>();
    }

    juce::AccessibilityHandler* handlerFor (const juce::String& id)
    {
        for (auto* h : controls())
            if (h->getComponent().getComponentID() == id)
                return h;
        // A missing ID is recorded as a failure, but the test goes on; callers assert on the null
        // result.
        ADD_FAILURE() << "no accessible control for " << id;
        return nullptr;
    }
};

TEST_F (AccessibilityTest, EveryParameterControlHasItsNameAndValueInReadingOrder)
{
    ASSERT_TRUE (displayAvailable());
    const auto handlers = controls();
    juce::StringArray ids;
    std::vector<juce::Point<int>> positions;

    for (auto* h : handlers)
    {
        auto& c = h->getComponent();
        const auto id = c.getProperties()["parameterID"].toString();
        // Handlers without a parameterID property, such as pads, are left out of the name, value
        // and order checks.
        if (id.isEmpty())
            continue;

        ids.add (id);
        // Positions are mapped into editor coordinates, so controls in different frames can be
        // compared.
        positions.push_back (editor->getLocalArea (&c, c.getLocalBounds()).getPosition());

        auto& p = parameter (id);
        EXPECT_EQ (h->getTitle(), p.getName (100)) << id;
        ASSERT_NE (h->getValueInterface(), nullptr) << id;
        EXPECT_EQ (h->getValueInterface()->getCurrentValueAsString(), p.getCurrentValueAsText()) << id;
        EXPECT_FALSE (h->getHelp().isEmpty()) << id;
    }

    // The tempo-synced knobs are enabled by default, so every parameter but the latches (carried
    // by their pads) has a handler.
    for (const char* id : ParameterIDs::all)
    {
        EXPECT_TRUE (juce::String (id).startsWith ("latch") || ids.contains (id)) << id;
    }

    // Frames are read top to bottom, left to right; so are the controls within a frame.
    const auto frameOf = [&] (const juce::String& id) { return component (id).getParentComponent()->getBounds(); };
    for (int i = 1; i < ids.size(); ++i)
    {
        const auto a = frameOf (ids[i - 1]), b = frameOf (ids[i]);
        // Pairs compare y first, then x. Within one frame, equal positions pass; across frames,
        // the earlier frame must be strictly first. For example, a frame at (y 10, x 500) may
        // precede one at (y 40, x 0), but not one at (y 10, x 20).
        const auto before = a == b ? std::make_pair (positions[(size_t) i - 1].y, positions[(size_t) i - 1].x)
                                   : std::make_pair (a.getY(), a.getX());
        const auto after = a == b ? std::make_pair (positions[(size_t) i].y, positions[(size_t) i].x)
                                  : std::make_pair (b.getY(), b.getX());
        EXPECT_TRUE (a == b ? before <= after : before < after) << ids[i - 1] << " before " << ids[i];
    }

    // Keyboard focus stays with the window, so keys keep playing the pads.
    for (auto* h : handlers)
        EXPECT_FALSE (h->getComponent().getWantsKeyboardFocus()) << h->getComponent().getComponentID();
}

TEST_F (AccessibilityTest, AScreenReaderCanSetValuesToggleSwitchesAndPlayAndLatchPads)
{
    ASSERT_TRUE (displayAvailable());
    auto* knob = handlerFor ("dlymix");
    ASSERT_NE (knob, nullptr);
    knob->getValueInterface()->setValue (0.25);
    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.25f);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("dlymix")));
    // Setting the value through the interface must open exactly one gesture, not one per step.
    EXPECT_EQ (log.count (HostLog::Event::begin, index ("dlymix")), 1);

    auto* sw = handlerFor ("totalfb");
    ASSERT_NE (sw, nullptr);
    // The switch starts unchecked, so one toggle must turn it on both in the parameter and in the
    // reported state.
    EXPECT_FALSE (sw->getCurrentState().isChecked());
    ASSERT_TRUE (sw->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_EQ (plain ("totalfb"), 1.0f);
    EXPECT_TRUE (sw->getCurrentState().isChecked());

    auto* selector = handlerFor ("modsrc34");
    ASSERT_NE (selector, nullptr);
    // Choices are set by their display text; the test expects "Voices" to give plain value 2 and
    // "Sidechain L" to give 1.
    selector->getValueInterface()->setValueAsString ("Voices");
    EXPECT_EQ (plain ("modsrc34"), 2.0f);

    auto* choice = handlerFor ("cvvoices");
    ASSERT_NE (choice, nullptr);
    choice->getValueInterface()->setValueAsString ("Sidechain L");
    EXPECT_EQ (plain ("cvvoices"), 1.0f);

    auto* pad = handlerFor ("sensor3");
    ASSERT_NE (pad, nullptr);
    EXPECT_EQ (pad->getTitle(), "Sensor 3");
    // One press must give the sensor 0.75 and a second must return it to 0, each inside a gesture.
    ASSERT_TRUE (pad->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_FLOAT_EQ (plain ("sensor3"), 0.75f);
    ASSERT_TRUE (pad->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (plain ("sensor3"), 0.0f);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("sensor3")));
    // The pad's toggle action drives the matching latch parameter rather than the sensor.
    ASSERT_TRUE (pad->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_EQ (plain ("latch3"), 1.0f);
    EXPECT_TRUE (log.changesAreInsideGestures (index ("latch3")));
}
