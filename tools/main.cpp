/*
 * Runs the renderer from the command line: the signal watcher is set up first, the framework
 * starts, the arguments are read and handed to the render command, and a signal caught during the
 * run overrides the command's exit code.
 */
#include "InterruptWatcher.h"
#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    // Before the framework starts its threads, so that they all leave the signals to the watcher.
    InterruptWatcher watcher;

    int code;
    {
        juce::ScopedJuceInitialiser_GUI juce;

        juce::StringArray arguments;
        if (auto read = RenderOptions::readArguments (argc - 1, argv + 1, arguments); read.failed())
        {
            std::cerr << "quorvane-render: " << read.getErrorMessage() << std::endl;
            code = RenderCommand::badArguments;
        }
        else
        {
            code = RenderCommand::run (arguments, std::cout, std::cerr, isatty (STDERR_FILENO) != 0, watcher.stopRequested(), &watcher);
        }
    }

    // Uses the shell convention of 128 plus the signal number, so an interrupt by SIGINT (2) exits
    // with 130.
    if (const int signal = watcher.signalReceived(); signal != 0)
        return 128 + signal;
    return code;
}
