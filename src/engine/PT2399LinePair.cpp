/*
 * Lays both lines out in one buffer with a shared length and mask, sized as PT2399Line sizes one.
 * reset restores the hiss seeds and sets the cached times to -1, so the next timingFor recomputes
 * every lane.
 */
#include "PT2399LinePair.h"

#include "DspHelpers.h"
#include "PT2399Line.h"

#include <algorithm>
#include <cmath>

using namespace Lanes;

void PT2399LinePair::prepare (double rate)
{
    sampleRate = (float) rate;

    length = 1;
    const auto needed = (size_t) std::ceil (2.0 * rate) + 4;
    while (length <= needed)
        length <<= 1;

    buffer.assign (2 * length, 0.0f);
    minimumDistance = (int) (sampleRate * 0.001f); // the read position's whole part at the shortest time
    mask = length - 1;
    outputCoefficient = splat (Dsp::coefficientForFrequency (6000.0, rate));
    reset();
}

void PT2399LinePair::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    running = {};
    running.noise = noiseSeeds;
    filterTime = noiseTime = splat (-1.0f);
}
