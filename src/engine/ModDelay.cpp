#include "ModDelay.h"

#include "DspHelpers.h"

#include <cmath>

void ModDelay::prepare (double sampleRate)
{
    line1.prepare (sampleRate);
    line2.prepare (sampleRate);
    feedbackCoefficient = Dsp::coefficientForFrequency (5000.0, sampleRate);
    selfCoefficient = Dsp::coefficientForFrequency (700.0, sampleRate);
    attackCoefficient = Dsp::coefficientForTime (0.005, sampleRate);
    releaseCoefficient = Dsp::coefficientForTime (0.080, sampleRate);
    reset();
}

void ModDelay::reset() noexcept
{
    line1.reset();
    line2.reset();
    fromLine2.reset();
    fromLine1.reset();
    selfLowPass1 = selfLowPass2 = 0.0f;
    lastOutput1 = lastOutput2 = 0.0f;
}

float ModDelay::FeedbackConditioner::process (float x, float lowPassCoefficient, float attack, float release) noexcept
{
    lowPass += (x - lowPass) * lowPassCoefficient;

    float h = lowPass - previousInput + 0.9995f * previousOutput;
    previousInput = lowPass;
    previousOutput = h;

    const float magnitude = std::fabs (h);
    follower += (magnitude - follower) * (magnitude > follower ? attack : release);

    // Soft compression above 0.35 keeps high feedback settings from running away.
    const float over = follower > 0.35f ? follower - 0.35f : 0.0f;
    if (over > 0.0f)
        h = h / (1.0f + 0.5f * over * over / (0.35f * (over + 0.1f)));

    return h;
}

float ModDelay::process (float dry, const Inputs& in) noexcept
{
    const float a = lastOutput1;
    const float b = lastOutput2;

    selfLowPass1 += (a - selfLowPass1) * selfCoefficient;
    selfLowPass2 += (b - selfLowPass2) * selfCoefficient;

    const float conditionedB = fromLine2.process (b, feedbackCoefficient, attackCoefficient, releaseCoefficient);
    const float conditionedA = fromLine1.process (a, feedbackCoefficient, attackCoefficient, releaseCoefficient);

    // Both saturations in one two-lane pass: they are independent and each waits on a division.
    const float arguments[2] = { dry + in.feedback * conditionedB, dry + in.feedback * conditionedA };
    float lineInputs[2];
    Dsp::saturate (arguments, lineInputs, 2);

    float modulator1, modulator2;
    if (in.cvActive)
    {
        modulator1 = modulator2 = in.cv;
    }
    else if (in.selfModulation)
    {
        modulator1 = selfLowPass1;
        modulator2 = selfLowPass2;
    }
    else
    {
        modulator1 = modulator2 = in.squareShape ? in.lfoSquare : in.lfoTriangle;
    }

    const float time1 = in.time1 * (1.0f + in.depth1 * modulator1);
    const float time2 = in.time2 * (1.0f + in.depth2 * modulator2);

    lastOutput1 = line1.tick (lineInputs[0], time1, in.noise);
    lastOutput2 = line2.tick (lineInputs[1], time2, in.noise);

    const float wet = (lastOutput1 + lastOutput2) * 0.5f;
    return (1.0f - in.mix) * dry + in.mix * wet;
}
