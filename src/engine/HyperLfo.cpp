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

void HyperLfo::continueFrom (const HyperLfo& other) noexcept
{
    lfoA.level = other.lfoA.level;
    lfoA.high = other.lfoA.high;
    lfoB.level = other.lfoB.level;
    lfoB.high = other.lfoB.high;
    output = other.output;
    square = other.square;
    triangle = other.triangle;
    combinedState = other.combinedState;
    andState = other.andState;
}
