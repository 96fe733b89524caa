#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The user preset library: one XML file per preset, named by the preset's id, in one folder.
// Message thread only; keeps no cache, every call goes to the disk.
class UserPresets
{
public:
    struct Preset
    {
        juce::String id;      // 32 lower-case hexadecimal characters
        juce::String name;    // trimmed display name
        juce::ValueTree state; // "PARAMETERS" with one "PARAM" per parameter and "factoryProgram"
    };

    static constexpr juce::int64 maximumFileSize = 1048576;
    static constexpr const char* fileExtension = ".quorvanepreset";

    // An empty folder selects defaultDirectory().
    UserPresets (juce::AudioProcessorValueTreeState& parameterState, const juce::File& folder);

    // "Application Support/Quorvane/Presets" inside the user's application-data folder.
    static juce::File defaultDirectory();

    const juce::File& getDirectory() const noexcept { return directory; }

    static bool validId (const juce::String& id);
    static juce::Result validateName (const juce::String& name);

    juce::File fileFor (const juce::String& id) const;

    juce::Result validateState (const juce::ValueTree& state) const;
    juce::Result read (const juce::File& file, Preset& out) const;
    std::vector<Preset> list() const;
    juce::Result load (const juce::String& id, Preset& out) const;
    juce::Result write (const juce::File& file, const Preset& preset) const;
    juce::Result save (const juce::String& name, const juce::ValueTree& state, Preset& out,
                       const juce::String& existingId) const;

private:
    juce::AudioProcessorValueTreeState& parameters;
    const juce::File directory;

    JUCE_DECLARE_NON_COPYABLE (UserPresets)
};
