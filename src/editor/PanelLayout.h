#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>

// The panel's fixed geometry, in canvas units. The editor scales the whole canvas uniformly, so
// every coordinate of the panel is one of these or relative to one of these frames.
namespace PanelLayout
{
inline constexpr int canvasWidth = 1240;
inline constexpr int canvasHeight = 1113;

enum Section
{
    distortion,
    modDelay,
    hyperLfo,
    crossModulation,
    voices12,
    voices34,
    voices56,
    voices78,
    pads,
    footer,
    header,
    numSections
};

inline constexpr std::array<const char*, numSections> titles {
    "DISTORTION", "MOD DELAY", "HYPER LFO", "CROSS-MODULATION & DRONE HOLDS",
    "VOICES 1 - 2", "VOICES 3 - 4", "VOICES 5 - 6", "VOICES 7 - 8",
    "PRESSURE TOUCH PADS", "", ""
};

struct Frame
{
    int x, y, width, height;
};

inline constexpr std::array<Frame, numSections> frames { {
    { 928, 96, 284, 200 },
    { 428, 96, 484, 200 },
    { 28, 96, 384, 200 },
    { 28, 316, 1184, 128 },
    { 28, 464, 284, 328 },
    { 328, 464, 284, 328 },
    { 628, 464, 284, 328 },
    { 928, 464, 284, 328 },
    { 28, 814, 1184, 206 },
    { 28, 1038, 1184, 70 },
    { 0, 0, 1240, 56 },
} };

// Pair numbers as they appear in the per-pair parameter ids (mod12, sharp34, ...).
inline constexpr std::array<int, 4> pairNumbers { 12, 34, 56, 78 };

// Places content of a fixed size centred in an area, with a 20-unit margin where there is room,
// never enlarged and never shrunk below minimumScale.
inline juce::AffineTransform centredFit (float areaWidth, float areaHeight, float contentWidth, float contentHeight,
                                         float minimumScale = 0.0f)
{
    const float s = juce::jmax (minimumScale, juce::jmin ((areaHeight - 40.0f) / contentHeight, (areaWidth - 40.0f) / contentWidth, 1.0f));
    return juce::AffineTransform::scale (s).translated ((areaWidth - contentWidth * s) / 2.0f, (areaHeight - contentHeight * s) / 2.0f);
}

// Where the canvas is drawn in a window of any size: as large as fits both the width and the
// height (keeping its proportions) up to maximumScale, and centred on whole pixels. A window of the
// canvas's proportions to within half a pixel, as window sizes are whole pixels, is fitted by its
// width so that the canvas covers it.
struct CanvasPlacement
{
    float scale;
    int x, y;
};

inline CanvasPlacement placeCanvas (int windowWidth, int windowHeight, float maximumScale)
{
    const float byWidth = (float) windowWidth / (float) canvasWidth;
    const float byHeight = (float) windowHeight / (float) canvasHeight;
    const bool proportional = std::abs ((float) windowHeight - (float) canvasHeight * byWidth) < 0.5f;
    const float scale = juce::jmax (0.0f, juce::jmin (maximumScale, proportional ? byWidth : juce::jmin (byWidth, byHeight)));
    return { scale, juce::jmax (0, juce::roundToInt (((float) windowWidth - (float) canvasWidth * scale) / 2.0f)),
             juce::jmax (0, juce::roundToInt (((float) windowHeight - (float) canvasHeight * scale) / 2.0f)) };
}

inline juce::Rectangle<int> frameBounds (Section section)
{
    const auto& f = frames[(size_t) section];
    return { f.x, f.y, f.width, f.height };
}
} // namespace PanelLayout
