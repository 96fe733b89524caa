/*
 * Opens the platform's file chooser for a request without blocking, keeps it alive in the caller's
 * holder, and passes the picked file, or an empty one on cancel, to the callback.
 */
#include "FileChooserRequest.h"

void FileChooserRequest::launchNative (std::unique_ptr<juce::FileChooser>& holder, const FileChooserRequest& request,
                                       Callback onChosen)
{
    // Assigning to the holder destroys any earlier chooser it still owned.
    holder = std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.patterns, true, false, request.parent);

    using Browser = juce::FileBrowserComponent;
    const int flags = Browser::canSelectFiles
                    | (request.saving ? Browser::saveMode | Browser::warnAboutOverwriting : Browser::openMode);

    holder->launchAsync (flags, [callback = std::move (onChosen)] (const juce::FileChooser& chooser) {
        if (callback)
            callback (chooser.getResult());
    });
}
