/*
 * Tests for the editor's preset menu and its actions, run through the DialogsFixture helpers.
 * openMenu returns the menu's items keyed by id. choose picks an id as a user would, prompt and
 * answer drive the modal dialog, and answerChooser delivers a file chooser's result. Each test
 * sets a starting state on the processor (a factory program or a saved user preset), performs an
 * action, then checks the files in presetFolder, the processor's user preset record and the text
 * in the preset box. Tests that open real prompt windows first assert that a display is available.
 */
#include "DialogsFixture.h"

#include "editor/SensorPad.h"
#include "presets/FactoryPresets.h"

using PresetActionsTest = DialogsFixture;

namespace
{
// juce::String's const char* constructor is meant for ASCII, so expected labels holding multi-byte
// characters are built from their UTF-8 bytes to compare equal with the editor's text.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST_F (PresetActionsTest, TheMenuListsBothLibrariesAndItsActionsEnabledOnlyForAListedLoadedPreset)
{
    // needsLoadedPreset marks the actions that should be enabled only while a user preset is
    // loaded and still listed in the library.
    struct Action
    {
        int id;
        juce::String text;
        bool needsLoadedPreset;
    };
    const std::vector<Action> actions {
        { PresetMenu::saveAs, utf8 ("Save As\xe2\x80\xa6"), false },
        { PresetMenu::update, utf8 ("Update Selected User Preset\xe2\x80\xa6"), true },
        { PresetMenu::rename, utf8 ("Rename Selected User Preset\xe2\x80\xa6"), true },
        { PresetMenu::remove, utf8 ("Delete Selected User Preset\xe2\x80\xa6"), true },
        { PresetMenu::importFile, utf8 ("Import Preset\xe2\x80\xa6"), false },
        { PresetMenu::exportFile, utf8 ("Export Current Patch\xe2\x80\xa6"), false },
        { PresetMenu::showFolder, "Show Preset Folder", false },
        { PresetMenu::options, "Options...", false },
        { PresetMenu::about, "About Quorvane...", false },
    };

    // Checks that each action appears exactly once, with its label, and is enabled when loaded ||
    // !needsLoadedPreset. With loaded false, update, rename and remove are disabled and the rest
    // stay enabled. `when` tags any failure with the scenario.
    const auto expectActions = [&] (const std::map<int, Item>& items, bool loaded, const char* when) {
        for (const auto& a : actions)
        {
            ASSERT_EQ (items.count (a.id), 1u) << when << " " << a.id;
            EXPECT_EQ (items.at (a.id).text, a.text) << when;
            EXPECT_EQ (items.at (a.id).enabled, loaded || ! a.needsLoadedPreset) << when << " " << a.text;
        }
    };

    // A factory program: the five programs, the selected one ticked, no user presets.
    processor->setCurrentProgram (2);
    // Factory program index p has menu id p + 1, so the selected program 2 is item 3.
    auto items = openMenu();
    for (int p = 0; p < 5; ++p)
    {
        EXPECT_EQ (items[p + 1].text, FactoryPresets::presets[(size_t) p].name);
        EXPECT_EQ (items[p + 1].ticked, p == 2) << p;
    }
    // User presets start at id 1000, so an empty slot there means none are listed.
    EXPECT_EQ (items.count (1000), 0u);
    expectActions (items, false, "factory program");

    // User presets are read from disk each time the menu opens, sorted by name.
    savePreset ("beta");
    // The presets are saved as beta then Alpha but listed Alpha first. The last one saved, Alpha,
    // is the loaded one, so it is ticked and factory item 3 is not.
    const auto alphaId = savePreset ("Alpha");
    items = openMenu();
    EXPECT_EQ (items[1000].text, "Alpha");
    EXPECT_EQ (items[1001].text, "beta");
    EXPECT_TRUE (items[1000].ticked);
    EXPECT_FALSE (items[1001].ticked);
    EXPECT_FALSE (items[3].ticked);
    expectActions (items, true, "user preset loaded");

    // Its file gone, the loaded preset is no longer one the actions can work on.
    ASSERT_TRUE (processor->userPresets.fileFor (alphaId).deleteFile());
    expectActions (openMenu(), false, "loaded preset unlisted");
}

TEST_F (PresetActionsTest, ChoosingAPresetLoadsItAndChoosingTheSelectedOneAgainReloadsIt)
{
    // Id 1 loads factory program 0, whose dlymix is 0.4.
    choose (1);
    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.4f);
    setPlain ("dlymix", 0.9f);
    choose (1);
    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.4f) << "the selected factory program reloads";

    setPlain ("dlymix", 0.7f);
    savePreset ("Drone");
    // Id 3 is factory program index 2. Loading it leaves no user preset id on the processor.
    choose (3);
    EXPECT_EQ (processor->getCurrentProgram(), 2);
    EXPECT_TRUE (processor->getUserPresetInfo().id.isEmpty());

    // Drone is the only user preset, so it sits at id 1000 and loading it restores the 0.7 it was
    // saved with.
    choose (1000);
    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.7f);
    EXPECT_EQ (processor->getUserPresetInfo().name, "Drone");

    // An edit shows as " *" on the item and in the box, live from the refresh; reloading clears it.
    setPlain ("dlymix", 0.2f);
    // The edit mark appears once refreshVisuals has run after the parameter change.
    editor->refreshVisuals();
    EXPECT_EQ (presetMenu().getText(), "Drone *");
    EXPECT_EQ (openMenu()[1000].text, "Drone *");
    choose (1000);
    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.7f);
    EXPECT_EQ (presetMenu().getText(), "Drone");
}

TEST_F (PresetActionsTest, SaveAsOffersTheLoadedNameOrMyPatchAndOnlyAConfirmationSaves)
{
    ASSERT_TRUE (displayAvailable());
    // press types "Drone" into the field, then sends the key through the prompt's
    // Component::keyPressed, as the dialog receives it. pumpMessages lets queued callbacks run
    // before the checks.
    const auto press = [this] (int keyCode) {
        prompt()->getTextEditor ("name")->setText ("Drone");
        static_cast<juce::Component*> (prompt())->keyPressed (juce::KeyPress (keyCode));
        pumpMessages();
    };
    struct Case
    {
        const char* why;
        std::function<void()> act;
        // saves is whether the way the prompt is closed should write a preset file and load it.
        bool saves;
    };
    const std::vector<Case> cases {
        { "Save button", [this] { answer ("Save", "Drone"); }, true },
        { "Return key", [&] { press (juce::KeyPress::returnKey); }, true },
        { "Cancel button", [this] { answer ("Cancel", "Drone"); }, false },
        { "Escape key", [&] { press (juce::KeyPress::escapeKey); }, false },
    };

    for (const auto& c : cases)
    {
        // Each case starts with an empty library and factory program 0 loaded. That is why "My
        // patch" is offered and the box falls back to "01 Organ" when nothing is saved.
        presetFolder.deleteRecursively();
        processor->setCurrentProgram (0);

        choose (PresetMenu::saveAs);
        ASSERT_NE (prompt(), nullptr) << c.why;
        EXPECT_EQ (prompt()->getName(), "Save Preset");
        EXPECT_EQ (promptMessage(), "Save the current patch as a new user preset.");
        EXPECT_EQ (prompt()->getTextEditorContents ("name"), "My patch");
        EXPECT_EQ (buttonTexts (*prompt()), juce::StringArray ({ "Save", "Cancel" }));

        c.act();
        EXPECT_EQ (prompt(), nullptr) << c.why;
        EXPECT_EQ (presetFiles().size(), c.saves ? 1 : 0) << c.why;
        EXPECT_EQ (processor->getUserPresetInfo().name, c.saves ? "Drone" : "") << c.why;
        EXPECT_EQ (presetMenu().getText(), c.saves ? "Drone" : "01 Organ") << c.why;
    }

    // With a preset loaded its name is offered; the field takes no more than 80 characters.
    savePreset ("Drone");
    choose (PresetMenu::saveAs);
    auto* field = prompt()->getTextEditor ("name");
    EXPECT_EQ (field->getText(), "Drone");
    // The field is cleared first so that the 100 inserted characters alone show the 80-character
    // cap.
    field->setText ({});
    field->insertTextAtCaret (juce::String::repeatedString ("n", 100));
    EXPECT_EQ (field->getText().length(), 80);
    answer ("Cancel");
}

TEST_F (PresetActionsTest, AFailedActionShowsTheLibrarysMessageInAPresetPromptWithOnlyOk)
{
    ASSERT_TRUE (displayAvailable());
    const auto droneId = savePreset ("Drone");
    savePreset ("Other");

    choose (PresetMenu::saveAs);
    // "  drone " differs from the existing "Drone" only in case and surrounding spaces, and is
    // still refused as a duplicate.
    answer ("Save", "  drone ");
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getName(), "Preset");
    EXPECT_EQ (promptMessage(), "A preset with this name already exists. Choose another name or update that preset.");
    EXPECT_EQ (buttonTexts (*prompt()), juce::StringArray ({ "OK" }));
    // The error prompt is a plain message with only OK; it has no name field to edit.
    EXPECT_EQ (prompt()->getTextEditor ("name"), nullptr);

    answer ("OK");
    EXPECT_EQ (prompt(), nullptr);
    // Still two files and Other, the last saved, still loaded: the refused save left the library
    // and the record as they were.
    EXPECT_EQ (presetFiles().size(), 2);
    EXPECT_EQ (processor->getUserPresetInfo().name, "Other");
    EXPECT_NE (processor->getUserPresetInfo().id, droneId);
}

TEST_F (PresetActionsTest, UpdateStoresTheEditedPatchOverTheLoadedPresetAndClearsTheMark)
{
    ASSERT_TRUE (displayAvailable());
    setPlain ("dlymix", 0.3f);
    const auto id = savePreset ("Drone");
    // Editing after the save marks Drone as modified. Update must then write this 0.8 over the
    // stored 0.3.
    setPlain ("dlymix", 0.8f);
    editor->refreshVisuals();
    EXPECT_EQ (presetMenu().getText(), "Drone *");

    choose (PresetMenu::update);
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getName(), "Update Preset");
    EXPECT_EQ (promptMessage(), utf8 ("Replace the saved settings for \xe2\x80\x9c" "Drone\xe2\x80\x9d with the current patch?"));
    EXPECT_EQ (prompt()->getTextEditor ("name"), nullptr);
    answer ("Update");

    EXPECT_EQ (presetFiles().size(), 1);
    // The file found by the same id now holds 0.8 and no second file exists, so update overwrote
    // the preset in place.
    EXPECT_FLOAT_EQ (storedValue (readPreset (processor->userPresets.fileFor (id)), "dlymix"), 0.8f);
    EXPECT_FALSE (processor->getUserPresetInfo().modified);
    EXPECT_EQ (presetMenu().getText(), "Drone");
}

TEST_F (PresetActionsTest, RenameKeepsTheIdentityAndSettingsAndRenamesTheLoadedRecord)
{
    ASSERT_TRUE (displayAvailable());
    setPlain ("dlymix", 0.3f);
    const auto id = savePreset ("Drone");
    setPlain ("dlymix", 0.8f); // an unsaved edit must not reach the file

    choose (PresetMenu::rename);
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getName(), "Rename Preset");
    EXPECT_EQ (promptMessage(), utf8 ("Rename \xe2\x80\x9c" "Drone\xe2\x80\x9d without changing its saved settings."));
    EXPECT_EQ (prompt()->getTextEditorContents ("name"), "Drone");
    // The surrounding spaces are trimmed from the new name.
    answer ("Rename", "  Low Drone ");

    ASSERT_EQ (presetFiles().size(), 1);
    // The file path is unchanged after the rename, because the file is found by the preset's id
    // rather than by its name.
    EXPECT_EQ (presetFiles()[0], processor->userPresets.fileFor (id));
    const auto stored = readPreset (presetFiles()[0]);
    EXPECT_EQ (stored.name, "Low Drone");
    // The file keeps 0.3, not the live 0.8, so rename rewrites only the name.
    EXPECT_FLOAT_EQ (storedValue (stored, "dlymix"), 0.3f);

    const auto info = processor->getUserPresetInfo();
    EXPECT_EQ (info.id, id);
    EXPECT_EQ (info.name, "Low Drone");
    // The record stays modified because the live patch still differs from what is stored.
    EXPECT_TRUE (info.modified);
    EXPECT_EQ (presetMenu().getText(), "Low Drone *");
}

TEST_F (PresetActionsTest, DeleteRemovesTheFileButKeepsTheSoundAndShowsThePresetUnlisted)
{
    ASSERT_TRUE (displayAvailable());
    setPlain ("dlymix", 0.3f);
    const auto id = savePreset ("Drone");

    choose (PresetMenu::remove);
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getName(), "Delete Preset");
    EXPECT_EQ (promptMessage(),
               utf8 ("Delete \xe2\x80\x9c" "Drone\xe2\x80\x9d from your preset library? The current patch will stay loaded."));
    answer ("Delete");

    EXPECT_TRUE (presetFiles().isEmpty());
    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.3f);
    // The processor keeps the deleted preset's id. The box therefore names it with "(unlisted)"
    // instead of reverting to a factory program.
    EXPECT_EQ (processor->getUserPresetInfo().id, id);
    EXPECT_EQ (presetMenu().getText(), "Drone (unlisted)");

    setPlain ("dlymix", 0.5f);
    editor->refreshVisuals();
    EXPECT_EQ (presetMenu().getText(), "Drone (unlisted) *");
}

TEST_F (PresetActionsTest, ActionsOnTheSelectedPresetDoNothingWhileAFactoryProgramIsLoaded)
{
    savePreset ("Drone");
    processor->setCurrentProgram (1);
    for (int action : { (int) PresetMenu::update, (int) PresetMenu::rename, (int) PresetMenu::remove })
    {
        // handlePresetAction is called directly, bypassing the menu's disabled state. Without a
        // loaded user preset it must neither open a prompt nor touch the file.
        editor->handlePresetAction (action);
        EXPECT_EQ (prompt(), nullptr) << action;
    }
    EXPECT_EQ (presetFiles().size(), 1);
}

TEST_F (PresetActionsTest, ImportLoadsTheFileAtOnceUnderANameNoListedPresetHas)
{
    // A preset file from elsewhere, named Drone, with its own identity.
    setPlain ("dlymix", 0.65f);
    const auto outside = scratchFile ("Drone.vesk8preset");
    // A fresh Uuid gives the outside file an identity that matches nothing in the library.
    UserPresets::Preset preset { juce::Uuid().toString(), "Drone", processor->capturePresetState() };
    ASSERT_TRUE (processor->userPresets.write (outside, preset).wasOk());
    setPlain ("dlymix", 0.1f);

    // The same file is imported three times. Each import adds a library file, so the next one
    // needs the next free number.
    for (const char* expected : { "Drone", "Drone (2)", "Drone (3)" })
    {
        choose (PresetMenu::importFile);
        ASSERT_FALSE (choosers.empty());
        const auto& request = choosers.back().request;
        EXPECT_EQ (request.title, "Import Quorvane Preset");
        EXPECT_EQ (request.patterns, "*.quorvanepreset;*.tessarilpreset;*.vesk8preset");
        // When opening, the chooser starts in the preset folder itself; export instead proposes a
        // file inside it.
        EXPECT_EQ (request.initialFile, presetFolder);
        EXPECT_FALSE (request.saving);

        answerChooser (outside);
        EXPECT_EQ (processor->getUserPresetInfo().name, expected);
        EXPECT_FALSE (processor->getUserPresetInfo().modified);
        EXPECT_FLOAT_EQ (plain ("dlymix"), 0.65f);
        EXPECT_EQ (presetMenu().getText(), expected);
        // dlymix is reset each pass, so the next import proves that it loads the file's 0.65
        // again.
        setPlain ("dlymix", 0.1f);
    }
    EXPECT_EQ (presetFiles().size(), 3);

    // A name at the 80-character limit keeps its first 68 characters before the number.
    const auto longName = juce::String::repeatedString ("x", 80);
    const auto longFile = scratchFile ("long.quorvanepreset");
    ASSERT_TRUE (processor->userPresets.write (longFile, { juce::Uuid().toString(), longName, processor->capturePresetState() }).wasOk());
    for (const auto& expected : { longName, juce::String::repeatedString ("x", 68) + " (2)" })
    {
        choose (PresetMenu::importFile);
        answerChooser (longFile);
        EXPECT_EQ (processor->getUserPresetInfo().name, expected);
    }
}

TEST_F (PresetActionsTest, ImportOfAnUnreadableFileOrACancelledChooserChangesNothing)
{
    ASSERT_TRUE (displayAvailable());
    const auto text = scratchFile ("notes.quorvanepreset");
    ASSERT_TRUE (text.replaceWithText ("not a preset"));
    setPlain ("dlymix", 0.25f);

    choose (PresetMenu::importFile);
    // An empty File is what a cancelled chooser delivers. It must not produce even an error
    // prompt.
    answerChooser (juce::File());
    EXPECT_EQ (prompt(), nullptr);

    choose (PresetMenu::importFile);
    // The file has an accepted extension but text content, so it is rejected by what it contains.
    answerChooser (text);
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getName(), "Preset");
    EXPECT_EQ (promptMessage(), "This is not a supported Quorvane preset file.");
    answer ("OK");

    EXPECT_TRUE (presetFiles().isEmpty());
    EXPECT_FLOAT_EQ (plain ("dlymix"), 0.25f);
    EXPECT_TRUE (processor->getUserPresetInfo().id.isEmpty());
}

TEST_F (PresetActionsTest, ExportSuggestsALegalFileNameAndWritesThePatchUnderAFreshIdentity)
{
    struct Case
    {
        juce::String presetName; // empty: factory program 2 is loaded
        juce::String fileName;
    };
    // The loaded name becomes a file name. Factory program 1 gives "02 FM Two Loops". "Dark:
    // drone/2" loses ':' and '/' to give "Dark drone2", and the extension is appended.
    for (const auto& c : { Case { {}, "02 FM Two Loops.quorvanepreset" }, Case { "Dark: drone/2", "Dark drone2.quorvanepreset" } })
    {
        // Program 1 is set first, so the factory case exports it; the user case then saves and
        // loads a preset over it.
        processor->setCurrentProgram (1);
        juce::String loadedId;
        if (c.presetName.isNotEmpty())
            loadedId = savePreset (c.presetName);
        const auto libraryBefore = presetFiles();
        setPlain ("dlymix", 0.55f);

        choose (PresetMenu::exportFile);
        ASSERT_FALSE (choosers.empty());
        const auto& request = choosers.back().request;
        EXPECT_EQ (request.title, "Export Current Patch");
        EXPECT_EQ (request.patterns, "*.quorvanepreset");
        EXPECT_TRUE (request.saving);
        EXPECT_EQ (request.initialFile, presetFolder.getChildFile (c.fileName));

        const auto target = scratchFile ("exported.quorvanepreset");
        answerChooser (target);
        EXPECT_EQ (prompt(), nullptr);

        const auto exported = readPreset (target);
        EXPECT_EQ (exported.name, c.presetName.isNotEmpty() ? c.presetName : "02 FM Two Loops");
        // The exported file gets a new valid id rather than the loaded preset's. In the factory
        // case loadedId stays empty.
        EXPECT_TRUE (UserPresets::validId (exported.id));
        EXPECT_NE (exported.id, loadedId);
        EXPECT_FLOAT_EQ (storedValue (exported, "dlymix"), 0.55f);

        // The library and the loaded record are untouched.
        EXPECT_EQ (presetFiles(), libraryBefore);
        EXPECT_EQ (processor->getUserPresetInfo().id, loadedId);
        // Every case writes to the same target, so it is removed before the next case.
        target.deleteFile();
    }
}

TEST_F (PresetActionsTest, ExportToANameWithoutThePresetExtensionFailsAndWritesNothing)
{
    ASSERT_TRUE (displayAvailable());
    // Both a wrong extension and no extension are refused, and nothing is written under either
    // name.
    for (const char* name : { "patch.txt", "patch" })
    {
        choose (PresetMenu::exportFile);
        const auto target = scratchFile (name);
        answerChooser (target);
        ASSERT_NE (prompt(), nullptr) << name;
        EXPECT_EQ (promptMessage(), "Use the .quorvanepreset filename extension.") << name;
        answer ("OK");
        EXPECT_FALSE (target.exists()) << name;
    }
}

TEST_F (PresetActionsTest, ShowPresetFolderCreatesTheFolderAndRevealsItOrReportsWhyItCannot)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_FALSE (presetFolder.exists());
    choose (PresetMenu::showFolder);
    EXPECT_TRUE (presetFolder.isDirectory());
    // revealed collects each folder the editor asked to show.
    ASSERT_EQ (revealed.size(), 1u);
    EXPECT_EQ (revealed[0], presetFolder);
    EXPECT_EQ (prompt(), nullptr);

    // A file where the folder should be.
    presetFolder.deleteRecursively();
    // A plain file at the folder's path makes creating the folder fail. revealed stays at one
    // entry and an OK prompt explains the failure instead.
    ASSERT_TRUE (presetFolder.replaceWithText ("in the way"));
    choose (PresetMenu::showFolder);
    EXPECT_EQ (revealed.size(), 1u);
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getName(), "Preset");
    EXPECT_TRUE (promptMessage().isNotEmpty());
    answer ("OK");
    presetFolder.deleteFile();
}

TEST_F (PresetActionsTest, AProjectSavedWithAnEditedUserPresetShowsTheMarkWhenReopened)
{
    savePreset ("Drone");
    choose (1000);
    setPlain ("dlymix", 0.95f);

    juce::MemoryBlock project;
    // The project state is taken while Drone is loaded and edited, and program 0 is then loaded so
    // the restore has to bring the record back.
    processor->getStateInformation (project);
    closeEditor();

    processor->setCurrentProgram (0);
    processor->setStateInformation (project.getData(), (int) project.getSize());
    openEditor();
    editor->refreshVisuals();
    // The restored record keeps its modified flag, so the mark reappears without any further edit.
    EXPECT_EQ (presetMenu().getText(), "Drone *");
}

// Prompts and choosers answered after their editor is gone must not act on anything.
TEST_F (PresetActionsTest, AnswersArrivingAfterTheEditorClosedDoNothing)
{
    ASSERT_TRUE (displayAvailable());
    const auto outside = scratchFile ("Drone.quorvanepreset");
    ASSERT_TRUE (processor->userPresets.write (outside, { juce::Uuid().toString(), "Drone", processor->capturePresetState() }).wasOk());

    // The import chooser is left unanswered while the save prompt opens. Its callback is copied
    // before closing, so it can still be called afterwards.
    choose (PresetMenu::importFile);
    choose (PresetMenu::saveAs);
    ASSERT_NE (prompt(), nullptr);
    auto lateImport = choosers.back().answer;

    closeEditor();
    pumpMessages();
    // The late callback receives a valid preset file, yet nothing is imported or loaded.
    lateImport (outside);
    pumpMessages();
    EXPECT_TRUE (presetFiles().isEmpty());
    EXPECT_TRUE (processor->getUserPresetInfo().id.isEmpty());
}

TEST_F (PresetActionsTest, TheTemporaryDocumentFolderGoesWithTheEditor)
{
    const auto folder = editor->getDocumentTransfer().getFolder();
    // The folder lives directly in the system temp directory, named with the prefix plus 32
    // further characters.
    EXPECT_EQ (folder.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_TRUE (folder.getFileName().startsWith ("quorvane-document-"));
    EXPECT_EQ (folder.getFileName().length(), juce::String ("quorvane-document-").length() + 32);
    EXPECT_FALSE (folder.exists()) << "made only when needed";

    // File::create makes the missing parent folders too, so the folder holds nested content that
    // closing must remove whole.
    ASSERT_TRUE (folder.getChildFile ("inner").getChildFile ("patch.quorvanepreset").create().wasOk());
    closeEditor();
    EXPECT_FALSE (folder.exists());

    openEditor();
    // A reopened editor gets a folder with a different name.
    EXPECT_NE (editor->getDocumentTransfer().getFolder(), folder);
}

TEST_F (PresetActionsTest, HeldPadsAreReleasedBeforeEveryPromptChooserOverlayAndMenu)
{
    ASSERT_TRUE (displayAvailable());
    show();
    struct Case
    {
        const char* why;
        std::function<void()> open;
    };
    const std::vector<Case> cases {
        { "menu", [this] { openMenu(); } },
        { "save prompt", [this] { choose (PresetMenu::saveAs); } },
        { "import chooser", [this] { choose (PresetMenu::importFile); } },
        { "export chooser", [this] { choose (PresetMenu::exportFile); } },
        { "options", [this] { choose (PresetMenu::options); } },
        { "about", [this] { choose (PresetMenu::about); } },
    };

    for (const auto& c : cases)
    {
        editor->grabKeyboardFocus();
        // With keysDown holding '1', keyPressed plays sensor1 to 0.75. pressTouch opens a gesture
        // on the sensor4 pad.
        keysDown = { '1' };
        ASSERT_TRUE (editor->keyPressed (juce::KeyPress ('1'))) << c.why;
        control<SensorPad> ("sensor4").pressTouch (0, { 60.0f, 70.0f }, {});
        ASSERT_EQ (plain ("sensor1"), 0.75f) << c.why;

        c.open();
        // Opening the menu, a prompt, a chooser or an overlay drops both sensors to 0 and ends the
        // pad's gesture.
        EXPECT_EQ (plain ("sensor1"), 0.0f) << c.why;
        EXPECT_EQ (plain ("sensor4"), 0.0f) << c.why;
        EXPECT_FALSE (control<SensorPad> ("sensor4").isGestureOpen()) << c.why;

        // Whatever the case opened is closed, and the keys are released, so the next case starts
        // clean.
        if (prompt() != nullptr)
            answer ("Cancel");
        for (juce::Component* overlay : { (juce::Component*) editor->getOptionsPanel(), (juce::Component*) editor->getAboutPanel() })
            if (overlay != nullptr)
                overlay->setVisible (false);
        keysDown.clear();
    }
    // Every recorded change to either sensor fell inside a gesture, including the releases forced
    // by the dialogs.
    EXPECT_TRUE (log.changesAreInsideGestures (index ("sensor1")));
    EXPECT_TRUE (log.changesAreInsideGestures (index ("sensor4")));
}

TEST_F (PresetActionsTest, KeysTypedIntoThePromptsNameFieldNeverPlayAPad)
{
    ASSERT_TRUE (displayAvailable());
    show();
    choose (PresetMenu::saveAs);
    auto* field = prompt()->getTextEditor ("name");
    field->grabKeyboardFocus();
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), field);

    keysDown = { '2' };
    // While the prompt's field has focus, the editor does not consume the key, so no pad plays.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('2')));
    // The field gets the key itself and takes the character, while sensor2 stays at 0.
    field->keyPressed (juce::KeyPress ('2', {}, '2'));
    EXPECT_EQ (plain ("sensor2"), 0.0f);
    EXPECT_TRUE (field->getText().contains ("2"));
    answer ("Cancel");
}

// Typing a name as a user does: keys go wherever the window's keyboard focus is, which a window
// manager may hand the prompt's window only some time after it opens.
TEST_F (PresetActionsTest, ANamePromptOpensWithItsFieldFocusedAndSelectedSoTypingReplacesTheName)
{
    ASSERT_TRUE (displayAvailable());
    show();
    savePreset ("Drone");

    struct Case
    {
        const char* why;
        int action;
        const char* typed;
    };
    for (const auto& c : { Case { "save as", PresetMenu::saveAs, "Bells" }, Case { "rename", PresetMenu::rename, "Choir" } })
    {
        SCOPED_TRACE (c.why);
        choose (c.action);
        ASSERT_NE (prompt(), nullptr);
        auto* field = prompt()->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        // The field counts as ready when it holds focus and its whole text is highlighted, so that
        // typing replaces it.
        const auto readyToReplace = [field] {
            return juce::Component::getCurrentlyFocusedComponent() == field
                && field->getHighlightedRegion() == juce::Range<int> (0, field->getTotalNumChars());
        };
        EXPECT_TRUE (readyToReplace()) << "as it opens";

        // All focus is cleared and then given back through the peer, the order a window manager
        // uses when it hands focus over late. The field must be focused and selected again.
        juce::Component::unfocusAllComponents();
        auto* peer = prompt()->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleFocusGain();
        EXPECT_TRUE (readyToReplace()) << "when its window is given the focus later";

        const juce::String typed (c.typed);
        for (int i = 0; i < typed.length(); ++i)
            peer->handleKeyPress (juce::KeyPress ((int) juce::CharacterFunctions::toUpperCase (typed[i]), {}, typed[i]));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages();

        EXPECT_EQ (prompt(), nullptr);
        EXPECT_EQ (processor->getUserPresetInfo().name, c.typed);
    }

    juce::StringArray names;
    for (const auto& preset : processor->userPresets.list())
        names.add (preset.name);
    // "Save as" offered Drone and the typed Bells replaced it. Rename then offered Bells and Choir
    // replaced it. The library therefore ends with Choir and Drone.
    EXPECT_EQ (names, juce::StringArray ({ "Choir", "Drone" }));
}
