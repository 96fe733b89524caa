#include "EditorFixture.h"

#include "editor/dialogs/PresetMenu.h"
#include "presets/FactoryPresets.h"

// The header's preset box: what it lists, what it shows as selected, and what choosing does.
class PresetBoxTest : public EditorFixture
{
protected:
    PresetMenu& box() { return control<PresetMenu> ("presets"); }

    // Saves the current patch as a user preset (it becomes the loaded one) and lists the library again.
    void save (const juce::String& name)
    {
        ASSERT_TRUE (processor->saveUserPreset (name, {}).wasOk());
        editor->refreshPresetLibrary();
    }

    int itemIdFor (const juce::String& text)
    {
        for (int i = 0; i < box().getNumItems(); ++i)
            if (box().getItemText (i) == text)
                return box().getItemId (i);
        return 0;
    }
};

TEST_F (PresetBoxTest, ListsTheFactoryPresetsThenTheUserPresetsUnderTheirHeadings)
{
    juce::StringArray headings;
    for (juce::PopupMenu::MenuItemIterator it (*box().getRootMenu()); it.next();)
        if (it.getItem().isSectionHeader)
            headings.add (it.getItem().text);
    EXPECT_EQ (headings, juce::StringArray ({ "Factory presets" })); // no user heading without user presets

    save ("Drone");
    save ("Bells");

    ASSERT_EQ (box().getNumItems(), 7);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (box().getItemId (i), i + 1);
        EXPECT_EQ (box().getItemText (i), FactoryPresets::presets[(size_t) i].name);
    }

    // User presets in the library's own order, as ids 1000 + their index.
    const auto& listed = editor->getUserPresetList();
    ASSERT_EQ (listed.size(), 2u);
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_EQ (box().getItemId (5 + k), 1000 + k);
        EXPECT_EQ (box().getItemText (5 + k), listed[(size_t) k].name);
    }

    headings.clear();
    for (juce::PopupMenu::MenuItemIterator it (*box().getRootMenu()); it.next();)
        if (it.getItem().isSectionHeader)
            headings.add (it.getItem().text);
    EXPECT_EQ (headings, juce::StringArray ({ "Factory presets", "User presets" }));

    // The pop-up ticks the selection: the loaded user preset.
    const auto menu = box().buildPopupMenu();
    juce::StringArray ticked;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);
    EXPECT_EQ (ticked, juce::StringArray ({ "Bells" }));
}

TEST_F (PresetBoxTest, AnEditedUserPresetIsMarkedAndAMissingOneIsShownAsUnlisted)
{
    save ("Drone");
    const int drone = itemIdFor ("Drone");
    ASSERT_GE (drone, 1000);
    EXPECT_EQ (box().getSelectedId(), drone);

    setPlain ("dlymix", 0.9f);
    editor->refreshVisuals(); // the timer's refresh follows edits live
    EXPECT_EQ (box().getItemText (box().indexOfItemId (drone)), "Drone *");
    EXPECT_EQ (box().getText(), "Drone *");

    setPlain ("dlymix", 0.4f); // back to the saved value
    editor->refreshVisuals();
    EXPECT_EQ (box().getText(), "Drone");

    // Its file goes; the patch and the record stay.
    const auto info = processor->getUserPresetInfo();
    ASSERT_TRUE (processor->userPresets.fileFor (info.id).deleteFile());
    editor->refreshPresetLibrary();
    EXPECT_EQ (box().getText(), "Drone (unlisted)");
    setPlain ("dlymix", 0.9f);
    editor->refreshVisuals();
    EXPECT_EQ (box().getText(), "Drone (unlisted) *");
    EXPECT_EQ (box().getSelectedId(), 0);
}

TEST_F (PresetBoxTest, ChoosingAPresetLoadsItAndChoosingTheSelectedOneAgainReloadsIt)
{
    save ("Drone"); // dlymix at its default of 0.4
    const int drone = itemIdFor ("Drone");

    box().handleMenuResult (4); // "04 Delay Reverb"
    EXPECT_EQ (processor->getCurrentProgram(), 3);
    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.5f);
    EXPECT_TRUE (processor->getUserPresetInfo().id.isEmpty());
    EXPECT_EQ (box().getSelectedId(), 4);

    setPlain ("dlymix", 0.1f);
    box().handleMenuResult (4);
    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.5f);

    box().handleMenuResult (drone);
    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.4f);
    EXPECT_EQ (processor->getUserPresetInfo().name, "Drone");
    editor->refreshVisuals();
    EXPECT_EQ (box().getSelectedId(), drone);

    setPlain ("dlymix", 0.1f);
    box().handleMenuResult (drone);
    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.4f);

    // Dismissing the pop-up, and ids that name nothing, change nothing.
    for (const int nothing : { 0, 6, 999, 1000 + 5 })
    {
        box().handleMenuResult (nothing);
        EXPECT_FLOAT_EQ (plain ("dlymix"), 0.4f) << nothing;
    }
}

TEST_F (PresetBoxTest, AUserPresetThatCannotBeReadAnymoreSaysWhyAndKeepsThePatch)
{
    ASSERT_TRUE (displayAvailable());
    save ("Drone");
    const int drone = itemIdFor ("Drone");
    box().handleMenuResult (1);
    setPlain ("dlymix", 0.7f);

    // Spoiled on disk after it was listed.
    ASSERT_TRUE (processor->userPresets.fileFor (editor->getUserPresetList()[0].id).replaceWithText ("not a preset"));
    box().handleMenuResult (drone);

    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.7f);
    auto* prompt = editor->getPresetPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getName(), "Preset");
    EXPECT_EQ (prompt->getDescription(), "Preset. This is not a supported Quorvane preset file."); // as a screen reader hears it
    EXPECT_EQ (prompt->getNumButtons(), 1); // "OK", no Cancel
}

// The box's text for an unlisted preset is set only when it changes: every setText repaints the box,
// and the refresh runs ten times a second.
TEST_F (PresetBoxTest, AnUnlistedPresetsTextIsSetOnlyWhenItChanges)
{
    save ("Drone");
    ASSERT_TRUE (processor->userPresets.fileFor (processor->getUserPresetInfo().id).deleteFile());
    editor->refreshPresetLibrary();
    ASSERT_EQ (box().getText(), "Drone (unlisted)");

    auto* recorder = new RepaintRecorder();
    box().setCachedComponentImage (recorder); // takes it
    recorder->whole = recorder->parts = 0;
    for (int tick = 0; tick < 10; ++tick)
        editor->refreshVisuals();
    EXPECT_EQ (recorder->total(), 0) << "a second of refreshes repainted a box that did not change";

    setPlain ("dlymix", 0.9f);
    editor->refreshVisuals();
    EXPECT_EQ (box().getText(), "Drone (unlisted) *");
    EXPECT_GT (recorder->total(), 0);
}
