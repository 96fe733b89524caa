#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Prompts, pop-up menus, shown editors and the screen-reader tree live in windows of their own,
// which the framework can only make on an X display (without one it crashes making them). A test
// that needs one checks first: ASSERT_TRUE (displayAvailable()).
inline testing::AssertionResult displayAvailable()
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "this test opens a window and needs an X display: run it under xvfb-run";
}
