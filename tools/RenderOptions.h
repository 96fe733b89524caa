#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The renderer's command line, parsed strictly: every number must be read whole ("1.5x" is an
// error), every option is known and given at most once unless it is repeatable. Checks that need
// the processor or the files (parameter IDs and ranges, readable inputs) happen when they are
// applied.
class RenderOptions
{
public:
    enum class SampleFormat { float32, int24, int16 };

    struct NoteHold
    {
        int voice = 1;          // 1 to 8
        double start = 0.0;     // seconds
        double length = -1.0;   // seconds; negative holds to the end
    };

    struct ParameterSetting
    {
        juce::String id;
        double value = 0.0;
        juce::String text;      // as given, for messages
    };

    // The command line's arguments as text, or a one-line reason: the framework's strings assume
    // well-formed UTF-8, and a file name in another encoding must be refused, not misread.
    static juce::Result readArguments (int count, const char* const* arguments, juce::StringArray& result);

    // Fills options or returns a one-line reason.
    static juce::Result parse (const juce::StringArray& arguments, RenderOptions& options);
    static juce::String getUsage();

    bool showHelp = false;
    bool showVersion = false;
    juce::File output;
    double seconds = 10.0;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int channels = 2;
    SampleFormat format = SampleFormat::float32;
    std::vector<ParameterSetting> settings;
    std::vector<NoteHold> notes;
    juce::File midiFile, inputFile, cvFile, stateFile, saveStateFile, plugin, presetFile, mappingsFile;
    std::optional<double> tempo;
    juce::String program;       // a number or a program name; empty when not given
    juce::String quality;       // "eco", "standard" or "high"; empty when not given

    // The editor as it looks at the end of the render, written as a PNG file.
    juce::File snapshotFile;
    int snapshotWidth = 1000, snapshotHeight = 898; // the window size asked for; the editor's limits apply
    double snapshotScale = 1.0;                      // the display scale: the image is this much larger
    // What is open over the panel in the picture.
    enum class Overlay { none, options, about, menu };
    Overlay snapshotOverlay = Overlay::none;

    // Strict readers: the whole text must be the number, with no spaces or trailing characters.
    static std::optional<double> parseNumber (const juce::String& text);
    static std::optional<int> parseInteger (const juce::String& text);
};
