#include "ModDelay.h"

#include "DspHelpers.h"

#include <cmath>

using namespace Lanes;

void ModDelay::prepare (double sampleRate)
{
    lines.prepare (sampleRate);
    feedbackCoefficient = Dsp::coefficientForFrequency (5000.0, sampleRate);
    selfCoefficient = Dsp::coefficientForFrequency (700.0, sampleRate);
    attackCoefficient = Dsp::coefficientForTime (0.005, sampleRate);
    releaseCoefficient = Dsp::coefficientForTime (0.080, sampleRate);
    reset();
}

void ModDelay::reset() noexcept
{
    lines.reset();
    lastOutputs = selfLowPass = splat (0.0f);
    feedbackLowPass = previousInput = previousOutput = follower = splat (0.0f);
}

float ModDelay::process (float dry, const Inputs& in) noexcept
{
    selfLowPass += (lastOutputs - selfLowPass) * selfCoefficient;

    // Each line hears the other: swap the lanes before conditioning.
    const Float4 crossed { lastOutputs[1], lastOutputs[0], 0.0f, 0.0f };
    feedbackLowPass += (crossed - feedbackLowPass) * feedbackCoefficient;

    Float4 h = feedbackLowPass - previousInput + 0.9995f * previousOutput;
    previousInput = feedbackLowPass;
    previousOutput = h;

    const Float4 magnitude = abs (h);
    follower += (magnitude - follower) * select (magnitude > follower, splat (attackCoefficient), splat (releaseCoefficient));

    // Soft compression above 0.35 keeps high feedback settings from running away.
    const Int4 compressing = follower > 0.35f;
    const Float4 over = keep (compressing, follower - 0.35f);
    h = select (compressing & (over > 0.0f), h / (1.0f + 0.5f * over * over / (0.35f * (over + 0.1f))), h);

    // Both input saturations in one two-lane pass: they are independent and each waits on a division.
    alignas (16) float arguments[4] = { dry + in.feedback * h[0], dry + in.feedback * h[1], 0.0f, 0.0f };
    alignas (16) float lineInputs[4] = {};
    Dsp::saturatePairs (arguments, lineInputs, 2);

    Float4 modulators;
    if (in.cvActive)
        modulators = splat (in.cv);
    else if (in.selfModulation)
        modulators = selfLowPass;
    else
        modulators = splat (in.squareShape ? in.lfoSquare : in.lfoTriangle);

    const Float4 times = Float4 { in.time1, in.time2, 0.0f, 0.0f } * (1.0f + Float4 { in.depth1, in.depth2, 0.0f, 0.0f } * modulators);

    lastOutputs = lines.tick (load (lineInputs), times, in.noise);

    const float wet = (lastOutputs[0] + lastOutputs[1]) * 0.5f;
    return (1.0f - in.mix) * dry + in.mix * wet;
}
