#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The 1240 x 1113 design surface. It paints whatever the editor installs (the cached panel
// background) and leaves clicks to its children.
class PanelCanvas : public juce::Component
{
public:
    PanelCanvas();

    std::function<void (juce::Graphics&)> onPaint;

    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};
