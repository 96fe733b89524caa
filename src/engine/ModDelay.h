#pragma once

#include "PT2399LinePair.h"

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

    size_t getMemoryBytes() const noexcept { return lines.getMemoryBytes(); }

private:
    // Both chips and both feedback paths run as lanes of four-lane vectors: lane 0 feeds line 1
    // and lane 1 feeds line 2 (lanes 2 and 3 are padding). The feedback into line 1 is line 2's
    // conditioned output and the reverse.
    PT2399LinePair lines { 0x23991, 0x23992 };
    Lanes::Float4 lastOutputs {}, selfLowPass {};
    // Feedback conditioning: 5 kHz low-pass, DC blocker, envelope follower and soft compression.
    Lanes::Float4 feedbackLowPass {}, previousInput {}, previousOutput {}, follower {};
    float feedbackCoefficient = 0.0f, selfCoefficient = 0.0f;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
};
