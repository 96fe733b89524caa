/*
 * Gives the combo box an accessibility handler with the combo-box role, the chosen item's text as
 * a read-only value, the tooltip as help, and an expanded or collapsed state that follows the
 * pop-up.
 */
#include "TitledComboBox.h"

namespace
{
class ChosenItem : public juce::AccessibilityTextValueInterface
{
public:
    explicit ChosenItem (juce::ComboBox& b) : box (b) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return box.getText(); }
    // Read-only: a screen reader cannot change the selection through the value.
    void setValueAsString (const juce::String&) override {}

private:
    juce::ComboBox& box;
};

class TitledHandler : public juce::AccessibilityHandler
{
public:
    explicit TitledHandler (juce::ComboBox& b)
        : juce::AccessibilityHandler (b, juce::AccessibilityRole::comboBox, actionsFor (b),
                                      Interfaces { std::make_unique<ChosenItem> (b) }),
          box (b)
    {
    }

    juce::String getHelp() const override { return box.getTooltip(); }

    juce::AccessibleState getCurrentState() const override
    {
        // Always reported as expandable, whether or not the pop-up is open.
        auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }

private:
    static juce::AccessibilityActions actionsFor (juce::ComboBox& b)
    {
        // Both press and show-menu open the pop-up, and do nothing on a disabled box.
        const auto open = [&b] {
            if (b.isEnabled())
                b.showPopup();
        };
        return juce::AccessibilityActions()
            .addAction (juce::AccessibilityActionType::press, open)
            .addAction (juce::AccessibilityActionType::showMenu, open);
    }

    juce::ComboBox& box;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> TitledComboBox::createAccessibilityHandler()
{
    return std::make_unique<TitledHandler> (*this);
}
