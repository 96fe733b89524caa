// Preset files: every input is either read into a complete, valid patch that writes and reads
// back identically, or refused with one of the reader's fixed messages; reading never changes
// the disk.
#include "presets/UserPresets.h"
#include "processor/NumberText.h"
#include "processor/ParameterIDs.h"
#include "processor/Vesk8Processor.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
// The processor's library is root/library, which also holds the input file. The rewritten preset
// goes to a separate root/rewritten folder.
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    // One folder per process: two fuzzers sharing one would see each other's files change.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("quorvane-preset-fuzz-" + juce::String ((int) getpid()));
    Vesk8Processor processor { juce::PluginHostType(), root.getChildFile ("library") };
    juce::File input = root.getChildFile ("library").getChildFile ("input.quorvanepreset");
    juce::File rewritten = root.getChildFile ("rewritten").getChildFile ("out.quorvanepreset");

    Harness()
    {
        // Clears anything a previous process with the same pid left behind.
        root.deleteRecursively();
        root.getChildFile ("library").createDirectory();
    }
};

Harness* harness = nullptr;

[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "PresetReadFuzz: %s\n", what.toRawUTF8());
    std::abort();
}

// Accepts only an exact match: one of the fixed strings, or a per-parameter message naming an ID
// from ParameterIDs::all.
bool isReaderMessage (const juce::String& message)
{
    static const juce::StringArray fixed {
        juce::String::fromUTF8 (u8"Use a preset name of 1\u201380 characters without line breaks."),
        "Preset names cannot contain control characters.",
        "This preset does not contain a complete Quorvane patch.",
        "This preset contains missing, duplicate or unknown parameters.",
        "Cannot read this preset file (missing, empty or too large).",
        "This is not a supported Quorvane preset file.",
        "Invalid preset identity.",
    };

    if (fixed.contains (message))
        return true;

    for (const char* id : ParameterIDs::all)
        if (message == "This preset contains an invalid value for " + juce::String (id) + "."
            || message == "Missing preset parameter: " + juce::String (id))
            return true;

    return false;
}

// The listing is recursive and includes directories, each by full path. A new or removed folder
// shows up as well as changed bytes.
juce::String describeFolder (const juce::File& folder)
{
    juce::String description;
    // Bytes, not text: the input is arbitrary and must not pass through the text readers.
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        description << file.getFullPathName() << " " << bytes.toBase64Encoding() << "\n";
    }
    return description;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& presets = harness->processor.userPresets;
    // A failed write is tolerated only for empty input.
    if (! harness->input.replaceWithData (data, size) && size > 0)
        fail ("could not write the input file");

    // The snapshot is taken after the input is written, so the input file itself is part of the
    // comparison.
    const auto before = describeFolder (presets.getDirectory());
    UserPresets::Preset preset;
    // A sentinel name. Only the name is checked to prove that a refused file left the preset
    // alone.
    preset.name = "untouched";
    const auto result = presets.read (harness->input, preset);

    if (describeFolder (presets.getDirectory()) != before)
        fail ("reading changed the disk");

    if (result.failed())
    {
        if (! isReaderMessage (result.getErrorMessage()))
            fail ("unexpected message: " + result.getErrorMessage());
        if (preset.name != "untouched")
            fail ("a refused file filled the preset");
        return 0;
    }

    // An accepted preset needs a valid ID and name, exactly one child per parameter ID, and a
    // state that passes the processor's own validation.
    if (! UserPresets::validId (preset.id) || UserPresets::validateName (preset.name).failed()
        || preset.state.getNumChildren() != (int) ParameterIDs::all.size() || presets.validateState (preset.state).failed())
        fail ("an accepted file gave an invalid preset");

    if (auto written = presets.write (harness->rewritten, preset); written.failed())
        fail ("an accepted preset cannot be written: " + written.getErrorMessage());

    UserPresets::Preset back;
    // The ID and name must come back as exactly the same text.
    if (presets.read (harness->rewritten, back).failed() || back.id != preset.id || back.name != preset.name)
        fail ("a written preset does not read back");

    for (const char* id : ParameterIDs::all)
    {
        const auto a = preset.state.getChildWithProperty ("id", juce::String (id)).getProperty ("value").toString();
        const auto b = back.state.getChildWithProperty ("id", juce::String (id)).getProperty ("value").toString();
        // Values are compared by what NumberText::readDecimal returns, not as text. A value
        // written with different digits passes if both read the same.
        if (NumberText::readDecimal (a) != NumberText::readDecimal (b))
            fail (juce::String ("value of ") + id + " changed from " + a + " to " + b);
    }

    return 0;
}
