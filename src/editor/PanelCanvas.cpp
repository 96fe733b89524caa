#include "PanelCanvas.h"

PanelCanvas::PanelCanvas()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, true);
}

void PanelCanvas::paint (juce::Graphics& g)
{
    if (onPaint)
        onPaint (g);
}

std::unique_ptr<juce::AccessibilityHandler> PanelCanvas::createAccessibilityHandler()
{
    // Only the controls on it mean something to a screen reader.
    return createIgnoredAccessibilityHandler (*this);
}
