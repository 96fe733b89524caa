#include "HostedPlugin.h"

HostedPlugin::~HostedPlugin()
{
    instance.reset();

    // Only the link and the folder go: the linked bundle itself is never touched.
    if (bundleLink != juce::File())
        bundleLink.deleteFile();
    if (searchFolder != juce::File())
        searchFolder.deleteFile();
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                  juce::String& error)
{
    const auto path = bundle.getFullPathName();
    if (! bundle.exists())
    {
        error = "plug-in bundle " + path + " does not exist";
        return nullptr;
    }

    std::unique_ptr<HostedPlugin> hosted (new HostedPlugin());
    juce::OwnedArray<juce::PluginDescription> found;

    if (bundle.hasFileExtension ("vst3"))
    {
        auto* vst3 = new juce::VST3PluginFormat();
        hosted->formats.addFormat (vst3);
        vst3->findAllTypesForFile (found, path);

        if (found.isEmpty())
        {
            error = "no VST3 plug-in could be loaded from " + path;
            return nullptr;
        }
    }
    else if (bundle.hasFileExtension ("lv2"))
    {
        if (! bundle.isDirectory())
        {
            error = path + " is not an LV2 bundle folder";
            return nullptr;
        }

        auto* lv2 = new juce::LV2PluginFormat(); // loads the standard LV2 folders
        hosted->formats.addFormat (lv2);

        // Loading an empty path adds nothing and lists what the standard folders hold.
        const auto before = lv2->searchPathsForPlugins (juce::FileSearchPath(), false, false);

        hosted->searchFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getNonexistentChildFile ("quorvane-lv2-search", "", false);
        hosted->bundleLink = hosted->searchFolder.getChildFile (bundle.getFileName());
        if (! hosted->searchFolder.createDirectory()
            || ! bundle.createSymbolicLink (hosted->bundleLink, false))
        {
            error = "cannot create a private LV2 search folder in " + hosted->searchFolder.getParentDirectory().getFullPathName();
            return nullptr;
        }

        const auto after = lv2->searchPathsForPlugins (juce::FileSearchPath (hosted->searchFolder.getFullPathName()),
                                                       false, false);
        for (const auto& uri : after)
            if (! before.contains (uri))
                lv2->findAllTypesForFile (found, uri);

        if (found.isEmpty())
        {
            error = "no LV2 plug-in could be loaded from " + path
                    + " (or one with the same URI is installed in a standard LV2 folder and takes precedence)";
            return nullptr;
        }
    }
    else
    {
        error = path + " is not a VST3 (.vst3) or LV2 (.lv2) bundle";
        return nullptr;
    }

    hosted->description = *found.getFirst();

    juce::String message;
    hosted->instance = hosted->formats.createPluginInstance (hosted->description, sampleRate, blockSize, message);
    if (hosted->instance == nullptr)
    {
        error = "cannot load the plug-in in " + path + (message.isNotEmpty() ? ": " + message : juce::String());
        return nullptr;
    }

    return hosted;
}
