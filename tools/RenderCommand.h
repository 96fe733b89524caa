#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <iosfwd>

class InterruptWatcher;

// Runs one render of the command-line tool: checks the output path and the input files, creates
// the linked-in processor or loads the named bundle, applies state, program and parameter values,
// renders through OfflineRenderer and writes the WAV file through a temporary file in the
// destination folder, moved into place only on success. Must run on the message thread.
class RenderCommand
{
public:
    enum ExitCode { success = 0, failure = 1, badArguments = 2, interrupted = 130 };

    // Returns the process exit status; messages go to out (summary) and err (errors, progress).
    // The watcher, when given, learns which temporary files to remove if it must end the process.
    static int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err,
                    bool progressToTerminal, const std::atomic<bool>& stopRequested, InterruptWatcher* watcher = nullptr);
};
