#pragma once

#include <array>

// What MIDI and the latch logic hand to the voices. Audio thread only.
struct SensorState
{
    std::array<float, 8> midiLevels {}; // loudest note level of each voice over all channels
    std::array<bool, 8> latched {};     // recomputed each block, flipped at once by latch notes
    float expression = 1.0f;            // last controller 11 / 127; scales the drone holds

    void clear() noexcept
    {
        midiLevels.fill (0.0f);
        latched.fill (false);
        expression = 1.0f;
    }
};
