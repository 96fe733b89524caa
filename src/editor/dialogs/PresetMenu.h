#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The header's preset box. Its pop-up lists the combo box's own items (factory and user presets)
// and whatever the editor appends, and reloads the selected preset when it is chosen again.
class PresetMenu : public juce::ComboBox
{
public:
    static constexpr int firstActionId = 1000001;
    static constexpr int lastActionId = 1000009;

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
