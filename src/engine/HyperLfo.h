#pragma once

#include "SchmittOscillator.h"

// Two slow relaxation oscillators whose squares are combined (AND, or their mean) into one stepped
// control signal; B can run 1.5 times faster while A is high.
class HyperLfo
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Takes over other's levels, comparators and outputs, keeping this one's rate-dependent steps.
    void continueFrom (const HyperLfo& other) noexcept;

    // rateA, rateB in Hz; linkActive already accounts for B being tempo-synced.
    void tick (float rateA, float rateB, bool andMode, bool linkActive) noexcept
    {
        lfoA.tickUndriven (SchmittOscillator::rateForOneHertz * rateA);

        const float link = (linkActive && lfoA.high) ? 1.5f : 1.0f;
        lfoB.tickUndriven (SchmittOscillator::rateForOneHertz * rateB * link);

        const float a = lfoA.high ? 1.0f : 0.0f;
        const float b = lfoB.high ? 1.0f : 0.0f;
        const float combined = andMode ? a * b : (a + b) * 0.5f;

        combinedState += (combined - combinedState) * edgeCoefficient;
        andState += (a * b - andState) * edgeCoefficient;

        output = 2.0f * combinedState - 1.0f;
        square = 2.0f * andState - 1.0f;
        triangle = (SchmittOscillator::shapeOf (lfoA.level) + SchmittOscillator::shapeOf (lfoB.level)) * 0.5f;
    }

    SchmittOscillator lfoA, lfoB;
    float output = -1.0f;    // combined, -1 to 1
    float square = -1.0f;   // AND of both squares, -1 to 1
    float triangle = 0.0f;  // mean of both capacitor ramps, about -1 to 1

private:
    float combinedState = 0.0f, andState = 0.0f, edgeCoefficient = 0.0f;
};
