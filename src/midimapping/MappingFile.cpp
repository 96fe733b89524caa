/*
 * Reads and writes mapping files. load checks the extension and the size before handing the text
 * to ParameterMidiMapping::restore. save adds the default extension, creates the folder, and
 * writes through a temporary file that then replaces the target.
 */
#include "MappingFile.h"

juce::File MappingFile::getDefaultFile (const juce::File& userPresetFolder)
{
    return userPresetFolder.getParentDirectory().getChildFile ("Mappings").getChildFile (juce::String ("Controller") + extension);
}

juce::File MappingFile::withDefaultExtension (const juce::File& file)
{
    return file.getFileExtension().isEmpty() ? file.getSiblingFile (file.getFileNameWithoutExtension() + extension) : file;
}

juce::Result MappingFile::load (ParameterMidiMapping& mapping, const juce::File& file)
{
    // hasFileExtension takes a semicolon-separated list, so reading accepts either extension,
    // while save accepts only the current one.
    if (! file.hasFileExtension (juce::String (extension) + ";" + legacyExtension))
        return juce::Result::fail (wrongExtension);

    const auto size = file.getSize();
    // The size cap rejects an oversized file before its text is loaded; an empty file fails here
    // too.
    if (! file.existsAsFile() || size < 1 || size > ParameterMidiMapping::maximumTextLength)
        return juce::Result::fail ("Cannot read this MIDI mapping file.");

    return mapping.restore (file.loadFileAsString());
}

juce::Result MappingFile::save (const ParameterMidiMapping& mapping, const juce::File& chosen)
{
    const auto file = withDefaultExtension (chosen);
    if (! file.hasFileExtension (extension))
        return juce::Result::fail (wrongExtension);

    const auto failed = juce::Result::fail ("Could not save MIDI mappings.");
    if (! file.getParentDirectory().createDirectory())
        return failed;

    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithText (mapping.serialise(), false, false, "\r\n") || ! temporary.overwriteTargetFileWithTemporary())
        return failed;

    return juce::Result::ok();
}
