/*
 * Checks that PT2399LinePair, two delay lines carried in lanes 0 and 1 of a Lanes::Float4, gives
 * each lane exactly the samples of a separate PT2399Line built with the same constructor argument.
 * Each sample first asks timingFor for the lanes' timing and then passes it, with the inputs, to
 * tick. An unprepared pair must output zeros.
 */
#include "engine/PT2399Line.h"
#include "engine/PT2399LinePair.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
// Compares bit patterns, so NaN outputs and signed zeros match only when identical.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

TEST (PT2399LinePair, EachLaneFollowsItsSingleLineBitForBit)
{
    juce::ScopedNoDenormals noDenormals; // as the engine runs it
    constexpr double rate = 176400.0;

    // Lane 0 takes the first argument and must match first; lane 1 must match second.
    PT2399LinePair pair (0x23991, 0x23992);
    PT2399Line first (0x23991), second (0x23992);
    pair.prepare (rate);
    first.prepare (rate);
    second.prepare (rate);

    std::mt19937 random (5);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);

    // 600000 samples, about 3.4 s at 176.4 kHz.
    for (int i = 0; i < 600000; ++i)
    {
        // Moving and held times, some outside the range, one NaN; noise switching on and off;
        // inputs from quiet to beyond saturation.
        float t1 = 0.2f + 0.15f * std::sin ((float) i * 1.0e-4f);
        float t2 = (i / 50000) % 2 == 0 ? 0.031f : 1.161f + 2.0f * unit (random);
        if (i == 300000)
            t1 = std::numeric_limits<float>::quiet_NaN();
        const bool noise = (i / 70000) % 3 != 1;
        const float scale = (i / 100000) % 2 == 0 ? 0.3f : 4.0f;
        const float x1 = scale * unit (random), x2 = scale * unit (random);

        // Lanes 2 and 3 carry zeros and are not checked.
        const auto timing = pair.timingFor (Lanes::Float4 { t1, t2, 0.0f, 0.0f }, noise);
        const Lanes::Float4 out = pair.tick (Lanes::Float4 { x1, x2, 0.0f, 0.0f }, timing, noise);
        const float y1 = first.tick (x1, t1, noise);
        const float y2 = second.tick (x2, t2, noise);
        ASSERT_TRUE (sameBits (out[0], y1)) << "line 1, sample " << i;
        ASSERT_TRUE (sameBits (out[1], y2)) << "line 2, sample " << i;
    }
}

TEST (PT2399LinePair, UnpreparedPairIsSilent)
{
    PT2399LinePair pair (1, 2);
    const Lanes::Float4 out = pair.tick (Lanes::splat (1.0f), pair.timingFor (Lanes::splat (0.1f), true), true);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[1], 0.0f);
}
