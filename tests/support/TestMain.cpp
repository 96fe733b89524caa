#include "editor/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Parameters, timers and hosting need JUCE's message manager; the test thread is its message thread.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // The test display runs no window manager; the tests' own windows need its atoms too.
        WindowManagerAtoms::create();
        result = RUN_ALL_TESTS();
    }
    return result;
}
