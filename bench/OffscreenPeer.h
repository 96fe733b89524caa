#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A window without a screen: it collects the regions its component marks dirty, as a real
// window does, and paints exactly those into an image when asked, as a real window's refresh
// would. Lets the benchmark measure the panel's painting without a display.
class OffscreenPeer : public juce::ComponentPeer
{
public:
    OffscreenPeer (juce::Component& component, float displayScale);

    // Paints the dirty regions (if any) and returns how many pixels were painted.
    long paintDirtyRegions();

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override;
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::localToGlobal;
    using juce::ComponentPeer::globalToLocal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void repaint (const juce::Rectangle<int>& area) override { dirty.add (area.getIntersection (bounds.withZeroOrigin())); }
    void performAnyPendingRepaintsNow() override { paintDirtyRegions(); }
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software" }; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    double getPlatformScaleFactor() const noexcept override { return scale; }

private:
    const float scale;
    juce::Rectangle<int> bounds;
    juce::RectangleList<int> dirty;
    juce::Image image;
};
