#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include <X11/Xlib.h>

// The test display runs no window manager, so the atoms one would have created do not exist.
// JUCE 7.0.5 names WM_PROTOCOLS on every new window without checking for it, and outside an
// application Xlib's default handler ends the process on the error that follows: create them.
// The connection stays open, since a virtual server forgets its atoms when its last client leaves.
static ::Display* createWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display != nullptr)
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE" })
            XInternAtom (display, name, False);
    return display;
}
#endif

// Parameters, timers and hosting need JUCE's message manager; the test thread is its message thread.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
   #if JUCE_LINUX
    auto* display = createWindowManagerAtoms();
   #endif
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
   #if JUCE_LINUX
    if (display != nullptr)
        XCloseDisplay (display);
   #endif
    return result;
}
