#include "SchmittOscillator.h"

#include <algorithm>
#include <cmath>

// fmin/fmax rather than clamp: a NaN drive must not leave the capacitor stuck at NaN.
static inline float boundLevel (float v) noexcept { return std::fmin (std::fmax (v, -0.3f), 1.3f); }

void SchmittOscillator::prepare (double sampleRate) noexcept
{
    dt = (float) (1.0 / sampleRate);
    cachedRate = -1.0f;
}

void SchmittOscillator::reset() noexcept
{
    level = 0.5f;
    high = true;
}

void SchmittOscillator::tick (float a, float b) noexcept
{
    const float rail = high ? 1.0f : 0.0f;
    const float v = level;
    float v1;

    if (a > 0.0f)
    {
        if (a != cachedRate)
        {
            cachedRate = a;
            cachedStep = std::expm1 (-a * dt);
        }

        v1 = v - cachedStep * (rail - v + b / a);
    }
    else
    {
        v1 = v + b * dt;
    }

    if ((high && v1 < upperThreshold) || (! high && v1 > lowerThreshold))
    {
        level = boundLevel (v1);
        return;
    }

    const float threshold = high ? upperThreshold : lowerThreshold;
    float crossing = 0.0f;

    if (a > 0.0f)
    {
        const float asymptote = rail + b / a;
        const float r = (threshold - asymptote) / (v - asymptote);
        crossing = r > 0.0f ? -std::log (r) / a : 0.0f;
    }
    else if (b != 0.0f)
    {
        crossing = (threshold - v) / b;
    }

    crossing = std::clamp (crossing, 0.0f, dt);
    high = ! high;

    // Relax from the threshold towards the new rail: 0 after a fall from high, 1 after a rise.
    const float rest = dt - crossing;
    const float towardsRail = high ? 0.61f : -0.59f;

    if (a > 0.0f)
        v1 = threshold - std::expm1 (-a * rest) * (towardsRail + b / a);
    else
        v1 = threshold + b * rest;

    level = boundLevel (v1);
}
