/*
 * Runs one echo line per sample: a soft saturation, two cascaded one-pole low-passes whose corner
 * follows the delay time, a write into a power-of-two ring buffer, a linearly interpolated read,
 * optional hiss that grows with the time, and a two-pole output low-pass. prepare must run before
 * tick, which returns 0 while the buffer is empty.
 */
#include "PT2399Line.h"

#include "DspHelpers.h"

#include <algorithm>
#include <cmath>

void PT2399Line::prepare (double rate)
{
    sampleRate = (float) rate;

    size_t length = 1;
    // The length becomes the first power of two above this, so indices wrap with a mask; at 48000
    // Hz, 96004 gives 131072.
    const auto needed = (size_t) std::ceil (2.0 * rate) + 4;
    while (length <= needed)
        length <<= 1;

    buffer.assign (length, 0.0f);
    mask = length - 1;
    outputCoefficient1 = outputCoefficient2 = Dsp::coefficientForFrequency (6000.0, rate);
    reset();
}

void PT2399Line::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    inputState1 = inputState2 = outputState1 = outputState2 = 0.0f;
    // Negative times no clamped time can equal, so the next tick recomputes the coefficient and
    // hiss level.
    filterTime = -1.0f;
    noiseTime = -1.0f;
    noiseState = noiseSeed;
}

float PT2399Line::inputCoefficientFor (float t, float sampleRate) noexcept
{
    // At 0.5 s the corner is 1400 Hz; at 2 s, 350 Hz clamps up to 600 Hz.
    const float corner = std::clamp (700.0f / t, 600.0f, 15000.0f);
    return -Dsp::expm1 (-(float) Dsp::twoPi * corner / sampleRate);
}

float PT2399Line::noiseLevelFor (float t) noexcept
{
    return Dsp::exp10 ((36.0f * t / 1.161f - 78.0f) / 20.0f);
}

float PT2399Line::tick (float input, float delaySeconds, bool noise) noexcept
{
    if (buffer.empty())
        return 0.0f;

    // Written so that a NaN time reads as the shortest delay instead of an invalid index.
    float t = delaySeconds > 0.001f ? delaySeconds : 0.001f;
    t = t < 2.0f ? t : 2.0f;

    if (t != filterTime)
    {
        inputCoefficient1 = inputCoefficient2 = inputCoefficientFor (t, sampleRate);
        filterTime = t;
    }

    const float x = Dsp::saturate (1.2f * input) / 1.2f;
    inputState1 += (x - inputState1) * inputCoefficient1;
    inputState2 += (inputState1 - inputState2) * inputCoefficient2;
    buffer[writeIndex] = inputState2;

    const float d = sampleRate * t;
    // Unsigned subtraction under the mask wraps when writeIndex is below whole.
    const auto whole = (uint64_t) d;
    const float fraction = d - (float) whole;
    const float a = buffer[(writeIndex - whole) & mask];
    const float b = buffer[(writeIndex - whole - 1) & mask];
    float y = a + (b - a) * fraction;

    writeIndex = (writeIndex + 1) & mask;

    if (noise)
    {
        if (t != noiseTime)
        {
            noiseLevel = noiseLevelFor (t);
            noiseTime = t;
        }

        y += Dsp::nextNoise (noiseState) * noiseLevel;
    }

    outputState1 += (y - outputState1) * outputCoefficient1;
    outputState2 += (outputState1 - outputState2) * outputCoefficient2;
    return outputState2;
}
