#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <utility>

// The panel's look: near-black plate, amber accent, small monospaced type, condensed headings,
// shaded rotary discs. The editor owns one and every child inherits it. The static helpers are
// the drawing primitives the custom components share.
class VeskLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Colours that more than one component uses.
    static constexpr juce::uint32 panelBlack = 0xff0a0a0c;
    static constexpr juce::uint32 amber = 0xffff9829;
    static constexpr juce::uint32 darkAmber = 0xff4c3824;
    static constexpr juce::uint32 deepAmber = 0xff614323;
    static constexpr juce::uint32 mint = 0xff38e89f;
    static constexpr juce::uint32 warmRed = 0xffe05c5c;
    static constexpr juce::uint32 popupBackground = 0xff18191d;
    static constexpr juce::uint32 frameOutline = 0xff303237;
    static constexpr juce::uint32 captionGrey = 0xffb8b8b8;
    static constexpr juce::uint32 inactiveGrey = 0xff999da5;

    VeskLookAndFeel();

    // Both faces are compiled in, so the panel reads the same on every machine.
    static juce::Font monoFont (float height);
    static juce::Font headingFont (float height);

    // Centred text in monoFont, without ellipsis.
    static void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<int> area, float height, juce::Colour colour);

    // A vertical switch slot with its lever; position 0 puts the lever at the top, 1 at the bottom.
    static void switchTrack (juce::Graphics& g, float centreX, float top, float position);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool mouseOver, bool buttonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // The framework's own widgets (menus, prompts, toggles, text boxes) take the embedded faces too;
    // the platform's default face may not exist on the machine.
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // Number of knob bodies rendered so far; one per rounded diameter and body kind drawn.
    size_t getKnobCacheSize() const noexcept { return knobBodies.size(); }

private:
    const juce::Image& knobBody (int diameter, bool tune);

    std::map<std::pair<int, bool>, juce::Image> knobBodies;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskLookAndFeel)
};
