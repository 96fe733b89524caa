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
    float driveLowPass = 0.0f, driveCoefficient = 0.0f;
    float noiseLowPass = 0.0f, noiseCoefficient = 0.0f;
    uint64_t noiseState = noiseSeed;
    juce::dsp::IIR::Filter<float> lowShelf, highShelf;
    // The voices' even-harmonic term leaves DC in the sum; blocked after the shelves.
    float dcPreviousInput = 0.0f, dcPreviousOutput = 0.0f, dcCoefficient = 0.0f;
};
