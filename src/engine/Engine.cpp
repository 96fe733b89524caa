#include "Engine.h"

#include "Constants.h"
#include "DspHelpers.h"

#include <algorithm>
#include <cmath>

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

// A sine from a triangle through its Taylor polynomial; y in [-pi/2, pi/2].
inline float polySine (float y) noexcept
{
    const float y2 = y * y;
    const float s = y * (1.0f + y2 * (-1.0f / 6.0f + y2 * (1.0f / 120.0f + y2 * (-1.0f / 5040.0f + y2 * (1.0f / 362880.0f - y2 / 39916800.0f)))));
    return std::clamp (s, -1.0f, 1.0f);
}
} // namespace

Engine::Engine() = default;

bool Engine::prepare (double sampleRate, int maximumBlockSize)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return false;

    maxBlockSize = maximumBlockSize < 2 ? 1 : maximumBlockSize;

    int factor = 1;
    while (factor * sampleRate < internalRateFloor && factor < maxOversamplingFactor)
        factor *= 2;

    oversamplingFactor = factor;
    internalRate = factor * sampleRate;

    int stages = 0;
    for (int f = factor; f > 1; f >>= 1)
        ++stages;

    auto newOversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        1, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, true);
    newOversampler->initProcessing ((size_t) maxBlockSize);
    oversampler = std::move (newOversampler);
    workBuffer.setSize (1, maxBlockSize, false, true, false);

    for (size_t i = 0; i < voices.size(); ++i)
    {
        auto& voice = voices[i];
        voice.osc.prepare (internalRate);
        voice.envelopeDt = (float) (1.0 / internalRate);
        voice.releaseRate = releaseRates[i];
        voice.fastReleaseRate = fastReleaseRates[i];
        vibratos[i].dt = (float) (1.0 / internalRate);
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

void Engine::reset() noexcept
{
    for (auto& voice : voices)
    {
        voice.osc.reset();
        voice.envelope = voice.shape = voice.level = voice.output = 0.0f;
    }

    for (auto& vibrato : vibratos)
    {
        vibrato.phase = 0.0f;
        vibrato.value = -1.0f;
    }

    pairOutputs.fill (0.0f);
    pairDcState.fill (0.0f);
    lfo.reset();
    delay.reset();
    output.reset();

    for (auto& level : voiceLevels)
        level.store (0.0f, std::memory_order_relaxed);

    lfoDisplayValue.store (-1.0f, std::memory_order_relaxed);

    if (oversampler != nullptr)
        oversampler->reset();

    workBuffer.clear();
    parametersReady = false;
}

int Engine::getLatencySamples() const noexcept
{
    return oversampler != nullptr ? (int) std::lround (oversampler->getLatencyInSamples()) : 0;
}

size_t Engine::getPreparedMemoryBytes() const noexcept
{
    size_t bytes = sizeof (Engine) + delay.getMemoryBytes()
                   + (size_t) workBuffer.getNumSamples() * sizeof (float);

    // The oversampler keeps one buffer per stage, each factor-of-two longer than the last.
    for (int f = 2; f <= oversamplingFactor; f *= 2)
        bytes += (size_t) maxBlockSize * (size_t) f * sizeof (float);

    return bytes;
}

void Engine::pullParameters (const ParamRefs& refs, double hostTempo) noexcept
{
    const bool jump = ! parametersReady;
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
        set (voiceFrequency[(size_t) v], lo * std::pow (hi / lo, refs.get (ParamRefs::tune (v))));
        set (sensorLevel[(size_t) v], refs.get (ParamRefs::sensor (v)));
    }

    for (int p = 0; p < 4; ++p)
    {
        set (sharpness[(size_t) p], 1.0f + 20.0f * Dsp::taper (refs.get (ParamRefs::sharp (p))));
        const float depth = refs.get (ParamRefs::mod (p));
        set (modDepth[(size_t) p], modDepthScale[(size_t) p] * depth * depth);
        switches.fast[(size_t) p] = refs.isOn (ParamRefs::fast (p));
        switches.modSource[(size_t) p] = refs.choice (ParamRefs::modsrc (p));
    }

    for (int h = 0; h < 2; ++h)
    {
        set (hold[(size_t) h], Dsp::taper (refs.get (ParamRefs::hold (h))));
        set (pitchFactor[(size_t) h], std::exp2 (2.0f * (refs.get (ParamRefs::pitch (h)) - 0.9f)));
    }

    const bool tempoKnown = std::isfinite (hostTempo) && hostTempo > 0.0;
    const bool syncA = tempoKnown && refs.isOn (ParamRefs::lfosynca);
    lfoBSynced = tempoKnown && refs.isOn (ParamRefs::lfosyncb);

    set (volume, Dsp::taper (refs.get (ParamRefs::volume)));
    set (holdGate, refs.get (ParamRefs::holdgate));
    set (lfoRateA, lfoRate (refs.get (ParamRefs::lfofreqa), syncA, hostTempo));
    set (lfoRateB, lfoRate (refs.get (ParamRefs::lfofreqb), lfoBSynced, hostTempo));
    set (delayTime1, 0.031f + 1.13f * Dsp::taper (refs.get (ParamRefs::dlytime1)));
    set (delayTime2, 0.031f + 1.13f * Dsp::taper (refs.get (ParamRefs::dlytime2)));
    set (delayDepth1, 0.5f * Dsp::taper (refs.get (ParamRefs::dlymod1)));
    set (delayDepth2, 0.5f * Dsp::taper (refs.get (ParamRefs::dlymod2)));
    set (delayFeedback, 1.9f * refs.get (ParamRefs::dlyfb));
    set (delayMix, refs.get (ParamRefs::dlymix));
    set (externalGain, 2.0f * refs.get (ParamRefs::extingain));
    set (drive, 1.0f + 40.0f * Dsp::taper (refs.get (ParamRefs::distdrive)));
    set (distortionMix, Dsp::taper (refs.get (ParamRefs::distmix)));

    switches.fmStructure = refs.isOn (ParamRefs::fmstruct);
    switches.totalFeedback = refs.isOn (ParamRefs::totalfb);
    switches.vibrato = refs.isOn (ParamRefs::vibrato);
    switches.lfoAnd = refs.isOn (ParamRefs::lfoandor);
    switches.lfoLink = refs.isOn (ParamRefs::lfolink);
    switches.delaySelf = refs.isOn (ParamRefs::dlyself);
    switches.delaySquare = refs.isOn (ParamRefs::dlytrisq);
    switches.character = refs.isOn (ParamRefs::character);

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

    float* channels[] = { mono };
    const juce::dsp::AudioBlock<const float> input (channels, 1, (size_t) length);
    return oversampler->processSamplesUp (input).getChannelPointer (0);
}

void Engine::downsampleChunk (const Block& block, int start, int length) noexcept
{
    float* channels[] = { workBuffer.getWritePointer (0) };
    juce::dsp::AudioBlock<float> out (channels, 1, (size_t) length);
    oversampler->processSamplesDown (out);

    const float* mono = channels[0];
    for (int c = 0; c < block.numOutputChannels; ++c)
    {
        float* dest = block.output[c] + start;
        for (int k = 0; k < length; ++k)
            dest[k] = juce::jlimit (-1.0f, 1.0f, mono[k]);
    }
}

template <bool Ramping>
float Engine::renderInternalSample (float external, bool voiceCvActive, float voiceCv,
                                    bool delayCvActive, float delayCv, const SensorState& sensors) noexcept
{
    // Hyper LFO.
    const float rateA = step<Ramping> (lfoRateA);
    const float rateB = step<Ramping> (lfoRateB);
    lfo.tick (rateA, rateB, switches.lfoAnd, switches.lfoLink && ! lfoBSynced);

    // Modulation signal for the pairs set to "LFO/CV".
    float m;
    if (voiceCvActive)
        m = voiceCv;
    else if (switches.totalFeedback)
        m = juce::jlimit (-1.0f, 1.0f, output.totalOutput);
    else
        m = lfo.output;

    // Pair modulation inputs come from the previous sample's pair outputs.
    std::array<float, 4> pairInput;
    std::array<float, 4> pairSharpness;
    for (size_t p = 0; p < 4; ++p)
    {
        float source = 0.0f;
        switch (switches.modSource[p])
        {
            case 0: source = m; break;
            case 2:
            {
                static constexpr size_t twoLoops[] { 1, 0, 3, 2 };
                static constexpr size_t oneLoop[] { 3, 0, 1, 2 };
                source = pairOutputs[switches.fmStructure ? oneLoop[p] : twoLoops[p]];
                break;
            }
            default: break;
        }
        pairInput[p] = source * step<Ramping> (modDepth[p]);
        pairSharpness[p] = step<Ramping> (sharpness[p]);
    }

    const float gate = step<Ramping> (holdGate);
    std::array<float, 2> halfHold, halfPitch;
    for (size_t h = 0; h < 2; ++h)
    {
        halfHold[h] = std::clamp (step<Ramping> (hold[h]) * gate * sensors.expression, 0.0f, 1.0f);
        halfPitch[h] = step<Ramping> (pitchFactor[h]);
    }

    const float vibratoDepth = switches.vibrato ? 0.006f : 0.0f;
    float voiceSum = 0.0f, shapeSum = 0.0f;
    std::array<float, 8> shapeArgument, amplitude;

    for (size_t i = 0; i < 8; ++i)
    {
        auto& voice = voices[i];
        auto& vibrato = vibratos[i];
        const size_t p = i / 2, h = i / 4;

        const float sensor = step<Ramping> (sensorLevel[i]);
        const float touch = std::clamp (sensors.latched[i] ? 1.0f : std::max (sensors.midiLevels[i], sensor), 0.0f, 1.0f);
        const float k = switches.fast[p] ? voice.fastReleaseRate : voice.releaseRate;

        // The phase always runs; the sine is a function of it and only needed while vibrato is on.
        vibrato.phase += 0.45f * Constants::VIB_RATES[i] * vibrato.dt;
        if (vibrato.phase >= 1.0f)
            vibrato.phase -= 1.0f;

        // Touch lifts with the square of the pressure; the hold cancels the decay through u^4.
        const float H = halfHold[h];
        const float e = voice.envelope;
        float newEnvelope = 0.0f; // a closed, untouched, unheld envelope stays exactly closed
        if (e != 0.0f || touch != 0.0f || H != 0.0f)
        {
            const float u = std::max (H, touch);
            const float u2 = u * u;
            const float rate = 2.0f * std::max (H - e, 0.0f) + 4.0f * touch * touch * (1.0f - e) - k * e + (k + 0.025f) * u2 * u2;
            newEnvelope = std::clamp (e + rate * voice.envelopeDt, 0.0f, 1.0f);
        }
        voice.envelope = voice.level = newEnvelope;

        float f = step<Ramping> (voiceFrequency[i]) * halfPitch[h] * (1.0f + 0.015f * newEnvelope);
        if (switches.vibrato)
        {
            vibrato.value = polySine (1.5707963f * (1.0f - 4.0f * std::fabs (vibrato.phase - 0.5f)));
            f *= 1.0f + vibratoDepth * vibrato.value;
        }
        voice.osc.tick (SchmittOscillator::rateForOneHertz * f, pairInput[p]);
        voice.shape = (voice.osc.level - 0.49f) * 10.000001f;

        if (newEnvelope != voice.amplitudeKey)
        {
            voice.amplitudeKey = newEnvelope;
            voice.amplitude = std::pow (newEnvelope, 1.6f);
        }

        shapeArgument[i] = pairSharpness[p] * voice.shape;
        amplitude[i] = voice.amplitude;
        shapeSum += voice.shape;
    }

    // Waveshaping of all eight voices in one branch-free pass, so the compiler vectorises the
    // double-precision saturators. A closed envelope gives exactly 0.
    std::array<float, 8> shaped, outputs;
    for (size_t i = 0; i < 8; i += 2)
    {
        // Two silent voices give exactly 0 whatever their shape: skip their saturators.
        if (amplitude[i] == 0.0f && amplitude[i + 1] == 0.0f)
        {
            outputs[i] = outputs[i + 1] = 0.0f;
            continue;
        }

        Dsp::saturate (shapeArgument.data() + i, shaped.data() + i, 2);
        for (size_t j = i; j < i + 2; ++j)
            shapeArgument[j] = 1.5f * amplitude[j] * (shaped[j] + 0.1f * shaped[j] * shaped[j]);
        Dsp::saturate (shapeArgument.data() + i, outputs.data() + i, 2);
        outputs[i] /= 1.5f;
        outputs[i + 1] /= 1.5f;
    }

    for (size_t i = 0; i < 8; ++i)
    {
        voices[i].output = outputs[i];
        voiceSum += outputs[i];
    }

    for (size_t p = 0; p < 4; ++p)
    {
        const float x = (voices[2 * p].output + voices[2 * p + 1].output) * 0.5f;
        pairDcState[p] += (x - pairDcState[p]) * pairDcCoefficient;
        pairOutputs[p] = x - pairDcState[p];
    }

    float voiceMix = voiceSum * 0.25f;
    if (switches.character)
        voiceMix += output.bleed (shapeSum);

    // Delay.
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
    in.cv = delayCv;
    in.lfoSquare = lfo.square;
    in.lfoTriangle = lfo.triangle;

    const float dry = voiceMix + external * step<Ramping> (externalGain);
    const float delayed = delay.process (dry, in);

    const float d = step<Ramping> (drive);
    const float dm = step<Ramping> (distortionMix);
    return output.process (delayed, d, dm, step<Ramping> (volume));
}

template float Engine::renderInternalSample<true> (float, bool, float, bool, float, const SensorState&) noexcept;
template float Engine::renderInternalSample<false> (float, bool, float, bool, float, const SensorState&) noexcept;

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
