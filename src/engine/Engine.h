#pragma once

#include "HyperLfo.h"
#include "LinearSmoother.h"
#include "ModDelay.h"
#include "OutputStage.h"
#include "ParamRefs.h"
#include "SchmittOscillator.h"
#include "../sensors/SensorState.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

// The whole sound generator, rendered per sample at an oversampled internal rate: Hyper LFO,
// eight voices in four pairs, the two-line delay and the output stage. Mono; the result is
// copied to every output channel. Everything but the published values belongs to the audio thread.
class Engine
{
public:
    // One block's audio. CV pointers are null when that CV is inactive.
    struct Block
    {
        const float* const* externalInput = nullptr;
        int numExternalChannels = 0;
        const float* voiceCv = nullptr;
        const float* delayCv = nullptr;
        float* const* output = nullptr;
        int numOutputChannels = 0;
        int numSamples = 0;
    };

    Engine();

    // Allocates; never called concurrently with rendering. Returns false (keeping the previous
    // preparation) for a rate that is not finite and positive.
    bool prepare (double sampleRate, int maximumBlockSize);
    void reset() noexcept;
    void pullParameters (const ParamRefs& refs, double hostTempo) noexcept;

    bool isReady() const noexcept { return oversampler != nullptr && parametersReady; }
    int getLatencySamples() const noexcept;
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    double getInternalRate() const noexcept { return internalRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    size_t getPreparedMemoryBytes() const noexcept;

    // Renders block.numSamples host samples. beforeSample (k) runs before host sample k is
    // rendered: the processor dispatches that sample's MIDI there, so notes land sample-accurately.
    template <typename BeforeSample>
    void render (const Block& block, const SensorState& sensors, BeforeSample&& beforeSample) noexcept
    {
        // Long decays and feedback paths would otherwise leave subnormal values in the output.
        juce::ScopedNoDenormals noDenormals;

        // Targets change only between blocks, so a smoother at rest now stays at rest until the end.
        const bool ramping = anySmootherRamping();

        for (int start = 0; start < block.numSamples; start += maxBlockSize)
        {
            const int length = std::min (maxBlockSize, block.numSamples - start);
            float* internal = upsampleChunk (block, start, length);

            for (int k = 0; k < length; ++k)
            {
                const int index = start + k;
                const float voiceCv = block.voiceCv != nullptr ? cleanCv (block.voiceCv[index]) : 0.0f;
                const float delayCv = block.delayCv != nullptr ? cleanCv (block.delayCv[index]) : 0.0f;

                beforeSample (index);

                float* samples = internal + (size_t) k * (size_t) oversamplingFactor;
                for (int j = 0; j < oversamplingFactor; ++j)
                    samples[j] = ramping ? renderInternalSample<true> (samples[j], block.voiceCv != nullptr, voiceCv,
                                                                        block.delayCv != nullptr, delayCv, sensors)
                                         : renderInternalSample<false> (samples[j], block.voiceCv != nullptr, voiceCv,
                                                                         block.delayCv != nullptr, delayCv, sensors);
            }

            downsampleChunk (block, start, length);
        }

        publish();
    }

    // Copies the envelopes and, while the editor shows the LFO chart, the LFO output to the
    // published values; every block ends with it, even one without samples.
    void publish() noexcept
    {
        for (size_t v = 0; v < voices.size(); ++v)
            voiceLevels[v].store (voices[v].level, std::memory_order_relaxed);

        if (lfoDisplayEnabled.load (std::memory_order_relaxed))
            lfoDisplayValue.store (lfo.output, std::memory_order_relaxed);
    }

    // Published for the editor: written by the audio thread at the end of each block, read by the
    // editor's timer.
    std::array<std::atomic<float>, 8> voiceLevels {};
    std::atomic<bool> lfoDisplayEnabled { false }; // written by the editor, read once per block
    std::atomic<float> lfoDisplayValue { -1.0f };

    // Rendering state, exposed read-only for tests and the benchmark.
    float getVoiceEnvelope (int voice) const noexcept { return voices[(size_t) voice].level; }
    float getVoiceShape (int voice) const noexcept { return voices[(size_t) voice].shape; }
    const HyperLfo& getLfo() const noexcept { return lfo; }

private:
    struct Voice
    {
        SchmittOscillator osc;
        float envelope = 0.0f;
        float envelopeDt = 0.0f;
        float releaseRate = 0.0f;
        float fastReleaseRate = 0.0f;
        float shape = 0.0f;
        float level = 0.0f;
        float output = 0.0f;
        // level^1.6 depends on the envelope alone; a held or silent voice keeps it.
        float amplitudeKey = 0.0f, amplitude = 0.0f;
    };

    struct Vibrato
    {
        float phase = 0.0f;
        float value = -1.0f;
        float dt = 0.0f;
    };

    // Switches and choices read raw, snapshotted once per block.
    struct Switches
    {
        std::array<bool, 4> fast {};
        std::array<int, 4> modSource {};
        bool fmStructure = false, totalFeedback = false, vibrato = false;
        bool lfoAnd = false, lfoLink = false, delaySelf = false, delaySquare = false, character = false;
    };

    static float cleanCv (float x) noexcept { return std::isfinite (x) ? juce::jlimit (0.0f, 1.0f, x) : 0.0f; }

    float* upsampleChunk (const Block& block, int start, int length) noexcept;
    void downsampleChunk (const Block& block, int start, int length) noexcept;
    // Ramping selects the path that steps the smoothers; with every smoother at its target (the
    // common case, fixed for the whole block) their values are read as constants.
    template <bool Ramping>
    float renderInternalSample (float external, bool voiceCvActive, float voiceCv,
                                bool delayCvActive, float delayCv, const SensorState& sensors) noexcept;
    bool anySmootherRamping() const noexcept;

    template <bool Ramping>
    static float step (LinearSmoother& smoother) noexcept
    {
        if constexpr (Ramping)
            return smoother.next();
        else
            return smoother.getTarget();
    }

    std::array<Voice, 8> voices;

    std::array<LinearSmoother, 8> voiceFrequency, sensorLevel;
    std::array<LinearSmoother, 4> sharpness, modDepth;
    std::array<LinearSmoother, 2> hold, pitchFactor;

    Switches switches;

    LinearSmoother volume, holdGate, lfoRateA, lfoRateB, delayTime1, delayTime2, delayDepth1, delayDepth2,
        delayFeedback, delayMix, externalGain, drive, distortionMix;

    OutputStage output;
    ModDelay delay;
    HyperLfo lfo;
    std::array<Vibrato, 8> vibratos;

    std::array<float, 4> pairOutputs {};
    std::array<float, 4> pairDcState {};
    float pairDcCoefficient = 0.0f;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::AudioBuffer<float> workBuffer;

    double internalRate = 0.0;
    int oversamplingFactor = 1;
    int maxBlockSize = 1;
    bool parametersReady = false;
    bool lfoBSynced = false;
};
