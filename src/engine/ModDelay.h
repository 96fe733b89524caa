#pragma once

#include "PT2399Line.h"

// Two cross-coupled echo lines: each line's input carries the other's conditioned output, so
// echoes bounce between the two delay times.
class ModDelay
{
public:
    struct Inputs
    {
        float time1, time2;          // seconds
        float depth1, depth2;        // 0 to 0.5
        float feedback;              // 0 to 1.9
        float mix;                   // 0 to 1
        bool selfModulation;
        bool squareShape;
        bool noise;
        bool cvActive;
        float cv;                    // 0 to 1, used only when cvActive
        float lfoSquare, lfoTriangle;
    };

    void prepare (double sampleRate);
    void reset() noexcept;

    float process (float dry, const Inputs& in) noexcept;

    size_t getMemoryBytes() const noexcept { return line1.getMemoryBytes() + line2.getMemoryBytes(); }

private:
    struct FeedbackConditioner
    {
        float lowPass = 0.0f;
        float previousInput = 0.0f, previousOutput = 0.0f;
        float follower = 0.0f;

        float process (float x, float lowPassCoefficient, float attack, float release) noexcept;
        void reset() noexcept { *this = {}; }
    };

    PT2399Line line1 { 0x23991 }, line2 { 0x23992 };
    FeedbackConditioner fromLine2, fromLine1;
    float selfLowPass1 = 0.0f, selfLowPass2 = 0.0f;
    float feedbackCoefficient = 0.0f, selfCoefficient = 0.0f;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    float lastOutput1 = 0.0f, lastOutput2 = 0.0f;
};
