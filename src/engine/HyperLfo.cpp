#include "HyperLfo.h"

#include "DspHelpers.h"

void HyperLfo::prepare (double sampleRate) noexcept
{
    lfoA.prepare (sampleRate);
    lfoB.prepare (sampleRate);
    edgeCoefficient = Dsp::coefficientForFrequency (30.0, sampleRate);
}

void HyperLfo::reset() noexcept
{
    lfoA.reset();
    lfoB.reset();
    output = -1.0f;
    square = -1.0f;
    triangle = 0.0f;
    combinedState = andState = 0.0f;
}

void HyperLfo::tick (float rateA, float rateB, bool andMode, bool linkActive) noexcept
{
    lfoA.tick (SchmittOscillator::rateForOneHertz * rateA, 0.0f);

    const float link = (linkActive && lfoA.high) ? 1.5f : 1.0f;
    lfoB.tick (SchmittOscillator::rateForOneHertz * rateB * link, 0.0f);

    const float a = lfoA.high ? 1.0f : 0.0f;
    const float b = lfoB.high ? 1.0f : 0.0f;
    const float combined = andMode ? a * b : (a + b) * 0.5f;

    combinedState += (combined - combinedState) * edgeCoefficient;
    andState += (a * b - andState) * edgeCoefficient;

    output = 2.0f * combinedState - 1.0f;
    square = 2.0f * andState - 1.0f;
    triangle = ((lfoA.level - 0.49f) * 10.000001f + (lfoB.level - 0.49f) * 10.000001f) * 0.5f;
}
