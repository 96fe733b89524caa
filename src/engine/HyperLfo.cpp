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
