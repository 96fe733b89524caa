/*
 * Ramps a float linearly toward a target: each next() takes one step, and setTarget restarts from
 * the current value so the ramp lands on the target after rampSteps reads. A length of zero or
 * less makes each target change jump at once.
 */
#pragma once

#include <cmath>
#include <limits>

// A linear parameter ramp. One step is taken per read; a new target restarts the ramp from the
// current value and arrives in exactly rampSteps reads.
class LinearSmoother
{
public:
    void setRampLength (int steps) noexcept
    {
        rampSteps = steps > 0 ? steps : 0;
        jumpToTarget();
    }

    void setTarget (float newTarget) noexcept
    {
        // A target within float tolerance of the current one is ignored, so resending an unchanged
        // value does not restart the ramp.
        if (approximatelyEqual (newTarget, target))
            return;

        target = newTarget;

        if (rampSteps <= 0)
        {
            jumpToTarget();
            return;
        }

        remaining = rampSteps;
        // From 0 to 1 over 4 steps: step is 0.25, and next() returns 0.25, 0.5, 0.75, then 1.
        step = (target - current) / (float) remaining;
    }

    void setTargetImmediately (float newTarget) noexcept
    {
        target = newTarget;
        jumpToTarget();
    }

    float next() noexcept
    {
        if (remaining <= 0)
            return target;

        // The last read copies the target rather than adding step, so rounding in the running sum
        // cannot leave the ramp short.
        if (--remaining > 0)
            current += step;
        else
            current = target;

        return current;
    }

    float getTarget() const noexcept { return target; }
    bool isRamping() const noexcept { return remaining > 0; }

private:
    static bool approximatelyEqual (float a, float b) noexcept
    {
        const float difference = std::fabs (a - b);
        return difference <= std::numeric_limits<float>::min()
               || difference <= std::numeric_limits<float>::epsilon() * std::fmax (std::fabs (a), std::fabs (b));
    }

    void jumpToTarget() noexcept
    {
        current = target;
        remaining = 0;
        step = 0.0f;
    }

    float current = 0.0f, target = 0.0f, step = 0.0f;
    int remaining = 0, rampSteps = 0;
};
