#include "engine/HyperLfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
constexpr double rate = 176400.0;

int countRises (const SchmittOscillator& osc, bool& previous)
{
    const int rise = (osc.high && ! previous) ? 1 : 0;
    previous = osc.high;
    return rise;
}
} // namespace

TEST (HyperLfo, EqualRatesStayInPhaseSoAndAndMeanAgree)
{
    HyperLfo lfo;
    lfo.prepare (rate);
    lfo.reset();
    HyperLfo orLfo;
    orLfo.prepare (rate);
    orLfo.reset();

    for (int i = 0; i < (int) rate * 3; ++i)
    {
        lfo.tick (3.0f, 3.0f, true, false);
        orLfo.tick (3.0f, 3.0f, false, false);
        ASSERT_EQ (lfo.lfoA.high, lfo.lfoB.high);
        ASSERT_FLOAT_EQ (lfo.output, orLfo.output);
    }
}

TEST (HyperLfo, MeanOfDifferentRatesStepsThroughThreeLevels)
{
    HyperLfo lfo;
    lfo.prepare (rate);
    lfo.reset();
    std::set<int> combined;
    for (int i = 0; i < (int) rate * 4; ++i)
    {
        lfo.tick (2.0f, 3.1f, false, false);
        combined.insert ((lfo.lfoA.high ? 1 : 0) + (lfo.lfoB.high ? 1 : 0));
        ASSERT_GE (lfo.output, -1.0f);
        ASSERT_LE (lfo.output, 1.0f);
    }
    EXPECT_EQ (combined, (std::set<int> { 0, 1, 2 }));
}

TEST (HyperLfo, LinkSpeedsUpBWhileAIsHigh)
{
    const auto cyclesOfB = [] (bool link) {
        HyperLfo lfo;
        lfo.prepare (rate);
        lfo.reset();
        bool previous = lfo.lfoB.high;
        int rises = 0;
        for (int i = 0; i < (int) rate * 10; ++i)
        {
            lfo.tick (0.5f, 5.0f, false, link);
            rises += countRises (lfo.lfoB, previous);
        }
        return rises;
    };

    const int plain = cyclesOfB (false);
    const int linked = cyclesOfB (true);
    EXPECT_NEAR (plain, 50, 1);
    // A is high for about ln(0.61/0.41) / (ln(0.61/0.41) + ln(0.59/0.39)) of its cycle.
    const double highShare = std::log (0.61 / 0.41) / (std::log (0.61 / 0.41) + std::log (0.59 / 0.39));
    EXPECT_NEAR (linked, 50.0 * (1.0 + 0.5 * highShare), 2.0);
}

TEST (HyperLfo, EdgesAreSmoothedAndTriangleFollowsTheRamps)
{
    HyperLfo lfo;
    lfo.prepare (rate);
    lfo.reset();
    EXPECT_EQ (lfo.output, -1.0f);

    float largestStep = 0.0f, previous = -1.0f;
    for (int i = 0; i < (int) rate; ++i)
    {
        lfo.tick (1.0f, 1.0f, true, false);
        largestStep = std::max (largestStep, std::fabs (lfo.output - previous));
        previous = lfo.output;
        const float expected = (lfo.lfoA.level - 0.49f) * 10.000001f;
        ASSERT_NEAR (lfo.triangle, expected, 1e-5f);
    }
    // A 30 Hz one-pole moves at most 2 * c(30 Hz) per sample.
    EXPECT_LT (largestStep, 2.0f * (1.0f - std::exp (-6.2831853f * 30.0f / (float) rate)) + 1e-6f);
}
