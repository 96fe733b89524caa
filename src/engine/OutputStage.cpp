#include "OutputStage.h"

#include "DspHelpers.h"

#include <cmath>

void OutputStage::prepare (double sampleRate)
{
    driveCoefficient = Dsp::coefficientForFrequency (4500.0, sampleRate);
    noiseCoefficient = Dsp::coefficientForFrequency (2000.0, sampleRate);
    dcCoefficient = (float) std::exp (-Dsp::twoPi * 5.0 / sampleRate);

    const float q = 1.0f / std::sqrt (2.0f);
    lowShelf.setCoefficients (*juce::dsp::IIR::Coefficients<float>::makeLowShelf (sampleRate, 150.0f, q, 1.3335214f));
    highShelf.setCoefficients (*juce::dsp::IIR::Coefficients<float>::makeHighShelf (sampleRate, 6000.0f, q, 0.70794578f));
    reset();
}

void OutputStage::Shelf::setCoefficients (const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept
{
    // Stored normalised: b0, b1, b2, a1, a2.
    jassert (coefficients.getFilterOrder() == 2);
    const float* c = coefficients.getRawCoefficients();
    b0 = c[0];
    b1 = c[1];
    b2 = c[2];
    a1 = c[3];
    a2 = c[4];
}

void OutputStage::reset() noexcept
{
    driveLowPass = noiseLowPass = 0.0f;
    noiseState = noiseSeed;
    totalOutput = 0.0f;
    dcPreviousInput = dcPreviousOutput = 0.0f;
    lowShelf.s1 = lowShelf.s2 = 0.0f;
    highShelf.s1 = highShelf.s2 = 0.0f;
}

float OutputStage::bleed (float shapeSum) noexcept
{
    noiseLowPass += (Dsp::nextNoise (noiseState) - noiseLowPass) * noiseCoefficient;
    return noiseLowPass * noiseGain + 0.002f * shapeSum;
}

float OutputStage::process (float x, float drive, float distortionMix, float volume) noexcept
{
    // The shelves and the DC blocker keep state: one non-finite sample would silence them for good.
    if (! std::isfinite (x))
        x = 0.0f;

    // Both saturations in one two-lane pass: they are independent and each waits on a division.
    const float arguments[2] = { x * drive, x };
    float saturated[2];
    Dsp::saturatePairs (arguments, saturated, 2);
    driveLowPass += (saturated[0] - driveLowPass) * driveCoefficient;

    const float compensation = 1.0f / (1.0f + 0.25f * juce::jlimit (0.0f, 1.0f, (drive - 1.0f) / 40.0f));
    const float distorted = (driveLowPass * compensation + 0.1f * saturated[1]) / 1.1f;

    float y = (1.0f - distortionMix) * x + distortionMix * distorted;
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
