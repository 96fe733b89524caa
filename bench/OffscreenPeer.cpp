/*
 * Gives a component a peer with no screen. setBounds keeps an RGB image sized to the bounds times
 * the scale, and paintDirtyRegions paints only the collected dirty regions into it through the
 * software renderer, returning how many physical pixels those regions cover.
 */
#include "OffscreenPeer.h"

OffscreenPeer::OffscreenPeer (juce::Component& c, float displayScale)
    : juce::ComponentPeer (c, 0), scale (displayScale), bounds (c.getBounds())
{
    setBounds (bounds, false);
}

void OffscreenPeer::setBounds (const juce::Rectangle<int>& newBounds, bool)
{
    bounds = newBounds;
    // At scale 1.5 a 1000 x 898 component gets a 1500 x 1347 image; each side is at least 1, so
    // even empty bounds keep a valid image.
    const int w = juce::jmax (1, juce::roundToInt ((float) bounds.getWidth() * scale));
    const int h = juce::jmax (1, juce::roundToInt ((float) bounds.getHeight() * scale));
    if (image.getWidth() != w || image.getHeight() != h)
        image = juce::Image (juce::Image::RGB, w, h, true);
    dirty.add (bounds.withZeroOrigin());
}

long OffscreenPeer::paintDirtyRegions()
{
    if (dirty.isEmpty())
        return 0;

    juce::RectangleList<int> physical;
    long pixels = 0;
    for (auto r : dirty)
    {
        const auto p = (r.toFloat() * scale).getSmallestIntegerContainer();
        physical.add (p);
        pixels += (long) p.getWidth() * p.getHeight();
    }
    dirty.clear();

    juce::LowLevelGraphicsSoftwareRenderer context (image, {}, physical);
    context.addTransform (juce::AffineTransform::scale (scale));
    handlePaint (context);
    return pixels;
}
