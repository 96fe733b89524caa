#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A combo box that a screen reader announces by its title ("MIDI input"), with the chosen item as
// its value. The framework's own announces the chosen item alone, which says nothing of what is
// being chosen.
class TitledComboBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};
