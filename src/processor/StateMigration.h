#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace StateMigration
{
// States and presets written before tempo sync existed lack `lfosynca` and `lfosyncb`; this adds
// both as "PARAM" children at their default (off). Works on the given tree in place.
void addTempoSyncDefaults (juce::ValueTree state);
} // namespace StateMigration
