/*
 * Renders the panel's static artwork once into an opaque image at the context's physical pixel
 * scale, then draws that image scaled back down on every paint. paintPlate draws the plate, its
 * gradient, the dot grid limited to the clip bounds, the header bar, the outline, the title and
 * four screws. paint then adds each frame's artwork at its position. It rebuilds only when there
 * is no cache or the cache's pixel size no longer matches.
 */
#include "PanelBackground.h"

#include "PanelLayout.h"
#include "VeskLookAndFeel.h"

#include <cmath>

namespace
{
// The plate and header in canvas units, without the frames.
void paintPlate (juce::Graphics& g)
{
    constexpr float w = (float) PanelLayout::canvasWidth, h = (float) PanelLayout::canvasHeight;
    const auto outline = juce::Colour (VeskLookAndFeel::frameOutline);

    g.fillAll (juce::Colour (VeskLookAndFeel::panelBlack));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1f2127), 620.0f, 80.0f,
                                             juce::Colour (VeskLookAndFeel::panelBlack), 1220.0f, 1100.0f, true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 9.0f);

    // Each dot is a square of the unit circle's area: at this faintness the two look the same,
    // and twenty thousand rectangles fill in a fraction of the time of as many ellipses.
    const float side = std::sqrt (juce::MathConstants<float>::pi) / 2.0f;
    // side is about 0.886 and inset about 0.057, which centres each square in its one-unit cell.
    const float inset = (1.0f - side) / 2.0f;
    const auto clip = g.getClipBounds();
    juce::RectangleList<float> dots;
    // Rows run every 8 units from 64 up to 1104 (131 rows), and columns from 8 to 1224 (153
    // columns), which gives 20043 dots on a full canvas.
    for (int y = 64; (float) y < h - 3.0f; y += 8)
    {
        // The one-unit slack keeps a dot that only touches the clip edge.
        if (y + 1 < clip.getY() || y > clip.getBottom())
            continue;

        for (int x = 8; (float) x < w - 8.0f; x += 8)
            if (x + 1 >= clip.getX() && x <= clip.getRight())
                dots.addWithoutMerging ({ (float) x + inset, (float) y + inset, side, side });
    }
    g.setColour (juce::Colour (0x06ffffff));
    g.fillRectList (dots);

    g.setColour (juce::Colour (0xff17181c));
    g.fillRect (0.0f, 0.0f, w, 56.0f);
    g.setColour (outline);
    g.fillRect (0.0f, 55.0f, w, 1.0f);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 9.0f, 1.0f);

    g.setColour (juce::Colour (0xffe4e7ec));
    g.setFont (VeskLookAndFeel::headingFont (24.0f));
    g.drawText ("QUORVANE", juce::Rectangle<int> (28, 10, 144, 34), juce::Justification::centredLeft, true);
    VeskLookAndFeel::text (g, "v0.1.0 / 64-bit", { 185, 14, 220, 28 }, 13.0f, juce::Colour (VeskLookAndFeel::captionGrey));

    for (const auto centre : { juce::Point<float> (14.0f, 64.0f), juce::Point<float> (w - 14.0f, 64.0f),
                               juce::Point<float> (14.0f, h - 12.0f), juce::Point<float> (w - 14.0f, h - 12.0f) })
    {
        g.setColour (juce::Colour (0xff282b2f));
        g.fillEllipse (centre.x - 5.0f, centre.y - 5.0f, 10.0f, 10.0f);
        g.setColour (juce::Colour (0xff0e1012));
        g.drawLine (centre.x - 3.0f, centre.y - 2.0f, centre.x + 3.0f, centre.y + 2.0f, 2.0f);
    }
}

} // namespace

namespace PanelBackground
{
bool paint (juce::Graphics& g, juce::Image& cache, const Frames& frames)
{
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // At scale 1.5 the image is 1860 by 1670, because 1669.5 rounds up. The minimum of 1 keeps the
    // image valid when the scale is zero.
    const int width = juce::jmax (1, juce::roundToInt ((float) PanelLayout::canvasWidth * s));
    const int height = juce::jmax (1, juce::roundToInt ((float) PanelLayout::canvasHeight * s));

    bool rebuilt = false;
    // Only a missing cache or a new pixel size triggers a rebuild. Changed frame artwork shows
    // only after the caller resets the cache.
    if (! cache.isValid() || cache.getWidth() != width || cache.getHeight() != height)
    {
        // Not cleared and without alpha, because paintPlate's fillAll covers every pixel first.
        cache = juce::Image (juce::Image::RGB, width, height, false);
        juce::Graphics ig (cache);
        ig.addTransform (juce::AffineTransform::scale (s));
        paintPlate (ig);

        for (const auto& frame : frames)
        {
            if (frame == nullptr)
                continue;

            // Restoring the state after each frame keeps its origin offset from adding into the
            // next frame's.
            juce::Graphics::ScopedSaveState state (ig);
            ig.setOrigin (frame->getPosition());
            frame->paintArtwork (ig);
        }

        rebuilt = true;
    }

    // Scaling by 1 / s maps the physical-size image back to canvas units, so each cache pixel
    // lands on one device pixel.
    g.drawImageTransformed (cache, juce::AffineTransform::scale (1.0f / s));
    return rebuilt;
}
} // namespace PanelBackground
