#pragma once

#include <cmath>
#include <cstdint>

// Shared numeric building blocks of the engine. Everything here is inline: it runs per internal
// sample (about 192 000 times a second per use).
namespace Dsp
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Exponential knob taper: 0 -> 0, 1 -> 1, steep near the top.
inline float taper (float v) noexcept
{
    static const float denominator = std::expm1 (4.4f);
    return std::expm1 (4.4f * v) / denominator;
}

// Rational tanh (Lambert continued fraction on x/2, then the double-angle identity) with an exact
// limit of 1. Cheaper than tanh and never overshoots.
inline float saturate (float x) noexcept
{
    const double ax = std::fabs ((double) x);
    double magnitude = 1.0;

    if (ax < 9.0)
    {
        const double y = ax * 0.5;
        const double y2 = y * y;
        const double n = y * (135135.0 + y2 * (17325.0 + y2 * (378.0 + y2)));
        const double d = 135135.0 + y2 * (62370.0 + y2 * (3150.0 + 28.0 * y2));
        magnitude = std::fmin (1.0, 2.0 * n * d / (d * d + n * n));
    }
    else if (! (ax >= 9.0))
    {
        return 0.0f; // NaN in, silence out: a broken sample must not poison feedback paths
    }

    return (float) (x < 0.0f ? -magnitude : magnitude);
}

// One-pole low-pass coefficient for a corner frequency, and for a time constant.
inline float coefficientForFrequency (double frequency, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-twoPi * frequency / sampleRate));
}

inline float coefficientForTime (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

// The 48-bit linear congruential generator of the drand48 family; returns a value in [-1, 1).
inline float nextNoise (uint64_t& state) noexcept
{
    state = (state * 0x5DEECE66DULL + 0xBULL) & ((1ULL << 48) - 1);
    const auto bits = (uint32_t) (state >> 16);
    const double r = std::fmin ((double) bits * (1.0 / 4294967296.0), 0.9999999);
    return (float) (2.0 * r - 1.0);
}
} // namespace Dsp
