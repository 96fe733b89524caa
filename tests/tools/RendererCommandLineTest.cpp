/*
 * Runs the renderer's binary as a child process and checks what a user would see: its exit status,
 * its one-line messages, the WAV and PNG files it writes, and what it leaves behind on failure. A
 * fixture gives each test a fresh temporary folder, builds input files there (MIDI files, mapping
 * files, presets, saved states, WAVs), runs the binary with arguments and reads the rendered WAV
 * back as float samples. Tests then compare two renders byte for byte, measure pitch and level
 * with SignalAnalysis, or sample pixels of a snapshot. Refused command lines are expected to exit
 * with status 2, print one line and leave no file. Two tests at the end call the argument reader
 * and the audio-input reader directly, without a process.
 */
#include "support/SignalAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "RenderInputs.h"
#include "RenderOptions.h"
#include "processor/Vesk8Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

// The renderer as a user runs it: its binary, its exit status, its messages and its files.
namespace
{
// Result of one run of the binary; the default exit code of -1 stays when the process cannot start
// or does not finish within the wait, so an expectation of 0 or 2 then fails.
struct Outcome
{
    int exitCode = -1;
    // Standard output and standard error together, since run asks for both streams.
    juce::String output;
};

// A decoded WAV file plus the header facts the tests check: rate, bit depth and whether samples
// are stored as floating point.
struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    // Taken from the reader's usesFloatingPointData; it tells the default float render apart from
    // the s16 and s24 formats.
    bool isFloat = false;
};

class RendererCommandLine : public testing::Test
{
protected:
    void SetUp() override
    {
        // getNonexistentChildFile picks a name not yet on disk, so leftover folders from an
        // earlier run cannot be reused; the folder must be created before any render writes into
        // it.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvane-render-test", "");
        ASSERT_TRUE (folder.createDirectory());
    }

    // Removes the folder with every file the test and the binary wrote.
    void TearDown() override { folder.deleteRecursively(); }

    // Full path of a name in the test folder, for use as a command-line argument; the file need
    // not exist yet.
    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    // Starts the binary named by QUORVANE_RENDER_BINARY with the given arguments and returns its
    // output and exit status; it adds nothing else to the command line.
    static Outcome run (const juce::StringArray& arguments)
    {
        juce::StringArray command { QUORVANE_RENDER_BINARY };
        command.addArray (arguments);

        juce::ChildProcess process;
        Outcome result;
        // A process that fails to start leaves output empty and exitCode at -1.
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;

        // Reads until the process closes its output, then waits up to 120 seconds; on timeout
        // exitCode stays -1.
        result.output = process.readAllProcessOutput();
        if (process.waitForProcessToFinish (120000))
            result.exitCode = (int) process.getExitCode();
        return result;
    }

    // Renders to name in the test folder; fails the test unless the render succeeds.
    juce::File render (const char* name, juce::StringArray arguments)
    {
        // Puts -o and the output path first, so callers pass only the remaining options; arguments
        // is taken by value, so the caller's array is left unchanged.
        arguments.insert (0, "-o");
        arguments.insert (1, path (name));
        const auto result = run (arguments);
        // EXPECT rather than ASSERT, so the test goes on; a failed render returns a file that may
        // not exist, which read then reports with its own failure.
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return folder.getChildFile (name);
    }

    static Audio read (const juce::File& file)
    {
        Audio audio;
        juce::WavAudioFormat wav;
        // The input stream is handed to the reader, which owns it from here; the second argument
        // asks for the stream to be deleted if the file cannot be opened as WAV.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
        {
            ADD_FAILURE() << "not a WAV file: " << file.getFullPathName();
            return audio;
        }

        audio.sampleRate = reader->sampleRate;
        audio.bitsPerSample = reader->bitsPerSample;
        audio.isFloat = reader->usesFloatingPointData;
        // The buffer holds the whole file; the int casts are enough for the few seconds these
        // tests render.
        audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        // Reading into a float buffer scales integer formats to the float range, so s16 and s24
        // renders can be compared sample by sample with a float render.
        reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
        return audio;
    }

    // Copies one channel into a vector for SignalAnalysis and for whole-channel equality; c must
    // be a channel the file has.
    static std::vector<float> channel (const Audio& audio, int c = 0)
    {
        const float* p = audio.samples.getReadPointer (c);
        return { p, p + audio.samples.getNumSamples() };
    }

    // True only when both files load, are not empty and hold the same bytes, so two failed or
    // empty renders never count as identical.
    static bool sameBytes (const juce::File& a, const juce::File& b)
    {
        juce::MemoryBlock x, y;
        return a.loadFileAsData (x) && b.loadFileAsData (y) && x.getSize() > 0 && x == y;
    }

    // Writes a test input WAV at 32 bits per sample into the test folder.
    juce::File writeWav (const char* name, const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        const auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
        // A null writer fails the test but still returns the file path, so later steps report
        // their own failures.
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        // The writer is destroyed as this function returns, before the caller uses the file, so
        // the file is complete by then.
        return file;
    }

    juce::File folder;
};

TEST_F (RendererCommandLine, AMappingFileLetsTheMidiFileMoveItsBoundParameters)
{
    // Voice 1 held from the start; at 1 s controller 7 sweeps down through the volume's position
    // (so the binding picks it up) to 0.
    juce::MidiFile midi;
    // At 960 ticks per quarter note and 500000 microseconds per quarter, 120 bpm gives two
    // quarters a second, so tick 1920 falls at 1.0 s.
    midi.setTicksPerQuarterNote (960);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0); // 1920 ticks a second
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    // All five controller values land on the same tick, in this order, so the last one leaves the
    // controller at 0.
    for (int value : { 127, 96, 95, 40, 0 })
        track.addEvent (juce::MidiMessage::controllerEvent (1, 7, value), 1920.0);
    midi.addTrack (track);
    {
        juce::FileOutputStream stream (folder.getChildFile ("sweep.mid"));
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (midi.writeTo (stream));
    }
    // Binds the volume parameter to controller 7 on channel 1; the two renders below differ only
    // in whether this file is passed with --mappings.
    ASSERT_TRUE (folder.getChildFile ("volume.quorvanemidi")
                     .replaceWithText ("<QUORVANE_MIDI version=\"2\"><MAP parameter=\"volume\" kind=\"11\" channel=\"1\" number=\"7\"/></QUORVANE_MIDI>"));

    const auto mapped = channel (read (render ("mapped.wav", { "--midi", path ("sweep.mid"), "--mappings", path ("volume.quorvanemidi"),
                                                               "--seconds", "2" })));
    const auto unmapped = channel (read (render ("unmapped.wav", { "--midi", path ("sweep.mid"), "--seconds", "2" })));
    ASSERT_EQ (mapped.size(), unmapped.size());

    // RMS of the samples from index from up to, but not including, to; to must be greater than
    // from.
    const auto rmsOf = [] (const std::vector<float>& x, size_t from, size_t to) {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / (double) (to - from));
    };
    // 48000 samples is one second at the renderer's default rate, which another test checks.
    const size_t second = 48000;
    // From 0.5 s to 1.0 s, before the sweep, the mapped render still sounds.
    EXPECT_GT (rmsOf (mapped, second / 2, second), 0.01);
    // From 1.25 s to 2 s the mapped render must be exact digital zero: volume has followed the
    // controller down to 0; the window begins a quarter second after the sweep.
    EXPECT_EQ (rmsOf (mapped, second + second / 4, 2 * second), 0.0);
    // Without the mapping, controller 7 leaves the sound unchanged, so the same window still has
    // level.
    EXPECT_GT (rmsOf (unmapped, second + second / 4, 2 * second), 0.01);
}

TEST_F (RendererCommandLine, APresetFileSoundsLikeItsSettings)
{
    // A preset written the way the plug-in writes them, from a patch made with parameter changes.
    const juce::StringArray patch { "--set", "modsrc12=2", "--set", "mod12=0.5", "--set", "sharp12=0.7", "--set", "latch2=1" };
    {
        // The folder is passed as the second argument, and the saved preset lands there, as the
        // file search below confirms; the processor is destroyed before the renders run.
        Vesk8Processor processor { juce::PluginHostType(), folder };
        // Steps over the --set pairs two at a time; patch[i + 1] is the ID=VALUE text.
        for (int i = 0; i < patch.size(); i += 2)
        {
            const auto id = patch[i + 1].upToFirstOccurrenceOf ("=", false, false);
            auto* p = processor.parameters.getParameter (id);
            ASSERT_NE (p, nullptr) << id;
            // The value is in the parameter's own range and is mapped to 0 to 1 before it is set;
            // for example modsrc12=2, whose range is 0 to 2, becomes 1.0.
            p->setValueNotifyingHost (p->convertTo0to1 (patch[i + 1].fromFirstOccurrenceOf ("=", false, false).getFloatValue()));
        }
        ASSERT_TRUE (processor.saveUserPreset ("Bright pair", {}).wasOk());
    }
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.quorvanepreset");
    // The save must produce exactly one preset file, which is then passed to --preset.
    ASSERT_EQ (files.size(), 1);

    // The same --set arguments rendered directly; identical bytes show the preset restores every
    // setting it saved.
    auto fromSettings = patch;
    fromSettings.addArray ({ "--note", "1", "--seconds", "2" });
    const auto viaSettings = render ("settings.wav", fromSettings);
    const auto viaPreset = render ("preset.wav", { "--preset", files[0].getFullPathName(), "--note", "1", "--seconds", "2" });
    EXPECT_TRUE (sameBytes (viaSettings, viaPreset));
}

// One command line the renderer must refuse, with the text its message must contain.
struct BadArguments
{
    const char* why;
    std::vector<std::string> arguments; // "{dir}" stands for the test folder
    const char* message;                // part of the one-line message
    // False for the cases that test -o itself, which give their own -o or none.
    bool withOutput = true;             // adds -o {dir}/out.wav
};

TEST_F (RendererCommandLine, BadArgumentsExitWithStatusTwoAndOneLineNamingTheProblemAndLeaveNoFile)
{
    // Covers each option's own checks: missing or unknown options, repeated options, malformed
    // numbers and ranges, wrong or missing input files, output paths, snapshot settings and
    // quality names.
    const std::vector<BadArguments> cases {
        { "no output", { "--seconds", "1" }, "-o FILE.wav", false },
        { "unknown option", { "--bogus" }, "unknown option --bogus" },
        { "mapping file of another kind", { "--mappings", "{dir}/map.txt" }, "Use the .quorvanemidi filename extension." },
        { "missing mapping file", { "--mappings", "{dir}/none.quorvanemidi" }, "Cannot read this MIDI mapping file." },
        { "missing preset file", { "--preset", "{dir}/none.quorvanepreset" }, "Cannot read this preset file (missing, empty or too large)." },
        { "preset file that is not one", { "--preset", "{dir}/text.txt" }, "This is not a supported Quorvane preset file." },
        { "stray argument", { "loud" }, "unexpected argument 'loud'" },
        { "missing value", { "--seconds" }, "--seconds needs a value" },
        { "repeated option", { "--seconds", "1", "--seconds", "2" }, "--seconds is given more than once" },
        { "unknown parameter", { "--set", "nosuch=1" }, "unknown parameter ID 'nosuch'" },
        { "set without value", { "--set", "tune1" }, "expected ID=VALUE" },
        { "value above range", { "--set", "tune3=1.5" }, "outside the parameter's range 0 to 1" },
        { "integer above range", { "--set", "midibase=116" }, "outside the parameter's range 0 to 115" },
        { "choice between steps", { "--set", "modsrc12=0.5" }, "not a step of the parameter's range 0 to 2" },
        { "value not a number", { "--set", "latch1=on" }, "'on' is not a number" },
        { "number with trailing text", { "--seconds", "1.5x" }, "--seconds 1.5x" },
        { "zero length", { "--seconds", "0" }, "greater than 0" },
        { "fractional rate", { "--rate", "44100.5" }, "--rate 44100.5" },
        { "rate too low", { "--rate", "100" }, "8000 to 384000" },
        { "block of zero", { "--block", "0" }, "--block 0" },
        { "three channels", { "--channels", "3" }, "1 or 2 channels" },
        { "unknown format", { "--format", "s32" }, "f32, s24 or s16" },
        { "tempo of zero", { "--tempo", "0" }, "--tempo 0" },
        { "voice nine", { "--note", "9" }, "voices are 1 to 8" },
        { "voice zero", { "--note", "0@1" }, "voices are 1 to 8" },
        { "negative start", { "--note", "1@-1" }, "start time" },
        { "empty length", { "--note", "1@0+" }, "length" },
        { "missing input", { "--input", "{dir}/missing.wav" }, "no such file" },
        { "input not WAV", { "--input", "{dir}/text.txt" }, "not a readable WAV file" },
        { "CV not WAV", { "--cv", "{dir}/text.txt" }, "not a readable WAV file" },
        { "MIDI not MIDI", { "--midi", "{dir}/text.txt" }, "not a standard MIDI file" },
        { "state not a state", { "--state", "{dir}/text.txt" }, "not a saved Quorvane state" },
        { "program out of range", { "--program", "99" }, "no such program" },
        { "program unknown name", { "--program", "Nope" }, "no such program" },
        { "plug-in missing", { "--plugin", "{dir}/none.vst3" }, "does not exist" },
        { "plug-in not a bundle", { "--plugin", "{dir}/text.txt" }, "not a VST3 (.vst3) or LV2 (.lv2) bundle" },
        { "output folder missing", { "-o", "{dir}/nowhere/out.wav" }, "does not exist", false },
        { "output is a folder", { "-o", "{dir}" }, "it is a folder", false },
        { "state saved over output", { "--save-state", "{dir}/out.wav" }, "same file" },
        { "state folder missing", { "--save-state", "{dir}/nowhere/s.state" }, "does not exist" },
        { "snapshot not a PNG name", { "--snapshot", "{dir}/s.jpg" }, "PNG file" },
        { "snapshot folder missing", { "--snapshot", "{dir}/nowhere/s.png" }, "does not exist" },
        { "snapshot below the window's limits", { "--snapshot", "{dir}/s.png", "--snapshot-size", "599x539" }, "outside the window's limits" },
        { "snapshot above the window's limits", { "--snapshot", "{dir}/s.png", "--snapshot-size", "1600x1437" }, "outside the window's limits" },
        { "snapshot size not WxH", { "--snapshot", "{dir}/s.png", "--snapshot-size", "1000" }, "WIDTHxHEIGHT" },
        { "snapshot size with a fraction", { "--snapshot", "{dir}/s.png", "--snapshot-size", "1000.5x898" }, "WIDTHxHEIGHT" },
        { "snapshot scale zero", { "--snapshot", "{dir}/s.png", "--snapshot-scale", "0" }, "0.5 to 4" },
        { "snapshot scale not a number", { "--snapshot", "{dir}/s.png", "--snapshot-scale", "two" }, "0.5 to 4" },
        { "snapshot size alone", { "--snapshot-size", "1000x898" }, "needs --snapshot" },
        { "snapshot over the output", { "--snapshot", "{dir}/out.wav" }, "PNG file" },
        { "snapshot overlay unknown", { "--snapshot", "{dir}/s.png", "--snapshot-overlay", "help" }, "options, about or menu" },
        { "snapshot overlay alone", { "--snapshot-overlay", "about" }, "needs --snapshot" },
        { "quality unknown", { "--quality", "best" }, "eco, standard or high" },
        { "quality in capitals", { "--quality", "Eco" }, "eco, standard or high" },
    };

    // text.txt is the wrong-kind input for many cases and is the only file expected to remain
    // after each one.
    ASSERT_TRUE (folder.getChildFile ("text.txt").replaceWithText ("just text, long enough to be read as a header\n"));

    for (const auto& c : cases)
    {
        juce::StringArray arguments;
        if (c.withOutput)
            arguments.addArray ({ "-o", path ("out.wav") });
        for (const auto& a : c.arguments)
            arguments.add (juce::String (a).replace ("{dir}", folder.getFullPathName()));

        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 2) << c.why << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.why << ": " << result.output;
        // After the trailing newline is trimmed, no newline may remain, so the message is a single
        // line.
        EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << c.why << ": more than one line: " << result.output;

        // Nothing but the prepared text file: no output, no temporary file, no state file.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1)
            << c.why;
        // The pattern .* matches names starting with a dot, which the count above ignores as
        // hidden, so a hidden temporary file also fails the case.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0) << c.why;
    }
}

TEST_F (RendererCommandLine, ASnapshotShowsTheWindowAtTheEndOfTheRenderAtItsSizeAndScale)
{
    struct Case
    {
        juce::StringArray arguments;
        int width, height;
    };
    // Expected image sizes: default 1000 x 898, doubled by scale 2, and the minimum 600 x 539 as
    // asked; 1240 x 1240 at scale 0.5 gives 690 x 620, that is 1380 x 1240 halved, where 1380 is
    // about 1240 x 1000 / 898, keeping the default's 1000 to 898 ratio.
    const std::vector<Case> cases {
        { {}, 1000, 898 },
        { { "--snapshot-scale", "2" }, 2000, 1796 },
        { { "--snapshot-size", "600x539" }, 600, 539 },
        { { "--snapshot-size", "1240x1240", "--snapshot-scale", "0.5" }, 690, 620 }, // the window keeps its aspect ratio
    };

    for (const auto& c : cases)
    {
        // latch1=1 keeps pad 1 latched for the whole second, so the snapshot at the end of the
        // render shows it lit.
        juce::StringArray arguments { "--seconds", "1", "--set", "latch1=1", "--snapshot", path ("panel.png") };
        arguments.addArray (c.arguments);
        // Each case overwrites the same out.wav and panel.png.
        render ("out.wav", arguments);

        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile ("panel.png"));
        ASSERT_TRUE (image.isValid()) << c.arguments.joinIntoString (" ");
        // A tolerance of one pixel allows for rounding when size and scale are applied.
        EXPECT_NEAR (image.getWidth(), c.width, 1) << c.arguments.joinIntoString (" ");
        EXPECT_NEAR (image.getHeight(), c.height, 1) << c.arguments.joinIntoString (" ");

        // Pad 1 is latched and glows amber; pad 2 is dark. The pressure areas' centres, in canvas units.
        const float scale = (float) image.getWidth() / 1240.0f;
        const auto at = [&] (float x, float y) { return image.getPixelAt (juce::roundToInt (x * scale), juce::roundToInt (y * scale)); };
        const auto lit = at (109.0f, 933.0f), dark = at (255.0f, 933.0f);
        // Amber means strong red with little blue; the unlatched pad must have little red.
        EXPECT_GT (lit.getRed(), 220) << lit.toDisplayString (true);
        EXPECT_LT (lit.getBlue(), 90) << lit.toDisplayString (true);
        EXPECT_LT (dark.getRed(), 110) << dark.toDisplayString (true);
    }
}

TEST_F (RendererCommandLine, ASnapshotCanShowAnOverlayOrTheOpenPresetMenu)
{
    // Renders 0.2 s with a snapshot, optionally with an overlay, and returns the loaded PNG; each
    // call overwrites panel.png.
    const auto snapshot = [&] (const char* overlay) {
        juce::StringArray arguments { "--seconds", "0.2", "--snapshot", path ("panel.png") };
        if (overlay != nullptr)
            arguments.addArray ({ "--snapshot-overlay", overlay });
        render ("out.wav", arguments);
        return juce::ImageFileFormat::loadFrom (folder.getChildFile ("panel.png"));
    };

    // The share of an area painted in the dialogs' own background colour.
    const auto dialogShare = [] (const juce::Image& image, juce::Rectangle<int> area) {
        int matching = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                matching += image.getPixelAt (x, y).getARGB() == 0xff18191d ? 1 : 0;
        return (double) matching / (double) (area.getWidth() * area.getHeight());
    };

    // Mean brightness over the area, from 0 to 1 per pixel.
    const auto brightness = [] (const juce::Image& image, juce::Rectangle<int> area) {
        double sum = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += image.getPixelAt (x, y).getBrightness();
        return sum / (double) (area.getWidth() * area.getHeight());
    };

    // The snapshot with no overlay is the reference for size, colour share and margin brightness.
    const auto plain = snapshot (nullptr);
    ASSERT_TRUE (plain.isValid());

    // In the 1000 x 898 window: the options overlay at full size, centred; the about card
    // centred; the menu under the preset box in the header.
    struct Case
    {
        const char* overlay;
        juce::Rectangle<int> dialog;
    };
    // The rectangles are in image pixels of the default 1000 x 898 snapshot.
    for (const auto& c : { Case { "options", { 161, 175, 678, 548 } }, Case { "about", { 182, 321, 636, 256 } },
                           Case { "menu", { 460, 40, 340, 330 } } })
    {
        const auto image = snapshot (c.overlay);
        ASSERT_TRUE (image.isValid()) << c.overlay;
        // An overlay does not change the snapshot's size.
        EXPECT_EQ (image.getBounds(), plain.getBounds()) << c.overlay;
        // The dialog colour must cover over 60 percent of the rectangle with the overlay and under
        // 20 percent without it, so the colour comes from the overlay.
        EXPECT_GT (dialogShare (image, c.dialog), 0.6) << c.overlay;
        EXPECT_LT (dialogShare (plain, c.dialog), 0.2) << c.overlay;

        // Only the about overlay darkens what lies outside it.
        const juce::Rectangle<int> margin (0, 0, 150, 898);
        if (juce::String (c.overlay) == "about")
            EXPECT_LT (brightness (image, margin), 0.5 * brightness (plain, margin));
        else
            EXPECT_NEAR (brightness (image, margin), brightness (plain, margin), 0.01) << c.overlay;
    }
}

// Without a display the panel and its overlays still render; the open menu, which the framework
// places on a screen, is refused with a reason instead of a crash.
TEST_F (RendererCommandLine, WithoutADisplayOnlyTheOpenMenuIsRefused)
{
    // Runs the binary through env -u, which starts it with DISPLAY removed from its environment;
    // run cannot be used because the command starts with env.
    const auto runWithoutDisplay = [&] (const char* overlay) {
        juce::ChildProcess process;
        Outcome result;
        if (process.start (juce::StringArray { "env", "-u", "DISPLAY", QUORVANE_RENDER_BINARY, "-o", path ("out.wav"), "--seconds",
                                               "0.2", "--snapshot", path ("panel.png"), "--snapshot-overlay", overlay },
                           juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            result.output = process.readAllProcessOutput();
            if (process.waitForProcessToFinish (120000))
                result.exitCode = (int) process.getExitCode();
        }
        return result;
    };

    const auto about = runWithoutDisplay ("about");
    EXPECT_EQ (about.exitCode, 0) << about.output;
    // The about overlay succeeds without a display and writes a readable PNG.
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getChildFile ("panel.png")).isValid());
    // Empties the folder, so the menu case below can show it wrote nothing at all.
    folder.deleteRecursively();
    folder.createDirectory();

    const auto menu = runWithoutDisplay ("menu");
    EXPECT_EQ (menu.exitCode, 2) << menu.output;
    EXPECT_TRUE (menu.output.contains ("the open menu needs a display")) << menu.output;
    // The refused menu leaves the folder empty: no snapshot and no output file.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (RendererCommandLine, HelpPrintsUsageAndSucceeds)
{
    // --help needs no -o and must still exit with 0.
    const auto result = run ({ "--help" });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (result.output.startsWith ("Usage: quorvane-render -o FILE.wav"));
    // Every option must appear somewhere in the usage text.
    for (const char* option : { "--seconds", "--rate", "--block", "--channels", "--format", "--set", "--note", "--midi",
                                "--input", "--cv", "--tempo", "--plugin", "--program", "--state", "--save-state",
                                "--snapshot", "--snapshot-size", "--snapshot-scale", "--snapshot-overlay" })
        EXPECT_TRUE (result.output.contains (option)) << option;
}

TEST_F (RendererCommandLine, VersionPrintsTheProjectVersionAndRendersNothing)
{
    // Also alongside other options: asking for the version never writes a file.
    for (const auto& arguments : { juce::StringArray { "--version" }, juce::StringArray { "--version", "-o", path ("v.wav") } })
    {
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        // The whole trimmed output is the program name and the version defined at build time.
        EXPECT_EQ (result.output.trim(), juce::String ("quorvane-render ") + QUORVANE_PROJECT_VERSION);
        EXPECT_FALSE (folder.getChildFile ("v.wav").exists());
    }
}

TEST_F (RendererCommandLine, AHeldNotePlaysVoiceOneAtItsPitchAndTheSummaryMeasuresTheFile)
{
    // Nothing but the output, voice 1 and a length, so every other setting is the renderer's
    // default.
    const auto result = run ({ "-o", path ("note.wav"), "--note", "1", "--seconds", "4" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto audio = read (folder.getChildFile ("note.wav"));
    ASSERT_EQ (audio.samples.getNumChannels(), 2);
    // 4 s at 48000 samples a second is 192000 samples.
    ASSERT_EQ (audio.samples.getNumSamples(), 4 * 48000);
    EXPECT_EQ (audio.sampleRate, 48000.0);
    EXPECT_TRUE (audio.isFloat);

    const auto left = channel (audio, 0);
    // Both channels hold identical samples.
    EXPECT_EQ (left, channel (audio, 1));
    const double f0 = SignalAnalysis::fundamental (left, 48000.0, 30.0, 400.0, 96000, left.size());
    // The fundamental must lie between 65.07 and 66.38 Hz, that is 65.4 Hz minus 0.5 percent to
    // plus 1.5 percent.
    EXPECT_GE (f0, 65.4 * 0.995);
    EXPECT_LE (f0, 65.4 * 1.015);

    // One line: length, peak and RMS in dBFS, and the speed; the peak is the file's own.
    const auto peakDb = 20.0 * std::log10 (SignalAnalysis::peak (left));
    const auto line = result.output.trimEnd();
    EXPECT_EQ (line.indexOfChar ('\n'), -1) << line;
    EXPECT_TRUE (line.startsWith ("Rendered 4.000 s to ")) << line;
    // The printed peak is built with the same two-decimal formatting, so any difference from the
    // file's real peak shows as a mismatch.
    EXPECT_TRUE (line.contains ("peak " + juce::String (peakDb, 2) + " dBFS")) << line << " vs " << peakDb;
    EXPECT_TRUE (line.contains ("RMS -")) << line;
    EXPECT_TRUE (line.endsWith ("x real time")) << line;
}

TEST_F (RendererCommandLine, ALatchedVoiceSoundsLikeAHeldNoteWithoutMidi)
{
    // The same voice, once held by --note and once latched with no note at all.
    const auto held = channel (read (render ("held.wav", { "--note", "1", "--seconds", "3" })));
    const auto latched = channel (read (render ("latched.wav", { "--set", "latch1=1", "--seconds", "3" })));

    const double f0 = SignalAnalysis::fundamental (latched, 48000.0, 30.0, 400.0, 96000, latched.size());
    // The pitches must agree within 0.2 Hz and the RMS levels within 20 percent of the held level.
    EXPECT_NEAR (f0, SignalAnalysis::fundamental (held, 48000.0, 30.0, 400.0, 96000, held.size()), 0.2);
    EXPECT_NEAR (SignalAnalysis::rms (latched, 96000), SignalAnalysis::rms (held, 96000), 0.2 * SignalAnalysis::rms (held, 96000));
    // A floor, so that two silent renders cannot pass the comparison above.
    EXPECT_GT (SignalAnalysis::rms (latched, 96000), 0.005);
}

TEST_F (RendererCommandLine, TuneAtTheTopPlaysVoiceOneNearFifteenHundredHertz)
{
    const auto audio = channel (read (render ("high.wav", { "--set", "tune1=1", "--set", "latch1=1", "--seconds", "1" })));
    const double f0 = SignalAnalysis::fundamental (audio, 48000.0, 500.0, 4000.0, 24000, audio.size());
    // The fundamental must be within 3 percent of 1500 Hz, that is 1455 to 1545 Hz.
    EXPECT_NEAR (f0, 1500.0, 1500.0 * 0.03);
}

TEST_F (RendererCommandLine, WithoutNoiseAndBleedAnUntouchedInstrumentIsDigitalSilence)
{
    // character=0 with no note, MIDI or input, so nothing should reach the output.
    const auto audio = read (render ("silent.wav", { "--set", "character=0", "--seconds", "1" }));
    ASSERT_EQ (audio.samples.getNumSamples(), 48000);
    // Every sample of every channel must be exactly 0.0; the ASSERT stops at the first sample that
    // is not.
    for (int c = 0; c < audio.samples.getNumChannels(); ++c)
        for (int i = 0; i < audio.samples.getNumSamples(); ++i)
            ASSERT_EQ (audio.samples.getSample (c, i), 0.0f) << "channel " << c << " sample " << i;
}

TEST_F (RendererCommandLine, TheSameArgumentsGiveByteIdenticalFiles)
{
    // Mixes a held note, a timed second note, modulation, delay and a tempo-synced LFO, so any
    // run-to-run difference in these shows as different bytes.
    const juce::StringArray arguments { "--note", "1", "--note", "3@0.5+1", "--set", "modsrc12=2", "--set", "mod12=0.5",
                                        "--set", "dlymix=0.6", "--set", "lfosynca=1", "--tempo", "120", "--seconds", "2" };
    EXPECT_TRUE (sameBytes (render ("first.wav", arguments), render ("second.wav", arguments)));
}

TEST_F (RendererCommandLine, ASavedStateRestoresTheSameRender)
{
    // The patch is applied by --set and saved with --save-state during this render.
    const auto withSettings = render ("set.wav", { "--set", "tune1=0.52", "--set", "modsrc12=2", "--set", "mod12=0.4",
                                                   "--set", "latch2=1", "--note", "1", "--seconds", "2",
                                                   "--save-state", path ("patch.state") });
    const auto fromState = render ("restored.wav", { "--state", path ("patch.state"), "--note", "1", "--seconds", "2" });
    const auto plain = render ("plain.wav", { "--note", "1", "--seconds", "2" });

    EXPECT_TRUE (sameBytes (withSettings, fromState));
    // The settings audibly change the render, so the equality above is not between two default
    // renders.
    EXPECT_FALSE (sameBytes (withSettings, plain));
}

TEST_F (RendererCommandLine, TheQualityChangesTheRenderAndTravelsInTheSavedState)
{
    const juce::StringArray patch { "--set", "latch8=1", "--set", "tune8=0.85", "--set", "sharp78=1", "--seconds", "1" };

    // Renders the patch with an optional --quality and always saves the state next to the render.
    auto with = [&] (const char* name, const char* quality, const char* state) {
        auto arguments = patch;
        if (quality != nullptr)
            arguments.addArray ({ "--quality", quality });
        arguments.addArray ({ "--save-state", path (state) });
        return render (name, arguments);
    };

    const auto plain = with ("plain.wav", nullptr, "plain.state");
    const auto standard = with ("standard.wav", "standard", "standard.state");
    const auto eco = with ("eco.wav", "eco", "eco.state");
    const auto high = with ("high.wav", "high", "high.state");

    // No --quality renders the same as standard; eco and high each differ from standard and from
    // each other.
    EXPECT_TRUE (sameBytes (plain, standard));
    EXPECT_FALSE (sameBytes (standard, eco));
    EXPECT_FALSE (sameBytes (standard, high));
    EXPECT_FALSE (sameBytes (eco, high));

    struct Case
    {
        const char* state;
        const char* quality;
        juce::File expected;
    };
    // plain.state must name standard even though no quality was given, so the state records the
    // default too.
    for (const auto& c : { Case { "eco.state", "eco", eco }, Case { "high.state", "high", high }, Case { "plain.state", "standard", plain } })
    {
        SCOPED_TRACE (c.state);
        juce::MemoryBlock block;
        ASSERT_TRUE (folder.getChildFile (c.state).loadFileAsData (block));
        // Reads the state back the way the framework reads host state blobs.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("quality"), c.quality);

        // The state alone brings the quality back; --quality then overrides it.
        EXPECT_TRUE (sameBytes (render ("restored.wav", { "--state", path (c.state), "--seconds", "1" }), c.expected));
    }
    // --quality on the command line wins over the quality in the state.
    EXPECT_TRUE (sameBytes (render ("overridden.wav", { "--state", path ("eco.state"), "--quality", "high", "--seconds", "1" }), high));
}

TEST_F (RendererCommandLine, AStateTheProcessorRefusesStopsTheRenderAndOneItCanPartlyReadRenders)
{
    // A state with volume 0.5, which the edited state below must keep.
    render ("saved.wav", { "--set", "volume=0.5", "--seconds", "0.1", "--save-state", path ("saved.state") });
    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (path ("saved.state")).loadFileAsData (saved));
    // The saved state as XML text, so the cases below can cut and edit it.
    const auto text = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize())->toString();

    // The host's wrapper around any bytes: magic number, length, text.
    const auto blob = [] (const juce::MemoryBlock& bytes) {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) bytes.getSize());
        out.write (bytes.getData(), bytes.getSize());
        out.flush();
        return block;
    };
    // The UTF-8 bytes of a string, without a terminating zero.
    const auto utf8 = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };

    // The text up to its closing tag, then a lone 0xc4 lead byte followed by "</PARAMETERS>": 1 +
    // 13 characters is the 14 bytes appended; the byte after 0xc4 is not a continuation byte, so
    // the text is not valid UTF-8.
    auto malformed = utf8 (text.upToLastOccurrenceOf ("</PARAMETERS>", false, false));
    malformed.append ("\xc4</PARAMETERS>", 14);

    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
        const char* message;
    };
    // Cut-off text, invalid UTF-8, a wrong root element, a processing instruction inside a start
    // tag, and 129 nested elements against a limit of 128; the last two messages are checked word
    // for word.
    const Case refused[] = {
        { "cut off inside its root", blob (utf8 (text.upToLastOccurrenceOf ("<PARAM ", false, false))), "not a saved Quorvane state" },
        { "malformed UTF-8", blob (malformed), "not a saved Quorvane state" },
        { "another root", blob (utf8 ("<OTHER/>")), "root element is <OTHER>" },
        { "a document that once hung the parser", blob (utf8 ("<PARAMETERS><MAP a=b <?x?>c</MAP></PARAMETERS>")),
          "not a saved Quorvane state (unreadable or damaged: not well-formed (invalid token) at line 1, column 20)" },
        { "nested too deep", blob (utf8 (juce::String::repeatedString ("<PARAMETERS>", 129))),
          "not a saved Quorvane state (unreadable or damaged: nesting deeper than 128 levels)" },
    };

    for (const auto& c : refused)
    {
        // Each case overwrites the same bad.state and renders to the same bad.wav.
        ASSERT_TRUE (juce::File (path ("bad.state")).replaceWithData (c.state.getData(), c.state.getSize()));
        const auto result = run ({ "-o", path ("bad.wav"), "--state", path ("bad.state"), "--seconds", "0.1" });
        EXPECT_EQ (result.exitCode, 2) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.what << ": " << result.output;
        // A refused state must leave no output file.
        EXPECT_FALSE (juce::File (path ("bad.wav")).exists()) << c.what;
    }

    // Out of range and unreadable values still render, with the rest of the state in force.
    auto edited = juce::parseXML (text);
    edited->getChildByAttribute ("id", "dlymix")->setAttribute ("value", "7");
    edited->getChildByAttribute ("id", "tune1")->setAttribute ("value", "");
    ASSERT_TRUE (juce::File (path ("edited.state")).replaceWithData (blob (utf8 (edited->toString())).getData(),
                                                                       blob (utf8 (edited->toString())).getSize()));
    // The edited state still renders, and --save-state writes the values the processor ended up
    // with.
    const auto fromEdited = render ("edited.wav", { "--state", path ("edited.state"), "--save-state", path ("resaved.state"), "--seconds", "0.1" });
    EXPECT_TRUE (fromEdited.existsAsFile());

    juce::MemoryBlock resaved;
    ASSERT_TRUE (juce::File (path ("resaved.state")).loadFileAsData (resaved));
    const auto values = juce::AudioProcessor::getXmlFromBinary (resaved.getData(), (int) resaved.getSize());
    ASSERT_NE (values, nullptr);
    // The untouched volume keeps 0.5, showing the rest of the state was applied.
    EXPECT_EQ (values->getChildByAttribute ("id", "volume")->getDoubleAttribute ("value"), 0.5);
    // The out-of-range 7 comes back as 1.0, and the empty tune1 comes back as 0.3197.
    EXPECT_EQ (values->getChildByAttribute ("id", "dlymix")->getDoubleAttribute ("value"), 1.0);
    EXPECT_NEAR (values->getChildByAttribute ("id", "tune1")->getDoubleAttribute ("value"), 0.3197, 1.0e-4);
}

TEST_F (RendererCommandLine, AProgramIsChosenByNumberOrName)
{
    // Program number 1 and the name "02 FM Two Loops" must give the same bytes; number 0 is also
    // accepted and must sound different.
    const auto byNumber = render ("number.wav", { "--program", "1", "--note", "1", "--seconds", "1" });
    const auto byName = render ("name.wav", { "--program", "02 FM Two Loops", "--note", "1", "--seconds", "1" });
    const auto first = render ("first.wav", { "--program", "0", "--note", "1", "--seconds", "1" });

    EXPECT_TRUE (sameBytes (byNumber, byName));
    EXPECT_FALSE (sameBytes (byNumber, first));
}

TEST_F (RendererCommandLine, AMidiFilePlaysLikeTheSameNotesGivenAsOptions)
{
    // Two tracks, merged: voice 1 from 0.25 s for 1 s, voice 3 from 0.5 s to the end.
    juce::MidiFile midi;
    // 960 ticks per quarter at 120 bpm is 1920 ticks a second: tick 480 is 0.25 s and tick 960 is
    // 0.5 s.
    midi.setTicksPerQuarterNote (960);
    juce::MidiMessageSequence tempo, first, second;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0); // 120 bpm: 1920 ticks a second
    first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 480.0);
    // The note ends 1920 ticks, that is 1 s, after it starts.
    first.addEvent (juce::MidiMessage::noteOff (1, 60), 480.0 + 1920.0);
    // No note-off, so this note holds to the end of the render.
    second.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 960.0);
    midi.addTrack (tempo);
    midi.addTrack (first);
    midi.addTrack (second);
    {
        juce::FileOutputStream stream (folder.getChildFile ("notes.mid"));
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (midi.writeTo (stream));
    }

    const auto fromFile = render ("file.wav", { "--midi", path ("notes.mid"), "--seconds", "2" });
    // The same notes as --note options: voice@start+length in seconds, and no +length means held
    // to the end.
    const auto fromOptions = render ("options.wav", { "--note", "1@0.25+1", "--note", "3@0.5", "--seconds", "2" });
    // Identical bytes show the MIDI file's notes, across three tracks, land on the same voices at
    // the same times.
    EXPECT_TRUE (sameBytes (fromFile, fromOptions));
}

TEST_F (RendererCommandLine, IntegerFormatsMonoAndOtherRatesWriteWhatWasAskedFor)
{
    // Mono at 44.1 kHz for one second, so each file has 44100 samples in one channel.
    const juce::StringArray common { "--note", "1", "--rate", "44100", "--channels", "1", "--seconds", "1" };
    auto floatArguments = common;
    // The default float format is the reference the integer formats are measured against.
    const auto reference = read (render ("f32.wav", floatArguments));
    ASSERT_EQ (reference.samples.getNumChannels(), 1);
    ASSERT_EQ (reference.samples.getNumSamples(), 44100);
    EXPECT_EQ (reference.sampleRate, 44100.0);

    for (auto [format, bits] : { std::pair { "s16", 16u }, std::pair { "s24", 24u } })
    {
        auto arguments = common;
        arguments.addArray ({ "--format", format });
        const auto audio = read (render ("int.wav", arguments));
        EXPECT_EQ (audio.bitsPerSample, bits) << format;
        EXPECT_FALSE (audio.isFloat) << format;
        ASSERT_EQ (audio.samples.getNumSamples(), 44100) << format;

        // One quantisation step in the float range: 1/32768 for s16 and 1/8388608 for s24.
        const float step = 1.0f / (float) (1 << (bits - 1));
        float worst = 0.0f;
        for (int i = 0; i < 44100; ++i)
            worst = std::max (worst, std::abs (audio.samples.getSample (0, i) - reference.samples.getSample (0, i)));
        // Every integer sample must be within one step of the float one.
        EXPECT_LE (worst, step) << format;
    }
}

TEST_F (RendererCommandLine, ExtInAtAnotherRateIsResampledIntoTheSignal)
{
    // A 44.1 kHz mono sine of 440 Hz, played into a 48 kHz render with the voices silent.
    juce::AudioBuffer<float> sine (1, 44100);
    for (int i = 0; i < sine.getNumSamples(); ++i)
        sine.setSample (0, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 44100.0f));
    writeWav ("sine.wav", sine, 44100.0);

    // character=0 silences the voices, as the silence test shows, and dlymix=0 keeps the delay out
    // of the mix, so the output is the input alone.
    const auto out = channel (read (render ("ext.wav", { "--input", path ("sine.wav"), "--set", "character=0",
                                                         "--set", "dlymix=0", "--seconds", "1.5" })));
    // Sample indices 4800 and 43200 are 0.1 s and 0.9 s at 48 kHz; the 440 Hz must survive the
    // change from 44.1 kHz within 2 Hz.
    EXPECT_NEAR (SignalAnalysis::fundamental (out, 48000.0, 200.0, 1000.0, 4800, 43200), 440.0, 2.0);
    EXPECT_GT (SignalAnalysis::rms (out, 4800, 43200), 0.01);
    // From index 52800, that is 1.1 s, the output must be near silent, since the input lasts only
    // 1 s.
    EXPECT_LT (SignalAnalysis::peak (out, 52800), 1.0e-3f) << "silence after the input ends";
}
TEST_F (RendererCommandLine, CvInReachesTheVoicesOnlyWhenTheirCvSourceIsOn)
{
    juce::AudioBuffer<float> cv (1, 48000);
    cv.clear();
    cv.applyGainRamp (0, 0, 48000, 0.0f, 1.0f);
    writeWav ("cv.wav", cv, 48000.0);

    // A voice-1 patch with modulation source 0 and depth 0.6, shared by all three renders.
    const juce::StringArray fm { "--note", "1", "--set", "modsrc12=0", "--set", "mod12=0.6", "--seconds", "1" };
    auto withCv = fm;
    withCv.addArray ({ "--cv", path ("cv.wav"), "--set", "cvvoices=1" });
    auto ignoredCv = fm;
    ignoredCv.addArray ({ "--cv", path ("cv.wav") });

    const auto plain = render ("plain.wav", fm);
    // With cvvoices=1 the CV file changes the render.
    EXPECT_FALSE (sameBytes (render ("cv-on.wav", withCv), plain));
    // Without cvvoices the same CV file is read but the render is byte for byte the plain one.
    EXPECT_TRUE (sameBytes (render ("cv-off.wav", ignoredCv), plain));
}
} // namespace

TEST_F (RendererCommandLine, DocumentsThatOnceHungTheParserAreRefusedAtOnce)
{
    struct Case
    {
        const char* option;
        const char* fileName;
        const char* text;
        const char* message;
    };
    // Each file has a processing instruction inside a start tag after an unquoted attribute; one
    // is a mapping file, the other a preset.
    const Case cases[] = {
        { "--mappings", "hang.quorvanemidi", "<QUORVANE_MIDI version=\"2\"><MAP a=b <?x?>c</MAP></QUORVANE_MIDI>", "Invalid MIDI mapping file." },
        { "--preset", "hang.quorvanepreset",
          "<QUORVANE_PRESET version=\"1\" id=\"0123456789abcdef0123456789abcdef\" name=\"x\"><PARAMETERS><P a=b <?x?>c</P></PARAMETERS></QUORVANE_PRESET>",
          "This is not a supported Quorvane preset file." },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (juce::File (path (c.fileName)).replaceWithText (c.text));
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = run ({ "-o", path ("out.wav"), c.option, path (c.fileName), "--seconds", "0.1" });
        // The refusal must come within 20 s, well inside run's 120 s wait, so a slow parse fails
        // here rather than as a timeout.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 20000.0) << c.option;
        EXPECT_EQ (result.exitCode, 2) << c.option << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.option << ": " << result.output;
        // A refused mapping or preset file must leave no output file.
        EXPECT_FALSE (juce::File (path ("out.wav")).exists()) << c.option;
    }
}

TEST (RendererArguments, OnlyUtf8ArgumentsAreRead)
{
    struct Case
    {
        std::vector<const char*> arguments;
        // An empty refusal means the arguments are accepted; it is compared with getErrorMessage,
        // which is empty on success.
        const char* refusal; // empty: read
    };
    // Arguments are numbered from 1 over the array as given, element 0 included; an invalid byte
    // in any position is refused by its number.
    const Case cases[] = {
        { { "-o", "caf\xc3\xa9.wav" }, "" },
        { { "-o", "caf\xe9.wav" }, "argument 2 is not UTF-8 text" },      // Latin-1
        { { "--set", "tune1=\xc3" }, "argument 2 is not UTF-8 text" },     // cut inside a character
        { { "\xff", "-o" }, "argument 1 is not UTF-8 text" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray read;
        const auto result = RenderOptions::readArguments ((int) c.arguments.size(), c.arguments.data(), read);
        EXPECT_EQ (result.getErrorMessage(), c.refusal);
        if (result.wasOk())
        {
            // Accepted arguments are all returned, element 0 included, and read[1] equals the raw
            // second argument decoded as UTF-8.
            EXPECT_EQ (read.size(), (int) c.arguments.size());
            EXPECT_EQ (read[1], juce::String::fromUTF8 (c.arguments[1]));
        }
    }
}

TEST (RendererInputs, AWavFileIsReadOnlyAtASampleRateItsMemoryCanHold)
{
    // A short stereo file written at 48 kHz, then its header's rate changed.
    juce::MemoryBlock wavBytes;
    {
        // 4800 silent stereo frames at 48 kHz and 16 bits, built in memory.
        juce::AudioBuffer<float> audio (2, 4800);
        audio.clear();
        auto* out = new juce::MemoryOutputStream (wavBytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (out, 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    struct Case
    {
        juce::uint32 rate;
        const char* refusal; // empty: read
    };
    // 48000 and 768000 are accepted; 999, 768001 and 2113973316 are refused with the 1000 to
    // 768000 Hz range in the message.
    const Case cases[] = { { 48000, "" }, { 768000, "" }, { 999, "outside 1000 to 768000 Hz" },
                           { 768001, "outside 1000 to 768000 Hz" }, { 2113973316, "outside 1000 to 768000 Hz" } };

    for (const auto& c : cases)
    {
        auto bytes = wavBytes;
        const auto* start = static_cast<const char*> (bytes.getData());
        const auto* format = std::search (start, start + bytes.getSize(), "fmt ", "fmt " + 4);
        // The fmt chunk must be found with room for the 16 bytes after its tag.
        ASSERT_LT (format + 16, start + bytes.getSize());
        const auto le = juce::ByteOrder::swapIfBigEndian (c.rate);
        // In a fmt chunk the sample rate sits 12 bytes after the tag: 4 for the tag, 4 for the
        // chunk size, 2 for the format code and 2 for the channel count; it is stored
        // little-endian, hence the swap.
        std::memcpy (static_cast<char*> (bytes.getData()) + (format - start) + 12, &le, sizeof le);

        juce::AudioBuffer<float> read;
        const auto result = RenderInputs::readAudio (std::make_unique<juce::MemoryInputStream> (bytes, true), 48000.0, 48000, read);
        // contains with an empty refusal is always true, so for accepted rates this line checks
        // nothing and the next line decides.
        EXPECT_TRUE (result.getErrorMessage().contains (c.refusal)) << c.rate << ": " << result.getErrorMessage();
        EXPECT_EQ (result.wasOk(), *c.refusal == 0) << c.rate;
        // An accepted file fills the buffer with its two channels; a refused one leaves it with
        // none.
        EXPECT_EQ (read.getNumChannels(), result.wasOk() ? 2 : 0) << c.rate;
    }

    // A chunk before or after the audio that claims more than the file holds; the audio itself
    // may run to the end of the file.
    const auto withChunk = [&wavBytes] (const char* type, juce::uint32 claimed, bool beforeTheAudio) {
        juce::MemoryBlock bytes (wavBytes);
        juce::MemoryBlock chunk (type, 4);
        const auto le = juce::ByteOrder::swapIfBigEndian (claimed);
        chunk.append (&le, 4);
        chunk.append ("\0\0\0\0", 4);
        const auto* start = static_cast<const char*> (bytes.getData());
        const auto at = beforeTheAudio ? (size_t) (std::search (start, start + bytes.getSize(), "data", "data" + 4) - start) : bytes.getSize();
        bytes.insert (chunk.getData(), chunk.getSize(), at);
        return bytes;
    };
    struct Damaged
    {
        juce::MemoryBlock bytes;
        bool readable;
    };
    // A cue chunk before the audio claiming 276000000 bytes and a LIST chunk after it claiming
    // 0xffffffff are refused; a cue chunk whose claimed 4 bytes matches its body is read.
    const Damaged damaged[] = { { withChunk ("cue ", 276000000, true), false },
                                { withChunk ("LIST", 0xffffffff, false), false },
                                { withChunk ("cue ", 4, true), true } };
    for (const auto& d : damaged)
    {
        juce::AudioBuffer<float> read;
        EXPECT_EQ (RenderInputs::readAudio (std::make_unique<juce::MemoryInputStream> (d.bytes, true), 48000.0, 48000, read).wasOk(),
                   d.readable);
    }
}
