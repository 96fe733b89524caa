#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{
std::atomic<bool> stopRequested { false };

extern "C" void requestStop (int)
{
    stopRequested.store (true);
}
} // namespace

int main (int argc, char** argv)
{
    // An interrupted render stops between chunks so that its temporary file is removed.
    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return RenderCommand::run (arguments, std::cout, std::cerr, isatty (STDERR_FILENO) != 0, stopRequested);
}
