#pragma once

#include "SchmittOscillator.h"

// Two slow relaxation oscillators whose squares are combined (AND, or their mean) into one stepped
// control signal; B can run 1.5 times faster while A is high.
class HyperLfo
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // rateA, rateB in Hz; linkActive already accounts for B being tempo-synced.
    void tick (float rateA, float rateB, bool andMode, bool linkActive) noexcept;

    SchmittOscillator lfoA, lfoB;
    float output = -1.0f;    // combined, -1 to 1
    float square = -1.0f;   // AND of both squares, -1 to 1
    float triangle = 0.0f;  // mean of both capacitor ramps, about -1 to 1

private:
    float combinedState = 0.0f, andState = 0.0f, edgeCoefficient = 0.0f;
};
