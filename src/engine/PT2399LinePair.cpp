#include "PT2399LinePair.h"

#include "DspHelpers.h"
#include "PT2399Line.h"

#include <algorithm>
#include <cmath>

using namespace Lanes;

namespace
{
// Lanes 0 and 1 carry the lines; 2 and 3 are padding.
constexpr int usedLanes = 0b0011;

bool anyUsed (Int4 mask) noexcept
{
#if defined(__SSE2__)
    return (_mm_movemask_ps ((__m128) mask) & usedLanes) != 0;
#else
    return (mask[0] | mask[1]) != 0;
#endif
}
} // namespace

void PT2399LinePair::prepare (double rate)
{
    sampleRate = (float) rate;

    length = 1;
    const auto needed = (size_t) std::ceil (2.0 * rate) + 4;
    while (length <= needed)
        length <<= 1;

    buffer.assign (2 * length, 0.0f);
    mask = length - 1;
    outputCoefficient = splat (Dsp::coefficientForFrequency (6000.0, rate));
    reset();
}

void PT2399LinePair::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    inputState1 = inputState2 = outputState1 = outputState2 = splat (0.0f);
    filterTime = noiseTime = splat (-1.0f);
    noiseStates = noiseSeeds;
}

void PT2399LinePair::refreshInputCoefficients (Float4 t) noexcept
{
    for (int lane = 0; lane < 2; ++lane)
        if (t[lane] != filterTime[lane])
            inputCoefficient[lane] = PT2399Line::inputCoefficientFor (t[lane], sampleRate);

    filterTime = t;
}

void PT2399LinePair::refreshNoiseLevels (Float4 t) noexcept
{
    for (int lane = 0; lane < 2; ++lane)
        if (t[lane] != noiseTime[lane])
            noiseLevel[lane] = PT2399Line::noiseLevelFor (t[lane]);

    noiseTime = t;
}

Float4 PT2399LinePair::tick (Float4 inputs, Float4 delaySeconds, bool noise) noexcept
{
    if (buffer.empty())
        return splat (0.0f);

    // A NaN time reads as the shortest delay instead of an invalid index.
    const Float4 t = minOf (max (splat (0.001f), delaySeconds), splat (2.0f));

    if (anyUsed (t != filterTime))
        refreshInputCoefficients (t);

    alignas (16) float scaled[4] = { 1.2f * inputs[0], 1.2f * inputs[1], 0.0f, 0.0f };
    alignas (16) float saturated[4];
    Dsp::saturatePairs (scaled, saturated, 2);
    const Float4 x = load (saturated) / 1.2f;

    inputState1 += (x - inputState1) * inputCoefficient;
    inputState2 += (inputState1 - inputState2) * inputCoefficient;

    float* const line1 = buffer.data();
    float* const line2 = line1 + length;
    line1[writeIndex] = inputState2[0];
    line2[writeIndex] = inputState2[1];

    const Float4 d = sampleRate * t;
    const auto whole1 = (uint64_t) d[0];
    const auto whole2 = (uint64_t) d[1];
    const Float4 fraction = d - Float4 { (float) whole1, (float) whole2, 0.0f, 0.0f };
    const Float4 a { line1[(writeIndex - whole1) & mask], line2[(writeIndex - whole2) & mask], 0.0f, 0.0f };
    const Float4 b { line1[(writeIndex - whole1 - 1) & mask], line2[(writeIndex - whole2 - 1) & mask], 0.0f, 0.0f };
    Float4 y = a + (b - a) * fraction;

    writeIndex = (writeIndex + 1) & mask;

    if (noise)
    {
        if (anyUsed (t != noiseTime))
            refreshNoiseLevels (t);

        const Float4 hiss { Dsp::nextNoise (noiseStates[0]), Dsp::nextNoise (noiseStates[1]), 0.0f, 0.0f };
        y += hiss * noiseLevel;
    }

    outputState1 += (y - outputState1) * outputCoefficient;
    outputState2 += (outputState1 - outputState2) * outputCoefficient;
    return outputState2;
}
