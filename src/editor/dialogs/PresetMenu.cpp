/*
 * Opens the preset pop-up and routes its result: onPopupOpening runs first, buildPopupMenu copies
 * the box's items and lets extendMenu append rows, and handleMenuResult sends action ids to
 * onAction and preset ids to the selection and onChange.
 */
#include "PresetMenu.h"

PresetMenu::PresetMenu()
{
    setComponentID ("presets");
    setWantsKeyboardFocus (false);
    setTitle ("Preset");
}

juce::PopupMenu PresetMenu::buildPopupMenu()
{
    // A copy, so rows appended here never become items of the box itself.
    auto menu = *getRootMenu();
    if (extendMenu)
        extendMenu (menu);

    const int selected = getSelectedId();
    // Submenus included; every other row with a nonzero id is unticked.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.isTicked = item.itemID == selected;

    menu.setLookAndFeel (&getLookAndFeel());
    return menu;
}

void PresetMenu::showPopup()
{
    if (! isEnabled())
    {
        hidePopup();
        return;
    }

    if (onPopupOpening)
        onPopupOpening();

    auto menu = buildPopupMenu();
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (getWidth())
                            .withItemThatMustBeVisible (getSelectedId())
                            .withDeletionCheck (*this),
                        [safe = juce::Component::SafePointer<PresetMenu> (this)] (int result) {
                            // The box may be gone by the time the asynchronous menu returns.
                            if (safe != nullptr)
                                safe->handleMenuResult (result);
                        });
}

void PresetMenu::handleMenuResult (int result)
{
    hidePopup();

    if (result >= firstActionId && result <= lastActionId)
    {
        if (onAction)
            onAction (result);
        return;
    }

    // 0 means dismissed; ids the box does not hold, or whose text is empty, are ignored.
    if (result < 1 || indexOfItemId (result) < 0 || getItemText (indexOfItemId (result)).isEmpty())
        return;

    // Choosing the preset already shown loads it again, so the change callback runs in any case.
    setSelectedId (result, juce::dontSendNotification);
    if (onChange)
        onChange();
}
