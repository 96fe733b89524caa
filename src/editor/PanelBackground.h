#pragma once

#include "PanelLayout.h"
#include "SectionFrame.h"

#include <array>
#include <memory>

// The static panel: plate, dot grid, header bar, screws and every section frame's artwork,
// rendered once per size and physical scale into an opaque image and afterwards only drawn.
namespace PanelBackground
{
using Frames = std::array<std::unique_ptr<SectionFrame>, PanelLayout::numSections>;

// Draws the canvas through the cache, rebuilding the cache first when it does not match the
// context's physical scale. Returns true when it rebuilt.
bool paint (juce::Graphics& g, juce::Image& cache, const Frames& frames);
} // namespace PanelBackground
