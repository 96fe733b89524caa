#include "PanelBenchmark.h"

#include "OffscreenPeer.h"
#include "OfflineRenderer.h"
#include "editor/Vesk8Editor.h"
#include "processor/Vesk8Processor.h"

#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>

namespace
{
double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The window a host gives the editor; it lives on an offscreen peer.
class HostWindow : public juce::Component
{
public:
    explicit HostWindow (float displayScale) : scale (displayScale) {}

    juce::ComponentPeer* createNewPeer (int, void*) override
    {
        peer = new OffscreenPeer (*this, scale);
        return peer;
    }

    OffscreenPeer* peer = nullptr;

private:
    const float scale;
};

// Eight latched voices with the LFO driving pairs 1-2 and 5-6 and the delay, so that something
// on the panel moves on every tick while the audio runs.
void setUpPatch (Vesk8Processor& processor)
{
    const auto set = [&] (const char* id, float plain) {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    for (int n = 1; n <= 8; ++n)
        set (("latch" + juce::String (n)).toRawUTF8(), 1.0f);
    set ("modsrc12", 0.0f);
    set ("modsrc56", 0.0f);
    set ("mod12", 0.4f);
    set ("mod56", 0.4f);
    set ("lfofreqa", 0.15f);
    set ("lfofreqb", 0.25f);
    set ("dlymod1", 0.3f);
    processor.lfoChartVisible.store (true);
}
} // namespace

PanelBenchmark::Figures PanelBenchmark::run (double simulatedSeconds, int repeats)
{
    Figures figures;
    figures.idleMsPerSecond = figures.animatingMsPerSecond = 1.0e9;
    constexpr int resizeWidths[] = { 1400, 800, 1240 };
    double bestResizeMs[] = { 1.0e9, 1.0e9, 1.0e9 };

    for (int r = 0; r < repeats; ++r)
    {
        Vesk8Processor processor (juce::PluginHostType(), juce::File::getSpecialLocation (juce::File::tempDirectory));
        setUpPatch (processor);

        OfflineRenderer::Settings settings;
        settings.sampleRate = 48000.0;
        settings.blockSize = 512;
        settings.lengthInSamples = (juce::int64) (48000.0 * (2.0 * simulatedSeconds + 6.0));
        OfflineRenderer renderer (processor);
        renderer.prepare (settings);
        juce::AudioBuffer<float> audio (2, 4800); // one tick of the panel's 10 Hz refresh

        HostWindow window (1.0f);
        window.setBounds (0, 0, Vesk8Editor::defaultWidth, Vesk8Editor::defaultHeight);
        std::unique_ptr<Vesk8Editor> editor (dynamic_cast<Vesk8Editor*> (processor.createEditorIfNeeded()));
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);

        // The latched voices take a few seconds to reach full level.
        for (int tick = 0; tick < 60; ++tick)
        {
            renderer.render (audio, 0, audio.getNumSamples());
            editor->timerCallback();
            window.peer->paintDirtyRegions();
        }

        const int ticks = (int) (simulatedSeconds * 10.0);

        // Animating: the audio runs between ticks (not timed); every other second two voices are
        // released and latched again, so envelopes rise and fall on the pads.
        double busy = 0.0;
        long pixels = 0;
        for (int tick = 0; tick < ticks; ++tick)
        {
            if (tick % 10 == 0)
            {
                const bool on = (tick / 10) % 2 == 1;
                for (const char* id : { "latch3", "latch7" })
                    processor.parameters.getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f);
            }

            renderer.render (audio, 0, audio.getNumSamples());
            const double start = nowMs();
            editor->timerCallback();
            pixels += window.peer->paintDirtyRegions();
            busy += nowMs() - start;
        }
        figures.animatingMsPerSecond = std::min (figures.animatingMsPerSecond, busy / simulatedSeconds);
        figures.animatingPixelsPerSecond = (double) pixels / simulatedSeconds;

        // Idle: the audio stops, so nothing the panel shows moves; the chart settles and stops.
        busy = 0.0;
        for (int tick = 0; tick < ticks; ++tick)
        {
            const double start = nowMs();
            editor->timerCallback();
            window.peer->paintDirtyRegions();
            busy += nowMs() - start;
        }
        figures.idleMsPerSecond = std::min (figures.idleMsPerSecond, busy / simulatedSeconds);

        // A resize to a size this window has not had: the whole window repaints, the background
        // included.
        for (size_t i = 0; i < std::size (resizeWidths); ++i)
        {
            const int width = resizeWidths[i];
            const int height = juce::roundToInt (width * 1113.0 / 1240.0);
            const double start = nowMs();
            window.setSize (width, height);
            editor->setSize (width, height);
            window.peer->paintDirtyRegions();
            bestResizeMs[i] = std::min (bestResizeMs[i], nowMs() - start);
        }

        editor.reset();
        window.removeFromDesktop();
    }

    for (const double ms : bestResizeMs)
        figures.worstResizeMs = std::max (figures.worstResizeMs, ms);
    return figures;
}
