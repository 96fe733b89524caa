#pragma once

#include "ParameterMidiMapping.h"

// ".quorvanemidi" files: the text of ParameterMidiMapping::serialise with "\r\n" line ends.
// Legacy ".tessarilmidi" files are read too. Message thread.
class MappingFile
{
public:
    static constexpr const char* extension = ".quorvanemidi";
    static constexpr const char* legacyExtension = ".tessarilmidi";
    static constexpr const char* wrongExtension = "Use the .quorvanemidi filename extension.";

    // "Mappings/Controller.quorvanemidi" beside the user preset folder.
    static juce::File getDefaultFile (const juce::File& userPresetFolder);

    // Checks the extension and the file, then restores; nothing changes on failure.
    static juce::Result load (ParameterMidiMapping& mapping, const juce::File& file);

    // A name without an extension gets ".quorvanemidi". Written through a temporary file, so a
    // failed save leaves any earlier file whole.
    static juce::Result save (const ParameterMidiMapping& mapping, const juce::File& file);

    // The file with ".quorvanemidi" appended when it has no extension.
    static juce::File withDefaultExtension (const juce::File& file);
};
