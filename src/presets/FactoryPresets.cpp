/*
 * Applies factory programs to the parameter state and turns user text into a program index.
 */
#include "FactoryPresets.h"

void FactoryPresets::applySettings (int index, juce::AudioProcessorValueTreeState& parameterState)
{
    const auto& preset = presets[(size_t) index];

    // Bases are applied first by recursion, so this entry's settings override them. For example,
    // entry 4 applies entry 0, then entry 3, then its own settings.
    if (preset.base >= 0)
        applySettings (preset.base, parameterState);

    for (size_t i = 0; i < preset.count; ++i)
    {
        const auto& setting = preset.settings[i];
        // Unknown ids are skipped, and each value is converted from the parameter's own range to
        // 0..1.
        if (auto* parameter = parameterState.getParameter (setting.id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
    }
}

int FactoryPresets::indexFromText (const juce::String& text)
{
    const auto trimmed = text.trim();

    // A single digit below the program count is taken as an index, so "3" gives 3, while "7" goes
    // on to the name search.
    if (trimmed.length() == 1 && trimmed[0] >= '0' && trimmed[0] < (juce::juce_wchar) ('0' + (int) presets.size()))
        return trimmed[0] - '0';

    for (size_t i = 0; i < presets.size(); ++i)
        if (trimmed.equalsIgnoreCase (presets[i].name))
            return (int) i;

    return -1;
}
