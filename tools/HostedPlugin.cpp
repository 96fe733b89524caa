#include "HostedPlugin.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace
{
// The plug-in URIs a bundle's manifest declares: each subject in angle brackets that is "a
// lv2:Plugin", as JUCE and the LV2 tools write manifests.
juce::StringArray declaredPlugins (const juce::File& bundle)
{
    juce::StringArray uris;
    const auto text = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    for (int open = text.indexOfChar ('<'); open >= 0; open = text.indexOfChar (open + 1, '<'))
    {
        const int close = text.indexOfChar (open, '>');
        if (close < 0)
            break;
        const auto rest = text.substring (close + 1, close + 64).trimStart();
        if (rest.startsWith ("a lv2:Plugin") || rest.startsWith ("a <http://lv2plug.in/ns/lv2core#Plugin>"))
            uris.addIfNotAlreadyThere (text.substring (open + 1, close));
    }
    return uris;
}

// The minor and micro versions a bundle declares, which lilv compares to choose between two bundles
// of one plug-in; zero where a bundle declares none, as lilv reads it.
std::pair<int, int> declaredVersion (const juce::File& bundle)
{
    std::pair<int, int> version { 0, 0 };
    for (const auto& ttl : bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
    {
        const auto text = ttl.loadFileAsString();
        const auto number = [&] (const char* key) {
            return text.fromFirstOccurrenceOf (key, false, false).trimStart().initialSectionContainingOnly ("0123456789").getIntValue();
        };
        if (text.contains ("lv2:minorVersion"))
            version = { number ("lv2:minorVersion"), number ("lv2:microVersion") };
    }
    return version;
}

// A bundle in a system LV2 folder that declares one of the same plug-ins at a newer version, which
// lilv would load instead; empty when there is none.
juce::String installedNewerVersion (const juce::File& bundle, const juce::StringArray& uris, const juce::FileSearchPath& folders)
{
    const auto ours = declaredVersion (bundle);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        const auto folder = folders[i];
        if (folder.isAChildOf (home))
            continue; // the private HOME hid the user's own folder
        for (const auto& other : folder.findChildFiles (juce::File::findDirectories, false, "*.lv2"))
        {
            if (other.getLinkedTarget() == bundle.getLinkedTarget())
                continue;
            const auto theirs = declaredPlugins (other);
            for (const auto& uri : uris)
                if (theirs.contains (uri) && declaredVersion (other) > ours)
                    return other.getFullPathName();
        }
    }
    return {};
}
} // namespace

HostedPlugin::~HostedPlugin()
{
    instance.reset();

    // Only the link and the private folders go: the linked bundle itself is never touched.
    if (bundleLink != juce::File())
    {
        bundleLink.deleteFile();
        bundleLink.getParentDirectory().deleteFile();
    }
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

        const auto ours = declaredPlugins (bundle);
        if (ours.isEmpty())
        {
            error = path + "/manifest.ttl declares no LV2 plug-in";
            return nullptr;
        }

        hosted->searchFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getNonexistentChildFile ("quorvane-lv2-home", "", false);
        hosted->bundleLink = hosted->searchFolder.getChildFile (".lv2").getChildFile (bundle.getFileName());
        if (! hosted->bundleLink.getParentDirectory().createDirectory()
            || ! bundle.createSymbolicLink (hosted->bundleLink, false))
        {
            error = "cannot create a private LV2 folder in " + hosted->searchFolder.getParentDirectory().getFullPathName();
            return nullptr;
        }

        // JUCE's LV2 hosting loads ~/.lv2 before the system folders, and lilv keeps the first bundle
        // it meets for a URI unless a later one has a higher version: with HOME at a private folder
        // whose .lv2 links the bundle, the bundle wins over an installed copy of the same version.
        const auto* home = std::getenv ("HOME");
        const std::optional<std::string> savedHome = home != nullptr ? std::optional<std::string> (home) : std::nullopt;
        ::setenv ("HOME", hosted->searchFolder.getFullPathName().toRawUTF8(), 1);
        auto* lv2 = new juce::LV2PluginFormat();
        if (savedHome.has_value())
            ::setenv ("HOME", savedHome->c_str(), 1);
        else
            ::unsetenv ("HOME");
        hosted->formats.addFormat (lv2);
        // JUCE loads LV2's own vocabulary bundles (lv2core and the rest) after the plug-ins, so the
        // plug-in classes (an instrument is a generator) are known only once lilv loads again; an
        // empty path adds nothing.
        lv2->searchPathsForPlugins (juce::FileSearchPath(), false, false);

        const auto shadow = installedNewerVersion (bundle, ours, lv2->getDefaultLocationsToSearch());
        if (shadow.isNotEmpty())
        {
            error = "a newer version of " + ours[0] + " is installed in " + shadow + " and would be loaded instead of " + path;
            return nullptr;
        }

        for (const auto& uri : ours)
            lv2->findAllTypesForFile (found, uri);

        if (found.isEmpty())
        {
            error = "no LV2 plug-in could be loaded from " + path;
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
