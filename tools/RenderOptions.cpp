/*
 * Turns the program's arguments into a RenderOptions. readArguments converts the raw C strings
 * into juce::Strings and rejects any that are not UTF-8. parse walks them once, accepting "--name
 * value" or "--name=value" and refusing unknown, valueless or repeated options. It checks each
 * value through parseNumber, parseInteger or the note grammar and resolves file names against the
 * working directory. After the loop it applies the rules that join options (an output is required,
 * outputs must differ, snapshot settings need --snapshot), which help and version skip.
 */
#include "RenderOptions.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
// Relative names are resolved against the working directory at the moment of parsing; getChildFile
// returns an absolute path as given.
juce::File fileFromArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

juce::Result parseNote (const juce::String& text, RenderOptions::NoteHold& note)
{
    const auto bad = [&] (const juce::String& why) { return juce::Result::fail ("--note " + text + ": " + why); };

    auto voiceText = text;
    juce::String startText, lengthText;
    // Only the first '@' splits; a second '@' stays in the start text and then fails to parse as a
    // number.
    if (const int at = text.indexOfChar ('@'); at >= 0)
    {
        voiceText = text.substring (0, at);
        startText = text.substring (at + 1);

        // The first '+' that is not an exponent sign separates the length.
        for (int i = 1; i < startText.length(); ++i)
            if (startText[i] == '+' && startText[i - 1] != 'e' && startText[i - 1] != 'E')
            {
                // Because the loop skips a '+' that follows 'e' or 'E', "1@1e+2+3" splits at the
                // second '+', giving start "1e+2" (100 seconds) and length "3".
                lengthText = startText.substring (i + 1);
                startText = startText.substring (0, i);
                if (lengthText.isEmpty())
                    return bad ("the length after '+' is missing");
                break;
            }

        // Catches "1@". A start such as "+2" gets past this test but fails in parseNumber, since
        // from_chars refuses a leading '+'.
        if (startText.isEmpty())
            return bad ("the start time after '@' is missing");
    }

    // from_chars takes no leading spaces or '+', so " 1" and "+1" fail here as well as "1.0".
    const auto voice = RenderOptions::parseInteger (voiceText);
    if (! voice.has_value())
        return bad ("the voice must be a whole number from 1 to 8 (V[@START[+LEN]])");
    if (*voice < 1 || *voice > 8)
        return bad ("voice " + voiceText + " does not exist: voices are 1 to 8");
    note.voice = *voice;

    // Start and length are reset here so that a NoteHold reused by a caller keeps nothing from
    // before.
    note.start = 0.0;
    if (startText.isNotEmpty())
    {
        const auto start = RenderOptions::parseNumber (startText);
        if (! start.has_value() || *start < 0.0)
            return bad ("the start time must be a number of seconds, 0 or more");
        note.start = *start;
    }

    // -1 stands for "no length given", which the usage text describes as holding to the end; a
    // valid length is always above 0, so the two cannot meet.
    note.length = -1.0;
    if (lengthText.isNotEmpty())
    {
        const auto length = RenderOptions::parseNumber (lengthText);
        if (! length.has_value() || *length <= 0.0)
            return bad ("the length must be a number of seconds greater than 0");
        note.length = *length;
    }

    return juce::Result::ok();
}
} // namespace

namespace
{
// The whole text as one number of type T, nothing before or after it.
template <typename T>
std::optional<T> parseWhole (const juce::String& text)
{
    // from_chars reads narrow characters, so the text goes through UTF-8 first; digits outside
    // ASCII then simply fail.
    const auto utf8 = text.toStdString();
    if (utf8.empty())
        return std::nullopt;

    T value {};
    const char* end = utf8.data() + utf8.size();
    // from_chars ignores the locale and reports out-of-range values as errors, so "3000000000"
    // fails as an int; the stop check refuses trailing text such as "12abc" or "1.5 ".
    const auto [stop, error] = std::from_chars (utf8.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}
} // namespace

std::optional<double> RenderOptions::parseNumber (const juce::String& text)
{
    const auto value = parseWhole<double> (text);
    // from_chars for double accepts "inf" and "nan", which the finiteness test turns away.
    return value.has_value() && std::isfinite (*value) ? value : std::nullopt;
}

std::optional<int> RenderOptions::parseInteger (const juce::String& text)
{
    return parseWhole<int> (text);
}

juce::String RenderOptions::getUsage()
{
    return "Usage: quorvane-render -o FILE.wav [options]\n"
           "Renders Quorvane offline, as a host runs it, into a WAV file.\n"
           "\n"
           "  -o FILE.wav          output file (required; also --output), written only when the render succeeds\n"
           "  --seconds S          length in seconds (default 10)\n"
           "  --rate HZ            sample rate, 8000 to 384000 (default 48000)\n"
           "  --block N            block size, 1 to 65536 (default 512)\n"
           "  --channels 1|2       output channels (default 2)\n"
           "  --format f32|s24|s16\n"
           "                       sample format (default f32, IEEE float)\n"
           "  --set ID=VALUE       set a parameter to a plain value in its own range, e.g. --set tune3=0.52\n"
           "                       --set latch1=1 --set modsrc12=2; repeatable\n"
           "  --note V[@START[+LEN]]  hold voice V (1 to 8) by MIDI from START for LEN seconds\n"
           "                       (defaults: 0, to the end), velocity 100; repeatable\n"
           "  --midi FILE.mid      play a standard MIDI file, all tracks merged\n"
           "  --input FILE.wav     audio into \"Ext In\" (a mono file feeds both channels)\n"
           "  --cv FILE.wav        control voltage into \"CV In\": left drives the voices, right the delay\n"
           "  --tempo BPM          tempo reported by the play head (default: none)\n"
           "  --program N|NAME     select a program by number or name before the --set values\n"
           "  --quality eco|standard|high\n"
           "                       the rendering quality option, saved with the state: Eco halves the\n"
           "                       oversampling, High doubles it (default: as the state has it, else standard)\n"
           "  --state FILE         restore a saved plug-in state first\n"
           "  --save-state FILE    write the plug-in state once every setting is applied\n"
           "  --preset FILE        apply a user preset file (.quorvanepreset) after the program\n"
           "  --mappings FILE      apply a MIDI mapping file (.quorvanemidi), so that controllers in\n"
           "                       --midi reach their bound parameters\n"
           "  --plugin PATH        render through a built .vst3 or .lv2 bundle instead of the linked-in processor\n"
           "  --snapshot FILE.png  also write a picture of the plug-in's window as it looks at the end of the render\n"
           "  --snapshot-size WxH  the window size for --snapshot (default 1000x898, 600x539 to 1600x1436; the\n"
           "                       window keeps its aspect ratio)\n"
           "  --snapshot-scale S   the display scale for --snapshot, 0.5 to 4 (default 1): the picture is S times larger\n"
           "  --snapshot-overlay options|about|menu\n"
           "                       show the options or about overlay, or the open preset menu, in the --snapshot\n"
           "  -h, --help           show this help\n"
           "  --version            show the version\n"
           "\n"
           "Settings apply in this order: --state, --quality, --program, --preset, --mappings, --set.\n"
           "Input files at another sample rate are resampled. Bad arguments exit with status 2 and leave no\n"
           "output file.\n";
}

// result is cleared first; on failure it holds the arguments before the bad one. The length test
// exists because JUCE takes an int length, and the message counts arguments from 1.
juce::Result RenderOptions::readArguments (int count, const char* const* arguments, juce::StringArray& result)
{
    result.clear();
    for (int i = 0; i < count; ++i)
    {
        const auto length = std::strlen (arguments[i]);
        if (length > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (arguments[i], (int) length))
            return juce::Result::fail ("argument " + juce::String (i + 1) + " is not UTF-8 text");
        result.add (juce::String::fromUTF8 (arguments[i], (int) length));
    }
    return juce::Result::ok();
}

// options is reset before the walk, so a failed parse leaves defaults plus whatever the arguments
// before the failing one had set.
juce::Result RenderOptions::parse (const juce::StringArray& arguments, RenderOptions& options)
{
    options = RenderOptions();
    juce::StringArray seen;
    bool haveOutput = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto name = arguments[i];
        juce::String value;
        bool hasInlineValue = false;

        // Only "--" options take an inline value, split at the first '=': "--set=tune3=0.52" gives
        // name "--set" and value "tune3=0.52", while "-o=x" stays whole and is refused as unknown.
        if (name.startsWith ("--") && name.containsChar ('='))
        {
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        // Help and version take no value, may repeat, and are checked before the valued list, so
        // "--help=x" counts as help with the inline text dropped.
        if (name == "-h" || name == "--help")
        {
            options.showHelp = true;
            continue;
        }

        if (name == "--version")
        {
            options.showVersion = true;
            continue;
        }

        static const juce::StringArray valued { "-o", "--output", "--seconds", "--rate", "--block", "--channels",
                                                "--format", "--set", "--note", "--midi", "--input", "--cv",
                                                "--tempo", "--plugin", "--program", "--quality", "--state", "--save-state",
                                                "--preset", "--mappings", "--snapshot", "--snapshot-size",
                                                "--snapshot-scale", "--snapshot-overlay" };
        static const juce::StringArray repeatable { "--set", "--note" };

        // Any other word, whether it looks like an option or not, ends the whole parse.
        if (! valued.contains (name))
        {
            if (name.startsWith ("-"))
                return juce::Result::fail ("unknown option " + name + " (see --help)");
            return juce::Result::fail ("unexpected argument '" + name + "' (see --help)");
        }

        // The alias is folded before the repeat check, so "-o a --output b" is reported as -o
        // given twice.
        if (name == "--output")
            name = "-o";

        // The next argument is taken whatever it looks like, so "-o --seconds" names an output
        // file "--seconds".
        if (! hasInlineValue)
        {
            if (i + 1 >= arguments.size())
                return juce::Result::fail ("option " + name + " needs a value");
            value = arguments[++i];
        }

        // seen also records which options appeared, for the snapshot checks after the loop.
        if (! repeatable.contains (name))
        {
            if (seen.contains (name))
                return juce::Result::fail ("option " + name + " is given more than once");
            seen.add (name);
        }

        // Messages echo name and value, e.g. "--rate 44100.5: the sample rate must be a whole
        // number...".
        const auto badValue = [&] (const juce::String& why) {
            return juce::Result::fail (name + " " + value + ": " + why);
        };

        if (name == "-o")
        {
            if (value.isEmpty())
                return badValue ("the output file name is empty");
            options.output = fileFromArgument (value);
            haveOutput = true;
        }
        else if (name == "--seconds")
        {
            const auto seconds = parseNumber (value);
            // The upper bound of 86400 seconds is one day.
            if (! seconds.has_value() || *seconds <= 0.0 || *seconds > 86400.0)
                return badValue ("the length must be a number of seconds greater than 0 and at most 86400");
            options.seconds = *seconds;
        }
        else if (name == "--rate")
        {
            // A WAV file stores a whole number of hertz.
            const auto rate = parseInteger (value);
            // parseInteger refuses "44100.0" as well as fractional rates.
            if (! rate.has_value() || *rate < 8000 || *rate > 384000)
                return badValue ("the sample rate must be a whole number of hertz from 8000 to 384000");
            options.sampleRate = (double) *rate;
        }
        else if (name == "--block")
        {
            const auto block = parseInteger (value);
            if (! block.has_value() || *block < 1 || *block > 65536)
                return badValue ("the block size must be a whole number from 1 to 65536");
            options.blockSize = *block;
        }
        else if (name == "--channels")
        {
            const auto channels = parseInteger (value);
            if (! channels.has_value() || (*channels != 1 && *channels != 2))
                return badValue ("the output has 1 or 2 channels");
            options.channels = *channels;
        }
        else if (name == "--format")
        {
            if (value == "f32")
                options.format = SampleFormat::float32;
            else if (value == "s24")
                options.format = SampleFormat::int24;
            else if (value == "s16")
                options.format = SampleFormat::int16;
            else
                return badValue ("the format must be f32, s24 or s16");
        }
        else if (name == "--set")
        {
            const int equals = value.indexOfChar ('=');
            // A result of 0 or -1 refuses both a missing '=' and an empty ID such as "=0.5"; only
            // the first '=' splits, so the rest, even if empty, must parse as a number.
            if (equals <= 0)
                return badValue ("expected ID=VALUE, e.g. --set tune3=0.52");

            const auto text = value.substring (equals + 1);
            const auto number = parseNumber (text);
            if (! number.has_value())
                return badValue ("'" + text + "' is not a number");
            options.settings.push_back ({ value.substring (0, equals), *number, text });
        }
        else if (name == "--note")
        {
            NoteHold note;
            if (auto result = parseNote (value, note); result.failed())
                return result;
            options.notes.push_back (note);
        }
        else if (name == "--tempo")
        {
            const auto tempo = parseNumber (value);
            if (! tempo.has_value() || *tempo <= 0.0 || *tempo > 999.0)
                return badValue ("the tempo must be a number of beats per minute greater than 0 and at most 999");
            options.tempo = *tempo;
        }
        else if (name == "--snapshot-size")
        {
            // "1000x898" splits at the first 'x'; without an 'x' the height text is empty and
            // fails, and "1000x898x2" fails because "898x2" is not an integer.
            const auto width = parseInteger (value.upToFirstOccurrenceOf ("x", false, false));
            const auto height = parseInteger (value.fromFirstOccurrenceOf ("x", false, false));
            if (! value.containsChar ('x') || ! width.has_value() || ! height.has_value())
                return badValue ("the size must be WIDTHxHEIGHT in whole pixels, e.g. 1000x898");
            options.snapshotWidth = *width;
            options.snapshotHeight = *height;
        }
        else if (name == "--snapshot-scale")
        {
            const auto scale = parseNumber (value);
            if (! scale.has_value() || *scale < 0.5 || *scale > 4.0)
                return badValue ("the display scale must be a number from 0.5 to 4");
            options.snapshotScale = *scale;
        }
        else if (name == "--snapshot-overlay")
        {
            if (value == "options")
                options.snapshotOverlay = Overlay::options;
            else if (value == "about")
                options.snapshotOverlay = Overlay::about;
            else if (value == "menu")
                options.snapshotOverlay = Overlay::menu;
            else
                return badValue ("the overlay must be options, about or menu");
        }
        else if (name == "--quality")
        {
            // The quality is kept as the text given, one of the three names tested here.
            if (value != "eco" && value != "standard" && value != "high")
                return badValue ("the quality must be eco, standard or high");
            options.quality = value;
        }
        else if (name == "--program")
        {
            if (value.isEmpty())
                return badValue ("the program number or name is empty");
            options.program = value;
        }
        else
        {
            // Every valued option not handled above names a file, so one emptiness test and one
            // resolution serve them all.
            if (value.isEmpty())
                return badValue ("the file name is empty");

            const auto file = fileFromArgument (value);
            if (name == "--midi")
                options.midiFile = file;
            else if (name == "--input")
                options.inputFile = file;
            else if (name == "--cv")
                options.cvFile = file;
            else if (name == "--state")
                options.stateFile = file;
            else if (name == "--save-state")
                options.saveStateFile = file;
            else if (name == "--plugin")
                options.plugin = file;
            else if (name == "--preset")
                options.presetFile = file;
            else if (name == "--mappings")
                options.mappingsFile = file;
            else if (name == "--snapshot")
            {
                // The extension test runs on the resolved file, so "out.PNG" or a path in another
                // folder is judged by its final name.
                if (! file.hasFileExtension ("png"))
                    return badValue ("the snapshot is a PNG file: give a name ending in .png");
                options.snapshotFile = file;
            }
        }
    }

    // Help and version skip every later check, so "--help" alone succeeds without -o.
    if (options.showHelp || options.showVersion)
        return juce::Result::ok();

    if (! haveOutput)
        return juce::Result::fail ("the output file is missing: give -o FILE.wav (see --help)");

    if (options.saveStateFile == options.output)
        return juce::Result::fail ("--save-state and -o name the same file");

    // A default juce::File means --snapshot was never given; the size, scale and overlay options
    // are then refused rather than ignored.
    if (options.snapshotFile == juce::File())
        for (const char* dependent : { "--snapshot-size", "--snapshot-scale", "--snapshot-overlay" })
            if (seen.contains (dependent))
                return juce::Result::fail (juce::String (dependent) + " needs --snapshot FILE.png");

    // Compares resolved paths, so two names that resolve to the same path within the working
    // directory are caught.
    if (options.snapshotFile != juce::File() && (options.snapshotFile == options.output || options.snapshotFile == options.saveStateFile))
        return juce::Result::fail ("--snapshot names the same file as another output");

    return juce::Result::ok();
}
