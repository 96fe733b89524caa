#include "Engine.h"

#include "Constants.h"
#include "DspHelpers.h"
#include "Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Per-voice release rates (per second) for the slow and fast release switch positions.
constexpr std::array<float, 8> releaseRates { 0.2425f, 0.26125f, 0.235f, 0.25375f, 0.265f, 0.23875f, 0.2575f, 0.24625f };
constexpr std::array<float, 8> fastReleaseRates { 1.6199f, 1.74515f, 1.5698f, 1.69505f, 1.7702f, 1.59485f, 1.7201f, 1.64495f };

// Modulation depth at full knob travel for pairs 12, 34, 56, 78.
constexpr std::array<float, 4> modDepthScale { 200.0f, 400.0f, 400.0f, 800.0f };

constexpr double internalRateFloor = 176400.0;
constexpr int maxOversamplingFactor = 64;
constexpr float externalInputLimit = 1.0e4f;

inline float lfoRate (float knob, bool synced, double tempo) noexcept
{
    if (synced)
        return (float) std::min (120.0, tempo / 60.0);
    return 0.08f * std::pow (1500.0f, knob);
}

} // namespace

Engine::Engine() = default;

int Engine::oversamplingFactorFor (double sampleRate, Quality q) noexcept
{
    int factor = 1;
    while (factor * sampleRate < internalRateFloor && factor < maxOversamplingFactor)
        factor *= 2;

    if (q == Quality::eco)
        return std::max (1, factor / 2);
    if (q == Quality::high)
        return factor * 2;
    return factor;
}

bool Engine::prepare (double sampleRate, int maximumBlockSize, Quality newQuality)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return false;

    maxBlockSize = maximumBlockSize < 2 ? 1 : maximumBlockSize;
    hostRate = sampleRate;
    quality = newQuality;

    const int factor = oversamplingFactorFor (sampleRate, newQuality);
    oversamplingFactor = factor;
    internalRate = factor * sampleRate;

    int stages = 0;
    for (int f = factor; f > 1; f >>= 1)
        ++stages;

    auto newOversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        1, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, true);
    newOversampler->initProcessing ((size_t) maxBlockSize);
    oversampler = std::move (newOversampler);
    downsampler.prepare (factor, maxBlockSize);
    upsampled = nullptr;
    // Each up-filter stage forgets its input within its share of the latency; twice the whole
    // latency is a safe bound for all stages together.
    silentInputNeeded = 2 * getLatencySamples() + 16;
    workBuffer.setSize (1, maxBlockSize, false, true, false);

    voices.osc.prepare (internalRate);
    voices.envelopeDt = (float) (1.0 / internalRate);
    for (size_t v = 0; v < 8; ++v)
    {
        const size_t lane = laneOfVoice[v];
        voices.releaseRate[lane] = releaseRates[v];
        voices.fastReleaseRate[lane] = fastReleaseRates[v];
        voices.vibratoStep[lane] = 0.45f * Constants::VIB_RATES[v] * (float) (1.0 / internalRate);
    }

    pairDcCoefficient = Dsp::coefficientForFrequency (2.0, internalRate);
    lfo.prepare (internalRate);
    delay.prepare (internalRate);
    output.prepare (internalRate);

    const auto steps = [this] (double seconds) { return (int) std::floor (seconds * internalRate); };

    for (auto& s : voiceFrequency)
        s.setRampLength (steps (0.040));

    for (auto* group : { &sensorLevel })
        for (auto& s : *group)
            s.setRampLength (steps (0.020));

    for (auto* group : { &sharpness, &modDepth })
        for (auto& s : *group)
            s.setRampLength (steps (0.020));

    for (auto* group : { &hold, &pitchFactor })
        for (auto& s : *group)
            s.setRampLength (steps (0.020));

    for (auto* s : { &volume, &holdGate, &lfoRateA, &lfoRateB, &delayDepth1, &delayDepth2, &delayFeedback,
                     &delayMix, &externalGain, &drive, &distortionMix })
        s->setRampLength (steps (0.020));

    delayTime1.setRampLength (steps (0.002));
    delayTime2.setRampLength (steps (0.002));

    reset();
    return true;
}

bool Engine::changeQuality (Quality newQuality)
{
    if (hostRate <= 0.0)
        return false;

    // What a listener hears continuing: the oscillators' phases, the envelopes and the LFO. The
    // step caches, rates and coefficients are the new rate's.
    const auto levels = voices.osc.level;
    const auto rails = voices.osc.rail;
    const auto envelopes = voices.envelope;
    const auto shapes = voices.shape;
    const auto vibratoPhases = voices.vibratoPhase;
    const HyperLfo lfoBefore = lfo;
    Lanes::Float4 pairsBefore[2] { pairOutputs[0], pairOutputs[1] }, dcBefore[2] { pairDcState[0], pairDcState[1] };

    prepare (hostRate, maxBlockSize, newQuality);

    voices.osc.level = levels;
    voices.osc.rail = rails;
    voices.envelope = envelopes;
    voices.shape = shapes;
    voices.vibratoPhase = vibratoPhases;
    lfo.continueFrom (lfoBefore);
    for (size_t h = 0; h < 2; ++h)
    {
        pairOutputs[h] = pairsBefore[h];
        pairDcState[h] = dcBefore[h];
    }

    publish();
    return true;
}

void Engine::reset() noexcept
{
    voices.osc.reset();
    voices.envelope.fill (0.0f);
    voices.shape.fill (0.0f);
    voices.vibratoPhase.fill (0.0f);

    for (size_t h = 0; h < 2; ++h)
        pairOutputs[h] = pairDcState[h] = Lanes::splat (0.0f);
    lfo.reset();
    delay.reset();
    output.reset();

    for (auto& level : voiceLevels)
        level.store (0.0f, std::memory_order_relaxed);

    lfoDisplayValue.store (-1.0f, std::memory_order_relaxed);

    if (oversampler != nullptr)
        oversampler->reset();
    downsampler.reset();

    workBuffer.clear();
    silentInputRun = 0;
    parametersReady = false;
}

int Engine::getLatencySamples() const noexcept
{
    return oversampler != nullptr ? (int) std::lround (oversampler->getLatencyInSamples()) : 0;
}

size_t Engine::getPreparedMemoryBytes() const noexcept
{
    size_t bytes = sizeof (Engine) + delay.getMemoryBytes() + downsampler.getMemoryBytes()
                   + (size_t) workBuffer.getNumSamples() * sizeof (float);

    // The oversampler keeps one buffer per stage, each factor-of-two longer than the last.
    for (int f = 2; f <= oversamplingFactor; f *= 2)
        bytes += (size_t) maxBlockSize * (size_t) f * sizeof (float);

    return bytes;
}

void Engine::pullParameters (const ParamRefs& refs, double hostTempo) noexcept
{
    const bool jump = ! parametersReady;

    // Everything below is a function of the values and the tempo alone, and a smoother given its
    // own target again keeps ramping as it was: with nothing changed since the last pull (as in
    // most blocks), the pull would change nothing. Its powers and exponentials are worth sparing
    // in short blocks.
    std::array<float, ParamRefs::count> values;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = refs.get ((int) i);
    if (! jump && std::memcmp (values.data(), pulledValues.data(), sizeof (values)) == 0
        && std::memcmp (&hostTempo, &pulledTempo, sizeof (hostTempo)) == 0)
        return;
    pulledValues = values;
    pulledTempo = hostTempo;

    // The values as read above, so that what was compared is what is used.
    const auto get = [&values] (int index) { return values[(size_t) index]; };
    const auto isOn = [&get] (int index) { return get (index) >= 0.5f; };
    const auto choice = [&get] (int index) { return (int) std::lround (get (index)); };

    const auto set = [jump] (LinearSmoother& s, float target) {
        if (jump)
            s.setTargetImmediately (target);
        else
            s.setTarget (target);
    };

    for (int v = 0; v < 8; ++v)
    {
        const float lo = Constants::TUNE_MIN_HZ[(size_t) v];
        const float hi = Constants::TUNE_MAX_HZ[(size_t) v];
        set (voiceFrequency[(size_t) v], lo * std::pow (hi / lo, get (ParamRefs::tune (v))));
        set (sensorLevel[(size_t) v], get (ParamRefs::sensor (v)));
    }

    for (int p = 0; p < 4; ++p)
    {
        set (sharpness[(size_t) p], 1.0f + 20.0f * Dsp::taper (get (ParamRefs::sharp (p))));
        const float depth = get (ParamRefs::mod (p));
        set (modDepth[(size_t) p], modDepthScale[(size_t) p] * depth * depth);
        switches.fast[(size_t) p] = isOn (ParamRefs::fast (p));
        for (size_t v = 2 * (size_t) p; v < 2 * (size_t) p + 2; ++v)
        {
            const size_t lane = laneOfVoice[v];
            voices.activeReleaseRate[lane] = switches.fast[(size_t) p] ? voices.fastReleaseRate[lane] : voices.releaseRate[lane];
        }
        switches.modSource[(size_t) p] = choice (ParamRefs::modsrc (p));
        const size_t slot = slotOfPair[(size_t) p];
        voiceLanes.fromModulation[slot / 2][slot % 2] = switches.modSource[(size_t) p] == 0 ? -1 : 0;
        voiceLanes.fromPairs[slot / 2][slot % 2] = switches.modSource[(size_t) p] == 2 ? -1 : 0;
        if (p == 3)
            for (size_t h = 0; h < 2; ++h)
                voiceLanes.halfTakesPairs[h] = voiceLanes.fromPairs[h][0] != 0 || voiceLanes.fromPairs[h][1] != 0;
    }

    for (int h = 0; h < 2; ++h)
    {
        set (hold[(size_t) h], Dsp::taper (get (ParamRefs::hold (h))));
        set (pitchFactor[(size_t) h], std::exp2 (2.0f * (get (ParamRefs::pitch (h)) - 0.9f)));
    }

    const bool tempoKnown = std::isfinite (hostTempo) && hostTempo > 0.0;
    const bool syncA = tempoKnown && isOn (ParamRefs::lfosynca);
    lfoBSynced = tempoKnown && isOn (ParamRefs::lfosyncb);

    set (volume, Dsp::taper (get (ParamRefs::volume)));
    set (holdGate, get (ParamRefs::holdgate));
    set (lfoRateA, lfoRate (get (ParamRefs::lfofreqa), syncA, hostTempo));
    set (lfoRateB, lfoRate (get (ParamRefs::lfofreqb), lfoBSynced, hostTempo));
    set (delayTime1, 0.031f + 1.13f * Dsp::taper (get (ParamRefs::dlytime1)));
    set (delayTime2, 0.031f + 1.13f * Dsp::taper (get (ParamRefs::dlytime2)));
    set (delayDepth1, 0.5f * Dsp::taper (get (ParamRefs::dlymod1)));
    set (delayDepth2, 0.5f * Dsp::taper (get (ParamRefs::dlymod2)));
    set (delayFeedback, 1.9f * get (ParamRefs::dlyfb));
    set (delayMix, get (ParamRefs::dlymix));
    set (externalGain, 2.0f * get (ParamRefs::extingain));
    set (drive, 1.0f + 40.0f * Dsp::taper (get (ParamRefs::distdrive)));
    set (distortionMix, Dsp::taper (get (ParamRefs::distmix)));

    switches.fmStructure = isOn (ParamRefs::fmstruct);
    switches.totalFeedback = isOn (ParamRefs::totalfb);
    switches.vibrato = isOn (ParamRefs::vibrato);
    switches.lfoAnd = isOn (ParamRefs::lfoandor);
    switches.lfoLink = isOn (ParamRefs::lfolink);
    switches.delaySelf = isOn (ParamRefs::dlyself);
    switches.delaySquare = isOn (ParamRefs::dlytrisq);
    switches.character = isOn (ParamRefs::character);

    parametersReady = true;
}

float* Engine::upsampleChunk (const Block& block, int start, int length) noexcept
{
    float* mono = workBuffer.getWritePointer (0);

    if (block.numExternalChannels > 0)
    {
        const float scale = 1.0f / (float) block.numExternalChannels;

        for (int k = 0; k < length; ++k)
        {
            float sum = 0.0f;
            for (int c = 0; c < block.numExternalChannels; ++c)
            {
                const float x = block.externalInput[c][start + k];
                // A non-finite sample from a misbehaving track would poison every later sample, and
                // one beyond +80 dBFS is no audio either; neither may reach the filters' state.
                sum += std::isfinite (x) ? juce::jlimit (-externalInputLimit, externalInputLimit, x) : 0.0f;
            }
            mono[k] = sum * scale;
        }
    }
    else
    {
        std::fill (mono, mono + length, 0.0f);
    }

    // An instrument mostly gets silence on "Ext In". Once the up-filters have taken in enough of
    // it their state is all zeros and they can only produce zeros, so the filtering is skipped
    // and its output buffer zeroed instead.
    bool silent = true;
    for (int k = 0; k < length; ++k)
        silent = silent && mono[k] == 0.0f;

    const int silentBefore = silentInputRun;
    silentInputRun = silent ? std::min (silentInputRun + length, silentInputNeeded) : 0;

    if (silent && silentBefore >= silentInputNeeded && upsampled != nullptr)
    {
        std::fill (upsampled, upsampled + (size_t) length * (size_t) oversamplingFactor, 0.0f);
        return upsampled;
    }

    float* channels[] = { mono };
    const juce::dsp::AudioBlock<const float> input (channels, 1, (size_t) length);
    upsampled = oversampler->processSamplesUp (input).getChannelPointer (0);
    return upsampled;
}

void Engine::downsampleChunk (const Block& block, int start, int length) noexcept
{
    float* channels[] = { workBuffer.getWritePointer (0) };
    if (downsampler.isPrepared())
    {
        downsampler.process (upsampled, channels[0], length);
    }
    else
    {
        juce::dsp::AudioBlock<float> out (channels, 1, (size_t) length);
        oversampler->processSamplesDown (out);
    }

    const float* mono = channels[0];
    for (int c = 0; c < block.numOutputChannels; ++c)
    {
        float* dest = block.output[c] + start;
        for (int k = 0; k < length; ++k)
            dest[k] = juce::jlimit (-1.0f, 1.0f, mono[k]);
    }
}

void Engine::renderBlock (const Block& block, const SensorState& sensors, const SampleCallback& beforeSample) noexcept
{
    // Long decays and feedback paths would otherwise leave subnormal values in the output.
    juce::ScopedNoDenormals noDenormals;

    // Targets change only between blocks, so a smoother at rest now stays at rest until the end.
    const bool ramping = anySmootherRamping();
    if (! ramping)
        refreshVoiceLanes<false>();
    // The first host sample always runs the callback and reads the sensors: the touch lanes also
    // hear this block's holds and gate.
    nextCallbackSample = 0;

    for (int start = 0; start < block.numSamples; start += maxBlockSize)
    {
        const int length = std::min (maxBlockSize, block.numSamples - start);

        if (ramping)
            renderChunk<true> (block, start, length, sensors, beforeSample);
        else
            renderChunk<false> (block, start, length, sensors, beforeSample);
    }

    publish();
}

template <bool Ramping>
void Engine::renderChunk (const Block& block, int start, int length, const SensorState& sensors,
                          const SampleCallback& beforeSample) noexcept
{
    float* const internal = upsampleChunk (block, start, length);
    const bool voiceCvActive = block.voiceCv != nullptr;
    const bool delayCvActive = block.delayCv != nullptr;
    const int factor = oversamplingFactor;

    // With total feedback the voices hear the previous internal sample's output, so the stages
    // alternate sample by sample. Otherwise no stage depends on a later one within a sample, and
    // each stage runs over a stretch of samples in turn: successive samples' work then overlaps
    // in the processor instead of waiting on one long chain per sample.
    if (switches.totalFeedback && ! voiceCvActive && ! Ramping && delay.stretchLimit() > 0)
    {
        renderFeedbackStages (block, start, length, internal, sensors, beforeSample);
    }
    else if (switches.totalFeedback && ! voiceCvActive)
    {
        PlanState planState = getPlanState();
        eachHostSample<Ramping> (start, length, beforeSample, sensors, [&] (int k) __attribute__ ((always_inline)) {
            const int index = start + k;
            const float delayCv = delayCvActive ? cleanCv (block.delayCv[index]) : 0.0f;

            float* samples = internal + (size_t) k * (size_t) factor;
            for (int j = 0; j < factor; ++j)
            {
                const float dry = renderVoices<Ramping> (planState, samples[j], false, 0.0f, sensors.expression);
                const float delayed = renderDelay<Ramping> (dry, delayModulation (planState.lfo, delayCvActive, delayCv), delayCvActive);
                samples[j] = renderOutput<Ramping> (delayed);
            }
        });
        setPlanState (planState);
    }
    else
    {
        renderStages<Ramping> (block, start, length, internal, sensors, beforeSample);
    }

    downsampleChunk (block, start, length);
}

template <bool Ramping>
void Engine::renderStages (const Block& block, int start, int length, float* internal, const SensorState& sensors,
                           const SampleCallback& beforeSample) noexcept
{
    const bool voiceCvActive = block.voiceCv != nullptr;
    const bool delayCvActive = block.delayCv != nullptr;
    const int factor = oversamplingFactor;

    const int hostSamplesPerPass = std::max (1, maxStageSamples / factor);
    auto& buffers = stageBuffers;

    for (int first = 0; first < length; first += hostSamplesPerPass)
    {
        const int count = std::min (hostSamplesPerPass, length - first);
        float* samples = internal + (size_t) first * (size_t) factor;

        // The bleed's noise values come first, eight at a time. Its low-pass is a short chain of
        // its own: it steps inside a loop whose own chains leave the processor room for it.
        const bool bleeding = switches.character;
        OutputStage::BleedNoise bleedNoise = output.getBleedNoise();
        if (! Ramping && bleeding)
            Dsp::noiseRun (bleedNoise.state, buffers.bleedNoise.data(), count * factor);
        const auto stepBleed = [&] (int n) __attribute__ ((always_inline)) {
            if (bleeding)
                buffers.bleedNoise[(size_t) n] = output.lowPassBleed (bleedNoise, buffers.bleedNoise[(size_t) n]);
        };

        // Where neither half takes the other's pairs and the rates hold (every envelope rests and
        // vibrato is off, so that the steps come from the cache until a sensor moves), the
        // oscillators step in the planning loop: the LFO's chains and theirs then overlap. Moving
        // rates keep the loop of their own, which works out each sample's steps independently.
        const bool lowerTakes = voiceLanes.halfTakesPairs[0], upperTakes = voiceLanes.halfTakesPairs[1];
        const bool planAndStep = ! Ramping && ! lowerTakes && ! upperTakes && ! switches.vibrato && rest (envelopeLanes());

        PlanState planState = getPlanState();
        Lanes::Int8 openLanes {}; // the voices open at some sample of the pass
        eachHostSample<Ramping> (start + first, count, beforeSample, sensors, [&] (int k) __attribute__ ((always_inline)) {
            const int index = start + first + k;
            const float voiceCv = voiceCvActive ? cleanCv (block.voiceCv[index]) : 0.0f;
            const float delayCv = delayCvActive ? cleanCv (block.delayCv[index]) : 0.0f;

            for (int j = 0, n = k * factor; j < factor; ++j, ++n)
            {
                if constexpr (Ramping)
                {
                    buffers.dry[(size_t) n] = renderVoices<true> (planState, samples[n], voiceCvActive, voiceCv, sensors.expression);
                }
                else
                {
                    auto& plan = buffers.plans[(size_t) n];
                    planVoices<false> (planState, voiceCvActive, voiceCv, sensors.expression, plan);
                    openLanes |= Lanes::join (plan.amplitude[0], plan.amplitude[1]) != 0.0f;
                    if (planAndStep)
                    {
                        voices.osc.stepsFor (plan.rate, plan.step);
                        advanceBoth (plan, buffers.sounds[(size_t) n]);
                        stepBleed (n);
                    }
                }

                buffers.modulation[(size_t) n] = delayModulation (planState.lfo, delayCvActive, delayCv);
            }
        });
        setPlanState (planState);

        const int internalCount = count * factor;
        if (! Ramping && ! planAndStep)
            voices.osc.stepsForRun (buffers.plans.data(), internalCount);

        // The voices' rates, envelopes and step factors for the whole stretch came first (with the
        // oscillators where they hold). Then the oscillators, waveshaping and pair outputs. Unless
        // both halves take each other's previous sample, each runs in three loops: the
        // oscillators, whose state runs from sample to sample; the waveshaping, two samples at a
        // time and independent from sample to sample, so that its long chain of divisions
        // overlaps; the pair outputs, DC-blocked from sample to sample. A half whose pairs take
        // another pair's output follows the other half.
        if constexpr (! Ramping)
        {
            const bool open[2] { Lanes::any (Lanes::lowHalf (openLanes)), Lanes::any (Lanes::highHalf (openLanes)) };
            if (lowerTakes && upperTakes)
            {
                for (int n = 0; n < internalCount; ++n)
                {
                    soundBoth (buffers.plans[(size_t) n], buffers.sounds[(size_t) n]);
                    stepBleed (n);
                }
            }
            else if (! lowerTakes && ! upperTakes)
            {
                // Neither half reads the other's pairs. A half whose voices stay closed with its DC
                // blocker at rest (exactly +0) keeps it at rest, its pair outputs +0, and needs no
                // steps.
                if (! planAndStep)
                {
                    for (int n = 0; n < internalCount; ++n)
                    {
                        advanceBoth (buffers.plans[(size_t) n], buffers.sounds[(size_t) n]);
                        stepBleed (n);
                    }
                }
                const bool blocking[2] { open[0] || ! atRest (pairDcState[0]), open[1] || ! atRest (pairDcState[1]) };
                // A closed half's +0 outputs are only read where the other half sounds or its
                // blocker steps.
                shapeHalf (0, internalCount, open[0], open[1] || blocking[0]);
                shapeHalf (1, internalCount, open[1], open[0] || blocking[1]);

                // Both halves' DC blockers in one loop, in registers: two short chains side by side.
                const auto blockRun = [&] (auto... halves) __attribute__ ((always_inline)) {
                    Lanes::Float4 dc[2] { pairDcState[0], pairDcState[1] };
                    for (int n = 0; n < internalCount; ++n)
                        ((pairOutputs[halves] = pairsAfter (buffers.sounds[(size_t) n].output[halves], dc[halves])), ...);
                    ((pairDcState[halves] = dc[halves]), ...);
                };
                if (blocking[0] && blocking[1])
                    blockRun (size_t { 0 }, size_t { 1 });
                else if (blocking[0] || blocking[1])
                    blockRun (size_t { blocking[0] ? 0u : 1u });
                for (size_t h = 0; h < 2; ++h)
                    if (! blocking[h])
                        pairOutputs[h] = Lanes::splat (0.0f);
            }
            else
            {
                const size_t leader = lowerTakes ? 1 : 0, follower = 1 - leader;
                Lanes::Float4 leaderPairs = pairOutputs[leader];
                for (int n = 0; n < internalCount; ++n)
                    advanceHalf (leader, buffers.plans[(size_t) n], pairOutputs[follower], buffers.sounds[(size_t) n]);
                shapeHalf (leader, internalCount, open[leader], true);

                // The follower hears the leader's pair outputs of the sample before; the leader's DC
                // blocker steps in the same loop, a short chain beside the oscillators'.
                Lanes::Float4 dc = pairDcState[leader];
                for (int n = 0; n < internalCount; ++n)
                {
                    advanceHalf (follower, buffers.plans[(size_t) n], leaderPairs, buffers.sounds[(size_t) n]);
                    leaderPairs = pairsAfter (buffers.sounds[(size_t) n].output[leader], dc);
                }
                pairOutputs[leader] = leaderPairs;
                pairDcState[leader] = dc;

                shapeHalf (follower, internalCount, open[follower], true);
                dc = pairDcState[follower];
                for (int n = 0; n < internalCount; ++n)
                {
                    pairOutputs[follower] = pairsAfter (buffers.sounds[(size_t) n].output[follower], dc);
                    stepBleed (n);
                }
                pairDcState[follower] = dc;
            }

            output.setBleedNoise (bleedNoise);
            mixRun (internalCount, samples, open[0] || open[1] || (lowerTakes && upperTakes));
        }

        if constexpr (Ramping)
        {
            for (int n = 0; n < internalCount; ++n)
                samples[n] = renderOutput<true> (renderDelay<true> (buffers.dry[(size_t) n], buffers.modulation[(size_t) n], delayCvActive));
        }
        else
        {
            // Settings hold for the block: the delay and output stages run as loops of their own.
            delay.processBlock (buffers.dry.data(), buffers.modulation.data(), buffers.delayed.data(), internalCount,
                                delayInputs<false> (delayCvActive));
            output.processBlock (buffers.delayed.data(), samples, internalCount, drive.getTarget(),
                                 distortionMix.getTarget(), volume.getTarget());
        }
    }
}

void Engine::renderFeedbackStages (const Block& block, int start, int length, float* internal, const SensorState& sensors,
                                   const SampleCallback& beforeSample) noexcept
{
    const bool delayCvActive = block.delayCv != nullptr;
    const int factor = oversamplingFactor;
    const int hostSamplesPerPass = std::max (1, maxStageSamples / factor);
    const ModDelay::Inputs delaySettings = delayInputs<false> (delayCvActive);
    const float driveValue = drive.getTarget(), mixValue = distortionMix.getTarget(), volumeValue = volume.getTarget();
    auto& buffers = stageBuffers;

    for (int first = 0; first < length; first += hostSamplesPerPass)
    {
        const int count = std::min (hostSamplesPerPass, length - first);
        float* samples = internal + (size_t) first * (size_t) factor;

        // What does not hear the output: the LFO, the voices' plans and the delay's modulation.
        PlanState planState = getPlanState();
        eachHostSample<false> (start + first, count, beforeSample, sensors, [&] (int k) __attribute__ ((always_inline)) {
            const int index = start + first + k;
            const float delayCv = delayCvActive ? cleanCv (block.delayCv[index]) : 0.0f;

            for (int j = 0, n = k * factor; j < factor; ++j, ++n)
            {
                planVoices<false> (planState, false, 0.0f, sensors.expression, buffers.plans[(size_t) n]);
                buffers.modulation[(size_t) n] = delayModulation (planState.lfo, delayCvActive, delayCv);
            }
        });
        setPlanState (planState);

        // The voices hear the last output sample by sample; the delay reads its lines ahead.
        const int internalCount = count * factor;
        voices.osc.stepsForRun (buffers.plans.data(), internalCount);
        delay.processWithFeedback (buffers.modulation.data(), internalCount, delaySettings,
                                   [&] (int n, const auto& mix) __attribute__ ((always_inline)) {
                                       auto& plan = buffers.plans[(size_t) n];
                                       plan.modulation = juce::jlimit (-1.0f, 1.0f, output.totalOutput);
                                       const float dry = soundVoices<false> (plan, samples[n]);
                                       samples[n] = output.process (mix (dry), driveValue, mixValue, volumeValue);
                                       return dry;
                                   });
    }
}

template <bool Ramping>
float Engine::renderVoices (PlanState& state, float external, bool voiceCvActive, float voiceCv, float expression) noexcept
{
    VoicePlan plan;
    planVoices<Ramping> (state, voiceCvActive, voiceCv, expression, plan);
    voices.osc.stepsFor (plan.rate, plan.step);
    return soundVoices<Ramping> (plan, external);
}

Engine::EnvelopeLanes Engine::envelopeLanes() const noexcept
{
    using namespace Lanes;
    const Float8 envelope = load8 (voices.envelope.data());
    const Float8 touch = load8 (voiceLanes.touch.data()), hold = load8 (voiceLanes.hold.data());
    return { envelope, touch, hold, (envelope != 0.0f) | (touch != 0.0f) | (hold != 0.0f) };
}

bool Engine::rest (const EnvelopeLanes& lanes) noexcept
{
    // A full envelope under full touch rises by at least 0.025 per second, whatever the hold (at
    // most 1) and release, and is clamped back to 1: it holds exactly, like a closed one. Unless
    // some envelope moves, every one rests at 1 or is closed, untouched and unheld: the general
    // form would give them back unchanged.
    return ! Lanes::any (lanes.active & ~((lanes.envelope == 1.0f) & (lanes.touch == 1.0f)));
}

template <bool Ramping>
void Engine::planVoices (PlanState& state, bool voiceCvActive, float voiceCv, float expression, VoicePlan& plan) noexcept
{
    // Hyper LFO.
    const float rateA = step<Ramping> (lfoRateA);
    const float rateB = step<Ramping> (lfoRateB);
    auto& lfoNow = state.lfo;
    lfoNow.tick (rateA, rateB, switches.lfoAnd, switches.lfoLink && ! lfoBSynced);

    // Modulation signal for the pairs set to "LFO/CV".
    if (voiceCvActive)
        plan.modulation = voiceCv;
    else if (switches.totalFeedback)
        plan.modulation = juce::jlimit (-1.0f, 1.0f, output.totalOutput);
    else
        plan.modulation = lfoNow.output;

    using namespace Lanes;

    if constexpr (Ramping)
    {
        refreshVoiceLanes<true>();
        refreshTouchLanes (expression);
    }

    auto& lanes = voiceLanes;

    // All eight voices at once. The vibrato phases always run; the sine is a function of them and
    // only needed while vibrato is on.
    const Float8 zero = splat8 (0.0f), one = splat8 (1.0f);
    Float8 phase = state.vibratoPhase + load8 (voices.vibratoStep.data());
    phase -= keep (phase >= 1.0f, one);
    state.vibratoPhase = phase;

    const EnvelopeLanes now = envelopeLanes();
    const Float8 envelope = now.envelope, touch = now.touch, H = now.hold;
    Float8 frequency;
    if (rest (now))
    {
        frequency = load8 (lanes.basePitch.data()) * (1.0f + 0.015f * envelope);
    }
    else
    {
        // Touch lifts with the square of the pressure; the hold cancels the decay through u^4.
        const Float8 k = load8 (voices.activeReleaseRate.data());
        const Float8 e = envelope;
        const Float8 u = max (H, touch);
        const Float8 u2 = u * u;
        const Float8 de = 2.0f * max (H - e, zero) + 4.0f * touch * touch * (1.0f - e) - k * e + (k + 0.025f) * u2 * u2;
        const Float8 moved = clamp (e + de * voices.envelopeDt, zero, one);
        // A closed, untouched, unheld envelope stays exactly closed.
        const Float8 newEnvelope = keep (now.active, moved);
        store (voices.envelope.data(), newEnvelope);
        frequency = load8 (lanes.basePitch.data()) * (1.0f + 0.015f * newEnvelope);
    }

    if (switches.vibrato)
    {
        // A sine from the phase's triangle through its Taylor polynomial.
        const Float8 y = 1.5707963f * (1.0f - 4.0f * abs (phase - 0.5f));
        const Float8 y2 = y * y;
        const Float8 sine = y * (1.0f + y2 * (-1.0f / 6.0f + y2 * (1.0f / 120.0f + y2 * (-1.0f / 5040.0f
                                + y2 * (1.0f / 362880.0f - y2 / 39916800.0f)))));
        frequency *= 1.0f + 0.006f * clamp (sine, splat8 (-1.0f), one);
    }

    const Float8 rate = SchmittOscillator::rateForOneHertz * frequency;
    plan.rate[0] = lowHalf (rate);
    plan.rate[1] = highHalf (rate);

    if (any (load8 (voices.envelope.data()) != load8 (voices.amplitudeKey.data())))
    {
        for (size_t i = 0; i < 8; ++i)
        {
            if (voices.envelope[i] != voices.amplitudeKey[i])
            {
                voices.amplitudeKey[i] = voices.envelope[i];
                voices.amplitude[i] = std::pow (voices.envelope[i], 1.6f);
            }
        }
    }

    const Float8 amplitude = load8 (voices.amplitude.data());
    plan.amplitude[0] = lowHalf (amplitude);
    plan.amplitude[1] = highHalf (amplitude);
}

template <bool Ramping>
float Engine::soundVoices (const VoicePlan& plan, float external) noexcept
{
    VoiceSounds sounds;
    soundBoth (plan, sounds);
    return mixVoices<Ramping> (sounds, external);
}

void Engine::soundBoth (const VoicePlan& plan, VoiceSounds& sounds) noexcept
{
    using namespace Lanes;

    const Float4 before[2] { pairOutputs[0], pairOutputs[1] };
    for (size_t h = 0; h < 2; ++h)
    {
        advanceHalf (h, plan, before[1 - h], sounds);
        sounds.sounding[h] = any (plan.amplitude[h] != 0.0f);
    }

    // Both halves' waveshaping, each on its own four lanes: this runs sample by sample, where the
    // waveshaping's latency is what counts, and four-lane divisions finish sooner than eight-lane
    // ones. Four silent voices skip it.
    Float4 output[2] { splat (0.0f), splat (0.0f) };
    if (sounds.sounding[0] || sounds.sounding[1])
        for (size_t h = 0; h < 2; ++h)
            output[h] = waveshape (voiceLanes.sharpness[h] * sounds.shape[h], plan.amplitude[h]);

    for (size_t h = 0; h < 2; ++h)
    {
        sounds.output[h] = output[h];
        pairOutputs[h] = pairsAfter (output[h], pairDcState[h]);
    }
}

Lanes::Float4 Engine::driveFor (size_t h, float modulation, Lanes::Float4 otherPairs) const noexcept
{
    using namespace Lanes;
    const auto& lanes = voiceLanes;

    // Pair modulation inputs: the LFO/CV signal, or another pair's output from the previous sample.
    // Slots 12 56 | 34 78: two loops take 34 78 into 12 56 and 12 56 into 34 78; one loop takes
    // 78 34 into 12 56 and 12 56 into 34 78. A half whose pairs take nothing from other pairs does
    // not read them at all, so that it never waits for the other half's waveshaping.
    Float4 sources = splat (0.0f);
    if (lanes.halfTakesPairs[h])
        sources = keep (lanes.fromPairs[h], h == 0 && switches.fmStructure ? __builtin_shufflevector (otherPairs, otherPairs, 1, 0, 2, 3)
                                                                          : otherPairs);
    const Float4 pairInput = select (lanes.fromModulation[h], splat (modulation), sources) * lanes.modDepth[h];
    return __builtin_shufflevector (pairInput, pairInput, 0, 0, 1, 1);
}

void Engine::advanceHalf (size_t h, const VoicePlan& plan, Lanes::Float4 otherPairs, VoiceSounds& sounds) noexcept
{
    using namespace Lanes;

    voices.osc.advanceHalf ((int) h, plan.rate[h], plan.step[h], driveFor (h, plan.modulation, otherPairs));

    const Float4 shape = SchmittOscillator::shapeOf (load (&voices.osc.level[4 * h]));
    store (&voices.shape[4 * h], shape);
    sounds.shape[h] = shape;
}

void Engine::advanceBoth (const VoicePlan& plan, VoiceSounds& sounds) noexcept
{
    using namespace Lanes;

    const Float4 none = splat (0.0f);
    voices.osc.advanceBoth (join (plan.rate[0], plan.rate[1]), join (plan.step[0], plan.step[1]),
                            join (driveFor (0, plan.modulation, none), driveFor (1, plan.modulation, none)));

    const Float8 shape = SchmittOscillator::shapeOf (load8 (voices.osc.level.data()));
    store (voices.shape.data(), shape);
    sounds.shape[0] = lowHalf (shape);
    sounds.shape[1] = highHalf (shape);
}

template <typename Float>
Float Engine::waveshape (Float sharpenedShapes, Float amplitudes) noexcept
{
    // A closed envelope gives exactly +0, also beside sounding lanes (0 times a shaped value is
    // +0 or -0, which both saturate to +0), so a lane shaped beside sounding ones gets what
    // skipping it gives.
    const Float shaped = Dsp::saturate (sharpenedShapes);
    return Dsp::saturate (1.5f * amplitudes * (shaped + 0.1f * shaped * shaped)) / 1.5f;
}

void Engine::shapeHalf (size_t h, int count, bool open, bool closedRead) noexcept
{
    using namespace Lanes;
    auto& buffers = stageBuffers;
    const Float4 zero = splat (0.0f);

    // A half whose voices are all closed for the whole run shapes to +0 throughout.
    if (! open)
    {
        for (int n = 0; closedRead && n < count; ++n)
        {
            buffers.sounds[(size_t) n].sounding[h] = false;
            buffers.sounds[(size_t) n].output[h] = zero;
        }
        return;
    }

    // As soundBoth, on one half of two samples.
    for (int n = 0; n < count; n += 2)
    {
        auto& first = buffers.sounds[(size_t) n];
        const Float4 firstAmplitude = buffers.plans[(size_t) n].amplitude[h];
        first.sounding[h] = any (firstAmplitude != 0.0f);

        const bool hasSecond = n + 1 < count;
        auto& second = buffers.sounds[(size_t) (hasSecond ? n + 1 : n)];
        const Float4 secondAmplitude = hasSecond ? buffers.plans[(size_t) n + 1].amplitude[h] : zero;
        const Float4 secondShape = hasSecond ? second.shape[h] : zero;
        const bool secondSounding = any (secondAmplitude != 0.0f);

        Float8 output = join (zero, zero);
        if (first.sounding[h] || secondSounding)
        {
            const Float4 sharpness = voiceLanes.sharpness[h];
            output = waveshape (join (sharpness * first.shape[h], sharpness * secondShape), join (firstAmplitude, secondAmplitude));
        }

        first.output[h] = lowHalf (output);
        if (hasSecond)
        {
            second.sounding[h] = secondSounding;
            second.output[h] = highHalf (output);
        }
    }
}

Lanes::Float4 Engine::pairsAfter (Lanes::Float4 output, Lanes::Float4& dcState) const noexcept
{
    // Pair outputs, DC-blocked; they modulate the next sample.
    const Lanes::Float4 pairMix = (__builtin_shufflevector (output, output, 0, 2, 0, 2)
                                   + __builtin_shufflevector (output, output, 1, 3, 1, 3)) * 0.5f;
    dcState += (pairMix - dcState) * pairDcCoefficient;
    return pairMix - dcState;
}

template <bool Ramping>
float Engine::mixVoices (const VoiceSounds& sounds, float external) noexcept
{
    const float bleedNoise = switches.character ? output.nextBleedNoise() : 0.0f;
    return mixOf (sounds, bleedNoise, external, step<Ramping> (externalGain));
}

float Engine::mixOf (const VoiceSounds& sounds, float bleedNoise, float external, float gain) const noexcept
{
    // Sums in voice order; silent voices all give exactly 0.
    float voiceSum = 0.0f;
    if (sounds.sounding[0] || sounds.sounding[1])
        for (size_t v = 0; v < 8; ++v)
            voiceSum += sounds.output[laneOfVoice[v] / 4][laneOfVoice[v] % 4];

    float voiceMix = voiceSum * 0.25f;
    if (switches.character)
    {
        // The bleed is the only use of the shapes' sum.
        float shapeSum = 0.0f;
        for (size_t v = 0; v < 8; ++v)
            shapeSum += sounds.shape[laneOfVoice[v] / 4][laneOfVoice[v] % 4];
        voiceMix += OutputStage::bleedOf (bleedNoise, shapeSum);
    }

    return voiceMix + external * gain;
}

void Engine::mixRun (int count, const float* external, bool voicesOpen) noexcept
{
    using namespace Lanes;
    auto& buffers = stageBuffers;
    const bool bleeding = switches.character;
    const float gain = externalGain.getTarget();

    int n = 0;
    for (; n + 8 <= count; n += 8)
    {
        const VoiceSounds* sounds = &buffers.sounds[(size_t) n];
        Float8 rows[8], lanes[8];

        // A silent sample's outputs are all +0, which the sum gives without them.
        bool sounding = false;
        for (int k = 0; voicesOpen && k < 8; ++k)
            sounding = sounding || sounds[k].sounding[0] || sounds[k].sounding[1];

        Float8 voiceSum = splat8 (0.0f);
        if (sounding)
        {
            for (int k = 0; k < 8; ++k)
                rows[k] = join (sounds[k].output[0], sounds[k].output[1]);
            transpose (rows, lanes);
            for (size_t v = 0; v < 8; ++v)
                voiceSum += lanes[laneOfVoice[v]];
        }

        Float8 voiceMix = voiceSum * 0.25f;
        if (bleeding)
        {
            for (int k = 0; k < 8; ++k)
                rows[k] = join (sounds[k].shape[0], sounds[k].shape[1]);
            transpose (rows, lanes);
            Float8 shapeSum = splat8 (0.0f);
            for (size_t v = 0; v < 8; ++v)
                shapeSum += lanes[laneOfVoice[v]];
            voiceMix += OutputStage::bleedOf (load8 (&buffers.bleedNoise[(size_t) n]), shapeSum);
        }

        store (&buffers.dry[(size_t) n], voiceMix + load8 (external + n) * gain);
    }

    for (; n < count; ++n)
    {
        VoiceSounds sounds = buffers.sounds[(size_t) n];
        if (! voicesOpen)
            sounds.sounding[0] = sounds.sounding[1] = false;
        buffers.dry[(size_t) n] = mixOf (sounds, bleeding ? buffers.bleedNoise[(size_t) n] : 0.0f, external[n], gain);
    }
}

template <bool Ramping>
ModDelay::Inputs Engine::delayInputs (bool delayCvActive) noexcept
{
    ModDelay::Inputs in;
    in.time1 = step<Ramping> (delayTime1);
    in.time2 = step<Ramping> (delayTime2);
    in.depth1 = step<Ramping> (delayDepth1);
    in.depth2 = step<Ramping> (delayDepth2);
    in.feedback = step<Ramping> (delayFeedback);
    in.mix = step<Ramping> (delayMix);
    in.selfModulation = switches.delaySelf;
    in.squareShape = switches.delaySquare;
    in.noise = switches.character;
    in.cvActive = delayCvActive;
    in.cv = 0.0f;
    in.lfoSquare = in.lfoTriangle = 0.0f;
    return in;
}

template <bool Ramping>
float Engine::renderDelay (float dry, float modulation, bool delayCvActive) noexcept
{
    // The modulation signal stands in for the CV unless the delay modulates itself.
    ModDelay::Inputs in = delayInputs<Ramping> (delayCvActive);
    in.cvActive = delayCvActive || ! in.selfModulation;
    in.cv = modulation;
    return delay.process (dry, in);
}

template <bool Ramping>
float Engine::renderOutput (float delayed) noexcept
{
    const float d = step<Ramping> (drive);
    const float dm = step<Ramping> (distortionMix);
    return output.process (delayed, d, dm, step<Ramping> (volume));
}

template <bool Ramping>
void Engine::refreshVoiceLanes() noexcept
{
    auto& lanes = voiceLanes;

    std::array<float, 2> pitch;
    for (size_t h = 0; h < 2; ++h)
    {
        lanes.halfHold[h] = step<Ramping> (hold[h]);
        pitch[h] = step<Ramping> (pitchFactor[h]);
    }

    for (size_t p = 0; p < 4; ++p)
    {
        const size_t slot = slotOfPair[p];
        lanes.modDepth[slot / 2][slot % 2] = step<Ramping> (modDepth[p]);
        const float pairSharpness = step<Ramping> (sharpness[p]);
        lanes.sharpness[slot / 2][2 * (slot % 2)] = lanes.sharpness[slot / 2][2 * (slot % 2) + 1] = pairSharpness;
    }

    for (size_t v = 0; v < 8; ++v)
    {
        const size_t lane = laneOfVoice[v];
        lanes.sensor[lane] = step<Ramping> (sensorLevel[v]);
        lanes.basePitch[lane] = step<Ramping> (voiceFrequency[v]) * pitch[v / 4];
    }

    lanes.gate = step<Ramping> (holdGate);
}

template void Engine::refreshVoiceLanes<true>() noexcept;
template void Engine::refreshVoiceLanes<false>() noexcept;

void Engine::refreshTouchLanes (float expression) noexcept
{
    using namespace Lanes;
    auto& lanes = voiceLanes;
    const Float4 zero = splat (0.0f), one = splat (1.0f);

    for (size_t h = 0; h < 2; ++h)
    {
        const Float4 touch = clamp (select (load (&lanes.latched[4 * h]) != 0.0f, one,
                                            max (load (&lanes.midiLevel[4 * h]), load (&lanes.sensor[4 * h]))),
                                    zero, one);
        store (&lanes.touch[4 * h], touch);
    }

    // Each four-lane half holds two voices of each half of the instrument: 1 2 5 6 and 3 4 7 8.
    const float lower = std::clamp (lanes.halfHold[0] * lanes.gate * expression, 0.0f, 1.0f);
    const float upper = std::clamp (lanes.halfHold[1] * lanes.gate * expression, 0.0f, 1.0f);
    for (size_t h = 0; h < 2; ++h)
    {
        store (&lanes.hold[4 * h], Float4 { lower, lower, upper, upper });
    }
}

bool Engine::anySmootherRamping() const noexcept
{
    for (const auto* group : { &voiceFrequency, &sensorLevel })
        for (const auto& smoother : *group)
            if (smoother.isRamping())
                return true;

    for (const auto* group : { &sharpness, &modDepth })
        for (const auto& smoother : *group)
            if (smoother.isRamping())
                return true;

    for (const auto* group : { &hold, &pitchFactor })
        for (const auto& smoother : *group)
            if (smoother.isRamping())
                return true;

    for (const auto* smoother : { &volume, &holdGate, &lfoRateA, &lfoRateB, &delayTime1, &delayTime2, &delayDepth1,
                                  &delayDepth2, &delayFeedback, &delayMix, &externalGain, &drive, &distortionMix })
        if (smoother->isRamping())
            return true;

    return false;
}
