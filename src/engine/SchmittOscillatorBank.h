#pragma once

#include "DspHelpers.h"
#include "Lanes.h"
#include "SchmittOscillator.h"

#include <array>
#include <cstring>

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

    // stepsFor for a run of samples in order: each plan's rate in, its step out (two four-lane
    // halves each). Where the rates move from sample to sample (vibrato, moving envelopes) each
    // sample's steps are worked out from its own rates, independently of the samples before, so
    // that the processor overlaps the samples' polynomials; a step is a function of its rate alone
    // while every rate is positive and within the short series' range, and anything else takes
    // stepsFor sample by sample.
    template <typename Plan>
    __attribute__ ((always_inline)) inline void stepsForRun (Plan* plans, int count) noexcept
    {
        using namespace Lanes;

        Float4 last[2] { load (cachedRate.data()), load (cachedRate.data() + 4) };
        int moved = 0;
        for (int n = 0; n < count; ++n)
        {
            const Int4 changed = (plans[n].rate[0] != last[0]) | (plans[n].rate[1] != last[1]);
            moved += any (changed) ? 1 : 0;
            last[0] = plans[n].rate[0];
            last[1] = plans[n].rate[1];
        }

        if (moved == 0)
        {
            // Every rate is the cached one, so every step is the cached step.
            const Float4 cached[2] { load (cachedStep.data()), load (cachedStep.data() + 4) };
            for (int n = 0; n < count; ++n)
            {
                plans[n].step[0] = cached[0];
                plans[n].step[1] = cached[1];
            }
            return;
        }

        if (2 * moved >= count && count > 0)
        {
            Int8 unsuitable {};
            for (int n = 0; n < count; ++n)
            {
                // All eight lanes at once.
                const Float8 a = join (plans[n].rate[0], plans[n].rate[1]);
                const Float8 x = -a * dt;
                const Float8 steps = __builtin_convertvector (Dsp::expm1ShortSeries (__builtin_convertvector (x, Double8)), Float8);
                plans[n].step[0] = lowHalf (steps);
                plans[n].step[1] = highHalf (steps);
                unsuitable |= ~(a > 0.0f) | ~((x >= -Dsp::expm1ShortSeriesLimit) & (x <= Dsp::expm1ShortSeriesLimit));
            }

            if (! any (unsuitable))
            {
                // The cache as stepsFor would have left it.
                for (int h = 0; h < 2; ++h)
                {
                    store (cachedRate.data() + 4 * h, plans[count - 1].rate[h]);
                    store (cachedStep.data() + 4 * h, plans[count - 1].step[h]);
                }
                return;
            }
        }

        for (int n = 0; n < count; ++n)
            stepsFor (plans[n].rate, plans[n].step);
    }

    // Lanes 4 * half to 4 * half + 3 only; the halves are independent of each other.
    QUORVANE_VECTOR_INLINE void advanceHalf (int half, Lanes::Float4 a, Lanes::Float4 step, Lanes::Float4 b) noexcept
    {
        advanceLanes (4 * (size_t) half, a, step, b);
    }

    // Both halves at once, on eight lanes: advanceHalf (0, ...) and advanceHalf (1, ...) lane for lane.
    QUORVANE_VECTOR_INLINE void advanceBoth (Lanes::Float8 a, Lanes::Float8 step, Lanes::Float8 b) noexcept { advanceLanes (0, a, step, b); }

    bool isHigh (int lane) const noexcept { return rail[(size_t) lane] != 0.0f; }

    alignas (32) std::array<float, size> level {};
    alignas (32) std::array<float, size> rail {}; // 1 while the comparator is high, else 0
    float dt = 0.0f;

private:
    // The step of the four or eight lanes from first on.
    template <typename Float>
    __attribute__ ((always_inline)) void advanceLanes (size_t first, Float a, Float step, Float b) noexcept
    {
        using namespace Lanes;
        const Float lowest = Float {} + SchmittOscillator::lowestLevel, highest = Float {} + SchmittOscillator::highestLevel;

        Float v, r;
        std::memcpy (&v, level.data() + first, sizeof (v));
        std::memcpy (&r, rail.data() + first, sizeof (r));
        // Without a drive (every lane +0 or -0, as without modulation depth) its term drops out
        // exactly, since the rail minus the level is never -0; so do its division and its add on
        // the chain from one sample to the next.
        const Float relaxed = any (b != 0.0f) ? v - step * (r - v + b / a) : v - step * (r - v);

        // Mostly every lane relaxes within its bounds without a transition: then the level is
        // that step alone, and the next sample need not wait for the bounds and the selects.
        const auto usual = (a > 0.0f) & (relaxed >= SchmittOscillator::lowestLevel) & (relaxed <= SchmittOscillator::highestLevel)
                           & ((r != 0.0f) ? (relaxed < SchmittOscillator::upperThreshold) : (relaxed > SchmittOscillator::lowerThreshold));
        if (! any (~usual))
        {
            store (level.data() + first, relaxed);
            return;
        }

        const Float v1 = select (a > 0.0f, relaxed, v + b * dt);
        const auto stays = (r != 0.0f) ? (v1 < SchmittOscillator::upperThreshold) : (v1 > SchmittOscillator::lowerThreshold);
        // SchmittOscillator::boundLevel, lane-wise. A lane whose comparator flips keeps its level
        // for the exact in-step solution.
        store (level.data() + first, select (stays, minOf (max (lowest, v1), highest), v));

        if (any (~stays))
            applyTransitions (first, ~stays, a, b);
    }

    // Each half with a flip in turn.
    __attribute__ ((always_inline)) void applyTransitions (size_t first, Lanes::Int8 flips, Lanes::Float8 rate,
                                                           Lanes::Float8 drive) noexcept
    {
        using namespace Lanes;
        for (size_t half = 0; half < 2; ++half)
        {
            const Int4 halfFlips = half == 0 ? lowHalf (flips) : highHalf (flips);
            if (any (halfFlips))
                applyTransitions (first + 4 * half, halfFlips, half == 0 ? lowHalf (rate) : highHalf (rate),
                                  half == 0 ? lowHalf (drive) : highHalf (drive));
        }
    }

    void refreshSteps (const Lanes::Float4* rate) noexcept;
    void applyTransitions (size_t first, Lanes::Int4 flips, Lanes::Float4 rate, Lanes::Float4 drive) noexcept;

    alignas (16) std::array<float, size> cachedRate {}, cachedStep {};
};
