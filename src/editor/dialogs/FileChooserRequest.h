#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// What a file chooser is opened for. The platform's chooser answers it by default; tests answer it
// themselves, since nothing can drive a native dialog without a user.
struct FileChooserRequest
{
    juce::String title;
    juce::File initialFile;
    juce::String patterns;
    bool saving = false;               // save mode with a warning before overwriting; otherwise open mode
    juce::Component* parent = nullptr; // null: a window of its own

    // Receives the chosen file, or an empty one when the user cancelled.
    using Callback = std::function<void (const juce::File&)>;
    // Opens a chooser for the request. The holder owns a chooser for as long as it is open, so that
    // it closes with its owner; opening another replaces it.
    using Launcher = std::function<void (std::unique_ptr<juce::FileChooser>& holder, const FileChooserRequest&, Callback)>;

    static void launchNative (std::unique_ptr<juce::FileChooser>& holder, const FileChooserRequest& request, Callback onChosen);
};
