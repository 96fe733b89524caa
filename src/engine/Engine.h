#pragma once

#include "HalfBandDownsampler.h"
#include "HyperLfo.h"
#include "LinearSmoother.h"
#include "ModDelay.h"
#include "OutputStage.h"
#include "ParamRefs.h"
#include "SchmittOscillatorBank.h"
#include "../sensors/SensorState.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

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

    // How far the internal rate is raised above the host's. Standard doubles the host rate until it
    // reaches 176.4 kHz; Eco runs at half that factor (never below 1), High at twice it.
    enum class Quality
    {
        eco,
        standard,
        high
    };

    static int oversamplingFactorFor (double sampleRate, Quality quality) noexcept;

    Engine();

    // Allocates; never called concurrently with rendering. Returns false (keeping the previous
    // preparation) for a rate that is not finite and positive.
    bool prepare (double sampleRate, int maximumBlockSize, Quality quality = Quality::standard);

    // Prepares again at the last valid rate and block size with another quality. The voices, their
    // envelopes and the LFO carry on where they were (they are independent of the rate); the delay
    // lines, the filters and the oversampler start empty. Allocates; never concurrently with
    // rendering. False, changing nothing, before a valid preparation.
    bool changeQuality (Quality quality);
    void reset() noexcept;
    void pullParameters (const ParamRefs& refs, double hostTempo) noexcept;

    bool isReady() const noexcept { return oversampler != nullptr && parametersReady; }
    int getLatencySamples() const noexcept;
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    Quality getQuality() const noexcept { return quality; }
    double getInternalRate() const noexcept { return internalRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    size_t getPreparedMemoryBytes() const noexcept;

    // Renders block.numSamples host samples. beforeSample (k) runs before host sample k is
    // rendered: the processor dispatches that sample's MIDI there, so notes land sample-accurately,
    // and the sensors are read again after it. If it returns an int, that is the next host sample
    // before which it must run (any later one, or block.numSamples, when nothing is pending); one
    // that returns nothing runs before every sample.
    template <typename BeforeSample>
    void render (const Block& block, const SensorState& sensors, BeforeSample&& beforeSample) noexcept
    {
        using Callable = std::remove_reference_t<BeforeSample>;
        const SampleCallback callback { &beforeSample, [] (void* context, int sample) noexcept {
                                           if constexpr (std::is_void_v<decltype (std::declval<Callable&>() (sample))>)
                                           {
                                               (*static_cast<Callable*> (context)) (sample);
                                               return sample + 1;
                                           }
                                           else
                                           {
                                               return std::max (sample + 1, (int) (*static_cast<Callable*> (context)) (sample));
                                           }
                                       } };
        renderBlock (block, sensors, callback);
    }

    // Copies the envelopes and, while the editor shows the LFO chart, the LFO output to the
    // published values; every block ends with it, even one without samples.
    void publish() noexcept
    {
        for (size_t v = 0; v < voiceLevels.size(); ++v)
            voiceLevels[v].store (voices.envelope[laneOfVoice[v]], std::memory_order_relaxed);

        if (lfoDisplayEnabled.load (std::memory_order_relaxed))
            lfoDisplayValue.store (lfo.output, std::memory_order_relaxed);
    }

    // Published for the editor: written by the audio thread at the end of each block, read by the
    // editor's timer.
    std::array<std::atomic<float>, 8> voiceLevels {};
    std::atomic<bool> lfoDisplayEnabled { false }; // written by the editor, read once per block
    std::atomic<float> lfoDisplayValue { -1.0f };

    // Rendering state, exposed read-only for tests and the benchmark.
    float getVoiceEnvelope (int voice) const noexcept { return voices.envelope[laneOfVoice[(size_t) voice]]; }
    float getVoiceShape (int voice) const noexcept { return voices.shape[laneOfVoice[(size_t) voice]]; }
    const HyperLfo& getLfo() const noexcept { return lfo; }

private:
    // The voices sit in vector lanes in the order 1 2 5 6 | 3 4 7 8 (voice numbers), so the pairs
    // in lane order are 12 56 34 78 (the pair slots). Pairs that modulate each other, in either FM
    // structure, then always sit in different four-lane halves: the half that only waits for the
    // other's previous sample runs ahead instead of both waiting on one chain.
    static constexpr std::array<size_t, 8> laneOfVoice { 0, 1, 4, 5, 2, 3, 6, 7 }; // its own inverse
    static constexpr std::array<size_t, 4> slotOfPair { 0, 2, 1, 3 };              // its own inverse

    // The eight voices, one lane each, laid out so that the per-sample loops over them run as
    // vector operations.
    struct Voices
    {
        SchmittOscillatorBank osc;
        alignas (32) std::array<float, 8> envelope {};
        alignas (32) std::array<float, 8> shape {};
        alignas (32) std::array<float, 8> releaseRate {}, fastReleaseRate {}, activeReleaseRate {};
        // level^1.6 depends on the envelope alone; a held or silent voice keeps it.
        alignas (32) std::array<float, 8> amplitudeKey {}, amplitude {};
        alignas (32) std::array<float, 8> vibratoPhase {}, vibratoStep {};
        float envelopeDt = 0.0f;
    };

    // Per-lane inputs of the voices. The smoothed values and what derives from them are block
    // constants unless a smoother ramps (then refreshed every internal sample); the sensor state
    // changes per host sample.
    struct VoiceLanes
    {
        alignas (16) std::array<float, 8> sensor {}, latched {}, midiLevel {};
        alignas (16) std::array<float, 8> basePitch {}, touch {}, hold {};
        Lanes::Float4 sharpness[2] {};
        // Per four-lane half, its two pair slots in lanes 0 and 1: depth and modulation source.
        Lanes::Float4 modDepth[2] {};
        Lanes::Int4 fromModulation[2] {}, fromPairs[2] {};
        std::array<bool, 2> halfTakesPairs {};           // per four-lane half: some pair takes "Voices"
        std::array<float, 2> halfHold {};
        float gate = 0.0f;
    };

    // Switches and choices read raw, snapshotted once per block.
    struct Switches
    {
        std::array<bool, 4> fast {};
        std::array<int, 4> modSource {};
        bool fmStructure = false, totalFeedback = false, vibrato = false;
        bool lfoAnd = false, lfoLink = false, delaySelf = false, delaySquare = false, character = false;
    };

    struct SampleCallback
    {
        void* context;
        int (*call) (void*, int) noexcept; // returns the next host sample it must run before
    };

    // Runs the callback before host sample index when it asked to, and then reads the sensors it
    // may have changed; between events the lanes hold.
    template <bool Ramping>
    void beforeHostSample (const SampleCallback& beforeSample, int index, const SensorState& sensors) noexcept
    {
        if (index < nextCallbackSample)
            return;

        nextCallbackSample = beforeSample.call (beforeSample.context, index);
        loadSensorLanes (sensors);
        if constexpr (! Ramping)
            refreshTouchLanes (sensors.expression);
    }

    // body (k) for the host samples k = 0 to count - 1 from index first on, each after
    // beforeHostSample. Between the samples the callback asks for, no call interrupts the body, so
    // that the state it carries can stay in registers instead of memory that a call might reach.
    template <bool Ramping, typename Body>
    __attribute__ ((always_inline)) void eachHostSample (int first, int count, const SampleCallback& beforeSample,
                                                          const SensorState& sensors, Body&& body) noexcept
    {
        for (int k = 0; k < count;)
        {
            beforeHostSample<Ramping> (beforeSample, first + k, sensors);
            for (const int until = std::min (count, std::max (k + 1, nextCallbackSample - first)); k < until; ++k)
                body (k);
        }
    }

    // Internal samples per pass when the stages run one after another over a stretch of samples.
    static constexpr int maxStageSamples = 256;

    static float cleanCv (float x) noexcept { return std::isfinite (x) ? juce::jlimit (0.0f, 1.0f, x) : 0.0f; }

    float* upsampleChunk (const Block& block, int start, int length) noexcept;
    void downsampleChunk (const Block& block, int start, int length) noexcept;
    void renderBlock (const Block& block, const SensorState& sensors, const SampleCallback& beforeSample) noexcept;

    // Ramping selects the path that steps the smoothers; with every smoother at its target (the
    // common case, fixed for the whole block) their values are read as constants.
    template <bool Ramping>
    void renderChunk (const Block& block, int start, int length, const SensorState& sensors,
                      const SampleCallback& beforeSample) noexcept;

    // renderStages under total feedback, with every smoother at rest: the voices and the output
    // stage alternate sample by sample, while the LFO, the voices' plans and the delay lines run
    // over stretches of their own.
    QUORVANE_ISA_CLONES void renderFeedbackStages (const Block& block, int start, int length, float* internal,
                                                   const SensorState& sensors, const SampleCallback& beforeSample) noexcept;

    template <bool Ramping>
    QUORVANE_ISA_CLONES void renderStages (const Block& block, int start, int length, float* internal, const SensorState& sensors,
                       const SampleCallback& beforeSample) noexcept;

    // The three stages of one internal sample: LFO and voices (returning the delay's dry input),
    // the delay, and the output stage.
    // The voices stage in two halves: what depends only on the controls and the envelopes (LFO,
    // envelopes, rates, amplitudes, and then the rates' step factors, for one sample or a run of
    // them), then the oscillators, waveshaping and pair cross-modulation. Inlined into the loops
    // over samples, so that their constants stay in registers.
    struct VoicePlan
    {
        Lanes::Float4 rate[2], step[2], amplitude[2];
        float modulation; // for the pairs set to "LFO/CV"
    };

    // What the plans carry from sample to sample: the LFO and the vibrato phases. A loop over
    // samples works on a copy, which the compiler keeps in registers (the plans' stores cannot
    // reach it), and hands it back.
    struct PlanState
    {
        HyperLfo lfo;
        Lanes::Float8 vibratoPhase;
    };
    PlanState getPlanState() const noexcept { return { lfo, Lanes::load8 (voices.vibratoPhase.data()) }; }
    void setPlanState (const PlanState& state) noexcept
    {
        lfo = state.lfo;
        Lanes::store (voices.vibratoPhase.data(), state.vibratoPhase);
    }

    template <bool Ramping>
    __attribute__ ((always_inline)) inline float renderVoices (PlanState& state, float external, bool voiceCvActive, float voiceCv,
                                                               float expression) noexcept;
    template <bool Ramping>
    __attribute__ ((always_inline)) inline void planVoices (PlanState& state, bool voiceCvActive, float voiceCv, float expression,
                                                            VoicePlan& plan) noexcept;
    // What moves the envelopes: the envelope, touch and hold lanes, and the lanes any of them opens.
    struct EnvelopeLanes
    {
        Lanes::Float8 envelope, touch, hold;
        Lanes::Int8 active;
    };
    __attribute__ ((always_inline)) inline EnvelopeLanes envelopeLanes() const noexcept;
    // Whether every envelope rests (see planVoices): then only a change of the touch lanes moves them.
    __attribute__ ((always_inline)) static inline bool rest (const EnvelopeLanes& lanes) noexcept;
    // One sample's voice outputs and shapes, by four-lane half.
    struct VoiceSounds
    {
        Lanes::Float4 output[2], shape[2];
        bool sounding[2];
    };

    template <bool Ramping>
    __attribute__ ((always_inline)) inline float soundVoices (const VoicePlan& plan, float external) noexcept;
    __attribute__ ((always_inline)) inline Lanes::Float4 driveFor (size_t half, float modulation, Lanes::Float4 otherPairs) const noexcept;
    // One half's oscillators and shapes for one sample; otherPairs: the other half's pair outputs
    // of the sample before.
    __attribute__ ((always_inline)) inline void advanceHalf (size_t half, const VoicePlan& plan, Lanes::Float4 otherPairs,
                                                             VoiceSounds& sounds) noexcept;
    // advanceHalf for both halves of one sample at once, where neither takes the other's pairs.
    __attribute__ ((always_inline)) inline void advanceBoth (const VoicePlan& plan, VoiceSounds& sounds) noexcept;
    // The voices' waveshaping on four or eight lanes: their shapes times the sharpness, their
    // amplitudes.
    template <typename Float>
    __attribute__ ((always_inline)) static inline Float waveshape (Float sharpenedShapes, Float amplitudes) noexcept;
    // One half's waveshaping for the stage buffers' first count samples, whose shapes are in;
    // open: whether any of its voices is open in them. A closed half's outputs and sounding flags
    // are written only where closedRead says something reads them.
    __attribute__ ((always_inline)) inline void shapeHalf (size_t half, int count, bool open, bool closedRead) noexcept;
    // A DC blocker's state of exactly +0 in every lane: with silence in, it stays so.
    static bool atRest (Lanes::Float4 dcState) noexcept
    {
        const Lanes::Int4 bits = (Lanes::Int4) dcState;
        return ! Lanes::any (bits != 0);
    }
    // One half's pair outputs after a sample whose voice outputs are given, stepping the half's DC
    // blocker (pairDcState, or a copy of it that a loop keeps in registers).
    __attribute__ ((always_inline)) inline Lanes::Float4 pairsAfter (Lanes::Float4 output, Lanes::Float4& dcState) const noexcept;
    // Both halves of one sample, each hearing the other's pair outputs of the sample before; each
    // half's waveshaping runs on its own four lanes.
    __attribute__ ((always_inline)) inline void soundBoth (const VoicePlan& plan, VoiceSounds& sounds) noexcept;
    // The voice mix in voice order, with the bleed and the external input: the delay's dry input.
    template <bool Ramping>
    __attribute__ ((always_inline)) inline float mixVoices (const VoiceSounds& sounds, float external) noexcept;
    // The same for a sample whose bleed noise (the low-passed noise, unused without the bleed) and
    // external gain are known.
    __attribute__ ((always_inline)) inline float mixOf (const VoiceSounds& sounds, float bleedNoise, float external,
                                                        float gain) const noexcept;
    // mixVoices over the stage buffers' first count samples, with every smoother at rest and the
    // bleed's low-passed noise already in the buffers: eight samples at a time, each sum still in
    // voice order. Without voicesOpen every voice is closed and their outputs are not read.
    __attribute__ ((always_inline)) inline void mixRun (int count, const float* external, bool voicesOpen) noexcept;
    template <bool Ramping>
    float renderDelay (float dry, float modulation, bool delayCvActive) noexcept;
    template <bool Ramping>
    ModDelay::Inputs delayInputs (bool delayCvActive) noexcept;

    // What modulates the delay times this sample: the delay CV, or the LFO shape (self-modulation,
    // chosen inside the delay, ignores it).
    float delayModulation (const HyperLfo& lfoNow, bool delayCvActive, float delayCv) const noexcept
    {
        return delayCvActive ? delayCv : (switches.delaySquare ? lfoNow.square : lfoNow.triangle);
    }
    template <bool Ramping>
    float renderOutput (float delayed) noexcept;
    bool anySmootherRamping() const noexcept;
    template <bool Ramping>
    void refreshVoiceLanes() noexcept;
    void refreshTouchLanes (float expression) noexcept;

    // Whole-vector stores: lanes written one by one and then read as a vector stall the processor.
    void loadSensorLanes (const SensorState& sensors) noexcept
    {
        const auto& l = sensors.latched;
        const auto& m = sensors.midiLevels;
        for (size_t h = 0; h < 8; h += 4)
        {
            const size_t a = laneOfVoice[h], b = laneOfVoice[h + 1], c = laneOfVoice[h + 2], d = laneOfVoice[h + 3];
            Lanes::store (&voiceLanes.latched[h], Lanes::Float4 { l[a] ? 1.0f : 0.0f, l[b] ? 1.0f : 0.0f,
                                                                  l[c] ? 1.0f : 0.0f, l[d] ? 1.0f : 0.0f });
            Lanes::store (&voiceLanes.midiLevel[h], Lanes::Float4 { m[a], m[b], m[c], m[d] });
        }
    }

    template <bool Ramping>
    static float step (LinearSmoother& smoother) noexcept
    {
        if constexpr (Ramping)
            return smoother.next();
        else
            return smoother.getTarget();
    }

    Voices voices;
    VoiceLanes voiceLanes;
    int nextCallbackSample = 0; // within the block being rendered

    std::array<LinearSmoother, 8> voiceFrequency, sensorLevel;
    std::array<LinearSmoother, 4> sharpness, modDepth;
    std::array<LinearSmoother, 2> hold, pitchFactor;

    Switches switches;

    LinearSmoother volume, holdGate, lfoRateA, lfoRateB, delayTime1, delayTime2, delayDepth1, delayDepth2,
        delayFeedback, delayMix, externalGain, drive, distortionMix;

    OutputStage output;
    ModDelay delay;
    HyperLfo lfo;

    Lanes::Float4 pairOutputs[2] {}, pairDcState[2] {}; // per four-lane half, its pair slots in lanes 0 and 1
    float pairDcCoefficient = 0.0f;

    // Per-sample values handed from one stage to the next within a pass.
    struct StageBuffers
    {
        alignas (32) std::array<float, maxStageSamples> dry, modulation, delayed, bleedNoise;
        std::array<VoicePlan, maxStageSamples> plans;
        std::array<VoiceSounds, maxStageSamples> sounds;
    };
    StageBuffers stageBuffers;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    HalfBandDownsampler downsampler; // the oversampler's down filters, when it can stand in for them
    juce::AudioBuffer<float> workBuffer;
    float* upsampled = nullptr;  // the oversampler's own buffer for the internal samples
    int silentInputRun = 0;      // host samples of silent input taken in so far, capped
    int silentInputNeeded = 0;   // ... after which the up-filters hold only zeros

    double hostRate = 0.0; // of the last valid preparation; 0 before one
    double internalRate = 0.0;
    Quality quality = Quality::standard;
    int oversamplingFactor = 1;
    int maxBlockSize = 1;
    bool parametersReady = false;
    // What the last pull read, bit for bit.
    std::array<float, ParamRefs::count> pulledValues {};
    double pulledTempo = 0.0;
    bool lfoBSynced = false;
};
