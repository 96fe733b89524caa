#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One echo chip: saturating input, bandwidth that narrows with the delay time, interpolated read,
// a two-pole output low-pass and a hiss that rises with the delay time.
class PT2399Line
{
public:
    explicit PT2399Line (uint64_t seed) noexcept : noiseSeed (seed), noiseState (seed) {}

    // Allocates the delay memory (at least two seconds); message or host thread, never per block.
    void prepare (double sampleRate);
    void reset() noexcept;

    float tick (float input, float delaySeconds, bool noise) noexcept;

    size_t getMemoryBytes() const noexcept { return buffer.size() * sizeof (float); }

    // The input low-pass coefficient and the hiss level for a (clamped) delay time.
    static float inputCoefficientFor (float delaySeconds, float sampleRate) noexcept;
    static float noiseLevelFor (float delaySeconds) noexcept;

private:
    std::vector<float> buffer;
    uint64_t mask = 0;
    uint64_t writeIndex = 0;
    float inputState1 = 0.0f, inputCoefficient1 = 0.0f, inputState2 = 0.0f, inputCoefficient2 = 0.0f;
    float outputState1 = 0.0f, outputCoefficient1 = 0.0f, outputState2 = 0.0f, outputCoefficient2 = 0.0f;
    float sampleRate = 0.0f;
    float filterTime = -1.0f;
    float noiseTime = -1.0f;
    float noiseLevel = 0.0f;
    uint64_t noiseSeed;
    uint64_t noiseState;
};
