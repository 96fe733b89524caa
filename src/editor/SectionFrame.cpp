/*
 * Draws one panel section: paintArtwork paints the box, the title and, for titles starting with
 * "VOICES", an amber dot and two divider lines, while paint draws only the peak light, and only in
 * the frame titled "DISTORTION". The editor passes the peak in through the "outputPeak" property
 * and then repaints just getPeakLightArea, so that area must keep covering the ellipse drawn in
 * paint.
 */
#include "SectionFrame.h"

#include "VeskLookAndFeel.h"

SectionFrame::SectionFrame (juce::String frameTitle) : title (std::move (frameTitle))
{
    // The frame takes no clicks itself, but the controls placed inside it still get theirs.
    setInterceptsMouseClicks (false, true);
}

void SectionFrame::paintArtwork (juce::Graphics& g) const
{
    // The header frame sets this property, so it draws no box, line or title.
    if ((bool) getProperties()["transparent"])
        return;

    const int w = getWidth(), h = getHeight();
    // The half-pixel inset keeps the one-pixel outline on pixel centres; jmax stops a zero-size
    // frame from making a negative box.
    const juce::Rectangle<float> box (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0));

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xcc17191c), 0.0f, juce::Colour (0xe60d0e10), (float) h - 0.5f));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (juce::Colour (VeskLookAndFeel::frameOutline));
    g.drawRoundedRectangle (box, 8.0f, 1.0f);

    // The highlight is inset 8 pixels on each side, so it is drawn only when the frame is wider
    // than 16 pixels.
    if (w - 8 > 8)
    {
        g.setColour (juce::Colour (0x06ffffff));
        g.fillRect (8, 1, w - 16, 1);
    }

    const bool voices = title.startsWith ("VOICES");
    if (voices)
    {
        g.setColour (juce::Colour (VeskLookAndFeel::amber));
        g.fillEllipse (13.0f, 18.0f, 7.0f, 7.0f);

        if (w - 14 > 14)
        {
            g.setColour (juce::Colour (0xff292b2e));
            g.fillRect (14, 74, w - 28, 1);
            g.fillRect (14, 286, w - 28, 1);
        }
    }

    if (title.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffc5c9d1));
        g.setFont (VeskLookAndFeel::headingFont (17.0f));
        // In voice frames the title starts at x 29, clear of the dot at x 13 to 20, and leaves 130
        // pixels on the right; other frames use 16-pixel margins.
        const auto area = voices ? juce::Rectangle<int> (29, 12, w - 130, 20) : juce::Rectangle<int> (16, 12, w - 32, 20);
        g.drawText (title, area, juce::Justification::centredLeft, true);
    }
}

juce::Rectangle<int> SectionFrame::getPeakLightArea() const
{
    return { getWidth() - 28, 16, 10, 10 };
}

juce::Colour SectionFrame::peakLightColour (double peak)
{
    // Above 0.99 the light turns solid red. Below that it is mint with an alpha of three times the
    // peak, at least 0.15 and full from about 0.33: a peak of 0.1 gives alpha 0.3.
    if (peak > 0.99)
        return juce::Colour (VeskLookAndFeel::warmRed);

    return juce::Colour (VeskLookAndFeel::mint).withAlpha ((float) juce::jlimit (0.15, 1.0, 3.0 * peak));
}

void SectionFrame::paint (juce::Graphics& g)
{
    if (title != "DISTORTION")
        return;

    const auto peak = getProperties()["outputPeak"];
    // A void property, as before the editor's first update, counts as silence and shows the 0.15
    // minimum.
    g.setColour (peakLightColour (peak.isVoid() ? 0.0 : (double) peak));
    // This 6-pixel ellipse at x w-26, y 18 lies inside the 10-pixel square at x w-28, y 16 that
    // getPeakLightArea returns.
    g.fillEllipse ((float) getWidth() - 26.0f, 18.0f, 6.0f, 6.0f);
}

std::unique_ptr<juce::AccessibilityHandler> SectionFrame::createAccessibilityHandler()
{
    // A screen reader skips the frame and reaches the controls inside it.
    return createIgnoredAccessibilityHandler (*this);
}
