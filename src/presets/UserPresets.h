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

    // Reads a whole value in the strict decimal form presets and states use ("+1", ".5", "1E-3";
    // not "0x1", "1.0f", "-"). False for anything else.
    static bool parseDecimal (const juce::String& text, double& value);

    // Strict UTF-8 without zero bytes. The framework's text and XML readers run past the end of
    // malformed UTF-8, so untrusted bytes pass this first.
    static bool isValidUtf8 (const char* data, size_t size);

    // Text the framework's XML parser can take safely: valid UTF-8, at most maximumMarkup '<'
    // characters (it recurses once per nesting level; a patch needs fewer than a hundred
    // elements) and no processing instruction but a leading declaration (it can loop on one).
    static constexpr int maximumMarkup = 512;
    static bool isParsableText (const char* data, size_t size);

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
