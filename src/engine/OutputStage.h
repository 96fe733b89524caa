#pragma once

#include "DspHelpers.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

#include <cstdint>

// Noise and bleed, distortion, shelving, DC blocking, volume and the soft limiter.
class OutputStage
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    // The faint noise floor and the voices' capacitor leakage; advances the noise generator.
    float bleed (float shapeSum) noexcept { return bleedOf (nextBleedNoise(), shapeSum); }

    // bleed() in two parts: the noise's low-pass, which runs on from sample to sample, and the sum,
    // which does not (on one float or on vector lanes). A loop over samples steps the low-pass on a
    // copy that it keeps in registers and hands back.
    float nextBleedNoise() noexcept
    {
        BleedNoise noise = getBleedNoise();
        const float lowPassed = stepBleedNoise (noise);
        setBleedNoise (noise);
        return lowPassed;
    }

    struct BleedNoise
    {
        float lowPass;
        uint64_t state;
    };
    BleedNoise getBleedNoise() const noexcept { return { noiseLowPass, noiseState }; }
    void setBleedNoise (BleedNoise noise) noexcept
    {
        noiseLowPass = noise.lowPass;
        noiseState = noise.state;
    }

    float stepBleedNoise (BleedNoise& noise) const noexcept { return lowPassBleed (noise, Dsp::nextNoise (noise.state)); }

    // stepBleedNoise in two parts, for a run: the generator's values first (Dsp::noiseRun on
    // noise.state), then each one through the low-pass.
    float lowPassBleed (BleedNoise& noise, float value) const noexcept
    {
        noise.lowPass += (value - noise.lowPass) * noiseCoefficient;
        return noise.lowPass;
    }

    template <typename T>
    QUORVANE_VECTOR_INLINE static T bleedOf (T lowPassedNoise, T shapeSum) noexcept
    {
        return lowPassedNoise * noiseGain + 0.002f * shapeSum;
    }

    // x: the delay section's output. Returns the sample handed to the downsampler.
    float process (float x, float drive, float distortionMix, float volume) noexcept
    {
        x = clean (x);
        // Both saturations in one two-lane pass: they are independent and each waits on a division.
        return processSaturated (x, Dsp::saturate (Lanes::Float4 { x * drive, x, 0.0f, 0.0f }), drive, distortionMix, volume);
    }

    // The shelves and the DC blocker keep state: one non-finite sample would silence them for good.
    static float clean (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    // The rest of process() for a cleaned x, given S(x * drive) and S(x) in lanes 0 and 1.
    float processSaturated (float x, Lanes::Float4 saturated, float drive, float distortionMix, float volume) noexcept
    {
        return processParts ((1.0f - distortionMix) * x, saturated[0], 0.1f * saturated[1], compensationFor (drive),
                             distortionMix, volume);
    }

    // The drive's level compensation, a function of the drive alone.
    static float compensationFor (float drive) noexcept
    {
        return 1.0f / (1.0f + 0.25f * juce::jlimit (0.0f, 1.0f, (drive - 1.0f) / 40.0f));
    }

    // What of processSaturated carries state, given the parts that depend on the input alone:
    // (1 - distortionMix) x, S(x * drive) and 0.1 S(x).
    float processParts (float dryPart, float drivenSaturated, float brightPart, float compensation, float distortionMix,
                        float volume) noexcept
    {
        driveLowPass += (drivenSaturated - driveLowPass) * driveCoefficient;

        const float distorted = (driveLowPass * compensation + brightPart) / 1.1f;

        float y = dryPart + distortionMix * distorted;
        totalOutput = y;

        y = lowShelf.process (y);
        y = highShelf.process (y);

        const float blocked = y - dcPreviousInput + dcCoefficient * dcPreviousOutput;
        dcPreviousInput = y;
        dcPreviousOutput = blocked;

        float z = blocked * volume;
        const float magnitude = std::fabs (z);
        if (magnitude > 0.8f)
            z = std::copysign (0.8f + 0.2f * std::tanh ((magnitude - 0.8f) / 0.2f), z);

        return z;
    }

    // process() over a run of samples with the same settings.
    void processBlock (const float* in, float* out, int count, float drive, float distortionMix, float volume) noexcept;

    // The distortion stage's last output (before shelving and volume): the total-feedback source.
    float totalOutput = 0.0f;

    static constexpr uint64_t noiseSeed = 0x4E4F495345ULL; // "NOISE"
    static constexpr float noiseGain = 6.3095766e-5f;    // -84 dB

private:
    // A biquad with the library's coefficients and its transposed direct form II, step for step,
    // inlined: the library filter re-checks its order on every sample.
    struct Shelf
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        void setCoefficients (const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept;

        float process (float x) noexcept
        {
            const float y = (b0 * x) + s1;
            s1 = (b1 * x) - (a1 * y) + s2;
            s2 = (b2 * x) - (a2 * y);
            return y;
        }
    };

    float driveLowPass = 0.0f, driveCoefficient = 0.0f;
    float noiseLowPass = 0.0f, noiseCoefficient = 0.0f;
    uint64_t noiseState = noiseSeed;
    Shelf lowShelf, highShelf;
    // The voices' even-harmonic term leaves DC in the sum; blocked after the shelves.
    float dcPreviousInput = 0.0f, dcPreviousOutput = 0.0f, dcCoefficient = 0.0f;
};
