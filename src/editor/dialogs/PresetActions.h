#pragma once

#include "DocumentTransfer.h"
#include "FileChooserRequest.h"
#include "../../presets/UserPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class Vesk8Processor;
class PresetMenu;

// What the preset box lists and what its menu does: loading a choice, save as, update, rename,
// delete, import, export and showing the folder, with the prompts and file choosers they open.
// The editor owns it for as long as the box exists. Message thread only.
class PresetActions
{
public:
    // What the actions need of the window that holds the box. The functions are called when
    // needed, so a window may change what stands behind them at any time.
    struct Window
    {
        juce::Component& component;   // the prompts' associated component
        juce::LookAndFeel& lookAndFeel;
        std::function<void()> releaseTouches; // before any prompt, chooser or load
        std::function<void (int action)> showOverlay; // the options and about actions
        FileChooserRequest::Launcher chooseFile;
        std::function<void (const juce::File&)> revealToUser;
    };

    PresetActions (Vesk8Processor&, PresetMenu&, Window);
    ~PresetActions();

    // Reads the library from disk and lists it in the box.
    void refreshLibrary();
    // Updates the box's texts and selection from what the processor has loaded.
    void refreshSelection();
    // Loads what the box has selected.
    void loadSelected();
    // Appends the action rows to the box's pop-up.
    void addActions (juce::PopupMenu& menu);
    void run (int action);

    void showPrompt (const juce::String& title, const juce::String& message, const juce::String& initialText,
                     const juce::String& confirmText, bool withTextField, std::function<void (juce::String)> callback);
    void chooseFile (bool importing);
    // Every action ends here: the library is read again, and a failure is shown.
    void finish (const juce::Result& result);

    juce::AlertWindow* getPrompt() const noexcept { return prompt.get(); }
    const std::vector<UserPresets::Preset>& getUserPresetList() const noexcept { return userPresetList; }
    const DocumentTransfer& getDocumentTransfer() const noexcept { return documentTransfer; }

private:
    void rename (const juce::String& id, const juce::String& newName);
    void remove (const juce::String& id);
    void importFile (const juce::File& file);
    void exportPatch (const juce::File& file, const juce::String& name);
    // The name an exported patch gets: the loaded user preset's, else the factory program's.
    juce::String exportName() const;

    Vesk8Processor& processor;
    PresetMenu& box;
    Window window;
    std::vector<UserPresets::Preset> userPresetList;
    std::unique_ptr<juce::AlertWindow> prompt;
    std::unique_ptr<juce::FileChooser> fileChooser;
    DocumentTransfer documentTransfer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetActions)
    JUCE_DECLARE_NON_COPYABLE (PresetActions)
};
