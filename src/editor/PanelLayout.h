#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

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

inline juce::Rectangle<int> frameBounds (Section section)
{
    const auto& f = frames[(size_t) section];
    return { f.x, f.y, f.width, f.height };
}
} // namespace PanelLayout
