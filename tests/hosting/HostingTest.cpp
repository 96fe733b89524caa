#include "HostedPlugin.h"
#include "OfflineRenderer.h"
#include "PlainParameter.h"
#include "processor/ParameterIDs.h"
#include "processor/Vesk8Processor.h"
#include "support/DisplayCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

// JUCE's Linux message loop, one message at a time: a hosted plug-in reports some changes (its
// latency among them) asynchronously, and a host sees them when its message loop runs.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// The freshly built bundles, loaded through their plug-in ABI, against the linked-in processor.
namespace
{
struct Bundle
{
    const char* format;
    const char* path;
};

std::ostream& operator<< (std::ostream& out, const Bundle& bundle) { return out << bundle.format; }

uint32_t bitsOf (float value)
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

class Hosting : public testing::TestWithParam<Bundle>
{
protected:
    void SetUp() override
    {
        hosted = load();
        ASSERT_NE (hosted, nullptr);
    }

    std::unique_ptr<HostedPlugin> load()
    {
        juce::String error;
        auto result = HostedPlugin::load (juce::File (GetParam().path), 48000.0, 512, error);
        EXPECT_NE (result, nullptr) << error;
        return result;
    }

    bool isVst3() const { return std::strcmp (GetParam().format, "VST3") == 0; }

    // Prepares an instance as a host would, with every input connected where the format needs it;
    // false when the host could not connect them.
    bool prepareAsHost (juce::AudioPluginInstance& instance, double rate)
    {
        instance.setRateAndBufferSizeDetails (rate, 512);
        instance.prepareToPlay (rate, 512);
        if (! hosted->needsEveryInputConnected())
            return true;
        auto layout = instance.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        return instance.setBusesLayout (layout);
    }

    // The latency the host reads once it is expected, or after 5 s. LV2 reports latency through an
    // output port, which the host reads when it runs; VST3 through a restart request handled on
    // the message thread. So the host keeps calling back and running its message loop meanwhile.
    static int latencyOnceReported (juce::AudioPluginInstance& instance, int expected)
    {
        juce::AudioBuffer<float> buffer (4, 512);
        juce::MidiBuffer midi;
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        do
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
            juce::Thread::sleep (2);
        } while (instance.getLatencySamples() != expected && juce::Time::getMillisecondCounter() < deadline);
        return instance.getLatencySamples();
    }

    juce::AudioPluginInstance& plugin() { return hosted->getInstance(); }

    PlainParameter parameter (juce::AudioProcessor& processor, const char* id)
    {
        auto found = PlainParameter::find (processor, id, &reference);
        if (! found.has_value())
            ADD_FAILURE() << "no parameter " << id;
        return *found;
    }

    // A block-wise render of a hosted plug-in, 2 s at 48 kHz by default.
    juce::AudioBuffer<float> render (juce::MidiMessageSequence midi, juce::AudioPluginInstance* instance = nullptr,
                                     juce::int64 length = 96000)
    {
        OfflineRenderer::Settings settings;
        settings.lengthInSamples = length;
        settings.midi = std::move (midi);
        settings.connectEveryInput = hosted->needsEveryInputConnected();
        juce::AudioBuffer<float> out;
        const auto result = OfflineRenderer::renderAll (instance != nullptr ? *instance : plugin(), settings, out);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return out;
    }

    Vesk8Processor reference { juce::PluginHostType(), juce::File() };
    std::unique_ptr<HostedPlugin> hosted;
};

// A legal, non-default plain value for every parameter, different from one parameter to the next.
float plainTestValue (const juce::RangedAudioParameter& p, size_t index)
{
    const auto& range = p.getNormalisableRange();
    if (range.interval > 0.0f)
    {
        const int steps = juce::roundToInt ((range.end - range.start) / range.interval);
        const float candidate = range.start + range.interval * (float) ((index * 7 + 1) % (size_t) (steps + 1));
        return candidate != p.convertFrom0to1 (p.getDefaultValue()) ? candidate
                                                                    : range.start + range.interval * (float) ((index * 7 + 2) % (size_t) (steps + 1));
    }
    return (float) ((index * 37 + 11) % 97) / 97.0f;
}

// Quorvane's document inside a host's saved state, with its quality set to name. The document
// travels as the framework's base64 text: in a VST3 host's state the IComponent element's, in an
// LV2 host's Turtle a string literal. Empty where none is found.
juce::String documentWithQuality (const juce::String& base64, const juce::String& name)
{
    juce::MemoryBlock raw;
    if (! raw.fromBase64Encoding (base64))
        return {};
    auto document = Vesk8Processor::readStateDocument (raw.getData(), (int) raw.getSize());
    if (document == nullptr || ! document->hasAttribute ("quality"))
        return {};
    document->setAttribute ("quality", name);
    juce::MemoryBlock rewritten;
    juce::AudioProcessor::copyXmlToBinary (*document, rewritten);
    return rewritten.toBase64Encoding();
}

juce::MemoryBlock hostStateWithQuality (const juce::MemoryBlock& hostState, const juce::String& name, bool vst3)
{
    juce::MemoryBlock result;
    if (vst3)
    {
        auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
        const auto text = component != nullptr ? documentWithQuality (component->getAllSubText(), name) : juce::String();
        if (text.isNotEmpty())
        {
            component->deleteAllTextElements();
            component->addTextElement (text);
            juce::AudioProcessor::copyXmlToBinary (*head, result);
        }
        return result;
    }

    const auto turtle = hostState.toString();
    for (int open = turtle.indexOfChar ('"'); open >= 0;)
    {
        const int close = turtle.indexOfChar (open + 1, '"');
        if (close < 0)
            break;
        const auto text = documentWithQuality (turtle.substring (open + 1, close), name);
        if (text.isNotEmpty())
        {
            const auto rewritten = turtle.substring (0, open + 1) + text + turtle.substring (close);
            result.append (rewritten.toRawUTF8(), rewritten.getNumBytesAsUTF8());
            return result;
        }
        open = turtle.indexOfChar (close + 1, '"');
    }
    return result;
}
} // namespace

TEST_P (Hosting, DescribesItselfAsTheInstrument)
{
    const auto& description = hosted->getDescription();
    EXPECT_EQ (description.name, "Quorvane");
    EXPECT_EQ (plugin().getName(), "Quorvane");
    EXPECT_EQ (description.manufacturerName, "Farrowgate");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (plugin().acceptsMidi());
    EXPECT_FALSE (plugin().producesMidi());

    if (isVst3())
    {
        EXPECT_EQ (description.version, QUORVANE_PROJECT_VERSION);
    }
    else
    {
        // JUCE's LV2 hosting reports no version; the bundle declares MAJOR.MINOR.MICRO as its minor
        // and micro versions.
        const auto parts = juce::StringArray::fromTokens (QUORVANE_PROJECT_VERSION, ".", "");
        ASSERT_EQ (parts.size(), 3);
        const auto ttl = juce::File (GetParam().path).getChildFile ("dsp.ttl").loadFileAsString();
        EXPECT_TRUE (ttl.contains ("lv2:minorVersion " + parts[1] + " ;")) << ttl;
        EXPECT_TRUE (ttl.contains ("lv2:microVersion " + parts[2] + " ;")) << ttl;
    }
}

TEST_P (Hosting, PublishesTheSeventyParametersWithTheirNamesAndTexts)
{
    // Every parameter is one of ours or one the format adds for the host.
    std::set<juce::AudioProcessorParameter*> ours;
    for (size_t i = 0; i < ParameterIDs::all.size(); ++i)
    {
        const auto* id = ParameterIDs::all[i];
        auto hostedParameter = parameter (plugin(), id);
        auto* own = reference.parameters.getParameter (id);
        ASSERT_NE (own, nullptr) << id;
        ours.insert (&hostedParameter.getParameter());

        auto& p = hostedParameter.getParameter();
        EXPECT_EQ (p.getName (100), own->getName (100)) << id;
        if (isVst3())
        {
            EXPECT_EQ (p.getValue(), own->getValue()) << id << " default";
            EXPECT_EQ (p.getCurrentValueAsText(), own->getCurrentValueAsText()) << id;
            const float other = own->convertTo0to1 (plainTestValue (*own, i));
            EXPECT_EQ (p.getText (other, 1024), own->getText (other, 1024)) << id << " at " << other;
        }
        else
        {
            // LV2 defaults travel as six-digit text, and LV2 carries no display text: the host
            // formats values itself, naming only the scale points of switches and choices (the
            // build rewrites the three-way choices' points, which JUCE writes normalised).
            EXPECT_NEAR (p.getValue(), own->getValue(), 1.0e-6f) << id << " default";
            if ((own->isDiscrete() || own->isBoolean()) && own->getNumSteps() <= 3)
            {
                EXPECT_EQ (p.getAllValueStrings(), own->getAllValueStrings()) << id;
            }
        }
    }
    EXPECT_EQ (ours.size(), ParameterIDs::all.size());

    for (auto* p : plugin().getParameters())
        if (ours.count (p) == 0)
        {
            const auto name = p->getName (100);
            EXPECT_TRUE (name == "Bypass" || name == "Program" || name.startsWith ("MIDI CC ")) << name;
        }

    if (isVst3())
    {
        EXPECT_EQ (plugin().getParameters()[0]->getName (100), "Tune 1");
        EXPECT_EQ (plugin().getParameters()[0]->getCurrentValueAsText(), "10:12 (65.40 Hz)");
    }
}

TEST_P (Hosting, OffersTheBusesOfTheProcessor)
{
    ASSERT_EQ (plugin().getBusCount (true), 2);
    ASSERT_EQ (plugin().getBusCount (false), 1);
    EXPECT_EQ (plugin().getBus (true, 0)->getName(), "Ext In");
    EXPECT_EQ (plugin().getBus (true, 1)->getName(), "CV In");
    EXPECT_EQ (plugin().getBus (false, 0)->getName(), "Output");

    EXPECT_EQ (plugin().getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    // VST3 offers "CV In" as a side chain that starts disabled. LV2 has no disabled ports: the
    // bundle declares them required (an unconnected optional port would crash the wrapper), so
    // hosts connect them, and they do nothing until cvvoices or cvdelay is switched on.
    EXPECT_EQ (plugin().getBus (true, 1)->isEnabled(), ! isVst3());
    EXPECT_EQ (plugin().getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    // The CV side chain can be connected; a VST3 host may also ask for a mono output, while LV2
    // ports are fixed.
    auto layout = plugin().getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    if (isVst3())
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE (plugin().setBusesLayout (layout));
    EXPECT_EQ (plugin().getBus (true, 1)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST_P (Hosting, ReportsTheLatencyOfTheLinkedInProcessor)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        reference.setRateAndBufferSizeDetails (rate, 512);
        reference.prepareToPlay (rate, 512);
        ASSERT_TRUE (prepareAsHost (plugin(), rate));

        EXPECT_EQ (latencyOnceReported (plugin(), reference.getLatencySamples()), reference.getLatencySamples()) << rate << " Hz";
        reference.releaseResources();
        plugin().releaseResources();
    }
    EXPECT_GT (reference.getLatencySamples(), 0);
}

// A project's quality comes back through the plug-in's own state interface: the host then reads
// the new latency, and saves the quality with the project again.
TEST_P (Hosting, ARestoredQualityReachesTheHostAsItsLatencyAndItsNextSave)
{
    using Quality = Engine::Quality;
    std::map<Quality, int> latencies;
    for (const auto quality : { Quality::eco, Quality::standard, Quality::high })
    {
        reference.setQuality (quality);
        reference.prepareToPlay (48000.0, 512);
        latencies[quality] = reference.getLatencySamples();
        reference.releaseResources();
    }
    ASSERT_EQ (std::set<int> ({ latencies[Quality::eco], latencies[Quality::standard], latencies[Quality::high] }).size(), 3u);

    // The change also waits for the output to fade out.
    const auto latencyAfter = [] (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state, int expected) {
        instance.setStateInformation (state.getData(), (int) state.getSize());
        return latencyOnceReported (instance, expected);
    };

    EXPECT_TRUE (prepareAsHost (plugin(), 48000.0));
    juce::MemoryBlock saved;
    plugin().getStateInformation (saved);
    for (const auto quality : { Quality::eco, Quality::high, Quality::standard, Quality::high })
    {
        const auto name = Vesk8Processor::qualityName (quality);
        const auto state = hostStateWithQuality (saved, name, isVst3());
        ASSERT_GT (state.getSize(), 0u) << "no Quorvane document with a quality in the host's state";
        EXPECT_EQ (latencyAfter (plugin(), state, latencies[quality]), latencies[quality]) << name;
    }

    // Saved by the host at High, opened in a new instance.
    plugin().getStateInformation (saved);
    plugin().releaseResources();
    auto reopened = load();
    ASSERT_NE (reopened, nullptr);
    EXPECT_TRUE (prepareAsHost (reopened->getInstance(), 48000.0));
    EXPECT_EQ (latencyAfter (reopened->getInstance(), saved, latencies[Quality::high]), latencies[Quality::high]);
}

TEST_P (Hosting, AHeldNoteSoundsAndAnUntouchedQuietPatchIsDigitalSilence)
{
    const auto note = render (OfflineRenderer::holdVoice (1, 0.0, -1.0, 60));
    EXPECT_GT (note.getRMSLevel (0, 48000, 48000), 0.005f);

    // The bundle runs the same code as the linked-in processor: the same samples come out.
    OfflineRenderer::Settings settings;
    settings.lengthInSamples = 96000;
    settings.midi = OfflineRenderer::holdVoice (reference, 1, 0.0);
    juce::AudioBuffer<float> linkedIn;
    ASSERT_TRUE (OfflineRenderer::renderAll (reference, settings, linkedIn).wasOk());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 96000; ++i)
            ASSERT_EQ (note.getSample (c, i), linkedIn.getSample (c, i)) << "channel " << c << " sample " << i;

    ASSERT_TRUE (parameter (plugin(), "character").setPlainValue (0.0).wasOk());
    const auto silence = render ({});
    for (int c = 0; c < silence.getNumChannels(); ++c)
        for (int i = 0; i < silence.getNumSamples(); ++i)
            ASSERT_EQ (silence.getSample (c, i), 0.0f) << "channel " << c << " sample " << i;
}

TEST_P (Hosting, StateRestoresEveryParameterIntoAFreshInstance)
{
    for (size_t i = 0; i < ParameterIDs::all.size(); ++i)
    {
        auto* own = reference.parameters.getParameter (ParameterIDs::all[i]);
        ASSERT_TRUE (parameter (plugin(), ParameterIDs::all[i]).setPlainValue (plainTestValue (*own, i)).wasOk())
            << ParameterIDs::all[i];
    }

    // LV2 passes parameter changes to the plug-in when it runs, so run a block as a host would,
    // before saving and after restoring.
    render ({}, nullptr, 512);
    juce::MemoryBlock state;
    plugin().getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->getInstance().setStateInformation (state.getData(), (int) state.getSize());
    render ({}, &fresh->getInstance(), 512);

    for (size_t i = 0; i < ParameterIDs::all.size(); ++i)
    {
        const auto* id = ParameterIDs::all[i];
        auto saved = parameter (plugin(), id);
        auto restored = parameter (fresh->getInstance(), id);
        auto* own = reference.parameters.getParameter (id);

        EXPECT_EQ (bitsOf (restored.getParameter().getValue()), bitsOf (saved.getParameter().getValue())) << id;
        EXPECT_NEAR (restored.getPlainValue(), plainTestValue (*own, i), 1.0e-6) << id;
    }
}

// A host opens the plug-in's window through the format's own editor interface and gets the
// instrument's panel at its default size.
TEST_P (Hosting, OpensItsOwnPanelAtItsDefaultSize)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_TRUE (plugin().hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    juce::Component window;
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    window.addToDesktop (0);
    window.setVisible (true);
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }

    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 898);

    editor.reset();
    window.removeFromDesktop();
}

TEST_P (Hosting, OffersTheFactoryProgramsByName)
{
    // VST3 keeps the plug-in's program order. LV2 hosts list the bundle's presets in an order of
    // their own, so there the names are compared as a set.
    juce::StringArray expected, offered;
    for (int program = 0; program < reference.getNumPrograms(); ++program)
        expected.add (reference.getProgramName (program));

    ASSERT_EQ (plugin().getNumPrograms(), expected.size());
    for (int program = 0; program < plugin().getNumPrograms(); ++program)
    {
        plugin().setCurrentProgram (program);
        render ({}, nullptr, 512);
        EXPECT_EQ (plugin().getCurrentProgram(), program);
        offered.add (plugin().getProgramName (program));
    }

    if (isVst3())
    {
        EXPECT_EQ (offered, expected);
    }
    else
    {
        offered.sort (false);
        EXPECT_EQ (offered, expected);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Hosting,
                          testing::Values (Bundle { "VST3", QUORVANE_VST3_BUNDLE }, Bundle { "LV2", QUORVANE_LV2_BUNDLE }),
                          [] (const testing::TestParamInfo<Bundle>& info) { return std::string (info.param.format); });

TEST (HostingBesideAnInstall, AnLv2CopyInTheUsersFolderDoesNotHideTheBundleUnderTest)
{
    // As after a per-user install: ~/.lv2 holds a copy of the plug-in, here one without its binary,
    // so that loading the copy instead of the bundle under test would fail.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvane-home", "");
    const auto copy = home.getChildFile (".lv2/Quorvane.lv2");
    ASSERT_TRUE (copy.createDirectory());
    for (const auto& ttl : juce::File (QUORVANE_LV2_BUNDLE).findChildFiles (juce::File::findFiles, false, "*.ttl"))
        ASSERT_TRUE (ttl.copyFileTo (copy.getChildFile (ttl.getFileName())));

    const std::string savedHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::String error;
    auto hosted = HostedPlugin::load (juce::File (QUORVANE_LV2_BUNDLE), 48000.0, 512, error);
    ::setenv ("HOME", savedHome.c_str(), 1);

    ASSERT_NE (hosted, nullptr) << error;
    EXPECT_EQ (hosted->getInstance().getName(), "Quorvane");
    EXPECT_TRUE (hosted->getDescription().isInstrument);
    hosted.reset();
    home.deleteRecursively();
}
