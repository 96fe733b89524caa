/*
 * Supplies the panel's fonts, widget colours and custom drawing for knobs, buttons, toggles, popup
 * menu headers, alert windows and tooltips, plus static helpers for centred text and switch
 * tracks. Two embedded typefaces are loaded once each into function-local statics, and the fonts
 * handed out are built from them by monoFont or headingFont, except label fonts, which stay as
 * each label sets them. Knob discs are rendered once per diameter and style into the knobBodies
 * cache, and drawRotarySlider scales that image and adds shadow, shading, rim, highlight and
 * pointer on top. Tooltip sizing and drawing both go through layoutTooltip, so the text wraps the
 * same way in both.
 */
#include "VeskLookAndFeel.h"

#include <EmbeddedFonts.h>

#include <cmath>

namespace
{
juce::Typeface::Ptr monoFace()
{
    // A function-local static: the typeface is created on the first call and shared by every later
    // call, and the language makes that first initialisation thread-safe.
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        EmbeddedFonts::JetBrainsMonoRegular_ttf, (size_t) EmbeddedFonts::JetBrainsMonoRegular_ttfSize);
    return face;
}

juce::Typeface::Ptr headingFace()
{
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        EmbeddedFonts::RobotoCondensedBold_ttf, (size_t) EmbeddedFonts::RobotoCondensedBold_ttfSize);
    return face;
}

juce::TextLayout layoutTooltip (const juce::String& text, int maxWidth)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::left);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, VeskLookAndFeel::monoFont (13.0f), juce::Colour (VeskLookAndFeel::amber));

    juce::TextLayout layout;
    // The wrap width is at least 1 so a tooltip narrower than its padding still gets a valid
    // layout.
    layout.createLayout (s, (float) juce::jmax (maxWidth, 1));
    return layout;
}

// Colour stops around the knob body, the first repeated at the end.
constexpr juce::uint32 metalStops[] = { 0xff2a2c33, 0xff4a4e58, 0xff202227, 0xff525763, 0xff1d1f24,
                                        0xff4c505b, 0xff23252a, 0xff4a4e58, 0xff2a2c33 };
// Seven stops for the six segments the tune knob uses, the first repeated at the end, so stops[k +
// 1] stays in range when k is the last segment; metalStops likewise has nine for eight.
constexpr juce::uint32 silverStops[] = { 0xffd1d5db, 0xfff3f4f6, 0xff9ca3af, 0xfff9fafb,
                                         0xff9ca3af, 0xffe5e7eb, 0xffd1d5db };
} // namespace

VeskLookAndFeel::VeskLookAndFeel()
{
    using namespace juce;
    // Widgets that draw themselves from colour ids take their colours from here rather than from
    // the overrides below.
    setColour (ComboBox::backgroundColourId, Colour (0xff0b0d0e));
    setColour (ComboBox::outlineColourId, Colour (0xff34363a));
    setColour (ComboBox::textColourId, Colour (0xffffc17a));
    setColour (ComboBox::arrowColourId, Colour (0xff737b89));
    setColour (PopupMenu::backgroundColourId, Colour (popupBackground));
    setColour (PopupMenu::textColourId, Colour (0xffe4e7ec));
    setColour (PopupMenu::highlightedBackgroundColourId, Colour (deepAmber));
    setColour (ToggleButton::textColourId, Colour (amber));
    setColour (ToggleButton::tickColourId, Colour (amber));
    setColour (TooltipWindow::textColourId, Colour (amber));
    setColour (TextButton::textColourOffId, Colour (0xffc5c9d1));
    setColour (Slider::textBoxTextColourId, Colour (mint));
    setColour (Slider::textBoxBackgroundColourId, Colour (0xff0b0d0e));
    setColour (Slider::textBoxOutlineColourId, Colour (0xff34363a));
}

juce::Font VeskLookAndFeel::monoFont (float height)
{
    return juce::Font (monoFace()).withHeight (height);
}

juce::Font VeskLookAndFeel::headingFont (float height)
{
    // Every heading gets the same slight letter spacing on top of the condensed face.
    return juce::Font (headingFace()).withHeight (height).withExtraKerningFactor (0.07f);
}

void VeskLookAndFeel::text (juce::Graphics& g, const juce::String& s, juce::Rectangle<int> area, float height, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (monoFont (height));
    // Text too wide for the area is drawn without an ellipsis.
    g.drawText (s, area, juce::Justification::centred, false);
}

void VeskLookAndFeel::switchTrack (juce::Graphics& g, float centreX, float top, float position)
{
    // The slot is 13 × 32 pixels; the 12-pixel lever moves 16 pixels, so position 0 puts its top
    // at top + 2 and position 1 at top + 18, ending 2 pixels above the slot's bottom.
    const juce::Rectangle<float> slot (centreX - 6.5f, top, 13.0f, 32.0f);
    g.setColour (juce::Colour (0xff090a0b));
    g.fillRoundedRectangle (slot, 6.0f);
    g.setColour (juce::Colour (0xff424449));
    g.drawRoundedRectangle (slot, 6.0f, 1.0f);

    const float ly = top + 2.0f + 16.0f * position;
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xfff7f7f7), ly, juce::Colour (0xff8c9199), ly + 12.0f));
    g.fillRoundedRectangle ({ centreX - 5.0f, ly, 10.0f, 12.0f }, 5.0f);
    g.setColour (juce::Colour (0x4cffffff));
    g.drawRoundedRectangle ({ centreX - 4.5f, ly + 0.5f, 9.0f, 11.0f }, 5.0f, 0.7f);
}

void VeskLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool mouseOver, bool buttonDown)
{
    // A button is lit while held down or while toggled on; the framework's background colour
    // argument is ignored.
    const bool lit = buttonDown || button.getToggleState();
    // The half-pixel inset puts the 1-pixel outline on pixel centres, and the size is clamped at
    // zero for buttons under one pixel.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (button.getWidth() - 1, 0),
                                    (float) juce::jmax (button.getHeight() - 1, 0));

    g.setColour (juce::Colour (lit ? darkAmber : (mouseOver ? 0xff303237 : 0xff232528)));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (juce::Colour (lit ? amber : 0xff404246));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
}

juce::Font VeskLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return monoFont (11.0f);
}

juce::Font VeskLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return monoFont (15.0f);
}

juce::Font VeskLookAndFeel::getLabelFont (juce::Label& label)
{
    // Returning the label's own font keeps fonts set on labels, such as the slider text box below,
    // from being replaced by a default.
    return label.getFont();
}

juce::Font VeskLookAndFeel::getPopupMenuFont()
{
    return monoFont (15.0f);
}

void VeskLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName)
{
    // The framework's bold variant of an embedded face would fall back to another typeface.
    g.setFont (headingFont (15.0f));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // The header is indented 12 pixels and sits bottom-left within the upper 80% of its row.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

juce::Font VeskLookAndFeel::getAlertWindowTitleFont()
{
    return headingFont (20.0f);
}

juce::Font VeskLookAndFeel::getAlertWindowMessageFont()
{
    return monoFont (14.0f);
}

juce::Font VeskLookAndFeel::getAlertWindowFont()
{
    return monoFont (13.0f);
}

void VeskLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // The font is 15 pixels or three quarters of the button's height, whichever is smaller, and
    // the tick box is 1.1 times that, centred vertically: a 16-pixel button gets a 12-pixel font
    // and a 13.2-pixel box starting 1.4 pixels down.
    const float fontSize = juce::jmin (15.0f, (float) button.getHeight() * 0.75f);
    const float tickWidth = fontSize * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (monoFont (fontSize));
    // Disabled toggles draw their text at half opacity.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

juce::Label* VeskLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds and sets up the label; only its font is replaced.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (monoFont (14.0f));
    return label;
}

const juce::Image& VeskLookAndFeel::knobBody (int diameter, bool tune)
{
    // Bodies are cached by diameter and style, so each size of plain or tune knob is rendered
    // once.
    const auto key = std::make_pair (diameter, tune);
    if (auto found = knobBodies.find (key); found != knobBodies.end())
        return found->second;

    // The body is rendered at four times the diameter so drawing it scaled down gives smooth
    // edges: diameter 64 gives a 256 × 256 image.
    const int n = juce::jmax (1, juce::roundToInt (4.0 * diameter));
    juce::Image image (juce::Image::ARGB, n, n, true);

    const juce::uint32* stops = tune ? silverStops : metalStops;
    const int segments = tune ? 6 : 8;
    const double half = n / 2.0;

    {
        // The pixel access lives in its own block so it is released before the image is moved into
        // the cache.
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int i = 0; i < n; ++i)
        {
            for (int j = 0; j < n; ++j)
            {
                const double dy = i + 0.5 - half;
                const double dx = j + 0.5 - half;
                // The angle runs clockwise from straight up, since screen y grows downward: a
                // pixel straight above the centre gives 0, one to its right gives π/2.
                double a = std::atan2 (dx, -dy);
                if (a < 0.0)
                    a += juce::MathConstants<double>::twoPi;

                // Each segment covers 1/segments of the turn; with 8 segments π/2 gives t = 2 and
                // the colour of stops[2], blending towards stops[3] as t grows, and the clamp
                // holds k in range should t reach segments.
                const double t = a / juce::MathConstants<double>::twoPi * segments;
                const int k = juce::jlimit (0, segments - 1, (int) std::floor (t));
                auto colour = juce::Colour (stops[k]).interpolatedWith (juce::Colour (stops[k + 1]), (float) (t - k));
                // Coverage is 1 more than a pixel inside the radius, falls linearly to 0 across
                // the last pixel and stays 0 outside, which anti-aliases the rim.
                const double cover = juce::jlimit (0.0, 1.0, half - std::sqrt (dx * dx + dy * dy));
                pixels.setPixelColour (j, i, colour.withMultipliedAlpha ((float) cover));
            }
        }
    }

    return knobBodies.emplace (key, std::move (image)).first->second;
}

void VeskLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float startAngle, float endAngle, juce::Slider& slider)
{
    const auto id = slider.getComponentID();
    const bool tune = id.startsWith ("tune");
    // The accent only colours the pointer of plain knobs; tune knobs use their own dark pointer.
    const juce::uint32 accent = id == "volume" ? mint : id == "distdrive" ? warmRed : amber;

    const auto diameterProperty = slider.getProperties()["diameter"];
    // The diameter comes from the property VeskKnob sets, with 64 when it is missing.
    const float d = diameterProperty.isVoid() ? 64.0f : (float) (int) diameterProperty;
    const float r = d / 2.0f;
    const float cx = (float) x + (float) width / 2.0f;
    // The disc is centred in the height above the bottom 36 pixels, which VeskKnob::paint uses for
    // caption and value text.
    const float cy = (float) y + (float) (height - 36) / 2.0f;
    const float angle = startAngle + sliderPos * (endAngle - startAngle);

    constexpr float spreads[] = { 3.6f, 3.0f, 2.4f, 1.8f, 1.2f, 0.6f };
    constexpr juce::uint32 shadows[] = { 0x09000000, 0x12000000, 0x1b000000, 0x24000000, 0x2d000000, 0x36000000 };
    // Six ellipses, widest and faintest first, each 3 pixels lower than the disc, stack into a
    // soft drop shadow.
    for (int i = 0; i < 6; ++i)
    {
        const float s = spreads[i];
        g.setColour (juce::Colour (shadows[i]));
        g.fillEllipse (cx - r - s, cy - r - s + 3.0f, d + 2.0f * s, d + 2.0f * s);
    }

    // These two knobs get an extra ring around the disc.
    if (id == "dlyfb" || id == "distmix")
    {
        g.setColour (juce::Colour (0x8cff9829));
        g.drawEllipse (cx - r - 1.8f, cy - r - 1.8f, d + 3.6f, d + 3.6f, 1.0f);
    }

    const juce::Rectangle<float> disc (cx - r, cy - r, d, d);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f); // an image takes the opacity of the last colour, here a shadow's
    // The diameter is rounded before the cache lookup so the key matches what VeskKnob stored.
    g.drawImage (knobBody (juce::roundToInt (d), tune), disc);

    // A shading gradient, light towards the upper left and dark towards the lower right, lies over
    // the cached body.
    g.setGradientFill (juce::ColourGradient (juce::Colour (tune ? 0x38ffffff : 0x21ffffff), cx - 0.3f * r, cy - 0.6f * r,
                                             juce::Colour (0x4c000000), cx + r, cy + r, false));
    g.fillEllipse (disc);

    g.setColour (juce::Colour (tune ? 0xff626970 : 0xff52565f));
    g.drawEllipse (cx - r + 0.5f, cy - r + 0.5f, juce::jmax (d - 1.0f, 0.0f), juce::jmax (d - 1.0f, 0.0f), 1.0f);

    juce::Path highlight;
    // A thin arc from -1 to 0.8 radians, around the top of the rim.
    highlight.addCentredArc (cx, cy, r - 1.0f, r - 1.0f, 0.0f, -1.0f, 0.8f, true);
    g.setColour (juce::Colour (0x33ffffff));
    g.strokePath (highlight, juce::PathStrokeType (1.0f));

    if (tune)
    {
        const float inset = 0.52f * r;
        g.setColour (juce::Colour (0xff1d2024));
        g.fillEllipse (cx - r + inset, cy - r + inset, d - 2.0f * inset, d - 2.0f * inset);
        g.setColour (juce::Colour (amber));
        g.fillEllipse (cx - 3.0f, cy - 3.0f, 6.0f, 6.0f);
    }

    // The pointer runs from the inner to the outer radius along the slider's angle, measured
    // clockwise from the top, hence sin for x and -cos for y.
    const float inner = (tune ? 0.5f : 0.57f) * r;
    const float outer = 0.86f * r;
    const auto pointAt = [&] (float rho) { return juce::Point<float> (cx + rho * std::sin (angle), cy - rho * std::cos (angle)); };
    g.setColour (tune ? juce::Colour (0xff202328) : juce::Colour (accent).interpolatedWith (juce::Colours::white, 0.3f));
    g.drawLine ({ pointAt (inner), pointAt (outer) }, tune ? 2.8f : 2.0f);
}

juce::Rectangle<int> VeskLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    // The usable width leaves a 10-pixel margin on each side and never drops below 1: a parent
    // narrower than 21 pixels gives 1.
    const int available = juce::jmax (parentArea.getWidth(), 21) - 20;
    const int limit = juce::jmin (available, 380);

    // The first layout at the limit finds the widest line; laying out again at that width makes
    // the box hug the text, so a short tip ends up narrower than 380.
    auto layout = layoutTooltip (tipText, limit);
    int w = juce::jmin ((int) std::ceil (layout.getWidth()) + 2, limit);
    layout = layoutTooltip (tipText, w);

    // A tip still taller than the parent at the tight width is widened to the whole usable width
    // to cut its line count.
    if (w < available && layout.getHeight() + 16.0f > (float) parentArea.getHeight())
    {
        layout = layoutTooltip (tipText, available);
        w = available;
    }

    // The padding, 20 across and 16 down, matches the 10- and 8-pixel insets drawTooltip uses, and
    // both sizes are capped at the parent's.
    const int tipWidth = juce::jmin (w + 20, parentArea.getWidth());
    const int tipHeight = juce::jmin ((int) std::ceil (layout.getHeight()) + 16, parentArea.getHeight());

    // Clamps a position so the tip stays inside the parent; when the tip is larger than the
    // parent, the parent's start wins.
    const auto place = [] (int wanted, int start, int length, int size) {
        return juce::jmax (start, juce::jmin (wanted, start + length - size));
    };

    // The tip is placed 12 pixels right of and 18 pixels below the pointer where it fits.
    return { place (screenPos.x + 12, parentArea.getX(), parentArea.getWidth(), tipWidth),
             place (screenPos.y + 18, parentArea.getY(), parentArea.getHeight(), tipHeight), tipWidth, tipHeight };
}

void VeskLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& tipText, int width, int height)
{
    g.setColour (juce::Colour (popupBackground));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
    g.setColour (juce::Colour (deepAmber));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f, 1.0f);

    // The text is laid out again at width minus 20, the same wrap width getTooltipBounds used for
    // its final layout.
    layoutTooltip (tipText, width - 20).draw (g, { 10.0f, 8.0f, (float) (width - 20), (float) (height - 16) });
}
