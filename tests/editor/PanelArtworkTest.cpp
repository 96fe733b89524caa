#include "EditorFixture.h"

#include "editor/SignalDisplay.h"
#include "editor/VeskKnob.h"
#include "editor/VeskLookAndFeel.h"

using PanelArtworkTest = EditorFixture;

namespace
{
// Paints a component into an image at a display scale, as a window on such a display would.
juce::Image paintAt (juce::Component& c, float scale)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}
} // namespace

TEST_F (PanelArtworkTest, TheBackgroundIsRenderedOnceAtThePhysicalScaleAndAgainOnlyAfterAResize)
{
    struct Case
    {
        int width;
        float displayScale;
        int imageWidth, imageHeight;
    };
    for (const auto& c : { Case { 1240, 2.0f, 2480, 2226 }, Case { 1000, 2.0f, 2000, 1795 }, Case { 1600, 1.0f, 1600, 1436 } })
    {
        editor->setSize (c.width, juce::roundToInt (c.width * 1113.0 / 1240.0));
        EXPECT_FALSE (editor->getBackgroundCache().isValid()) << "a resize empties the cache";
        paintAt (*editor, c.displayScale);
        EXPECT_EQ (editor->getBackgroundCache().getWidth(), c.imageWidth) << c.width << " at " << c.displayScale;
        EXPECT_EQ (editor->getBackgroundCache().getHeight(), c.imageHeight) << c.width << " at " << c.displayScale;
    }

    // Painting again at the same size reuses the image.
    const auto* pixels = juce::Image::BitmapData (const_cast<juce::Image&> (editor->getBackgroundCache()), juce::Image::BitmapData::readOnly).data;
    paintAt (*editor, 1.0f);
    EXPECT_EQ (juce::Image::BitmapData (const_cast<juce::Image&> (editor->getBackgroundCache()), juce::Image::BitmapData::readOnly).data, pixels);
}

TEST_F (PanelArtworkTest, ThePeakLightShowsTheOutputLevel)
{
    struct Case
    {
        double peak;
        juce::Colour colour;
    };
    const auto green = juce::Colour (VeskLookAndFeel::mint);
    for (const auto& c : { Case { 0.0, green.withAlpha (0.15f) }, Case { 0.2, green.withAlpha (0.6f) }, Case { 0.34, green },
                           Case { 0.99, green }, Case { 1.0, juce::Colour (VeskLookAndFeel::warmRed) } })
        EXPECT_EQ (SectionFrame::peakLightColour (c.peak).getARGB(), c.colour.getARGB()) << c.peak;

    // The light lands in the frame's top-right corner of the painted panel.
    processor->outputPeakLevel.store (1.0f);
    editor->setSize (1240, 1113);
    editor->refreshVisuals();
    const auto image = paintAt (*editor, 1.0f);
    const auto frame = PanelLayout::frameBounds (PanelLayout::distortion);
    const auto lit = image.getPixelAt (frame.getRight() - 23, frame.getY() + 21);
    EXPECT_GT (lit.getRed(), 200) << lit.toDisplayString (true);
    EXPECT_LT (lit.getGreen(), 120) << lit.toDisplayString (true);
}

TEST_F (PanelArtworkTest, TheChartStopsRepaintingAfterThirtyStillTicksAndPlotsItsSamples)
{
    SignalDisplay chart;
    chart.setSize (232, 40);
    auto* repaints = new RepaintRecorder();
    chart.setCachedComponentImage (repaints);
    chart.setVisible (true);

    chart.reset (0.5f);
    const int afterReset = repaints->total();
    for (int tick = 1; tick <= 30; ++tick)
    {
        chart.append (0.5f + 0.0005f * (float) (tick % 2)); // moves by less than 0.001
        EXPECT_EQ (chart.getStillCount(), tick);
    }
    EXPECT_EQ (repaints->total(), afterReset + 30); // the 30th still tick still repaints

    for (int tick = 0; tick < 10; ++tick)
        chart.append (0.5f);
    EXPECT_EQ (chart.getStillCount(), 31);
    EXPECT_EQ (repaints->total(), afterReset + 30);

    chart.append (-0.5f);
    EXPECT_EQ (chart.getStillCount(), 0);
    EXPECT_EQ (repaints->total(), afterReset + 31);
    EXPECT_EQ (chart.getSample (SignalDisplay::historySize - 1), -0.5f); // the newest is drawn last
    chart.setCachedComponentImage (nullptr);

    // A constant 1 plots 0.38 of the plot height above the centre line, -1 as far below.
    chart.setSize (232, 80);
    for (const float v : { 1.0f, -1.0f })
    {
        chart.reset (v);
        const auto image = paintAt (chart, 1.0f);
        const float ih = 80.0f - 20.0f;
        const float expected = 10.0f + ih / 2.0f - 0.38f * ih * v;

        const auto glow = [&] (int y) { const auto p = image.getPixelAt (60, y); return (int) p.getGreen() * (int) p.getAlpha(); };
        int brightest = 0;
        for (int y = 0; y < 80; ++y)
            if (glow (y) > glow (brightest))
                brightest = y;
        EXPECT_NEAR ((float) brightest + 0.5f, expected, 1.0f) << v;
    }
}

TEST_F (PanelArtworkTest, KnobBodiesAreRenderedOncePerDiameterAndKind)
{
    // The look and feel caches a body per rounded diameter and tune flag. The panel uses eight
    // diameters, the silver tune body only at 68.
    paintAt (*editor, 1.0f);
    auto& lf = dynamic_cast<VeskLookAndFeel&> (editor->getLookAndFeel());
    EXPECT_EQ (lf.getKnobCacheSize(), 7u); // with the chart hidden the rate knobs share 58 with the delay's

    processor->lfoChartVisible.store (true);
    editor->refreshVisuals();
    paintAt (*editor, 1.0f);
    EXPECT_EQ (lf.getKnobCacheSize(), 8u);
    paintAt (*editor, 2.0f);
    EXPECT_EQ (lf.getKnobCacheSize(), 8u);
}

TEST (VeskLookAndFeel, KnobsWithoutADiameterDrawAt64AndTuneKnobsGetTheSilverBody)
{
    VeskLookAndFeel lf;
    juce::Slider plain;
    plain.setComponentID ("mod12");
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (image);
        lf.drawRotarySlider (g, 0, 0, 200, 200 + 36, 0.5f, 0.0f, 6.0f, plain);
    }
    // A 64-unit disc centred at (100, 100): inside at radius 30, outside (apart from the shadow) at 36.
    EXPECT_GT (image.getPixelAt (100 + 30, 100).getAlpha(), 200);
    EXPECT_LT (image.getPixelAt (100 + 38, 96).getAlpha(), 40);

    juce::Slider tune;
    tune.setComponentID ("tune3");
    tune.getProperties().set ("diameter", 64);
    juce::Image silver (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (silver);
        lf.drawRotarySlider (g, 0, 0, 200, 236, 0.0f, 0.0f, 6.0f, tune);
    }
    EXPECT_GT (silver.getPixelAt (100 + 25, 100).getBrightness(), 0.6f); // the bright rim
    EXPECT_LT (image.getPixelAt (100 + 25, 100).getBrightness(), 0.4f);  // the dark metal
    EXPECT_GT (silver.getPixelAt (100, 100).getRed(), 200);              // the amber dot
    EXPECT_EQ (lf.getKnobCacheSize(), 2u);
}

TEST (VeskLookAndFeel, TooltipsWrapWithinTheirLimitAndStayInsideTheWindow)
{
    VeskLookAndFeel lf;
    const juce::String longText = "Delay-time modulation from the right sidechain channel. Raise delay MOD 1/2. "
                                  "In a host that routes the sidechain, the routed input is used for CV.";
    struct Case
    {
        int areaWidth, maxTipWidth;
    };
    for (const auto& c : { Case { 300, 300 }, Case { 1000, 400 } })
    {
        const juce::Rectangle<int> area (0, 0, c.areaWidth, 600);
        const auto tip = lf.getTooltipBounds (longText, { 10, 10 }, area);
        EXPECT_LE (tip.getWidth(), c.maxTipWidth) << c.areaWidth; // text width at most 280 or 380, plus 20
        EXPECT_GT (tip.getWidth(), c.maxTipWidth - 40) << c.areaWidth;
        // Beside the pointer, moved left only as far as the window's edge needs.
        EXPECT_EQ (tip.getPosition(), juce::Point<int> (juce::jmin (22, c.areaWidth - tip.getWidth()), 28));
    }

    // Near the bottom-right corner the tip is moved inside rather than clipped.
    const juce::Rectangle<int> area (0, 0, 1000, 600);
    const auto tip = lf.getTooltipBounds ("Sensor 1: 0.0 %", { 990, 595 }, area);
    EXPECT_TRUE (area.contains (tip)) << tip.toString();
    EXPECT_EQ (tip.getRight(), 1000);
    EXPECT_EQ (tip.getBottom(), 600);
}

TEST (VeskLookAndFeel, BothPanelFacesAreCompiledIn)
{
    EXPECT_EQ (VeskLookAndFeel::monoFont (12.0f).getTypefaceName(), "JetBrains Mono");
    EXPECT_EQ (VeskLookAndFeel::headingFont (12.0f).getTypefaceName(), "Roboto Condensed");
    EXPECT_FLOAT_EQ (VeskLookAndFeel::headingFont (17.0f).getExtraKerningFactor(), 0.07f);
    EXPECT_FLOAT_EQ (VeskLookAndFeel::monoFont (13.0f).getHeight(), 13.0f);
    // A monospaced face: every character as wide as the next.
    EXPECT_FLOAT_EQ (VeskLookAndFeel::monoFont (12.0f).getStringWidthFloat ("iiii"), VeskLookAndFeel::monoFont (12.0f).getStringWidthFloat ("WWWW"));
}
