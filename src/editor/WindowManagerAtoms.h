#pragma once

// The X atoms a window manager creates. JUCE 7.0.5 looks them up once, when it opens the display,
// and without them names atoms that do not exist on every new window; in a plug-in's host, Xlib's
// default error handler then ends the process. A desktop session always has them; a bare X server
// (a virtual display for tests or rendering) does not.
namespace WindowManagerAtoms
{
// Creates those of them that the framework's display lacks and has the framework look them up
// again, before the plug-in's first window. Returns how many it created; does nothing without an
// X display. Message thread.
int create();
} // namespace WindowManagerAtoms
