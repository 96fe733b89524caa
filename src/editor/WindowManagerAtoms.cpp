#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace WindowManagerAtoms
{
int create()
{
   #if JUCE_LINUX || JUCE_BSD
    using juce::XWindowSystemUtilities::Atoms;

    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem->getDisplay();
    if (display == nullptr)
        return 0;

    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    int created = 0;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
    {
        if (Atoms::getIfExists (display, name) == None)
        {
            Atoms::getCreating (display, name);
            ++created;
        }
    }

    // The framework keeps the table it read when it opened the display and offers no way to read it
    // again; the table belongs to the (non-const) window system, so it can be written in place.
    if (created > 0)
        const_cast<Atoms&> (windowSystem->getAtoms()) = Atoms (display);

    return created;
   #else
    return 0;
   #endif
}
} // namespace WindowManagerAtoms
