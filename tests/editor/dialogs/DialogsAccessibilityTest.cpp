/*
 * Opens the editor, drives the preset menu to open the options and about overlays and the save
 * prompt, then walks the editor's accessibility tree to check what a screen reader meets.
 * windowChildren reads the window's top-level handlers, and collect flattens a dialog's whole
 * subtree, so controls nested in containers are checked too, not just the dialog's direct
 * children. The window is shown before any menu action, and the save prompt is answered with
 * Cancel before its test ends.
 */
#include "DialogsFixture.h"

// What a screen reader finds while a prompt or an overlay is open: the dialog first, titled, and
// every control in it with a name of its own.
class DialogsAccessibilityTest : public DialogsFixture
{
protected:
    // When the editor has no handler this records a failure and returns an empty list, so the
    // caller's ASSERT on emptiness stops the test instead of reading a null handler.
    std::vector<juce::AccessibilityHandler*> windowChildren()
    {
        auto* root = editor->getAccessibilityHandler();
        EXPECT_NE (root, nullptr);
        return root != nullptr ? root->getChildren() : std::vector<juce::AccessibilityHandler*>();
    }

    // Depth-first pre-order: each child is appended before its own descendants, so the result
    // holds every handler below the given one but not that handler itself.
    static void collect (juce::AccessibilityHandler& handler, std::vector<juce::AccessibilityHandler*>& into)
    {
        for (auto* child : handler.getChildren())
        {
            into.push_back (child);
            collect (*child, into);
        }
    }
};

TEST_F (DialogsAccessibilityTest, AnOpenOverlayIsReadFirstAsATitledDialogWhoseControlsAllHaveNames)
{
    ASSERT_TRUE (displayAvailable());
    show();
    struct Case
    {
        int action;
        const char* title;
        juce::StringArray mustInclude;
    };
    // Each case gives a menu action, the title its overlay must report, and control titles that
    // must appear somewhere in its subtree; the list is a subset, not every control.
    for (const auto& c : { Case { PresetMenu::options, "Options", { "Control", "Layer", "MIDI input", "CC behavior", "Learn", "Learn Shift",
                                                                      "Enable tooltips", "Show LFO chart", "Save Mappings...", "Done" } },
                           Case { PresetMenu::about, "About Quorvane", { "QUORVANE", "by Farrowgate", "An eight-voice drone synthesizer", "Close" } } })
    {
        choose (c.action);
        const auto children = windowChildren();
        ASSERT_FALSE (children.empty()) << c.title;
        // The first top-level child is taken as the overlay, which is how the test checks that the
        // dialog comes first in reading order.
        auto* dialog = children.front();
        EXPECT_EQ (dialog->getRole(), juce::AccessibilityRole::dialogWindow) << c.title;
        EXPECT_EQ (dialog->getTitle(), c.title);

        std::vector<juce::AccessibilityHandler*> inside;
        collect (*dialog, inside);
        juce::StringArray titles;
        for (auto* h : inside)
        {
            // Every handler in the subtree, containers and labels included, must have a non-empty
            // title; the message names the owning component's ID.
            EXPECT_TRUE (h->getTitle().isNotEmpty()) << c.title << ": a control of " << h->getComponent().getComponentID()
                                                     << " has no name";
            titles.add (h->getTitle());
        }
        for (const auto& name : c.mustInclude)
            EXPECT_TRUE (titles.contains (name)) << c.title << " lacks " << name;
    }

    // A choice reads as its title with the chosen item as its value.
    choose (PresetMenu::options);
    // A combo box reports its title and its current item through different parts of its handler,
    // so both are checked.
    auto* device = component ("mappingDevice").getAccessibilityHandler();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTitle(), "MIDI input");
    ASSERT_NE (device->getValueInterface(), nullptr);
    EXPECT_EQ (device->getValueInterface()->getCurrentValueAsString(), "Host MIDI / standalone routing");

    auto* presets = component ("presets").getAccessibilityHandler();
    ASSERT_NE (presets, nullptr);
    EXPECT_EQ (presets->getTitle(), "Preset");
    EXPECT_EQ (presets->getValueInterface()->getCurrentValueAsString(), "01 Organ");
}

TEST_F (DialogsAccessibilityTest, APromptIsATitledDialogWithALabelledNameField)
{
    ASSERT_TRUE (displayAvailable());
    show();
    choose (PresetMenu::saveAs);
    ASSERT_NE (prompt(), nullptr);
    auto* dialog = prompt()->getAccessibilityHandler();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getRole(), juce::AccessibilityRole::dialogWindow);
    EXPECT_EQ (dialog->getTitle(), "Save Preset");
    // Checked with contains because the description is more than this message.
    EXPECT_TRUE (dialog->getDescription().contains ("Save the current patch as a new user preset."));

    auto* field = prompt()->getTextEditor ("name")->getAccessibilityHandler();
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getTitle(), "Preset name");
    answer ("Cancel");
}
