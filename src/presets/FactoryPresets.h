#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace FactoryPresets
{
struct Setting
{
    const char* id;
    float value; // in the parameter's own range: position, 0/1 or choice index
};

struct Preset
{
    const char* name;
    std::int32_t base; // -1, or the entry whose settings go first
    const Setting* settings;
    std::size_t count;
};

inline constexpr Setting organ[] = {
    { "modsrc12", 1.0f }, { "modsrc34", 1.0f }, { "modsrc56", 1.0f }, { "modsrc78", 1.0f },
    { "hold1234", 0.0f }, { "hold5678", 0.0f }, { "pitch1234", 0.9f }, { "pitch5678", 0.9f },
    { "dlymod1", 0.0f }, { "dlymod2", 0.0f }, { "dlytime1", 0.45f }, { "dlytime2", 0.6f },
    { "dlyfb", 0.35f }, { "dlymix", 0.4f }, { "distmix", 0.0f }
};

inline constexpr Setting fmTwoLoops[] = {
    { "modsrc12", 2.0f }, { "modsrc34", 2.0f }, { "modsrc56", 2.0f }, { "modsrc78", 2.0f },
    { "fmstruct", 0.0f }, { "mod12", 0.5f }, { "mod34", 0.5f }, { "mod56", 0.5f }, { "mod78", 0.5f }
};

inline constexpr Setting lfo[] = {
    { "modsrc12", 0.0f }, { "modsrc56", 0.0f }, { "mod12", 0.4f }, { "mod56", 0.4f },
    { "lfofreqa", 0.35f }, { "lfofreqb", 0.55f }, { "lfoandor", 0.0f }
};

inline constexpr Setting delayReverb[] = {
    { "dlytime1", 0.55f }, { "dlytime2", 0.7f }, { "dlyfb", 0.33f }, { "dlymix", 0.5f },
    { "dlymod1", 0.0f }, { "dlymod2", 0.0f }
};

inline constexpr Setting distortion[] = { { "distdrive", 0.6f }, { "distmix", 0.7f } };

// Program order is the host's program list; never reorder, hosts save the index.
inline constexpr std::array<Preset, 5> presets { {
    { "01 Organ", -1, organ, std::size (organ) },
    { "02 FM Two Loops", 0, fmTwoLoops, std::size (fmTwoLoops) },
    { "03 LFO", 0, lfo, std::size (lfo) },
    { "04 Delay Reverb", 0, delayReverb, std::size (delayReverb) },
    { "05 Distortion", 3, distortion, std::size (distortion) },
} };

// Applies entry `index` (0..4, trusted) with its bases first, notifying the host of each change.
// Callers reset the parameters to their defaults before.
void applySettings (int index, juce::AudioProcessorValueTreeState& parameterState);

// Index of the program whose name matches (ignoring case), or of the number given as text
// ("0".."4"); -1 otherwise.
int indexFromText (const juce::String& text);
} // namespace FactoryPresets
