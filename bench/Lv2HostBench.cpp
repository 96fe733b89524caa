// A headless LV2 host that renders instruments side by side with the same notes held, so that
// Quorvane's cost can be set beside other instruments' through one host in one run.
//
// quorvane_lv2bench [--rate HZ] [--block N] [--seconds S] [--repeats N] [--warmup S] [--notes LIST] URI...
//
// Every plug-in gets the same MIDI note-ons at the start of its first block (60 to 67 by default,
// velocity 100), its controls at their defaults and silence on its audio inputs. The plug-ins take
// turns, one render of S seconds each per round; each one's best round counts. Exits with 1 when a
// plug-in stays below -40 dBFS, since it then did not play the notes.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Run settings as parse leaves them; parse rejects values outside its ranges before any of them
// reach an Instrument.
struct Settings
{
    double rate = 48000.0;
    int block = 512;
    double seconds = 4.0;
    int repeats = 5;
    double warmUp = 1.0;
    // Eight held notes, 60 up to 67; an empty list sends nothing and makes main skip its loudness
    // check.
    std::vector<int> notes { 60, 61, 62, 63, 64, 65, 66, 67 };
    std::vector<std::string> uris;
};

// One URID table shared by every Instrument, so a URI maps to the same number for every plug-in in
// the run. IDs start at 1 because LV2 keeps 0 as no URID: the first URI mapped gets 1 and is
// stored at names[0].
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto* self = static_cast<UridMap*> (handle);
        // emplace leaves an existing entry alone, so mapping a known URI again returns its first
        // ID, and a new one gets names.size() + 1.
        auto [it, added] = self->ids.emplace (uri, (LV2_URID) self->names.size() + 1);
        if (added)
            self->names.push_back (uri);
        return it->second;
    }

    static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        auto* self = static_cast<UridMap*> (handle);
        // Zero and any URID above names.size() unmap to nullptr.
        return urid >= 1 && urid <= self->names.size() ? self->names[urid - 1].c_str() : nullptr;
    }
};

// Reads a POSIX CPU-time clock as seconds; render only takes differences of two reads, so the
// clock's origin does not matter.
double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// CPU time of the thread that runs the plug-in, and of the whole process (with a plug-in's own threads).
struct Busy
{
    double thread = 0.0, process = 0.0;
};

// Bytes allocated for each atom port's buffer, header included; a multiple of the 64-byte
// alignment passed to aligned_alloc.
constexpr uint32_t sequenceCapacity = 8192;

// One instantiated, activated plug-in with every port connected to buffers it owns. options and
// features point at its own fields, so it must stay at one address for its whole life; main keeps
// each behind a unique_ptr.
class Instrument
{
public:
    Instrument (LilvWorld* world, const LilvPlugin* plugin, const Settings& settings, UridMap& urids)
        : settings (settings), plugin (plugin)
    {
        name = lilv_node_as_string (lilv_plugin_get_uri (plugin));

        mapFeature = { &urids, UridMap::map };
        unmapFeature = { &urids, UridMap::unmap };
        scheduleFeature = { this, scheduleWork };
        atomSequence = UridMap::map (&urids, LV2_ATOM__Sequence);
        atomChunk = UridMap::map (&urids, LV2_ATOM__Chunk);
        midiEvent = UridMap::map (&urids, LV2_MIDI__MidiEvent);

        const LV2_URID atomInt = UridMap::map (&urids, LV2_ATOM__Int), atomFloat = UridMap::map (&urids, LV2_ATOM__Float);
        sampleRate = (float) settings.rate;
        blockLength = settings.block;
        sequenceSize = (int32_t) sequenceCapacity;
        // Min, max and nominal block length all point at the same value, so the plug-in sees one
        // fixed block size; the last entry, with key 0 and a null value, marks the end of an LV2
        // options array.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float),
              atomFloat, &sampleRate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        // boundedBlockLength and fixedBlockLength carry no data; they tell the plug-in that run
        // always gets exactly settings.block frames.
        features = { { LV2_URID__map, &mapFeature },
                     { LV2_URID__unmap, &unmapFeature },
                     { LV2_WORKER__schedule, &scheduleFeature },
                     { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr },
                     { LV2_BUF_SIZE__fixedBlockLength, nullptr } };
        for (auto& f : features)
            featureList.push_back (&f);
        // LV2 takes the features as a null-terminated array of pointers.
        featureList.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, settings.rate, featureList.data());
        // On failure no port is connected and isReady() reports false, which makes main exit.
        if (instance == nullptr)
            return;

        const auto* descriptor = lilv_instance_get_descriptor (instance);
        // A plug-in without the worker interface leaves worker null, and scheduleWork then refuses
        // every request.
        if (descriptor->extension_data != nullptr)
            worker = static_cast<const LV2_Worker_Interface*> (descriptor->extension_data (LV2_WORKER__interface));

        connectPorts (world);
        // Ports are connected before activate, so the first run already finds every buffer in
        // place.
        lilv_instance_activate (instance);
    }

    ~Instrument()
    {
        // Deactivate comes before free; an instance that never instantiated has nothing to
        // release.
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isReady() const { return instance != nullptr; }
    const std::string& getName() const { return name; }

    // Renders this many blocks; returns the CPU time they took. The clocks are read around the
    // whole render, not around each run call: reading the thread's clock is a system call, which
    // would cost more than a short block itself. The host's own work per block (the event buffers'
    // headers and the loudness check) is counted with it, the same for every plug-in.
    Busy render (long blocks)
    {
        const double processBefore = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        const double threadBefore = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        for (long b = 0; b < blocks; ++b)
        {
            // Each block starts from an empty input sequence; only the first block of the
            // instrument's life carries the note-ons, which is a warm-up block unless the warm-up
            // is zero blocks.
            for (auto& sequence : inputSequences)
                fillInput (*sequence);
            for (auto& sequence : outputSequences)
            {
                // Output atom ports are handed over as a Chunk whose size is the free space, 8192
                // - 8 = 8184 bytes, reset before every run because the plug-in overwrites it.
                sequence->atom.type = atomChunk;
                sequence->atom.size = sequenceCapacity - sizeof (LV2_Atom);
            }

            lilv_instance_run (instance, (uint32_t) settings.block);
            // Responses to work scheduled during this run reach the plug-in now, before the next
            // run, followed by end_run.
            deliverResponses();
            // Set after the first run, so fillInput leaves every later block empty and the notes
            // stay held.
            notesSent = true;

            for (const auto& buffer : audioOutputs)
                for (float v : buffer)
                    loudest = std::max (loudest, std::fabs (v));
        }
        return { cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - threadBefore, cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processBefore };
    }

    // The largest output sample of every render so far (a NaN counts as silence).
    float peak() const { return loudest; }

private:
    // Connects each port by index to a buffer of one block: audio and CV ports to float buffers,
    // control ports to their defaults, atom ports to sequence buffers; a port of any other type
    // gets nullptr.
    void connectPorts (LilvWorld* world)
    {
        LilvNode* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* cv = lilv_new_uri (world, LV2_CORE__CVPort);
        LilvNode* atom = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri (world, LV2_CORE__InputPort);

        const uint32_t count = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (count, 0.0f);
        // lilv writes NaN for a port with no default, which the control branch turns into 0.
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        // Sized once for every index and never resized, so the addresses handed to connect_port
        // stay valid; entries of non-control ports go unused.
        controls.resize (count);
        audioOutputs.reserve (count);
        audioInputs.reserve (count);

        for (uint32_t i = 0; i < count; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, input);
            void* where = nullptr;

            if (lilv_port_is_a (plugin, port, audio) || lilv_port_is_a (plugin, port, cv))
            {
                auto& buffers = isInput ? audioInputs : audioOutputs;
                // Input buffers stay zero, the silence the plug-in gets; CV ports are handled
                // exactly like audio ones.
                buffers.emplace_back ((size_t) settings.block, 0.0f);
                where = buffers.back().data();
            }
            else if (lilv_port_is_a (plugin, port, control))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                where = &controls[i];
            }
            else if (lilv_port_is_a (plugin, port, atom))
            {
                auto sequence = std::unique_ptr<LV2_Atom_Sequence, decltype (&std::free)> (
                    static_cast<LV2_Atom_Sequence*> (std::aligned_alloc (64, sequenceCapacity)), &std::free);
                // Zeroed so each port starts with an empty header; moving the unique_ptr into its
                // list leaves the buffer where it is.
                std::memset (sequence.get(), 0, sequenceCapacity);
                where = sequence.get();
                (isInput ? inputSequences : outputSequences).push_back (std::move (sequence));
            }

            lilv_instance_connect_port (instance, i, where);
        }

        for (auto* node : { audio, control, cv, atom, input })
            lilv_node_free (node);
    }

    // The note-ons in the first block, nothing after: the notes stay held.
    void fillInput (LV2_Atom_Sequence& sequence) const
    {
        // Rewriting the header each block empties the sequence; unit 0 means the events' times are
        // in frames.
        sequence.atom.type = atomSequence;
        sequence.atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence.body.unit = 0;
        sequence.body.pad = 0;
        if (notesSent)
            return;

        for (int note : settings.notes)
        {
            struct
            {
                LV2_Atom_Event event;
                uint8_t message[3];
            } noteOn {};
            // Each note-on sits at frame 0 with status 0x90 (note-on, MIDI channel 1) and velocity
            // 100.
            noteOn.event.time.frames = 0;
            noteOn.event.body.type = midiEvent;
            noteOn.event.body.size = 3;
            noteOn.message[0] = 0x90;
            noteOn.message[1] = (uint8_t) note;
            noteOn.message[2] = 100;
            // The capacity is the body space behind the 8-byte atom header. Each event takes 24
            // bytes (16-byte header plus 3 bytes, padded to 8), so eight notes fill 8 + 8 x 24 =
            // 200 bytes; an event that no longer fits is not appended.
            lv2_atom_sequence_append_event (&sequence, sequenceCapacity - sizeof (LV2_Atom), &noteOn.event);
        }
    }

    // Work runs at once, as if a worker thread took it straight away; its responses reach the
    // plug-in after the run that asked for it.
    static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
    {
        // work runs synchronously on the rendering thread, inside run, with this Instrument as the
        // respond handle, so its time counts toward the thread figure.
        auto* self = static_cast<Instrument*> (handle);
        if (self->worker == nullptr || self->worker->work == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        return self->worker->work (lilv_instance_get_handle (self->instance), respond, self, size, data);
    }

    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
    {
        auto* self = static_cast<Instrument*> (handle);
        const auto* bytes = static_cast<const uint8_t*> (data);
        // Copies the bytes into responses, which deliverResponses drains once the run is over.
        self->responses.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    void deliverResponses()
    {
        if (worker == nullptr)
            return;
        // Moving the queue out first means a response handler that schedules more work fills the
        // emptied responses, which wait for the next block; clear makes the moved-from vector's
        // state definite.
        auto pending = std::move (responses);
        responses.clear();
        for (const auto& response : pending)
            if (worker->work_response != nullptr)
                worker->work_response (lilv_instance_get_handle (instance), (uint32_t) response.size(), response.data());
        if (worker->end_run != nullptr)
            worker->end_run (lilv_instance_get_handle (instance));
    }

    // Held by reference: the Settings belong to main and outlive every Instrument.
    const Settings& settings;
    const LilvPlugin* plugin;
    std::string name;
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;

    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};
    LV2_Worker_Schedule scheduleFeature {};
    LV2_URID atomSequence = 0, atomChunk = 0, midiEvent = 0;
    float sampleRate = 0.0f;
    // The values the options point at; they must stay put for the instance's life.
    int32_t blockLength = 0, sequenceSize = 0;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;

    std::vector<float> controls;
    std::vector<std::vector<float>> audioInputs, audioOutputs;
    std::vector<std::unique_ptr<LV2_Atom_Sequence, decltype (&std::free)>> inputSequences, outputSequences;
    std::vector<std::vector<uint8_t>> responses;
    bool notesSent = false;
    // Starts at 0 and only grows, so peak covers the warm-up and every timed round together.
    float loudest = 0.0f;
};

// Fills s and returns false for an unknown option, an option missing its value, characters left
// after a number, or a setting out of range; any argument not starting with -- is taken as a
// plug-in URI.
bool parse (int argc, char** argv, Settings& s)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        char* end = nullptr;
        if (arg == "--rate" && hasValue)
            s.rate = std::strtod (argv[++i], &end);
        else if (arg == "--block" && hasValue)
            s.block = (int) std::strtol (argv[++i], &end, 10);
        else if (arg == "--seconds" && hasValue)
            s.seconds = std::strtod (argv[++i], &end);
        else if (arg == "--repeats" && hasValue)
            s.repeats = (int) std::strtol (argv[++i], &end, 10);
        else if (arg == "--warmup" && hasValue)
            s.warmUp = std::strtod (argv[++i], &end);
        else if (arg == "--notes" && hasValue)
        {
            s.notes.clear();
            for (const char* p = argv[++i]; *p != '\0';)
            {
                const long note = std::strtol (p, &end, 10);
                if (end == p || note < 0 || note > 127)
                    return false;
                s.notes.push_back ((int) note);
                // Commas separate notes: "60,64,67" gives 60, 64 and 67, and a trailing comma just
                // ends the list; any other separator, as in "60;64", leaves strtol nothing to read
                // and fails.
                p = *end == ',' ? end + 1 : end;
            }
            // Each note was checked above, so the shared trailing check below is skipped.
            end = nullptr;
        }
        else if (arg.rfind ("--", 0) == 0)
            return false;
        else
            s.uris.push_back (arg);

        // A number with anything after it fails: "--block 512x" stops at x, and so does "--rate
        // 48k".
        if (end != nullptr && *end != '\0')
            return false;
    }
    // A NaN fails every comparison here and is rejected too.
    return ! s.uris.empty() && s.rate >= 8000.0 && s.rate <= 384000.0 && s.block >= 1 && s.block <= 8192 && s.seconds > 0.0
           && s.repeats >= 1 && s.warmUp >= 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    Settings settings;
    if (! parse (argc, argv, settings))
    {
        std::fprintf (stderr, "usage: quorvane_lv2bench [--rate HZ] [--block N] [--seconds S] [--repeats N] [--warmup S]\n"
                              "                         [--notes 60,61,...] URI...\n");
        // Exit 2 for bad arguments; 1 is kept for a missing, failed or silent plug-in.
        return 2;
    }

    // lilv takes LV2_PATH's folders as URIs and fails on relative ones.
    if (const char* path = std::getenv ("LV2_PATH"))
    {
        std::string absolute, entry;
        // Splits on ':' and drops empty entries; a relative entry is made absolute against the
        // working directory while one starting with ~ is kept as written, so "build/lv2::~/.lv2"
        // run from /work becomes "/work/build/lv2:~/.lv2".
        for (const char* p = path;; ++p)
        {
            if (*p == ':' || *p == '\0')
            {
                if (! entry.empty())
                    absolute += (absolute.empty() ? "" : ":") + (entry[0] == '~' ? entry : std::filesystem::absolute (entry).string());
                entry.clear();
                if (*p == '\0')
                    break;
            }
            else
                entry += *p;
        }
        // Must happen before lilv_world_load_all, which reads LV2_PATH.
        setenv ("LV2_PATH", absolute.c_str(), 1);
    }

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    const LilvPlugins* plugins = lilv_world_get_all_plugins (world);
    UridMap urids;

    std::vector<std::unique_ptr<Instrument>> instruments;
    for (const auto& uri : settings.uris)
    {
        LilvNode* node = lilv_new_uri (world, uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (plugins, node);
        lilv_node_free (node);
        if (plugin == nullptr)
        {
            std::fprintf (stderr, "no LV2 plug-in %s on LV2_PATH\n", uri.c_str());
            return 1;
        }
        // Every URI is instantiated and activated before any plug-in renders.
        auto instrument = std::make_unique<Instrument> (world, plugin, settings, urids);
        if (! instrument->isReady())
        {
            std::fprintf (stderr, "%s could not be instantiated\n", uri.c_str());
            return 1;
        }
        instruments.push_back (std::move (instrument));
    }

    // At the defaults, 4 s x 48000 Hz / 512 = 375 blocks, never fewer than one; the 1 s warm-up
    // gives 93.75, rounded to 94, and may be zero.
    const long blocks = std::max (1L, std::lround (settings.seconds * settings.rate / settings.block));
    const long warmUpBlocks = std::lround (settings.warmUp * settings.rate / settings.block);
    for (auto& instrument : instruments)
        instrument->render (warmUpBlocks);

    // Starts at 1e30 so the first round's times always replace it.
    std::vector<Busy> best (instruments.size(), Busy { 1.0e30, 1.0e30 });
    // Each round renders every plug-in once in turn, so a disturbance on the machine spreads over
    // all of them rather than landing on one.
    for (int r = 0; r < settings.repeats; ++r)
        for (size_t k = 0; k < instruments.size(); ++k)
        {
            const Busy busy = instruments[k]->render (blocks);
            best[k].thread = std::min (best[k].thread, busy.thread);
            best[k].process = std::min (best[k].process, busy.process);
        }

    // The audio the timed blocks stand for: 375 x 512 / 48000 = 4.0 s, so a best thread time of
    // 0.1 s prints as 40.0x.
    const double audioSeconds = (double) blocks * settings.block / settings.rate;
    std::printf ("%zu notes held, %.0f Hz, %d-sample blocks, best of %d x %.1f s after %.1f s, x real time:\n",
                 settings.notes.size(), settings.rate, settings.block, settings.repeats, audioSeconds, settings.warmUp);
    std::printf ("  %-40s %10s %10s %8s\n", "plug-in", "thread", "process", "peak");
    for (size_t k = 0; k < instruments.size(); ++k)
        std::printf ("  %-40s %9.1fx %9.1fx %8.3f\n", instruments[k]->getName().c_str(), audioSeconds / best[k].thread,
                     audioSeconds / best[k].process, instruments[k]->peak());
    std::printf ("(thread: the CPU time of the thread that calls run; process: all threads' CPU time while it\n"
                 " rendered, the plug-in's own threads included)\n");

    // A plug-in that stayed below -40 dBFS did not play the notes: its figure would mean nothing.
    int status = 0;
    for (const auto& instrument : instruments)
    {
        // 0.01 in amplitude is -40 dBFS (20 log10 0.01); the check is skipped when no notes were
        // sent.
        if (! settings.notes.empty() && ! (instrument->peak() > 0.01f))
        {
            std::fprintf (stderr, "%s stayed below -40 dBFS with the notes held\n", instrument->getName().c_str());
            status = 1;
        }
    }

    // Instruments go first, since their plug-ins and instances belong to the world.
    instruments.clear();
    lilv_world_free (world);
    return status;
}
