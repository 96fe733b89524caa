#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The overlay of the preset menu's "About Quorvane..." action: it darkens the whole window and
// shows a card with the product's name, maker, description, version and licence notice. Close or
// Escape hides it.
class AboutPanel : public juce::Component
{
public:
    static constexpr int cardWidth = 640, cardHeight = 260;

    // The card itself: a rounded panel the labels and the button sit on.
    class Card : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    };

    AboutPanel();

    // Run whenever the panel hides itself.
    std::function<void()> onClose;

    // Hides the panel and runs onClose, as Close and Escape do.
    void dismiss();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void label (juce::Label& target, const juce::String& text, const juce::String& id, float size, bool heading);

    Card card;
    juce::Label titleLabel, creditLabel, descriptionLabel, versionLabel, licenceLabel;
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};
