/*
 * Runs the render command. After parsing, runChecked checks the output and inputs, builds the
 * processor and applies the state, program, preset, mappings and --set values. It then renders
 * through OfflineRenderer into a WAV writer and reports peak, RMS and speed. Each failure comes
 * back as an exit code with a Failure message that run prints. The output goes to a hidden
 * temporary file registered with the InterruptWatcher, and it replaces the target only after the
 * whole render has been written and flushed. The linked-in Vesk8Processor always exists: it either
 * renders or lends IDs, ranges and state checks to a hosted plug-in.
 */
#include "RenderCommand.h"

#include "EditorSnapshot.h"
#include "HostedPlugin.h"
#include "InterruptWatcher.h"
#include "OfflineRenderer.h"
#include "midimapping/MappingFile.h"
#include "PlainParameter.h"
#include "RenderInputs.h"
#include "processor/Vesk8Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iomanip>
#include <ostream>

namespace
{
// A failure that ends the run with its exit status and one line for the user.
struct Failure
{
    // Defaults to badArguments, the code most failures here use.
    int exitCode = RenderCommand::badArguments;
    juce::String message;
};

// Tells the watcher about a temporary file while it exists, so that an interruption the render
// does not notice in time still leaves nothing behind.
class PendingFile
{
public:
    // A null watcher turns registration into a no-op.
    PendingFile (InterruptWatcher* w, const juce::File& f) : watcher (w), file (f)
    {
        if (watcher != nullptr)
            watcher->addPendingFile (file);
    }

    ~PendingFile()
    {
        if (watcher != nullptr)
            watcher->removePendingFile (file);
    }

private:
    InterruptWatcher* const watcher;
    const juce::File file;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};

// Infers why a file cannot be written from what exists: a folder in its place, a missing parent
// folder, or otherwise an unwritable parent.
juce::String describeFolderProblem (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    if (file.isDirectory())
        return "it is a folder";
    if (! folder.isDirectory())
        return "the folder " + folder.getFullPathName() + " does not exist";
    return "the folder " + folder.getFullPathName() + " is not writable";
}

// Reads a WAV file for one of the input buses, resampled to the render rate, no longer than the
// render needs.
std::optional<Failure> readInputAudio (const juce::String& option, const juce::File& file, double sampleRate,
                                       juce::int64 lengthInSamples, juce::AudioBuffer<float>& result)
{
    // Each message starts with the option and the file's full path, so the user sees which
    // argument failed.
    const auto fail = [&] (const juce::String& why) {
        return Failure { RenderCommand::badArguments, option + " " + file.getFullPathName() + ": " + why };
    };

    if (! file.existsAsFile())
        return fail ("no such file");

    auto stream = file.createInputStream();
    if (stream == nullptr)
        return fail ("the file cannot be read");

    if (auto read = RenderInputs::readAudio (std::move (stream), sampleRate, lengthInSamples, result); read.failed())
        return fail (read.getErrorMessage());
    return std::nullopt;
}

std::optional<Failure> readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence)
{
    const auto fail = [&] (const juce::String& why) {
        return Failure { RenderCommand::badArguments, "--midi " + file.getFullPathName() + ": " + why };
    };

    if (! file.existsAsFile())
        return fail ("no such file");

    auto stream = file.createInputStream();
    if (stream == nullptr)
        return fail ("the file cannot be read");

    if (auto result = RenderInputs::readMidi (*stream, sequence); result.failed())
        return fail (result.getErrorMessage());
    return std::nullopt;
}

// The linked-in processor judges the state for a hosted plug-in too: it runs the same code, and
// a hosted plug-in cannot say that it refused one.
std::optional<Failure> applyState (const juce::File& file, juce::AudioProcessor& processor, Vesk8Processor& judge)
{
    const auto fail = [&] (const juce::String& why) {
        return Failure { RenderCommand::badArguments, "--state " + file.getFullPathName() + ": " + why };
    };

    juce::MemoryBlock state;
    if (! file.existsAsFile())
        return fail ("no such file");
    if (! file.loadFileAsData (state))
        return fail ("the file cannot be read");
    // Zero bytes and sizes beyond int's range are refused before the size is cast to int for
    // restoreState.
    if (state.getSize() == 0 || state.getSize() > (size_t) std::numeric_limits<int>::max())
        return fail ("the file is empty or too large to be a state");

    // The linked-in processor judges the state first, and a hosted plug-in receives it only once
    // the judge has accepted it. Without --plugin, processor is the judge itself, so the state is
    // applied once.
    if (const auto verdict = judge.restoreState (state.getData(), (int) state.getSize()); verdict.failed())
        return fail (verdict.getErrorMessage());

    if (&processor != &judge)
        processor.setStateInformation (state.getData(), (int) state.getSize());
    return std::nullopt;
}

std::optional<Failure> applyProgram (const juce::String& text, juce::AudioProcessor& processor)
{
    const int count = processor.getNumPrograms();
    int chosen = -1;

    // Text that parses as an integer is taken only as an index, never as a name; '3' selects
    // program 3 when there are at least 4, and fails otherwise even if some program is named '3'.
    if (const auto number = RenderOptions::parseInteger (text); number.has_value())
    {
        if (juce::isPositiveAndBelow (*number, count))
            chosen = *number;
    }
    else
    {
        // An exact name match wins over a case-insensitive one, wherever each sits in the list.
        for (int i = 0; i < count && chosen < 0; ++i)
            if (processor.getProgramName (i) == text)
                chosen = i;
        for (int i = 0; i < count && chosen < 0; ++i)
            if (processor.getProgramName (i).equalsIgnoreCase (text))
                chosen = i;
    }

    if (chosen < 0)
    {
        juce::StringArray names;
        for (int i = 0; i < count; ++i)
            names.add (juce::String (i) + " \"" + processor.getProgramName (i) + "\"");
        // The message lists every program as its index and quoted name.
        return Failure { RenderCommand::badArguments,
                         "--program " + text + ": no such program; the programs are " + names.joinIntoString (", ") };
    }

    processor.setCurrentProgram (chosen);
    return std::nullopt;
}

std::optional<Failure> writeFileAtomically (const juce::String& option, const juce::File& target, const juce::MemoryBlock& data,
                                            InterruptWatcher* watcher)
{
    // pending is declared after temporary, so it unregisters the path before the temporary file is
    // destroyed; the file sits beside the target, so the final move stays in one folder.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const PendingFile pending (watcher, temporary.getFile());
    if (! temporary.getFile().replaceWithData (data.getData(), data.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        return Failure { RenderCommand::badArguments,
                         option + " " + target.getFullPathName() + ": cannot write the file: " + describeFolderProblem (target) };
    return std::nullopt;
}

juce::String formatDecibels (double gain)
{
    // Zero gain has no logarithm, so it prints -inf; a gain of 0.5 gives -6.02 dBFS.
    if (gain <= 0.0)
        return "-inf dBFS";
    return juce::String (20.0 * std::log10 (gain), 2) + " dBFS";
}

// Draws a 40-character bar on the error stream, redrawn in place with carriage returns; it appears
// only when enabled and after a second has passed.
class ProgressBar
{
public:
    ProgressBar (std::ostream& e, bool terminal) : err (e), enabled (terminal) {}

    ~ProgressBar() { clear(); }

    void clear()
    {
        // Overwrites the bar with spaces, 8 more than its width, to cover the brackets, the space
        // and the percentage.
        if (shown)
            err << "\r" << std::string (width + 8, ' ') << "\r" << std::flush;
        shown = false;
    }

    void update (double fraction)
    {
        // Only a render that takes a while is worth a bar.
        if (! enabled || (! shown && juce::Time::getMillisecondCounterHiRes() - startTime < 1000.0))
            return;

        // Redraws only when the whole percentage changes; a fraction of 0.257 shows 25% and 10 of
        // the 40 marks.
        const int percent = juce::jlimit (0, 100, (int) std::floor (fraction * 100.0));
        if (shown && percent == lastPercent)
            return;

        shown = true;
        lastPercent = percent;
        const int filled = juce::jlimit (0, width, (int) std::floor (fraction * width));
        err << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.') << "] "
            << std::setw (3) << percent << "%" << std::flush;
    }

private:
    std::ostream& err;
    const bool enabled;
    bool shown = false;
    int lastPercent = -1;
    const double startTime = juce::Time::getMillisecondCounterHiRes();
    static constexpr int width = 40;
};

int runChecked (const RenderOptions& options, std::ostream& out, std::ostream& err, bool progressToTerminal,
                const std::atomic<bool>& stopRequested, InterruptWatcher* watcher, Failure& failure)
{
    // Stores the failure and returns its exit code, so each check can simply return fail(...).
    const auto fail = [&] (Failure f) {
        failure = std::move (f);
        return failure.exitCode;
    };

    // The output goes to a hidden temporary file beside the target, moved into place at the end.
    if (options.output.isDirectory())
        return fail ({ RenderCommand::badArguments, "-o " + options.output.getFullPathName() + ": it is a folder" });

    // The output is checked before any input is read or any plug-in is loaded, so an unusable
    // target fails fast.
    if (options.output.existsAsFile() && ! options.output.hasWriteAccess())
        return fail ({ RenderCommand::badArguments, "-o " + options.output.getFullPathName() + ": the file is read-only" });

    juce::TemporaryFile temporary (options.output, juce::TemporaryFile::useHiddenFile);
    // Registered so that an interruption past the grace period unlinks the partial output.
    const PendingFile pendingOutput (watcher, temporary.getFile());
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (! stream->openedOk())
        return fail ({ RenderCommand::badArguments,
                       "-o " + options.output.getFullPathName() + ": cannot write the file: " + describeFolderProblem (options.output) });

    // Only the folder is checked here; the state file itself is written after the renderer and the
    // writer have succeeded.
    if (options.saveStateFile != juce::File() && (options.saveStateFile.isDirectory() || ! options.saveStateFile.getParentDirectory().isDirectory()))
        return fail ({ RenderCommand::badArguments, "--save-state " + options.saveStateFile.getFullPathName()
                                                        + ": cannot write the file: " + describeFolderProblem (options.saveStateFile) });

    // The length is rounded to whole samples; 2.5 s at 44100 Hz is 110250 samples.
    const auto length = (juce::int64) std::llround (options.seconds * options.sampleRate);

    juce::MidiMessageSequence midi;
    if (options.midiFile != juce::File())
        if (auto f = readMidiFile (options.midiFile, midi))
            return fail (*f);

    // Both inputs are read for exactly the render length, at the render rate.
    juce::AudioBuffer<float> externalInput, cvInput;
    if (options.inputFile != juce::File())
        if (auto f = readInputAudio ("--input", options.inputFile, options.sampleRate, length, externalInput))
            return fail (*f);
    if (options.cvFile != juce::File())
        if (auto f = readInputAudio ("--cv", options.cvFile, options.sampleRate, length, cvInput))
            return fail (*f);

    // The linked-in processor always exists: it renders, or it names and ranges the parameters of
    // a hosted plug-in whose format does not carry our IDs.
    Vesk8Processor linkedIn { juce::PluginHostType(), juce::File() };
    // The hosted plug-in is loaded at the render's rate and block size.
    std::unique_ptr<HostedPlugin> hosted;
    if (options.plugin != juce::File())
    {
        juce::String error;
        hosted = HostedPlugin::load (options.plugin, options.sampleRate, options.blockSize, error);
        if (hosted == nullptr)
            return fail ({ RenderCommand::badArguments, "--plugin: " + error });
    }

    // From here on, processor is the one that renders; linkedIn stays the judge of state and the
    // source of names and ranges.
    juce::AudioProcessor& processor = hosted != nullptr ? static_cast<juce::AudioProcessor&> (hosted->getInstance()) : linkedIn;

    if (options.stateFile != juce::File())
        if (auto f = applyState (options.stateFile, processor, linkedIn))
            return fail (*f);

    if (options.quality.isNotEmpty())
    {
        // Options that reach only the linked-in object are refused with --plugin rather than
        // ignored.
        if (hosted != nullptr)
            return fail ({ RenderCommand::badArguments, "--quality applies to the linked-in processor only; with --plugin, save a "
                                                        "state that holds it (--save-state) and render with --state" });
        linkedIn.setQuality (Vesk8Processor::qualityFromName (options.quality));
    }

    if (options.program.isNotEmpty())
        if (auto f = applyProgram (options.program, processor))
            return fail (*f);

    if (hosted != nullptr && (options.presetFile != juce::File() || options.mappingsFile != juce::File()))
        return fail ({ RenderCommand::badArguments, juce::String (options.presetFile != juce::File() ? "--preset" : "--mappings")
                                                        + " applies to the linked-in processor only; with --plugin, save a state "
                                                          "that holds it (--save-state) and render with --state" });

    if (options.presetFile != juce::File())
    {
        UserPresets::Preset preset;
        // A preset that cannot be read is never applied; either failure ends the run with its
        // message.
        auto result = linkedIn.userPresets.read (options.presetFile, preset);
        if (result.wasOk())
            result = linkedIn.applyUserPreset (preset);
        if (result.failed())
            return fail ({ RenderCommand::badArguments, "--preset " + options.presetFile.getFullPathName() + ": "
                                                            + result.getErrorMessage() });
    }

    if (options.mappingsFile != juce::File())
        if (auto result = MappingFile::load (linkedIn.midiMapping, options.mappingsFile); result.failed())
            return fail ({ RenderCommand::badArguments, "--mappings " + options.mappingsFile.getFullPathName() + ": "
                                                            + result.getErrorMessage() });

    // Settings apply in order, so a later --set of the same ID wins; the first unknown ID or
    // refused value ends the run.
    for (const auto& setting : options.settings)
    {
        const auto where = "--set " + setting.id + "=" + setting.text + ": ";
        // linkedIn is passed as the reference, so a hosted plug-in's parameters that lack our IDs
        // are still found by index and name.
        auto parameter = PlainParameter::find (processor, setting.id, &linkedIn);
        if (! parameter.has_value())
            return fail ({ RenderCommand::badArguments, where + "unknown parameter ID '" + setting.id + "'" });
        if (auto result = parameter->setPlainValue (setting.value); result.failed())
            return fail ({ RenderCommand::badArguments, where + result.getErrorMessage() });
    }

    // A hosted plug-in may take parameter changes only when it runs (LV2 does): one silent block
    // delivers them, so that a saved state holds them. (JUCE's LV2 hosting then re-creates the
    // plug-in for the render and restores that state after preparing it, so an LV2 render glides
    // from the defaults to the settings over its first 40 ms.)
    if (hosted != nullptr)
    {
        // The flush renders one block of plain silence, with no MIDI, no inputs and no tempo, into
        // a buffer that is then discarded.
        OfflineRenderer::Settings flush;
        flush.sampleRate = options.sampleRate;
        flush.blockSize = options.blockSize;
        flush.numOutputChannels = options.channels;
        flush.lengthInSamples = options.blockSize;
        flush.connectEveryInput = hosted->needsEveryInputConnected();
        juce::AudioBuffer<float> ignored;
        if (auto result = OfflineRenderer::renderAll (processor, flush, ignored); result.failed())
            return fail ({ RenderCommand::badArguments, "cannot render: " + result.getErrorMessage() });
    }

    std::unique_ptr<EditorSnapshot> snapshot;
    if (options.snapshotFile != juce::File())
    {
        if (hosted != nullptr)
            return fail ({ RenderCommand::badArguments, "--snapshot shows the linked-in processor's window only; leave out --plugin" });
        if (options.snapshotFile.isDirectory() || ! options.snapshotFile.getParentDirectory().isDirectory())
            return fail ({ RenderCommand::badArguments, "--snapshot " + options.snapshotFile.getFullPathName()
                                                            + ": cannot write the file: " + describeFolderProblem (options.snapshotFile) });

        // The framework places an open menu on a screen, and finds none without a display.
        if (options.snapshotOverlay == RenderOptions::Overlay::menu && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return fail ({ RenderCommand::badArguments, "--snapshot-overlay menu: the open menu needs a display; run under one "
                                                        "(for example xvfb-run)" });

        juce::String error;
        // The snapshot shows the linked-in processor, which is the one rendering, since --plugin
        // was refused above.
        snapshot = EditorSnapshot::open (linkedIn, options.snapshotWidth, options.snapshotHeight, error);
        if (snapshot == nullptr)
            return fail ({ RenderCommand::badArguments, "--snapshot-size " + juce::String (options.snapshotWidth) + "x"
                                                            + juce::String (options.snapshotHeight) + ": " + error });
    }

    if (! options.notes.empty())
    {
        // Notes need the ranged midibase so that their MIDI numbers match what the processor
        // plays; a parameter with only normalised values is refused.
        const auto base = PlainParameter::find (processor, "midibase", &linkedIn);
        if (! base.has_value() || base->getRangedParameter() == nullptr)
            return fail ({ RenderCommand::badArguments, "--note: the plug-in has no `midibase` parameter to place the notes" });

        // The plain midibase is rounded to a note number; 60.0 gives 60, so voice 1 plays note 60.
        const int midiBase = juce::roundToInt (base->getPlainValue());
        // Each --note adds its own note-on and note-off to the MIDI read from file, with
        // timestamps kept in seconds.
        for (const auto& note : options.notes)
            midi.addSequence (OfflineRenderer::holdVoice (note.voice, note.start, note.length, midiBase), 0.0);
    }

    OfflineRenderer::Settings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    settings.numOutputChannels = options.channels;
    settings.lengthInSamples = length;
    settings.midi = midi;
    settings.externalInput = options.inputFile != juce::File() ? &externalInput : nullptr;
    settings.cvInput = options.cvFile != juce::File() ? &cvInput : nullptr;
    settings.tempo = options.tempo;
    // CV In is enabled without CV audio only for a hosted plug-in that asks for it.
    settings.connectEveryInput = hosted != nullptr && hosted->needsEveryInputConnected();

    OfflineRenderer renderer (processor);
    if (auto result = renderer.prepare (settings); result.failed())
        return fail ({ RenderCommand::badArguments, "cannot render: " + result.getErrorMessage() });

    // Any format other than float32 and int24 writes 16 bits.
    const int bits = options.format == RenderOptions::SampleFormat::float32 ? 32
                   : options.format == RenderOptions::SampleFormat::int24   ? 24
                                                                            : 16;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), options.sampleRate,
                                                                          (unsigned int) options.channels, bits, {}, 0));
    if (writer == nullptr)
        return fail ({ RenderCommand::badArguments, "cannot write a WAV file at " + juce::String (options.sampleRate)
                                                        + " Hz with " + juce::String (bits) + " bits" });
    stream.release(); // the writer owns it now

    // Written once nothing can stop the render any more, so a refused render leaves no file.
    if (options.saveStateFile != juce::File())
    {
        // The saved state reflects the processor after every setting and, for a hosted plug-in,
        // after the flush block.
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (auto f = writeFileAtomically ("--save-state", options.saveStateFile, state, watcher))
            return fail (*f);
    }

    // Offline there is no message loop: the processor's 30 Hz timer (controller mappings, MIDI
    // latch toggles) runs between chunks of a thirtieth of a second of rendered audio instead.
    const int timerPeriod = std::max (1, (int) (options.sampleRate / 30.0));
    // The linked-in processor renders in chunks of one timer period, such as 1600 samples at 48000
    // Hz; a hosted plug-in gets no timer calls and renders in 16384-sample chunks.
    juce::AudioBuffer<float> chunk (options.channels, hosted != nullptr ? 16384 : timerPeriod);
    double peak = 0.0, sumOfSquares = 0.0;
    ProgressBar progress (err, progressToTerminal);

    // The elapsed time covers rendering, timer and snapshot ticks and writing, but not
    // preparation.
    const double started = juce::Time::getMillisecondCounterHiRes();
    int chunksRendered = 0;
    while (! renderer.isFinished())
    {
        // Polled once per chunk, so a stop takes effect within one chunk's render time.
        if (stopRequested.load())
            return fail ({ RenderCommand::interrupted, "interrupted; no output file was written" });

        // count falls below the chunk size only on the last chunk; the statistics and the writer
        // both use count, so samples past it are ignored.
        const int count = renderer.render (chunk, 0, chunk.getNumSamples());
        for (int c = 0; c < options.channels; ++c)
        {
            const float* samples = chunk.getReadPointer (c);
            for (int i = 0; i < count; ++i)
            {
                peak = std::max (peak, (double) std::abs (samples[i]));
                sumOfSquares += (double) samples[i] * (double) samples[i];
            }
        }

        if (hosted == nullptr)
            linkedIn.timerCallback();

        // The window refreshes at 10 Hz, every third tick of the processor's timer.
        if (snapshot != nullptr && ++chunksRendered % 3 == 0)
            snapshot->tick();

        // A write failure counts as a run failure, not bad arguments, so it gets its own exit
        // code.
        if (! writer->writeFromAudioSampleBuffer (chunk, 0, count))
            return fail ({ RenderCommand::failure, "-o " + options.output.getFullPathName() + ": writing failed (disk full?)" });

        progress.update ((double) renderer.getPosition() / (double) std::max ((juce::int64) 1, length));
    }
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    progress.clear();

    // Taken before the processor is released, which silences what the window shows.
    if (snapshot != nullptr)
    {
        // A last tick shows the final state before the overlay is drawn and the image is written.
        snapshot->tick();
        snapshot->showOverlay (options.snapshotOverlay);
        if (auto result = snapshot->write (options.snapshotFile, (float) options.snapshotScale); result.failed())
            return fail ({ RenderCommand::failure, "--snapshot " + options.snapshotFile.getFullPathName() + ": "
                                                       + result.getErrorMessage() });
    }

    renderer.release();

    // Deleting the writer closes the stream it owns, so the temporary file is complete before it
    // is moved.
    if (! writer->flush())
        return fail ({ RenderCommand::failure, "-o " + options.output.getFullPathName() + ": writing failed (disk full?)" });
    writer.reset();

    // Only now is the target replaced; any earlier failure leaves it as it was, and the temporary
    // file is deleted when temporary goes out of scope.
    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ({ RenderCommand::failure, "-o " + options.output.getFullPathName() + ": cannot move the finished file into place" });

    const double seconds = (double) length / options.sampleRate;
    // RMS runs over every sample of every channel; a full-scale sine gives about 0.707, or about
    // -3.01 dBFS.
    const double rms = std::sqrt (sumOfSquares / (double) std::max ((juce::int64) 1, length * options.channels));
    // For example, 10 s rendered in 2 s reports 5.0x real time.
    const auto speed = elapsed > 0.0 ? juce::String (seconds / elapsed, 1) + "x real time" : juce::String ("instant");

    out << "Rendered " << juce::String (seconds, 3) << " s to " << options.output.getFullPathName()
        << ": peak " << formatDecibels (peak) << ", RMS " << formatDecibels (rms) << ", " << speed << std::endl;
    return RenderCommand::success;
}
} // namespace

int RenderCommand::run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err,
                        bool progressToTerminal, const std::atomic<bool>& stopRequested, InterruptWatcher* watcher)
{
    RenderOptions options;
    // Parse errors are printed at once, before any file or plug-in is touched.
    if (auto result = RenderOptions::parse (arguments, options); result.failed())
    {
        err << "quorvane-render: " << result.getErrorMessage() << std::endl;
        return badArguments;
    }

    if (options.showHelp)
    {
        out << RenderOptions::getUsage();
        return success;
    }

    // The plug-in's own version, which the project's version sets.
    if (options.showVersion)
    {
        out << "quorvane-render " << JucePlugin_VersionString << std::endl;
        return success;
    }

    Failure failure;
    // Each failing path of runChecked fills failure before returning its code, so its message is
    // printed here once.
    const int code = runChecked (options, out, err, progressToTerminal, stopRequested, watcher, failure);
    if (code != success)
        err << "quorvane-render: " << failure.message << std::endl;
    return code;
}
