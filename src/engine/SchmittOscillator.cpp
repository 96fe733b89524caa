/*
 * Solves the rare step in which the comparator flips. The level's exponential path (or its linear
 * path when there is no rate) is solved for the moment it meets the threshold. The rest of the
 * step then relaxes from the threshold towards the opposite rail.
 */
#include "SchmittOscillator.h"

#include <algorithm>
#include <cmath>

void SchmittOscillator::prepare (double sampleRate) noexcept
{
    dt = (float) (1.0 / sampleRate);
    // -1 matches no positive rate, so the next step recomputes its factor.
    cachedRate = -1.0f;
}

void SchmittOscillator::reset() noexcept
{
    level = 0.5f;
    high = true;
}

float SchmittOscillator::levelAfterTransition (bool wasHigh, float v, float dt, float a, float b) noexcept
{
    const float rail = wasHigh ? 1.0f : 0.0f;
    const float threshold = wasHigh ? upperThreshold : lowerThreshold;
    float crossing = 0.0f;

    if (a > 0.0f)
    {
        const float asymptote = rail + b / a;
        const float r = (threshold - asymptote) / (v - asymptote);
        // The level v(t) = asymptote + (v - asymptote)e^(-at) meets the threshold when e^(-at) =
        // r. When r is 0 or below it never does, so the crossing is taken as 0.
        crossing = r > 0.0f ? -std::log (r) / a : 0.0f;
    }
    else if (b != 0.0f)
    {
        crossing = (threshold - v) / b;
    }

    crossing = std::clamp (crossing, 0.0f, dt);

    // Relax from the threshold towards the new rail: 0 after a fall from high, 1 after a rise.
    const float rest = dt - crossing;
    const float towardsRail = wasHigh ? -0.59f : 0.61f;
    const float v1 = a > 0.0f ? threshold - std::expm1 (-a * rest) * (towardsRail + b / a)
                              : threshold + b * rest;

    return boundLevel (v1);
}
