/*
 * Fills the preset combo box with the factory and user presets, keeps its selection and modified
 * marks in step with the processor, and carries out the preset menu's actions. Factory preset i
 * has id i + 1, and user preset i has id 1000 + i, which indexes userPresetList as it was last
 * read by refreshLibrary. Prompts and file choosers are owned here, and their answers arrive
 * through weak references. Each action that changes the library ends in finish, which rebuilds the
 * box and shows any error in a prompt.
 */
#include "PresetActions.h"

#include "PresetMenu.h"
#include "../../presets/FactoryPresets.h"
#include "../../processor/Vesk8Processor.h"

#include <algorithm>

namespace
{
// The menu's and the prompts' texts use the typographic ellipsis and quotes.
juce::String utf8 (const char* text)
{
    // The literals hold UTF-8 byte sequences, so they are decoded as UTF-8.
    return juce::String::fromUTF8 (text);
}

juce::String quoted (const juce::String& name)
{
    return utf8 ("\xe2\x80\x9c") + name + utf8 ("\xe2\x80\x9d");
}
} // namespace

// The window supplies the parent component, the look-and-feel, and the overlay, chooser, reveal
// and touch-release calls.
PresetActions::PresetActions (Vesk8Processor& p, PresetMenu& menu, Window w) : processor (p), box (menu), window (std::move (w)) {}

// The prompt and the chooser close with their owner; their answers then find it gone.
PresetActions::~PresetActions()
{
    prompt.reset();
    fileChooser.reset();
}

void PresetActions::refreshLibrary()
{
    // A snapshot: user item ids index it until the next refresh.
    userPresetList = processor.userPresets.list();

    box.clear (juce::dontSendNotification);
    box.addSectionHeading ("Factory presets");
    // Factory ids are the program index plus one, as refreshSelection expects from
    // getCurrentProgram() + 1. An unnamed preset gets no item.
    for (size_t i = 0; i < FactoryPresets::presets.size(); ++i)
        if (juce::String name (FactoryPresets::presets[i].name); name.isNotEmpty())
            box.addItem (name, (int) i + 1);

    if (! userPresetList.empty())
    {
        box.addSeparator();
        box.addSectionHeading ("User presets");
        for (size_t i = 0; i < userPresetList.size(); ++i)
            if (userPresetList[i].name.isNotEmpty())
                box.addItem (userPresetList[i].name, 1000 + (int) i);
    }

    refreshSelection();
}

void PresetActions::refreshSelection()
{
    const auto info = processor.getUserPresetInfo();
    int loadedItem = 0;

    // Marks the loaded user preset with " *" while it is modified, and changes an item's text only
    // when it differs.
    for (size_t i = 0; i < userPresetList.size(); ++i)
    {
        const auto& preset = userPresetList[i];
        const bool loaded = info.id.isNotEmpty() && preset.id == info.id;
        const auto text = preset.name + (loaded && info.modified ? " *" : "");
        const int itemId = 1000 + (int) i;

        if (const int index = box.indexOfItemId (itemId); index >= 0 && box.getItemText (index) != text)
            box.changeItemText (itemId, text);

        if (loaded)
            loadedItem = itemId;
    }

    // There are three cases. With no user preset loaded, the factory program is selected. A listed
    // user preset selects its item. A loaded preset missing from the list, as after remove, is
    // shown as free text marked "(unlisted)".
    if (info.id.isEmpty())
    {
        box.setSelectedId (processor.getCurrentProgram() + 1, juce::dontSendNotification);
    }
    else if (loadedItem != 0)
    {
        box.setSelectedId (loadedItem, juce::dontSendNotification);
    }
    else
    {
        // The box repaints on every setText, and this runs ten times a second.
        const auto text = info.name + " (unlisted)" + (info.modified ? " *" : "");
        // A selected id other than 0 means an item still shows, and setText must replace it.
        if (box.getSelectedId() != 0 || box.getText() != text)
            box.setText (text, juce::dontSendNotification);
    }
}

void PresetActions::loadSelected()
{
    window.releaseTouches();
    const int id = box.getSelectedId();

    // A user id is checked against the list's bounds before indexing; the preset is loaded,
    // applied only if the load worked, and finish reports either failure.
    if (id >= 1000 && id - 1000 < (int) userPresetList.size())
    {
        UserPresets::Preset preset;
        auto result = processor.userPresets.load (userPresetList[(size_t) (id - 1000)].id, preset);
        if (result.wasOk())
            result = processor.applyUserPreset (preset);
        finish (result);
    }
    else if (id >= 1 && id <= (int) FactoryPresets::presets.size())
    {
        processor.setCurrentProgram (id - 1);
    }
}

// Prompts with no callback get only the confirm button; finish uses this for error messages.
void PresetActions::showPrompt (const juce::String& title, const juce::String& message, const juce::String& initialText,
                                const juce::String& confirmText, bool withTextField, std::function<void (juce::String)> callback)
{
    window.releaseTouches();
    prompt = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon, &window.component);
    prompt->setTitle (title);
    prompt->setLookAndFeel (&window.lookAndFeel);

    juce::TextEditor* field = nullptr;
    if (withTextField)
    {
        prompt->addTextEditor ("name", initialText, "Preset name");
        field = prompt->getTextEditor ("name");
        if (field != nullptr)
        {
            field->setTitle ("Preset name");
            // 80 characters, the same limit that importFile's name shortening allows for.
            field->setInputRestrictions (80);
            // Ahead of the buttons (it stands above them), so that the field is what takes the
            // keyboard focus whenever the prompt's window does, also when a window manager hands
            // the window its focus later; the framework selects the text as the field takes it.
            field->setExplicitFocusOrder (1);
            field->selectAll();
        }
    }

    prompt->addButton (confirmText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    if (callback)
        prompt->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::WeakReference<PresetActions> self (this);
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (prompt.get());
    // The false means the alert is not deleted on dismissal, because prompt owns it.
    prompt->enterModalState (true, juce::ModalCallbackFunction::create ([self, safeWindow, callback] (int result) {
                                 if (self == nullptr || safeWindow == nullptr)
                                     return;

                                 // Read before prompt.reset destroys the window. The callback runs
                                 // after the reset, so a callback that opens another prompt, as
                                 // finish does on failure, is not torn down by it.
                                 const auto text = safeWindow->getTextEditorContents ("name");
                                 self->prompt.reset();
                                 if (result == 1 && callback)
                                     callback (text);
                             }),
                             false);

    if (field != nullptr)
        field->grabKeyboardFocus();
}

void PresetActions::finish (const juce::Result& result)
{
    // The library is rebuilt first, so the box shows whatever succeeded before any error prompt
    // opens.
    refreshLibrary();
    if (result.failed())
        showPrompt ("Preset", result.getErrorMessage(), {}, "OK", false, nullptr);
}

void PresetActions::addActions (juce::PopupMenu& menu)
{
    const auto info = processor.getUserPresetInfo();
    // Update, rename and delete are enabled only when the loaded user preset's id is in the
    // current list.
    const bool listed = info.id.isNotEmpty()
                     && std::any_of (userPresetList.begin(), userPresetList.end(), [&] (const auto& p) { return p.id == info.id; });

    menu.addSeparator();
    menu.addItem (PresetMenu::saveAs, utf8 ("Save As\xe2\x80\xa6"));
    menu.addItem (PresetMenu::update, utf8 ("Update Selected User Preset\xe2\x80\xa6"), listed);
    menu.addItem (PresetMenu::rename, utf8 ("Rename Selected User Preset\xe2\x80\xa6"), listed);
    menu.addItem (PresetMenu::remove, utf8 ("Delete Selected User Preset\xe2\x80\xa6"), listed);
    menu.addSeparator();
    menu.addItem (PresetMenu::importFile, utf8 ("Import Preset\xe2\x80\xa6"));
    menu.addItem (PresetMenu::exportFile, utf8 ("Export Current Patch\xe2\x80\xa6"));
    menu.addItem (PresetMenu::showFolder, "Show Preset Folder");
    menu.addSeparator();
    menu.addItem (PresetMenu::options, "Options...");
    menu.addItem (PresetMenu::about, "About Quorvane...");
}

void PresetActions::run (int id)
{
    window.releaseTouches();

    if (id == PresetMenu::options || id == PresetMenu::about)
    {
        window.showOverlay (id);
        return;
    }

    auto info = processor.getUserPresetInfo();
    // The name is taken from the list, so the prompts quote the current name of a preset renamed
    // since it was loaded.
    for (const auto& preset : userPresetList)
        if (preset.id == info.id)
            info.name = preset.name;

    // These act on the loaded user preset; only an empty id stops them here.
    if ((id == PresetMenu::update || id == PresetMenu::rename || id == PresetMenu::remove) && info.id.isEmpty())
        return;

    // Prompts answer later, possibly after this object is gone, so the callbacks hold a weak
    // reference.
    juce::WeakReference<PresetActions> self (this);
    const auto loadedId = info.id;
    const auto name = info.name;

    switch (id)
    {
        case PresetMenu::saveAs:
            showPrompt ("Save Preset", "Save the current patch as a new user preset.", name.isEmpty() ? "My patch" : name, "Save",
                        true, [self] (juce::String typed) {
                            if (self != nullptr)
                                self->finish (self->processor.saveUserPreset (typed, {}));
                        });
            break;

        case PresetMenu::update:
            // Saves under the loaded id and its existing name, replacing that preset's stored
            // settings.
            showPrompt ("Update Preset", "Replace the saved settings for " + quoted (name) + " with the current patch?", {}, "Update",
                        false, [self, loadedId, name] (juce::String) {
                            if (self != nullptr)
                                self->finish (self->processor.saveUserPreset (name, loadedId));
                        });
            break;

        case PresetMenu::rename:
            showPrompt ("Rename Preset", "Rename " + quoted (name) + " without changing its saved settings.", name, "Rename", true,
                        [self, loadedId] (juce::String typed) {
                            if (self != nullptr)
                                self->rename (loadedId, typed);
                        });
            break;

        case PresetMenu::remove:
            showPrompt ("Delete Preset", "Delete " + quoted (name) + " from your preset library? The current patch will stay loaded.",
                        {}, "Delete", false, [self, loadedId] (juce::String) {
                            if (self != nullptr)
                                self->remove (loadedId);
                        });
            break;

        case PresetMenu::importFile:
            chooseFile (true);
            break;

        case PresetMenu::exportFile:
            chooseFile (false);
            break;

        case PresetMenu::showFolder:
        {
            const auto folder = processor.userPresets.getDirectory();
            // The folder is created if it is missing before it is revealed; a failure is reported
            // through finish.
            if (auto result = folder.createDirectory(); result.failed())
                finish (result);
            else
                window.revealToUser (folder);
            break;
        }

        default:
            break;
    }
}

void PresetActions::rename (const juce::String& id, const juce::String& newName)
{
    UserPresets::Preset stored, renamed;
    // The stored state is saved again under the new name with the same id, so only the name
    // changes.
    auto result = processor.userPresets.load (id, stored);
    if (result.wasOk())
        result = processor.userPresets.save (newName, stored.state, renamed, id);

    if (result.wasOk())
    {
        {
            // The processor's current-preset name is changed under its lock only when this preset
            // is the one loaded; the host is then told that non-parameter state changed.
            const juce::ScopedLock lock (processor.userPresetLock);
            if (processor.userPresetId == id)
                processor.userPresetName = newName.trim();
        }
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    }

    finish (result);
}

void PresetActions::remove (const juce::String& id)
{
    // The patch and the record of what was loaded stay; the box then shows the preset as unlisted.
    UserPresets::Preset stored;
    // The load makes sure the preset can be read before its file is deleted.
    auto result = processor.userPresets.load (id, stored);
    if (result.wasOk() && ! processor.userPresets.fileFor (id).deleteFile())
        result = juce::Result::fail ("Could not delete this preset file.");

    finish (result);
}

juce::String PresetActions::exportName() const
{
    // The loaded user preset's name, else the current factory program's name, else empty;
    // chooseFile falls back when no legal file name is left.
    auto name = processor.getUserPresetInfo().name;
    if (name.isEmpty())
    {
        const int program = processor.getCurrentProgram();
        if (program >= 0 && program < (int) FactoryPresets::presets.size())
            name = FactoryPresets::presets[(size_t) program].name;
    }
    return name;
}

void PresetActions::chooseFile (bool importing)
{
    window.releaseTouches();

    FileChooserRequest request;
    const auto folder = processor.userPresets.getDirectory();
    juce::String suggested;

    if (importing)
    {
        request.title = "Import Quorvane Preset";
        // Semicolon-separated patterns accept the current preset extension and two other ones.
        request.patterns = "*.quorvanepreset;*.tessarilpreset;*.vesk8preset";
        request.initialFile = folder;
    }
    else
    {
        suggested = exportName();
        // Characters that cannot be in a file name are removed; if nothing is left, a fixed name
        // is used.
        auto fileName = juce::File::createLegalFileName (suggested);
        if (fileName.isEmpty())
            fileName = "Quorvane patch";

        request.title = "Export Current Patch";
        request.patterns = juce::String ("*") + UserPresets::fileExtension;
        request.initialFile = folder.getChildFile (fileName + UserPresets::fileExtension);
        request.saving = true;
    }

    // The suggested name is captured so that the export uses the name from when the chooser
    // opened.
    window.chooseFile (fileChooser, request, [self = juce::WeakReference<PresetActions> (this), importing, suggested] (const juce::File& file) {
        if (self == nullptr || file == juce::File())
            return;

        if (importing)
            self->importFile (file);
        else
            self->exportPatch (file, suggested);
    });
}

void PresetActions::importFile (const juce::File& file)
{
    UserPresets::Preset read, stored;
    auto result = processor.userPresets.read (file, read);

    if (result.wasOk())
    {
        // The list is read afresh rather than from userPresetList, so presets saved since the last
        // refresh count.
        const auto listed = processor.userPresets.list();
        const auto taken = [&listed] (const juce::String& name) {
            return std::any_of (listed.begin(), listed.end(), [&] (const auto& p) { return p.name.equalsIgnoreCase (name); });
        };

        // 68 characters leave room for the number within the 80 a name may have.
        auto name = read.name;
        // Names are compared ignoring case. A taken name gets " (n)" from 2 upward, built from the
        // original name each time; for example, "Bass" becomes "Bass (2)", then "Bass (3)".
        for (int n = 2; taken (name); ++n)
            name = read.name.substring (0, 68) + " (" + juce::String (n) + ")";

        // An empty id saves a new preset; the stored copy is what gets applied.
        result = processor.userPresets.save (name, read.state, stored, {});
        if (result.wasOk())
            result = processor.applyUserPreset (stored);
    }

    finish (result);
}

void PresetActions::exportPatch (const juce::File& file, const juce::String& name)
{
    auto result = juce::Result::ok();

    // A file without the preset extension is refused before anything is written.
    if (! file.hasFileExtension (UserPresets::fileExtension))
    {
        result = juce::Result::fail ("Use the .quorvanepreset filename extension.");
    }
    else
    {
        // A fresh identity, so that importing the file elsewhere never overwrites the preset it came from.
        UserPresets::Preset preset;
        preset.id = juce::Uuid().toString();
        // A blank name falls back to a fixed one.
        preset.name = name.trim().isEmpty() ? juce::String ("Quorvane patch") : name.trim();
        preset.state = processor.capturePresetState();
        result = processor.userPresets.write (file, preset);
    }

    finish (result);
}
