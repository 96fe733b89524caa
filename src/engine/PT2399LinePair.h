#pragma once

#include "Lanes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The modulated delay's two echo chips stepped together: line 1 in lane 0 and line 2 in lane 1 of
// four-lane vectors, so both cost little more than one. Each lane follows PT2399Line::tick bit for
// bit (same seeds, same sequence of inputs and times).
class PT2399LinePair
{
public:
    PT2399LinePair (uint64_t seed1, uint64_t seed2) noexcept : noiseSeeds { seed1, seed2 }, noiseStates { seed1, seed2 } {}

    // Allocates both lines' memory (at least two seconds each); never per block.
    void prepare (double sampleRate);
    void reset() noexcept;

    // inputs and delaySeconds in lanes 0 and 1; returns both outputs there (lanes 2 and 3 are 0).
    Lanes::Float4 tick (Lanes::Float4 inputs, Lanes::Float4 delaySeconds, bool noise) noexcept;

    size_t getMemoryBytes() const noexcept { return buffer.size() * sizeof (float); }

private:
    void refreshInputCoefficients (Lanes::Float4 t) noexcept;
    void refreshNoiseLevels (Lanes::Float4 t) noexcept;

    std::vector<float> buffer; // line 1, then line 2, each length floats
    size_t length = 0;
    uint64_t mask = 0;
    uint64_t writeIndex = 0; // the lines advance together
    float sampleRate = 0.0f;

    Lanes::Float4 inputState1 {}, inputState2 {}, inputCoefficient {};
    Lanes::Float4 outputState1 {}, outputState2 {}, outputCoefficient {};
    Lanes::Float4 filterTime {}, noiseTime {}, noiseLevel {};
    std::array<uint64_t, 2> noiseSeeds, noiseStates;
};
