#pragma once

#include <array>

namespace Constants
{
// Default pitch of voices 1 to 8, Hz.
inline constexpr std::array<float, 8> DEFAULT_TUNE_HZ { 65.4f, 98.0f, 130.8f, 164.8f, 196.0f, 246.9f, 293.7f, 392.0f };

// Vibrato rate of each voice, before the 0.45 scaling of the voices.
inline constexpr std::array<float, 8> VIB_RATES { 5.3f, 4.6f, 6.1f, 5.7f, 6.8f, 4.9f, 7.3f, 6.4f };

// Lowest and highest tune frequency of each voice (every range spans a factor of 100).
inline constexpr std::array<float, 8> TUNE_MIN_HZ { 15.0f, 15.0f, 30.0f, 30.0f, 30.0f, 30.0f, 60.0f, 60.0f };
inline constexpr std::array<float, 8> TUNE_MAX_HZ { 1500.0f, 1500.0f, 3000.0f, 3000.0f, 3000.0f, 3000.0f, 6000.0f, 6000.0f };
} // namespace Constants
