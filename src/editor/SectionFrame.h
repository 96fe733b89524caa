#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One titled section of the panel. Its box and title are static artwork, painted once into the
// panel background; the frame itself paints only the live output-peak light (distortion frame).
class SectionFrame : public juce::Component
{
public:
    explicit SectionFrame (juce::String title);

    const juce::String& getTitle() const noexcept { return title; }

    // The static artwork in frame-local coordinates; only the background painter calls it.
    void paintArtwork (juce::Graphics& g) const;

    // Where the distortion frame's peak light sits, frame-local.
    juce::Rectangle<int> getPeakLightArea() const;
    // The peak light's colour for a linear output peak.
    static juce::Colour peakLightColour (double peak);

    void paint (juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    const juce::String title;
};
