#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

// Noise and bleed, distortion, shelving, DC blocking, volume and the soft limiter.
class OutputStage
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    // The faint noise floor and the voices' capacitor leakage; advances the noise generator.
    float bleed (float shapeSum) noexcept;

    // x: the delay section's output. Returns the sample handed to the downsampler.
    float process (float x, float drive, float distortionMix, float volume) noexcept;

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
