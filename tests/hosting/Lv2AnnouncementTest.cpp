/*
 * Loads the built LV2 bundle with lilv, instantiates the plug-in with a URID map, a bounded-block
 * feature and a max-block-length option, and drives it block by block, reading the patch:Set
 * objects it writes to its atom output. The test checks three things. After instantiation, every
 * ID in ParameterIDs::all is announced with its default plain value. Idle runs then announce
 * nothing. After a state restore, every value is announced again. A separate Vesk8Processor
 * supplies the expected defaults and produces the state blob that is restored. Lv2Host must report
 * isReady before collectAnnouncements or restore is called.
 */
#include "processor/ParameterIDs.h"
#include "processor/Vesk8Processor.h"

#include <gtest/gtest.h>

// The LV2 library that JUCE's own hosting is built on, driven directly: this test must see the
// raw atoms that the bundle writes to its output, as an LV2 host reads them.
#include <lilv/lilv.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // the header's own loop macros
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// One figure serves as the length of every audio buffer, as the maxBlockLength option offered to
// the plug-in, and as the frame count of each run.
constexpr int blockSize = 512;
const juce::String pluginUri = "urn:farrowgate:quorvane";

// A minimal LV2 host around one instance of the built bundle: URID map, options, buffers for
// every port, and the output sequence read back after each run.
class Lv2Host
{
public:
    explicit Lv2Host (const juce::File& bundle)
    {
        world = lilv_world_new();
        // The bundle is a directory, so its file URI is built with a trailing slash.
        auto* bundleUri = lilv_new_file_uri (world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);

        auto* uri = lilv_new_uri (world, pluginUri.toRawUTF8());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        // On a missing plug-in or a failed instantiation, instance stays null and isReady reports
        // false, but the destructor still frees the world.
        if (plugin == nullptr)
            return;

        // The option list ends in an all-zero entry, and it points at the member maxBlock, so the
        // value stays valid for as long as the host object exists.
        options = { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        optionsFeature.data = options.data();
        const LV2_Feature* const features[] = { &mapFeature, &boundedFeature, &optionsFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, 48000.0, features);
        if (instance == nullptr)
            return;

        // Ports get their buffers before activation, so the first run already has every buffer in
        // place.
        connectPorts();
        lilv_instance_activate (instance);
    }

    ~Lv2Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    bool isReady() const { return instance != nullptr; }

    // Runs blocks, as a host keeps doing, until `count` parameters have been announced or two
    // seconds have passed; returns every value announced meanwhile, by parameter ID.
    std::map<juce::String, float> collectAnnouncements (size_t count)
    {
        std::map<juce::String, float> seen;
        // Each attempt sleeps 20 ms, so at most 100 attempts take about two seconds. A repeated ID
        // only overwrites its earlier value, so `count` is compared with distinct IDs. With count
        // 1 and nothing announced, all 100 attempts run.
        for (int attempt = 0; attempt < 100 && seen.size() < count; ++attempt)
        {
            for (const auto& [id, value] : runOnce())
                seen[id] = value;
            juce::Thread::sleep (20);
        }
        return seen;
    }

    // The plug-in's own state restore, fed a state blob as the wrapper stores it.
    bool restore (const juce::MemoryBlock& state)
    {
        const auto* interface = static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (interface == nullptr)
            return false;

        // The blob is kept as base64 text in a member, because retrieve hands out a pointer into
        // it that must outlive that call.
        stateText = state.toBase64Encoding().toStdString();
        const LV2_Feature* const features[] = { &mapFeature, nullptr };
        return interface->restore (lilv_instance_get_handle (instance), &Lv2Host::retrieve, this, 0, features)
               == LV2_STATE_SUCCESS;
    }

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<Lv2Host*> (handle)->uris;
        // emplace leaves an existing entry alone, so a URI always maps back to the same ID. A new
        // URI gets size + 1, so the first one mapped is 1, the second 2, and no URI gets 0.
        const auto [it, added] = uris.emplace (uri, (LV2_URID) uris.size() + 1);
        return it->second;
    }

    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& self = *static_cast<Lv2Host*> (handle);
        // Only the StateString key is answered; every other key yields null. The size counts the
        // terminating NUL.
        if (key != self.map ((pluginUri + ":StateString").toRawUTF8()))
            return nullptr;

        *size = self.stateText.size() + 1;
        *type = self.map (LV2_ATOM__String);
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return self.stateText.c_str();
    }

    LV2_URID map (const char* uri) { return mapUri (this, uri); }

    // Linear search over the map. An unknown ID yields an empty string, which fails the prefix
    // test in runOnce and is skipped there.
    juce::String unmap (LV2_URID urid) const
    {
        for (const auto& [uri, id] : uris)
            if (id == urid)
                return juce::String (uri);
        return {};
    }

    void connectPorts()
    {
        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        // Every port index gets an audio buffer and a control slot whatever its type, so index i
        // addresses both vectors directly. Slots of the other types stay unused.
        audio.assign (numPorts, std::vector<float> ((size_t) blockSize, 0.0f));
        controls.assign (numPorts, 0.0f);

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, inputClass);

            if (lilv_port_is_a (plugin, port, audioClass))
            {
                lilv_instance_connect_port (instance, i, audio[i].data());
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
                // Control ports start at their declared default, or 0 when none is declared.
                controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                // Atom input ports are connected to the shared input sequence, and atom output
                // ports to the output buffer.
                lilv_instance_connect_port (instance, i, isInput ? static_cast<void*> (&input) : static_cast<void*> (output.data()));
                outputIsConnected = outputIsConnected || ! isInput;
            }
        }

        for (auto* node : { audioClass, controlClass, atomClass, inputClass })
            lilv_node_free (node);

        // The size covers only the sequence body header, so the input always carries zero events.
        input.atom.type = map (LV2_ATOM__Sequence);
        input.atom.size = sizeof (LV2_Atom_Sequence_Body);
    }

    // One block; the patch:Set messages it wrote, by parameter ID.
    std::vector<std::pair<juce::String, float>> runOnce()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        sequence->atom.type = 0;
        // Before each run the output atom's size is set to the writable capacity: 8192 × 8 = 65536
        // bytes minus the 8-byte atom header gives 65528. The plug-in then replaces it with the
        // size it actually wrote.
        sequence->atom.size = (uint32_t) (output.size() * sizeof (output[0]) - sizeof (LV2_Atom));
        lilv_instance_run (instance, blockSize);

        std::vector<std::pair<juce::String, float>> announced;
        const auto patchSet = map (LV2_PATCH__Set), property = map (LV2_PATCH__property), value = map (LV2_PATCH__value);
        const auto floatType = map (LV2_ATOM__Float), objectType = map (LV2_ATOM__Object);
        const auto prefix = pluginUri + ":";

        for (auto* event = lv2_atom_sequence_begin (&sequence->body);
             ! lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
             event = lv2_atom_sequence_next (event))
        {
            // Events other than objects, and objects other than patch:Set, are skipped.
            if (event->body.type != objectType)
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != patchSet)
                continue;

            const LV2_Atom* key = nullptr;
            const LV2_Atom* number = nullptr;
            // The argument list of key and output pairs ends with 0.
            lv2_atom_object_get (object, property, &key, value, &number, 0);
            if (key == nullptr || number == nullptr || number->type != floatType)
                continue;

            // The property is read as a URID and mapped back to its URI, and the plug-in prefix is
            // stripped. For example, "urn:farrowgate:quorvane:volume" yields "volume"; URIs
            // without the prefix are ignored.
            const auto uri = unmap (reinterpret_cast<const LV2_Atom_URID*> (key)->body);
            if (uri.startsWith (prefix))
                announced.emplace_back (uri.substring (prefix.length()), reinterpret_cast<const LV2_Atom_Float*> (number)->body);
        }

        return announced;
    }

    std::map<std::string, LV2_URID> uris;
    // The map feature and the option list both point into this object, so it must stay at one
    // address while the instance lives.
    LV2_URID_Map urid { this, &Lv2Host::mapUri };
    LV2_Feature mapFeature { LV2_URID__map, &urid };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    int32_t maxBlock = blockSize;
    std::vector<LV2_Options_Option> options;
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    LV2_Atom_Sequence input {};
    std::vector<uint64_t> output = std::vector<uint64_t> (8192); // 64 KiB, 8-byte aligned
    bool outputIsConnected = false;
    std::string stateText;

public:
    // True once at least one atom output port was connected.
    bool hasOutput() const { return outputIsConnected; }
};

// Defaults are stored normalised, so they are converted to the plain range that the announcements
// carry.
float plainDefault (Vesk8Processor& reference, const char* id)
{
    auto* parameter = reference.parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}
} // namespace

TEST (Lv2Announcement, EveryValueReachesTheHostAfterInstantiationAndAfterEachRestore)
{
    // The reference processor is never run; it only provides parameter metadata and the state
    // blob.
    Vesk8Processor reference { juce::PluginHostType(), juce::File() };
    Lv2Host host (juce::File (QUORVANE_LV2_BUNDLE));
    ASSERT_TRUE (host.isReady()) << "the LV2 bundle did not instantiate";
    ASSERT_TRUE (host.hasOutput());

    // Asking for exactly as many IDs as exist stops collection as soon as each has been seen once.
    const auto initial = host.collectAnnouncements (ParameterIDs::all.size());
    ASSERT_EQ (initial.size(), ParameterIDs::all.size()) << "parameters announced after instantiation";
    for (const char* id : ParameterIDs::all)
    {
        ASSERT_EQ (initial.count (id), 1u) << id;
        EXPECT_NEAR (initial.at (id), plainDefault (reference, id), 1.0e-6f) << id;
    }

    // Nothing more while nothing happens.
    EXPECT_TRUE (host.collectAnnouncements (1).empty());

    // A state that changes two values: every value, changed or not, is announced again.
    reference.parameters.getParameter ("volume")->setValueNotifyingHost (0.25f);
    auto* midibase = reference.parameters.getParameter ("midibase");
    // The plain value 48 goes through convertTo0to1 because setValueNotifyingHost takes a
    // normalised value.
    midibase->setValueNotifyingHost (midibase->convertTo0to1 (48.0f));
    juce::MemoryBlock state;
    reference.getStateInformation (state);

    ASSERT_TRUE (host.restore (state));
    const auto restored = host.collectAnnouncements (ParameterIDs::all.size());
    ASSERT_EQ (restored.size(), ParameterIDs::all.size()) << "parameters announced after the restore";
    for (const char* id : ParameterIDs::all)
        EXPECT_NEAR (restored.at (id), reference.parameters.getRawParameterValue (id)->load(), 1.0e-6f) << id;
    EXPECT_EQ (restored.at ("volume"), 0.25f);
    EXPECT_EQ (restored.at ("midibase"), 48.0f);
}
