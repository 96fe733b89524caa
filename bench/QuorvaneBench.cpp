// Render speed of the whole plug-in, driven exactly as a host drives it (oversampler included),
// as a multiple of real time on one core, with the median and the worst block's time as a
// fraction of its real-time budget; plus the memory taken at preparation and a count of
// allocations and locks while rendering, which must both be zero.
//
// With --against BUNDLE, another build (a VST3 bundle, loaded through the plug-in ABI) renders
// every case side by side in the same run, timed chunk for chunk in turn with this one, and each
// line gives the ratio of the two speeds: absolute figures move from machine to machine and from
// run to run, ratios measured together much less.

#include "HostedPlugin.h"
#include "OfflineRenderer.h"
#include "PanelBenchmark.h"
#include "PlainParameter.h"
#include "ReferencePatches.h"
#include "processor/ParameterIDs.h"
#include "processor/Vesk8Processor.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#if defined(__linux__)
 #include <pthread.h>
 #include <sched.h>
#endif

namespace
{
// A patch as plain values (the reference patches) or as normalised values (the random sweep).
struct Patch
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> plain;
    std::vector<std::pair<juce::String, float>> normalised;
    std::vector<int> latchedVoices;
    bool withTempoAndCv = false; // a 120 BPM play head and slow CV on both "CV In" channels
};

Patch fromReference (const ReferencePatch& reference)
{
    Patch patch { reference.name, {}, {}, reference.latchedVoices, false };
    for (const auto& [id, value] : reference.settings)
        patch.plain.emplace_back (juce::String (id), value);
    return patch;
}

// Every parameter drawn across its whole range; one draw in six lands on an end of the range, so
// that the shortest delay times, full feedback and the switches' both positions all come up.
// All eight voices are latched.
std::vector<Patch> randomPatches (int count, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<Patch> patches;
    for (int i = 0; i < count; ++i)
    {
        Patch patch { "random " + juce::String (i + 1), {}, {}, ReferencePatches::allVoices, true };
        for (const char* id : ParameterIDs::all)
        {
            const int end = random.nextInt (6);
            const float value = end == 0 ? 0.0f : end == 1 ? 1.0f : random.nextFloat();
            patch.normalised.emplace_back (juce::String (id), value);
        }
        patches.push_back (std::move (patch));
    }
    return patches;
}

// One instance being rendered: the linked-in processor, or a bundle's.
class Instance
{
public:
    Instance (const juce::File& bundle, double sampleRate, int blockSize, Engine::Quality quality)
        : reference (juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory))
    {
        if (bundle == juce::File())
        {
            reference.setQuality (quality);
            return;
        }

        juce::String error;
        hosted = HostedPlugin::load (bundle, sampleRate, blockSize, error);
        if (hosted == nullptr)
        {
            std::fprintf (stderr, "bench: %s\n", error.toRawUTF8());
            std::exit (1);
        }
    }

    juce::AudioProcessor& processor() { return hosted != nullptr ? static_cast<juce::AudioProcessor&> (hosted->getInstance()) : reference; }
    bool isLinkedIn() const { return hosted == nullptr; }
    Vesk8Processor& linkedIn() { return reference; }

    void apply (const Patch& patch)
    {
        for (const auto& [id, value] : patch.plain)
            if (auto p = PlainParameter::find (processor(), id, &reference))
                p->setPlainValue (value);
        for (const auto& [id, value] : patch.normalised)
            if (auto p = PlainParameter::find (processor(), id, &reference))
                p->getParameter().setValueNotifyingHost (value);
        for (int voice : patch.latchedVoices)
            if (auto p = PlainParameter::find (processor(), "latch" + juce::String (voice), &reference))
                p->setPlainValue (1.0);
    }

private:
    Vesk8Processor reference; // the linked-in processor, and the parameter reference for a bundle
    std::unique_ptr<HostedPlugin> hosted;
};

struct Figures
{
    double realTimeFactor = 0.0;
    double medianBlock = 0.0; // fractions of the block's real-time budget
    double worstBlock = 0.0;
};

// One side of a case: an instance, its renderer, and the times of its timed blocks.
class Side
{
public:
    Side (const juce::File& bundle, const Patch& patch, double sampleRate, int blockSize, Engine::Quality quality,
          double totalSeconds, const juce::AudioBuffer<float>& cv)
        : instance (bundle, sampleRate, blockSize, quality), renderer (instance.processor()), blockSize (blockSize),
          budget ((double) blockSize / sampleRate)
    {
        instance.apply (patch);

        OfflineRenderer::Settings settings;
        settings.sampleRate = sampleRate;
        settings.blockSize = blockSize;
        settings.numOutputChannels = 2;
        settings.lengthInSamples = (juce::int64) (sampleRate * totalSeconds) + 1;
        if (patch.withTempoAndCv)
        {
            settings.tempo = 120.0;
            settings.cvInput = &cv;
        }

        AllocationCounter counter;
        if (const auto prepared = renderer.prepare (settings); prepared.failed())
        {
            std::fprintf (stderr, "bench: %s\n", prepared.getErrorMessage().toRawUTF8());
            std::exit (1);
        }
        preparationBytes = counter.bytes();
        if (instance.isLinkedIn())
            engineBytes = instance.linkedIn().engine.getPreparedMemoryBytes();
        out.setSize (2, blockSize);
    }

    // Lets the envelopes settle (a latched voice takes about 3.5 s to reach full level) and fills
    // the caches; not timed.
    void warmUp (double seconds, double sampleRate)
    {
        for (auto remaining = (juce::int64) (sampleRate * seconds); remaining > 0; remaining -= blockSize)
            renderer.render (out, 0, blockSize);
    }

    void time (int blocks)
    {
        blockTimes.reserve (blockTimes.size() + (size_t) blocks);
        AllocationCounter counter;
        double worst = 0.0, total = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            renderer.render (out, 0, blockSize);
            const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            blockTimes.push_back (elapsed);
            worst = std::max (worst, elapsed);
            total += elapsed;
        }
        bestTotal = std::min (bestTotal, total);
        bestWorst = std::min (bestWorst, worst);
        if (instance.isLinkedIn())
        {
            allocations += counter.count();
            locks += counter.locks();
        }
    }

    Figures figures (int blocks)
    {
        auto sorted = blockTimes;
        std::sort (sorted.begin(), sorted.end());
        return { (double) blocks * budget / bestTotal, sorted[sorted.size() / 2] / budget, bestWorst / budget };
    }

    long preparationBytes = 0, allocations = 0, locks = 0;
    size_t engineBytes = 0;

private:
    Instance instance;
    OfflineRenderer renderer;
    int blockSize;
    double budget;
    juce::AudioBuffer<float> out;
    std::vector<double> blockTimes;
    double bestTotal = 1.0e9, bestWorst = 1.0e9;
};

struct Options
{
    double seconds = 2.0;
    int repeats = 12;
    double warmUp = 4.0;
    int sweepPatches = 40;
    juce::String only;
    juce::File against;
    juce::File plugin;
};

long totalAllocations = 0, totalLocks = 0;

juce::AudioBuffer<float> slowCv (double sampleRate, double seconds)
{
    juce::AudioBuffer<float> cv (2, (int) (sampleRate * seconds) + 1);
    for (int k = 0; k < cv.getNumSamples(); ++k)
    {
        const double t = k / sampleRate;
        cv.setSample (0, k, (float) (0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t)));
        cv.setSample (1, k, (float) (0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.3 * t)));
    }
    return cv;
}

struct CaseResult
{
    Figures mine, theirs;
    bool compared = false;
};

// Renders one case on this build and, with --against, on the other in turn, chunk for chunk.
CaseResult measure (const Options& options, const Patch& patch, double sampleRate, int blockSize, Engine::Quality quality,
                    double seconds, int repeats, double warmUp)
{
    const double total = warmUp + seconds * repeats + 1.0;
    const auto cv = slowCv (sampleRate, total);
    const int blocks = std::max (1, (int) std::lround (seconds * sampleRate / blockSize));

    Side mine (options.plugin, patch, sampleRate, blockSize, quality, total, cv);
    std::unique_ptr<Side> theirs;
    if (options.against != juce::File())
        theirs = std::make_unique<Side> (options.against, patch, sampleRate, blockSize, Engine::Quality::standard, total, cv);

    mine.warmUp (warmUp, sampleRate);
    if (theirs != nullptr)
        theirs->warmUp (warmUp, sampleRate);

    for (int r = 0; r < repeats; ++r)
    {
        if (theirs != nullptr)
            theirs->time (blocks);
        mine.time (blocks);
    }

    totalAllocations += mine.allocations;
    totalLocks += mine.locks;

    CaseResult result;
    result.mine = mine.figures (blocks);
    if (theirs != nullptr)
    {
        result.theirs = theirs->figures (blocks);
        result.compared = true;
    }
    return result;
}

void printCase (const juce::String& label, const CaseResult& r)
{
    std::printf ("%-28s %7.1fx  block median %5.3f worst %5.3f", label.toRawUTF8(), r.mine.realTimeFactor, r.mine.medianBlock,
                 r.mine.worstBlock);
    if (r.compared)
        std::printf (" | other %7.1fx  median %5.3f worst %5.3f | ratio %5.2f", r.theirs.realTimeFactor, r.theirs.medianBlock,
                     r.theirs.worstBlock, r.mine.realTimeFactor / r.theirs.realTimeFactor);
    std::printf ("\n");
    std::fflush (stdout);
}

const char* qualityLabel (Engine::Quality q)
{
    return q == Engine::Quality::eco ? "eco" : q == Engine::Quality::high ? "high" : "standard";
}

bool selected (const Options& options, const juce::String& label)
{
    return options.only.isEmpty() || label.startsWith (options.only);
}

void runSweep (const Options& options)
{
    const double rate = 48000.0;
    const int block = 512;
    const auto patches = randomPatches (options.sweepPatches, 0x51a7e5);

    struct Entry
    {
        int index;
        CaseResult result;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < (int) patches.size(); ++i)
        entries.push_back ({ i, measure (options, patches[(size_t) i], rate, block, Engine::Quality::standard, 0.5, 3, 1.0) });

    const auto byMine = [] (const Entry& a, const Entry& b) { return a.result.mine.realTimeFactor < b.result.mine.realTimeFactor; };
    auto sorted = entries;
    std::sort (sorted.begin(), sorted.end(), byMine);

    std::printf ("sweep of %d random patches @ 48000 Hz, 512-sample blocks, 120 BPM, CV on both channels, best of 3 x 0.5 s after 1 s:\n",
                 (int) patches.size());
    printCase ("  slowest (" + patches[(size_t) sorted.front().index].name + ")", sorted.front().result);
    printCase ("  median (" + patches[(size_t) sorted[sorted.size() / 2].index].name + ")", sorted[sorted.size() / 2].result);
    printCase ("  fastest (" + patches[(size_t) sorted.back().index].name + ")", sorted.back().result);

    if (sorted.front().result.compared)
    {
        // The other build's own slowest and median patches, which need not be the same ones.
        auto theirs = entries;
        std::sort (theirs.begin(), theirs.end(),
                   [] (const Entry& a, const Entry& b) { return a.result.theirs.realTimeFactor < b.result.theirs.realTimeFactor; });
        const auto& slow = theirs.front();
        const auto& median = theirs[theirs.size() / 2];
        std::printf ("  other build's slowest (%s) %.1fx, median %.1fx; this build's slowest %.1fx, median %.1fx: "
                     "ratio of slowest %.2f, of medians %.2f\n",
                     patches[(size_t) slow.index].name.toRawUTF8(), slow.result.theirs.realTimeFactor,
                     median.result.theirs.realTimeFactor, sorted.front().result.mine.realTimeFactor,
                     sorted[sorted.size() / 2].result.mine.realTimeFactor,
                     sorted.front().result.mine.realTimeFactor / slow.result.theirs.realTimeFactor,
                     sorted[sorted.size() / 2].result.mine.realTimeFactor / median.result.theirs.realTimeFactor);
    }
    std::fflush (stdout);
}

// What each quality costs in sound: the aliasing of one voice alone at the top of its range (voice
// 8 with tune and pitch up: about 7 kHz, the highest any voice reaches). Its ideal output holds
// only the harmonics of its frequency; whatever lies between them in the rendered spectrum is
// aliasing (harmonics beyond the internal rate's Nyquist folded back, and what the down-filters
// let through). Measured on 2^18 samples after the envelope has settled, with a 7-term
// Blackman-Harris window (side lobes below -180 dB): the power outside +-12 bins of every
// harmonic, relative to the harmonics' power, and the strongest single component outside them.
void runAliasing()
{
    constexpr int order = 18, size = 1 << order;
    std::printf ("aliasing of voice 8 alone at the top of its range (delay, noise and modulation off), %d-point spectrum:\n", size);

    for (double rate : { 44100.0, 48000.0 })
        for (auto quality : { Engine::Quality::eco, Engine::Quality::standard, Engine::Quality::high })
        {
            Vesk8Processor processor (juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory));
            processor.setQuality (quality);
            for (const auto& [id, value] : { std::pair<const char*, float> { "tune8", 1.0f }, { "pitch5678", 1.0f }, { "latch8", 1.0f },
                                             { "character", 0.0f }, { "dlymix", 0.0f } })
                processor.parameters.getParameter (id)->setValueNotifyingHost (
                    processor.parameters.getParameter (id)->convertTo0to1 (value));

            OfflineRenderer renderer (processor);
            OfflineRenderer::Settings settings;
            settings.sampleRate = rate;
            settings.lengthInSamples = (juce::int64) (rate * 6.0) + size;
            if (renderer.prepare (settings).failed())
                std::exit (1);

            juce::AudioBuffer<float> out (2, size);
            for (int s = 0; s < 6; ++s)
                renderer.render (out, 0, (int) rate);
            renderer.render (out, 0, size);

            std::vector<float> data ((size_t) size * 2, 0.0f);
            constexpr double a[] = { 0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                                     0.01081174209837, 0.00077658482522, 0.00001388721735 };
            for (int k = 0; k < size; ++k)
            {
                double w = 0.0;
                for (int t = 0; t < 7; ++t)
                    w += (t % 2 == 0 ? 1.0 : -1.0) * a[t] * std::cos (juce::MathConstants<double>::twoPi * t * k / size);
                data[(size_t) k] = (float) (w * out.getSample (0, k));
            }
            juce::dsp::FFT fft (order);
            fft.performFrequencyOnlyForwardTransform (data.data(), true);

            const int bins = size / 2;
            std::vector<double> power ((size_t) bins);
            for (int b = 0; b < bins; ++b)
                power[(size_t) b] = (double) data[(size_t) b] * data[(size_t) b];

            // The fundamental: the strongest bin above 1 kHz, refined between its neighbours.
            const int low = (int) (1000.0 * size / rate);
            int peak = low;
            for (int b = low; b < bins - 1; ++b)
                if (power[(size_t) b] > power[(size_t) peak])
                    peak = b;
            const double l = std::log (power[(size_t) peak - 1]), c = std::log (power[(size_t) peak]), r = std::log (power[(size_t) peak + 1]);
            const double fundamentalBin = peak + 0.5 * (l - r) / (l - 2.0 * c + r);

            std::vector<bool> harmonic ((size_t) bins, false);
            for (int h = 1; h * fundamentalBin < bins; ++h)
                for (int b = (int) std::lround (h * fundamentalBin) - 12; b <= (int) std::lround (h * fundamentalBin) + 12; ++b)
                    if (b >= 0 && b < bins)
                        harmonic[(size_t) b] = true;

            // Below 20 Hz lies the envelope's and the DC blockers' own movement, not aliasing.
            const int lowest = (int) std::ceil (20.0 * size / rate);
            double harmonicPower = 0.0, aliasPower = 0.0, strongest = 0.0, fundamental = 0.0;
            int strongestBin = 0;
            for (int b = lowest; b < bins; ++b)
            {
                if (harmonic[(size_t) b])
                {
                    harmonicPower += power[(size_t) b];
                    if (std::abs (b - fundamentalBin) <= 12.0)
                        fundamental += power[(size_t) b];
                    continue;
                }
                aliasPower += power[(size_t) b];
                if (power[(size_t) b] > strongest)
                {
                    strongest = power[(size_t) b];
                    strongestBin = b;
                }
            }

            // A component's power sits in about 2.7 bins of this window (its noise bandwidth); the
            // strongest alias is compared with the fundamental's whole main lobe at that bandwidth.
            const double noiseBandwidth = 2.6305;
            std::printf ("  %5.0f Hz %-8s (x%d): voice at %7.1f Hz, aliasing %6.1f dB below the harmonics, "
                         "strongest alias %6.1f dBc at %7.1f Hz\n",
                         rate, qualityLabel (quality), Engine::oversamplingFactorFor (rate, quality), fundamentalBin * rate / size,
                         -10.0 * std::log10 (harmonicPower / std::max (aliasPower, 1.0e-300)),
                         10.0 * std::log10 (strongest * noiseBandwidth / fundamental), strongestBin * rate / size);
            std::fflush (stdout);
        }
}
} // namespace

int main (int argc, char** argv)
{
#if defined(__linux__)
    // Stay on the core we started on: left free, runs moved between cores and their figures swung
    // by up to a half.
    cpu_set_t cores;
    CPU_ZERO (&cores);
    CPU_SET (sched_getcpu(), &cores);
    pthread_setaffinity_np (pthread_self(), sizeof (cores), &cores);
#endif

    juce::ScopedJuceInitialiser_GUI juce;

    // Many short runs: the best of them is the one least disturbed by the rest of the machine.
    Options options;
    bool usage = (argc % 2) == 0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        if (option == "--seconds")
            options.seconds = value.getDoubleValue();
        else if (option == "--repeats")
            options.repeats = value.getIntValue();
        else if (option == "--warmup")
            options.warmUp = value.getDoubleValue();
        else if (option == "--sweep")
            options.sweepPatches = value.getIntValue();
        else if (option == "--only")
            options.only = value;
        else if (option == "--against")
            options.against = file;
        else if (option == "--plugin")
            options.plugin = file;
        else
            usage = true;
    }
    if (usage || options.seconds <= 0.0 || options.repeats < 1 || options.warmUp < 0.0 || options.sweepPatches < 0)
    {
        std::fprintf (stderr, "usage: quorvane_bench [--seconds S] [--repeats N] [--warmup S] [--sweep PATCHES]\n"
                              "                      [--only CASE] [--against OTHER.vst3] [--plugin THIS.vst3]\n"
                              "  CASE: a prefix of a case's label (\"heavy@48000\", \"drone@48000/32\", \"sweep\"), \"panel\",\n"
                              "        or \"aliasing\" (the aliasing figure of each quality)\n");
        return 2;
    }

    if (options.only == "aliasing")
    {
        runAliasing();
        return 0;
    }

    if (options.only.isEmpty() || options.only == "panel")
    {
        // The panel's figures: best of three runs of ten simulated seconds each.
        const auto panel = PanelBenchmark::run (10.0, 3);
        std::printf ("Quorvane panel at 1000 x 898, 10 Hz refresh with every dirty region painted, best of 3 x 10 s:\n"
                     "  idle (nothing moving):            %6.2f ms of message-thread time per second\n"
                     "  animating (8 voices, LFO chart):  %6.2f ms per second (%.0f pixels painted per second)\n"
                     "  resize to a new size (background rebuilt, whole window painted): %.1f ms for the slowest size\n",
                     panel.idleMsPerSecond, panel.animatingMsPerSecond, panel.animatingPixelsPerSecond, panel.worstResizeMs);
        std::fflush (stdout);
        if (options.only == "panel")
            return 0;
    }

    std::printf ("Quorvane render speed, best of %d x %.1f s after %.1f s of warm-up, one core%s\n"
                 "(x real time; block times as fractions of the block's real-time budget: the median of all timed\n"
                 " blocks, and the worst block of the least disturbed repeat)\n",
                 options.repeats, options.seconds, options.warmUp,
                 options.against != juce::File() ? (", side by side with " + options.against.getFullPathName()).toRawUTF8() : "");

    const ReferencePatch* references[] = { &ReferencePatches::idle, &ReferencePatches::drone, &ReferencePatches::heavy };

    const auto runCase = [&] (const ReferencePatch& reference, double rate, int block, Engine::Quality quality) {
        auto label = juce::String (reference.name) + "@" + juce::String ((int) rate) + "/" + juce::String (block);
        if (quality != Engine::Quality::standard)
            label << " " << qualityLabel (quality);
        if (! selected (options, label))
            return;
        printCase (label, measure (options, fromReference (reference), rate, block, quality, options.seconds, options.repeats,
                                   options.warmUp));
    };

    for (double rate : { 44100.0, 48000.0 })
        for (const auto* patch : references)
            runCase (*patch, rate, 512, Engine::Quality::standard);

    // Small blocks: the per-block work weighs more.
    for (int block : { 32, 128 })
        for (const auto* patch : references)
            runCase (*patch, 48000.0, block, Engine::Quality::standard);

    // The other qualities of this build (the other build is at its only one, standard).
    if (options.plugin == juce::File())
        for (auto quality : { Engine::Quality::eco, Engine::Quality::high })
            for (const auto* patch : references)
                runCase (*patch, 48000.0, 512, quality);

    if (options.sweepPatches > 0 && (options.only.isEmpty() || options.only == "sweep"))
        runSweep (options);

    // One patch of the sweep alone, for profiling: "random 9".
    if (options.only.startsWith ("random "))
    {
        const int index = options.only.fromFirstOccurrenceOf (" ", false, false).getIntValue() - 1;
        const auto patches = randomPatches (std::max (options.sweepPatches, index + 1), 0x51a7e5);
        if (index >= 0)
        {
            juce::StringArray switches;
            for (const auto& [id, value] : patches[(size_t) index].normalised)
                switches.add (id + "=" + juce::String (value, 2));
            std::printf ("%s: %s\n", options.only.toRawUTF8(), switches.joinIntoString (" ").toRawUTF8());
            printCase (options.only, measure (options, patches[(size_t) index], 48000.0, 512, Engine::Quality::standard,
                                              options.seconds, options.repeats, options.warmUp));
        }
    }

    if (totalAllocations != 0 || totalLocks != 0)
    {
        std::printf ("FAIL: rendering allocated %ld times and locked %ld times\n", totalAllocations, totalLocks);
        return 1;
    }

    std::printf ("rendering allocated nothing and took no lock\n");
    return 0;
}
