#pragma once

#include "Lanes.h"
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
        using namespace Lanes;

        const float stepRateA = SchmittOscillator::rateForOneHertz * rateA;
        const float stepRateB = SchmittOscillator::rateForOneHertz * rateB * ((linkActive && lfoA.high) ? 1.5f : 1.0f);

        // While neither comparator flips and the rates and mode hold, a step is the same step on
        // all four lanes (both levels and both edge filters), which tickOneByOne takes one after
        // the other: lane for lane the same operations, so the same results. B's rate then also
        // hears A's comparator as it stands after A's step.
        if (__builtin_expect (laneForm && andMode == laneFormAnd && stepRateA > 0.0f && stepRateA == lfoA.heldRate()
                                  && stepRateB > 0.0f && stepRateB == lfoB.heldRate(),
                              1))
        {
            const Float4 next = levels - steps * (targets - levels);
            if (__builtin_expect (bothStay ((next > lowerLimits) & (next < upperLimits)), 1))
            {
                levels = next;
                const Float4 outputs = 2.0f * next - 1.0f;
                const Float4 shapes = SchmittOscillator::shapeOf (next);
                output = outputs[2];
                square = outputs[3];
                triangle = (shapes[0] + shapes[1]) * 0.5f;
                return;
            }
        }

        tickOneByOne (rateA, rateB, andMode, linkActive);
    }

    bool isHighA() const noexcept { return lfoA.high; }
    bool isHighB() const noexcept { return lfoB.high; }
    float levelA() const noexcept { return levels[0]; }
    float levelB() const noexcept { return levels[1]; }

    float output = -1.0f;    // combined, -1 to 1
    float square = -1.0f;   // AND of both squares, -1 to 1
    float triangle = 0.0f;  // mean of both capacitor ramps, about -1 to 1

private:
    // Both oscillators' steps in turn, then the edge filters: for the steps that flip a
    // comparator, leave the bounds or change a rate.
    void tickOneByOne (float rateA, float rateB, bool andMode, bool linkActive) noexcept;

    // Lanes 0 and 1 (the levels) of a comparison's mask both true.
    static bool bothStay (Lanes::Int4 mask) noexcept
    {
#if defined(__SSE2__)
        return (_mm_movemask_ps ((__m128) mask) & 0b0011) == 0b0011;
#else
        return (mask[0] & mask[1]) != 0;
#endif
    }

    // The lanes' rails or edge targets, step factors and limits for the comparators as they stand.
    void refreshLaneForm (bool andMode) noexcept;

    // The oscillators' comparators and step caches; their levels live in levels.
    SchmittOscillator lfoA, lfoB;
    // Level A, level B, the combined edge filter, the AND edge filter.
    Lanes::Float4 levels { 0.5f, 0.5f, 0.0f, 0.0f };
    // What a step without a flip needs: levels - steps * (targets - levels), and the open limits
    // that the next levels must stay within (the comparator's threshold on one side, the level's
    // bound on the other; the edge lanes have none).
    Lanes::Float4 targets {}, steps {}, lowerLimits {}, upperLimits {};
    bool laneForm = false, laneFormAnd = false;
    float edgeCoefficient = 0.0f;
};
