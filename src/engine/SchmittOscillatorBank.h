#pragma once

#include "Lanes.h"
#include "SchmittOscillator.h"

#include <array>

// Eight SchmittOscillators stepped together and stored lane by lane, so that each step runs as
// vector operations across the voices. Each lane follows SchmittOscillator::tick bit for bit.
class SchmittOscillatorBank
{
public:
    static constexpr int size = 8;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // A step is two calls: stepsFor, then advanceHalf for each half. rate and step hold lanes 0-3,
    // then 4-7.

    // The step factors expm1(-rate dt) for this sample's rates. Depends on the rates alone (and the
    // cache), so it can run ahead of advanceHalf over a run of samples.
    void stepsFor (const Lanes::Float4* rate, Lanes::Float4* step) noexcept
    {
        using namespace Lanes;

        // Refreshed only when a rate moved.
        Int4 moved {};
        for (int h = 0; h < 2; ++h)
            moved |= (rate[h] > 0.0f) & (rate[h] != load (cachedRate.data() + 4 * h));

        if (any (moved))
            refreshSteps (rate);

        step[0] = load (cachedStep.data());
        step[1] = load (cachedStep.data() + 4);
    }

    // Lanes 4 * half to 4 * half + 3 only; the halves are independent of each other.
    void advanceHalf (int half, Lanes::Float4 a, Lanes::Float4 step, Lanes::Float4 b) noexcept
    {
        using namespace Lanes;

        const size_t first = 4 * (size_t) half;
        const Float4 v = load (level.data() + first), r = load (rail.data() + first);
        const Float4 relaxed = v - step * (r - v + b / a);
        const Float4 v1 = select (a > 0.0f, relaxed, v + b * dt);
        const Int4 stays = (r != 0.0f) ? (v1 < SchmittOscillator::upperThreshold) : (v1 > SchmittOscillator::lowerThreshold);
        // SchmittOscillator::boundLevel, lane-wise. A lane whose comparator flips keeps its level
        // for the exact in-step solution.
        const Float4 bounded = minOf (max (splat (-0.3f), v1), splat (1.3f));
        store (level.data() + first, select (stays, bounded, v));

        if (any (~stays))
            applyTransitions (half, ~stays, a, b);
    }

    bool isHigh (int lane) const noexcept { return rail[(size_t) lane] != 0.0f; }

    alignas (16) std::array<float, size> level {};
    alignas (16) std::array<float, size> rail {}; // 1 while the comparator is high, else 0
    float dt = 0.0f;

private:
    void refreshSteps (const Lanes::Float4* rate) noexcept;
    void applyTransitions (int half, Lanes::Int4 flips, Lanes::Float4 rate, Lanes::Float4 drive) noexcept;

    alignas (16) std::array<float, size> cachedRate {}, cachedStep {};
};
