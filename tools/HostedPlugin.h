#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A plug-in loaded from a VST3 (.vst3) or LV2 (.lv2) bundle through JUCE's own hosting, so the
// binary runs behind its plug-in ABI exactly as in a host. Owns what the instance needs: destroy
// the instance only through this object.
class HostedPlugin
{
public:
    ~HostedPlugin();

    // Returns null and sets error to a one-line reason when the bundle cannot be loaded. An LV2
    // bundle is loaded from where it is, without installing anything: a private folder links to
    // it, and it takes precedence over an installed copy of the same version (a package, or the
    // user's ~/.lv2) or of an older one. A newer copy in a system folder, which lilv would load
    // instead, is reported as an error.
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle, double sampleRate, int blockSize,
                                               juce::String& error);

    juce::AudioPluginInstance& getInstance() const noexcept { return *instance; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }

    // True for LV2: render with OfflineRenderer::Settings::connectEveryInput set.
    bool needsEveryInputConnected() const noexcept { return description.pluginFormatName == "LV2"; }

private:
    HostedPlugin() = default;

    juce::AudioPluginFormatManager formats;
    juce::File searchFolder;   // the private HOME whose .lv2 links the LV2 bundle, removed on destruction
    juce::File bundleLink;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    JUCE_DECLARE_NON_COPYABLE (HostedPlugin)
};
