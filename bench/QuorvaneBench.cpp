// Render speed of the whole plug-in, driven exactly as a host drives it (oversampler included),
// as a multiple of real time on one core; plus the memory taken at preparation and a count of
// allocations and locks while rendering, which must both be zero.

#include "OfflineRenderer.h"
#include "PanelBenchmark.h"
#include "ReferencePatches.h"
#include "processor/Vesk8Processor.h"
#include "support/AllocationCounter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
 #include <pthread.h>
 #include <sched.h>
#endif

namespace
{
struct Result
{
    double realTimeFactor = 0.0;
    long preparationBytes = 0;
    size_t engineBytes = 0;
    long renderAllocations = 0;
    long renderLocks = 0;
};

void apply (Vesk8Processor& processor, const ReferencePatch& patch)
{
    for (const auto& [id, value] : patch.settings)
        if (auto* p = processor.parameters.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (value));

    for (int voice : patch.latchedVoices)
        if (auto* p = processor.parameters.getParameter ("latch" + juce::String (voice)))
            p->setValueNotifyingHost (1.0f);
}

Result measure (const ReferencePatch& patch, double sampleRate, double seconds, int repeats, double warmUp)
{
    Result result;
    Vesk8Processor processor (juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    apply (processor, patch);

    OfflineRenderer::Settings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = 512;
    settings.numOutputChannels = 2;
    settings.lengthInSamples = (juce::int64) (sampleRate * (seconds * repeats + warmUp)) + 1;

    OfflineRenderer renderer (processor);
    {
        AllocationCounter counter;
        if (const auto prepared = renderer.prepare (settings); prepared.failed())
        {
            std::fprintf (stderr, "bench: %s\n", prepared.getErrorMessage().toRawUTF8());
            std::exit (1);
        }
        result.preparationBytes = counter.bytes();
    }
    result.engineBytes = processor.engine.getPreparedMemoryBytes();

    const int chunk = (int) (sampleRate * seconds);
    juce::AudioBuffer<float> out (2, chunk);

    // Warming up lets the envelopes settle (a latched voice takes about 3.5 s to reach full level)
    // and fills the caches; it is not timed.
    for (auto remaining = (juce::int64) (sampleRate * warmUp); remaining > 0; remaining -= chunk)
        renderer.render (out, 0, (int) std::min<juce::int64> (chunk, remaining));

    double best = 1.0e9;
    for (int r = 0; r < repeats; ++r)
    {
        AllocationCounter counter;
        const auto start = std::chrono::steady_clock::now();
        renderer.render (out, 0, chunk);
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        best = std::min (best, elapsed);
        result.renderAllocations += counter.count();
        result.renderLocks += counter.locks();
    }

    result.realTimeFactor = seconds / best;
    return result;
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
    double seconds = 2.0;
    int repeats = 12;
    double warmUp = 4.0;
    juce::String only; // "heavy@48000" runs that case alone (for profiling); "panel" the panel alone
    bool usage = (argc % 2) == 0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);
        if (option == "--seconds")
            seconds = value.getDoubleValue();
        else if (option == "--repeats")
            repeats = value.getIntValue();
        else if (option == "--warmup")
            warmUp = value.getDoubleValue();
        else if (option == "--only")
            only = value;
        else
            usage = true;
    }
    if (usage || seconds <= 0.0 || repeats < 1 || warmUp < 0.0)
    {
        std::fprintf (stderr, "usage: quorvane_bench [--seconds S] [--repeats N] [--warmup S] [--only PATCH@RATE]\n");
        return 2;
    }

    if (only.isEmpty() || only == "panel")
    {
        // The panel's figures: best of three runs of ten simulated seconds each.
        const auto panel = PanelBenchmark::run (10.0, 3);
        std::printf ("Quorvane panel at 1000 x 898, 10 Hz refresh with every dirty region painted, best of 3 x 10 s:\n"
                     "  idle (nothing moving):            %6.2f ms of message-thread time per second\n"
                     "  animating (8 voices, LFO chart):  %6.2f ms per second (%.0f pixels painted per second)\n"
                     "  resize to a new size (background rebuilt, whole window painted): %.1f ms for the slowest size\n",
                     panel.idleMsPerSecond, panel.animatingMsPerSecond, panel.animatingPixelsPerSecond, panel.worstResizeMs);
        std::fflush (stdout);
        if (only == "panel")
            return 0;
    }

    long totalAllocations = 0, totalLocks = 0;
    std::printf ("Quorvane render speed, 512-sample blocks, best of %d x %.1f s after %.1f s of warm-up, one core\n",
                 repeats, seconds, warmUp);

    for (double rate : { 44100.0, 48000.0 })
        for (const auto* patch : { &ReferencePatches::idle, &ReferencePatches::drone, &ReferencePatches::heavy })
        {
            if (only.isNotEmpty() && only != juce::String (patch->name) + "@" + juce::String ((int) rate))
                continue;
            const auto r = measure (*patch, rate, seconds, repeats, warmUp);
            std::printf ("%-6s @ %5.0f Hz: %6.1fx real time | preparing allocates %7.1f KiB, engine holds %7.1f KiB | render: %ld allocations, %ld locks\n",
                         patch->name, rate, r.realTimeFactor, (double) r.preparationBytes / 1024.0,
                         (double) r.engineBytes / 1024.0, r.renderAllocations, r.renderLocks);
            std::fflush (stdout);
            totalAllocations += r.renderAllocations;
            totalLocks += r.renderLocks;
        }

    if (totalAllocations != 0 || totalLocks != 0)
    {
        std::printf ("FAIL: rendering allocated %ld times and locked %ld times\n", totalAllocations, totalLocks);
        return 1;
    }

    std::printf ("rendering allocated nothing and took no lock\n");
    return 0;
}
