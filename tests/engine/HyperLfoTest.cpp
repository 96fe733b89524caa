/*
 * Checks HyperLfo at one fixed internal rate: its two comparators' states, its output, square and
 * triangle, and how its mode and link flags shape them. Each test prepares and resets before
 * ticking, then steps one sample per tick with rates given in hertz. The last test rebuilds the
 * LFO from two SchmittOscillators and two 30 Hz one-pole filters stepped by hand, and demands
 * identical floats every sample.
 */
#include "engine/DspHelpers.h"
#include "engine/HyperLfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
constexpr double rate = 176400.0;

// Returns 1 only when the state went from low to high since the previous call, and stores the new
// state in previous, so repeated calls count rising edges.
int countRises (bool high, bool& previous)
{
    const int rise = (high && ! previous) ? 1 : 0;
    previous = high;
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

    // With equal rates both comparators flip together, so x and y are both 0 or both 1; then the
    // product x*y equals the mean (x+y)/2 and both filtered outputs must match.
    for (int i = 0; i < (int) rate * 3; ++i)
    {
        lfo.tick (3.0f, 3.0f, true, false);
        orLfo.tick (3.0f, 3.0f, false, false);
        ASSERT_EQ (lfo.isHighA(), lfo.isHighB());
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
        combined.insert ((lfo.isHighA() ? 1 : 0) + (lfo.isHighB() ? 1 : 0));
        ASSERT_GE (lfo.output, -1.0f);
        ASSERT_LE (lfo.output, 1.0f);
    }
    // Seeing 0, 1 and 2 shows the 2 Hz and 3.1 Hz oscillators drift apart far enough that
    // sometimes just one is high.
    EXPECT_EQ (combined, (std::set<int> { 0, 1, 2 }));
}

TEST (HyperLfo, LinkSpeedsUpBWhileAIsHigh)
{
    const auto cyclesOfB = [] (bool link) {
        HyperLfo lfo;
        lfo.prepare (rate);
        lfo.reset();
        bool previous = lfo.isHighB();
        int rises = 0;
        for (int i = 0; i < (int) rate * 10; ++i)
        {
            lfo.tick (0.5f, 5.0f, false, link);
            rises += countRises (lfo.isHighB(), previous);
        }
        return rises;
    };

    const int plain = cyclesOfB (false);
    const int linked = cyclesOfB (true);
    // B at 5 Hz over 10 s gives 50 rises. With the link, B runs at 1.5 times its rate while A is
    // high; highShare comes to about 0.397 / 0.811 = 0.49, so about 62 rises.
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

    // previous starts at -1, the output right after reset, so the first tick's step is measured
    // too.
    float largestStep = 0.0f, previous = -1.0f;
    for (int i = 0; i < (int) rate; ++i)
    {
        lfo.tick (1.0f, 1.0f, true, false);
        largestStep = std::max (largestStep, std::fabs (lfo.output - previous));
        previous = lfo.output;
        // Equal rates keep both levels equal, so the triangle is one level mapped linearly: 0.59
        // gives about +1 and 0.39 about -1.
        const float expected = (lfo.levelA() - 0.49f) * 10.000001f;
        ASSERT_NEAR (lfo.triangle, expected, 1e-5f);
    }
    // A 30 Hz one-pole moves at most 2 * c(30 Hz) per sample.
    EXPECT_LT (largestStep, 2.0f * (1.0f - std::exp (-6.2831853f * 30.0f / (float) rate)) + 1e-6f);
}

// The LFO steps both oscillators and both edge filters as one four-lane step while no comparator
// flips; it must give, bit for bit, what two oscillators stepped in turn give, through flips (some
// every few samples), rate changes (the link, jumps, a stopped A) and mode changes.
TEST (HyperLfo, MatchesItsOscillatorsSteppedInTurnBitForBit)
{
    struct Segment
    {
        int samples;
        float rateA, rateB;
        bool andMode, link;
    };
    // The 7-sample segment, the stopped A and the 2000 Hz and 30000 Hz rates stress switching
    // between modes, rates and frequent flips.
    const Segment segments[] {
        { 40000, 3.0f, 4.7f, false, false }, { 30000, 3.0f, 4.7f, true, false }, { 50000, 0.5f, 5.0f, false, true },
        { 20000, 120.0f, 118.0f, true, true }, { 7, 0.08f, 0.08f, false, false }, { 60000, 2000.0f, 30000.0f, false, true },
        { 30000, 0.0f, 2.0f, false, false }, { 30000, 1.3f, 1.3f, true, false },
    };

    HyperLfo lfo;
    lfo.prepare (rate);
    lfo.reset();
    SchmittOscillator a, b;
    a.prepare (rate);
    b.prepare (rate);
    a.reset();
    b.reset();
    float combinedState = 0.0f, andState = 0.0f;
    const float edge = Dsp::coefficientForFrequency (30.0, rate);

    int flips = 0;
    for (const auto& s : segments)
    {
        for (int i = 0; i < s.samples; ++i)
        {
            // Taken before the tick so that A's flips this sample can be counted.
            const bool wasHigh = a.high;
            lfo.tick (s.rateA, s.rateB, s.andMode, s.link);

            a.tickUndriven (SchmittOscillator::rateForOneHertz * s.rateA);
            // Uses a.high after A's step in the same sample, the order the LFO must follow for the
            // link.
            b.tickUndriven (SchmittOscillator::rateForOneHertz * s.rateB * ((s.link && a.high) ? 1.5f : 1.0f));
            const float x = a.high ? 1.0f : 0.0f, y = b.high ? 1.0f : 0.0f;
            // The output filter follows the product in AND mode and the mean otherwise; the
            // square's filter always follows the product.
            combinedState += ((s.andMode ? x * y : (x + y) * 0.5f) - combinedState) * edge;
            andState += (x * y - andState) * edge;
            flips += wasHigh != a.high ? 1 : 0;

            ASSERT_EQ (lfo.isHighA(), a.high) << i;
            ASSERT_EQ (lfo.isHighB(), b.high) << i;
            ASSERT_EQ (lfo.levelA(), a.level) << i;
            ASSERT_EQ (lfo.levelB(), b.level) << i;
            ASSERT_EQ (lfo.output, 2.0f * combinedState - 1.0f) << i;
            ASSERT_EQ (lfo.square, 2.0f * andState - 1.0f) << i;
            ASSERT_EQ (lfo.triangle, (SchmittOscillator::shapeOf (a.level) + SchmittOscillator::shapeOf (b.level)) * 0.5f) << i;
        }
    }
    // Ensures the comparison went through many flips, not only the unflipping four-lane step.
    EXPECT_GT (flips, 100);
}
