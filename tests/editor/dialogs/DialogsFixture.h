#pragma once

#include "../EditorFixture.h"

#include "editor/dialogs/AboutPanel.h"
#include "editor/dialogs/OptionsPanel.h"
#include "editor/dialogs/PresetMenu.h"

#include <map>
#include <optional>

// The editor with its file choosers and file browser answered by the test, and helpers that work
// the preset menu and its prompts as a user does.
class DialogsFixture : public EditorFixture
{
protected:
    struct OpenChooser
    {
        FileChooserRequest request;
        FileChooserRequest::Callback answer;
    };

    struct Item
    {
        juce::String text;
        bool enabled = false, ticked = false;
    };

    void SetUp() override
    {
        EditorFixture::SetUp();
        attachPlatform();
    }

    void attachPlatform()
    {
        editor->platform.chooseFile = [this] (std::unique_ptr<juce::FileChooser>&, const FileChooserRequest& request,
                                              FileChooserRequest::Callback answer) { choosers.push_back ({ request, std::move (answer) }); };
        editor->platform.revealToUser = [this] (const juce::File& folder) { revealed.push_back (folder); };
    }

    PresetMenu& presetMenu() const { return control<PresetMenu> ("presets"); }

    // The pop-up as it opens: the library is read from disk first.
    std::map<int, Item> openMenu()
    {
        auto& menu = presetMenu();
        menu.onPopupOpening();
        std::map<int, Item> found;
        const auto popup = menu.buildPopupMenu();
        for (juce::PopupMenu::MenuItemIterator it (popup, true); it.next();)
            if (const auto& item = it.getItem(); item.itemID != 0)
                found[item.itemID] = { item.text, item.isEnabled, item.isTicked };
        return found;
    }

    void choose (int id)
    {
        openMenu();
        presetMenu().handleMenuResult (id);
        pumpMessages();
    }

    // Nothing of the window is drawn over it but what always stays on top (the resize corner).
    bool isInFront (juce::Component& overlay) const
    {
        for (int i = editor->getIndexOfChildComponent (&overlay) + 1; i < editor->getNumChildComponents(); ++i)
            if (! editor->getChildComponent (i)->isAlwaysOnTop())
                return false;
        return editor->getIndexOfChildComponent (&overlay) > 0;
    }

    juce::AlertWindow* prompt() const { return editor->getPresetPrompt(); }

    // The prompt's message as a screen reader gets it, after the title.
    juce::String promptMessage() const
    {
        return prompt() == nullptr ? juce::String() : prompt()->getDescription().fromFirstOccurrenceOf (". ", false, false);
    }

    static juce::Button* findButton (juce::Component& root, const juce::String& text)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                return button;
            if (auto* found = findButton (*child, text))
                return found;
        }
        return nullptr;
    }

    static juce::StringArray buttonTexts (juce::Component& root)
    {
        juce::StringArray texts;
        for (auto* child : root.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child))
                texts.add (button->getButtonText());
        return texts;
    }

    // Types into the prompt's name field (when given) and presses one of its buttons.
    void answer (const juce::String& buttonText, std::optional<juce::String> typed = {})
    {
        ASSERT_NE (prompt(), nullptr);
        if (typed.has_value())
        {
            auto* field = prompt()->getTextEditor ("name");
            ASSERT_NE (field, nullptr);
            field->setText (*typed);
        }
        auto* button = findButton (*prompt(), buttonText);
        ASSERT_NE (button, nullptr) << buttonText;
        button->triggerClick();
        pumpMessages();
    }

    // Answers the chooser opened last; an empty file is a cancelled chooser.
    void answerChooser (const juce::File& file)
    {
        ASSERT_FALSE (choosers.empty());
        auto answerWith = choosers.back().answer;
        answerWith (file);
        pumpMessages();
    }

    juce::Array<juce::File> presetFiles() const
    {
        return presetFolder.findChildFiles (juce::File::findFiles, false, "*.quorvanepreset");
    }

    UserPresets::Preset readPreset (const juce::File& file) const
    {
        UserPresets::Preset preset;
        EXPECT_TRUE (processor->userPresets.read (file, preset).wasOk()) << file.getFullPathName();
        return preset;
    }

    float storedValue (const UserPresets::Preset& preset, const juce::String& id) const
    {
        return (float) preset.state.getChildWithProperty ("id", id).getProperty ("value").toString().getDoubleValue();
    }

    // Saves the current patch as a user preset, as the menu's Save As does; it becomes the loaded one.
    juce::String savePreset (const juce::String& name)
    {
        EXPECT_TRUE (processor->saveUserPreset (name, {}).wasOk()) << name;
        editor->refreshPresetLibrary();
        return processor->getUserPresetInfo().id;
    }

    juce::File scratch (const juce::String& name) const { return presetFolder.getSiblingFile (presetFolder.getFileName() + "-" + name); }

    void TearDown() override
    {
        for (auto& file : scratchFiles)
            file.deleteRecursively();
        EditorFixture::TearDown();
    }

    // A file beside the preset folder, removed after the test.
    juce::File scratchFile (const juce::String& name)
    {
        scratchFiles.push_back (scratch (name));
        return scratchFiles.back();
    }

    std::vector<OpenChooser> choosers;
    std::vector<juce::File> revealed;
    std::vector<juce::File> scratchFiles;
};
