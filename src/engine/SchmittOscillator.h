#pragma once

#include "DspHelpers.h"

#include <cmath>

// A relaxation oscillator: a capacitor level relaxes towards the rail chosen by a comparator
// with hysteresis (thresholds 0.39 and 0.59, rails 0 and 1). Integrated exactly per step, with the
// threshold crossing solved inside the step, so its frequency holds at any rate without sub-steps.
class SchmittOscillator
{
public:
    // Rate that makes the oscillator run at 1 Hz with no drive: the sum of the two half-periods
    // ln(0.61/0.41) + ln(0.59/0.39) for a unit rate.
    static constexpr float rateForOneHertz = 0.8112776f;
    static constexpr float upperThreshold = 0.59f;
    static constexpr float lowerThreshold = 0.39f;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // rate: relaxation speed per second; drive: extra charging current in level units per second.
    // Inline: the LFO steps two of them per internal sample, and mostly takes no transition.
    void tick (float rate, float drive) noexcept { advance<true> (rate, drive); }

    // tick (rate, 0) without the division: the LFO's oscillators have no drive.
    void tickUndriven (float rate) noexcept { advance<false> (rate, 0.0f); }

    // The comparator flips within this step: find when, then relax towards the other rail.
    // wasHigh and level are the state before the step.
    // Cold: a loop that steps oscillators then keeps its state in registers, spilling only around
    // this rare call.
    __attribute__ ((cold)) static float levelAfterTransition (bool wasHigh, float level, float dt, float rate, float drive) noexcept;

    // The range the capacitor level is held to.
    static constexpr float lowestLevel = -0.3f;
    static constexpr float highestLevel = 1.3f;

    // Written so that a NaN lands on the lower bound: a NaN drive must not leave the capacitor stuck.
    static float boundLevel (float v) noexcept
    {
        v = v > lowestLevel ? v : lowestLevel;
        return v < highestLevel ? v : highestLevel;
    }

    // The level as the waveshaper and the LFO's triangle hear it: about -1 to 1 over the ramp
    // between the thresholds. On one float or on vector lanes.
    template <typename T>
    QUORVANE_VECTOR_INLINE static T shapeOf (T level) noexcept
    {
        return (level - 0.49f) * 10.000001f;
    }

    // The step factor cached for this rate, and that rate (-1 before the first step).
    float heldStep() const noexcept { return cachedStep; }
    float heldRate() const noexcept { return cachedRate; }

    float level = 0.5f;   // audio thread
    float dt = 0.0f;      // seconds per internal sample
    bool high = true;

private:
    template <bool Driven>
    void advance (float rate, float drive) noexcept
    {
        const float rail = high ? 1.0f : 0.0f;
        float v1;

        if (rate > 0.0f)
        {
            if (__builtin_expect (rate != cachedRate, 0))
                refreshStep (rate);

            // Without a drive its term drops out exactly: 0 / rate is +0, and the difference of
            // rail and level is never -0.
            if constexpr (Driven)
                v1 = level - cachedStep * (rail - level + drive / rate);
            else
                v1 = level - cachedStep * (rail - level);
        }
        else
        {
            v1 = level + drive * dt;
        }

        if (__builtin_expect ((high && v1 < upperThreshold) || (! high && v1 > lowerThreshold), 1))
        {
            // Within the bounds (nearly always) the level is v1 itself: a branch instead of the
            // bounds keeps them off the chain from one sample to the next.
            if (__builtin_expect (v1 >= lowestLevel && v1 <= highestLevel, 1))
                level = v1;
            else
                level = boundLevel (v1);
        }
        else
        {
            level = levelAfterTransition (high, level, dt, rate, drive);
            high = ! high;
        }
    }

    void refreshStep (float rate) noexcept
    {
        cachedRate = rate;
        cachedStep = Dsp::expm1 (-rate * dt);
    }

    // The step factor expm1(-rate*dt) only changes with the rate; a drone mostly holds it.
    float cachedRate = -1.0f;
    float cachedStep = 0.0f;
};
