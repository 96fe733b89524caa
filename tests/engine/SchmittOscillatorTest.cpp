/*
 * Measures a single SchmittOscillator's timing. runFor steps a fresh oscillator and records the
 * times at which high turns on and off, from which the tests derive the frequency and the
 * half-periods. tick takes a rate scaled by rateForOneHertz, plus a drive, and reset sets the
 * level to 0.5 and high on. One test feeds huge, infinite and NaN drives at several rates and
 * requires the level to stay finite within −0.3 to 1.3 and to oscillate again afterwards.
 */
#include "engine/SchmittOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
struct FlipTimes
{
    std::vector<double> rises, falls; // seconds at which high turned on / off
};

FlipTimes runFor (double seconds, double rate, float frequency, float drive = 0.0f)
{
    SchmittOscillator osc;
    osc.prepare (rate);
    osc.reset();
    FlipTimes times;
    const auto steps = (long) (seconds * rate);
    for (long i = 0; i < steps; ++i)
    {
        const bool before = osc.high;
        osc.tick (SchmittOscillator::rateForOneHertz * frequency, drive);
        if (osc.high != before)
            (osc.high ? times.rises : times.falls).push_back ((double) (i + 1) / rate);
    }
    return times;
}
} // namespace

struct FrequencyCase
{
    double sampleRate;
    float frequency;
    double tolerance; // relative
};

class SchmittFrequency : public testing::TestWithParam<FrequencyCase> {};

TEST_P (SchmittFrequency, RunsAtTheRequestedFrequency)
{
    const auto [rate, f, tolerance] = GetParam();
    // At least 2 s and at least 20 periods; for example, 0.08 Hz runs for 250 s.
    const double seconds = std::max (2.0, 20.0 / f);
    const auto t = runFor (seconds, rate, f);
    ASSERT_GE (t.falls.size(), 3u);

    // Average period over all complete cycles, measured between falling edges.
    const double period = (t.falls.back() - t.falls.front()) / (double) (t.falls.size() - 1);
    EXPECT_NEAR (1.0 / period, f, f * tolerance);
}

INSTANTIATE_TEST_SUITE_P (Rates, SchmittFrequency,
                          // At the slowest LFO rate a step moves the single-precision level by only a few
                          // ulps, so rounding makes it run a few tenths of a percent fast.
                          testing::Values (FrequencyCase { 176400.0, 0.08f, 5.0e-3 }, FrequencyCase { 176400.0, 2.0f, 5.0e-4 },
                                           FrequencyCase { 192000.0, 100.0f, 2.0e-4 }, FrequencyCase { 176400.0, 1500.0f, 2.0e-4 },
                                           FrequencyCase { 192000.0, 6000.0f, 2.0e-4 }, FrequencyCase { 96000.0, 440.0f, 2.0e-4 }));

TEST (SchmittOscillator, HalfPeriodsFollowTheThresholds)
{
    // 100 Hz: 200 flips a second; high lasts ln(0.61/0.41)/a, low ln(0.59/0.39)/a.
    const double rate = 192000.0;
    const auto t = runFor (1.0, rate, 100.0f);
    // Each 100 Hz cycle holds one rise and one fall, so one second gives about 200 edges.
    EXPECT_NEAR ((double) (t.rises.size() + t.falls.size()), 200.0, 1.0);

    const double a = SchmittOscillator::rateForOneHertz * 100.0;
    // The first edge is a fall, since reset starts high. So rises[4] lies between falls[4] and
    // falls[5], well after the first half-period, which starts from 0.5 rather than from a
    // threshold.
    const double highTime = t.falls[5] - t.rises[4];
    const double lowTime = t.rises[5] - t.falls[5];
    // Each edge lands on a sample boundary, so a measured duration can be off by up to about a
    // sample; 1.5 samples allows for that.
    EXPECT_NEAR (highTime, std::log (0.61 / 0.41) / a, 1.5 / rate);
    EXPECT_NEAR (lowTime, std::log (0.59 / 0.39) / a, 1.5 / rate);
}

TEST (SchmittOscillator, StartsHighAtMidLevel)
{
    SchmittOscillator osc;
    osc.prepare (48000.0);
    osc.level = 0.9f;
    osc.high = false;
    osc.reset();
    EXPECT_EQ (osc.level, 0.5f);
    EXPECT_TRUE (osc.high);
}

TEST (SchmittOscillator, DriveAloneMovesLinearlyAndStaysBounded)
{
    SchmittOscillator osc;
    osc.prepare (100.0);
    osc.tick (0.0f, 1.0f); // 0.5 + 1 * 0.01
    EXPECT_NEAR (osc.level, 0.51f, 1e-6f);

    // Each hostile drive is held for 1000 steps at rates of 0, 81 and 1e6 in turn.
    const float hostile[] = { 1.0e5f, -1.0e5f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 0.0f };
    for (float drive : hostile)
        for (float rate : { 0.0f, 81.0f, 1.0e6f })
            for (int i = 0; i < 1000; ++i)
            {
                osc.tick (rate, drive);
                ASSERT_TRUE (std::isfinite (osc.level)) << "rate " << rate << " drive " << drive;
                ASSERT_GE (osc.level, -0.3f);
                ASSERT_LE (osc.level, 1.3f);
            }

    // After the hostile inputs it oscillates normally again.
    int flips = 0;
    // 100 steps at 10 Hz span a tenth of a second; at least one flip shows the oscillator left any
    // stuck state.
    for (int i = 0; i < 100; ++i)
    {
        const bool before = osc.high;
        osc.tick (SchmittOscillator::rateForOneHertz * 10.0f, 0.0f);
        flips += osc.high != before ? 1 : 0;
    }
    EXPECT_GE (flips, 1);
}
