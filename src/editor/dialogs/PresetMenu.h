#pragma once

#include "TitledComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The header's preset box. Its pop-up lists the combo box's own items (factory and user presets)
// and whatever the editor appends, and reloads the selected preset when it is chosen again.
class PresetMenu : public TitledComboBox
{
public:
    // The pop-up's action rows, after the factory (1 to 5) and user (1000 + index) presets.
    enum Action
    {
        saveAs = 1000001,
        update,
        rename,
        remove,
        importFile,
        exportFile,
        showFolder,
        options,
        about
    };
    static constexpr int firstActionId = saveAs;
    static constexpr int lastActionId = about;

    PresetMenu();

    std::function<void()> onPopupOpening;
    std::function<void (juce::PopupMenu&)> extendMenu;
    std::function<void (int)> onAction;

    void showPopup() override;

    // The pop-up as it would open now: the items, the appended rows and the tick on the selection.
    juce::PopupMenu buildPopupMenu();
    // What choosing item r does (0: dismissed).
    void handleMenuResult (int result);
};
