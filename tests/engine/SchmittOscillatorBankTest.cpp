#include "engine/SchmittOscillatorBank.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// How a lane's rate and drive evolve over the run.
struct BankCase
{
    const char* name;
    float baseRate;      // per second
    float rateWobble;    // relative change per step (0: the rate holds)
    float driveScale;    // random drive of this magnitude, level units per second
    bool nanDriveBurst;  // a few NaN drives in the middle
    bool nonPositiveRates;
    bool boundsBurst = false; // a stretch of drives strong enough to hold levels at -0.3 or 1.3
};

class SchmittBank : public testing::TestWithParam<BankCase> {};
} // namespace

TEST_P (SchmittBank, EveryLaneFollowsTheSingleOscillatorBitForBit)
{
    const auto c = GetParam();
    constexpr double sampleRate = 192000.0;

    // One bank steps by halves, the other all eight lanes at once.
    SchmittOscillatorBank bank, wholeBank;
    bank.prepare (sampleRate);
    bank.reset();
    wholeBank.prepare (sampleRate);
    wholeBank.reset();
    std::array<SchmittOscillator, 8> single;
    for (auto& osc : single)
    {
        osc.prepare (sampleRate);
        osc.reset();
    }

    std::mt19937 random (11);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    long flips = 0, bounded = 0;

    for (int step = 0; step < 40000; ++step)
    {
        std::array<float, 8> rate, drive;
        for (size_t i = 0; i < 8; ++i)
        {
            const float voiceRate = c.baseRate * (1.0f + 0.3f * (float) i);
            rate[i] = c.rateWobble > 0.0f ? voiceRate * (1.0f + c.rateWobble * unit (random)) : voiceRate;
            if (c.nonPositiveRates && i % 3 == 0)
                rate[i] = (step / 500) % 2 == 0 ? 0.0f : -rate[i];
            drive[i] = c.driveScale * unit (random);
            if (c.nanDriveBurst && step >= 20000 && step < 20004)
                drive[i] = std::numeric_limits<float>::quiet_NaN();
            if (c.boundsBurst && step >= 10000 && step < 10800)
                drive[i] = ((step / 200) % 2 == 0 ? 1.0f : -1.0f) * 1.0e5f;
        }

        const Lanes::Float4 rates[2] { Lanes::load (&rate[0]), Lanes::load (&rate[4]) };
        const Lanes::Float4 drives[2] { Lanes::load (&drive[0]), Lanes::load (&drive[4]) };
        Lanes::Float4 steps[2];
        bank.stepsFor (rates, steps);
        for (int h = 0; h < 2; ++h)
            bank.advanceHalf (h, rates[h], steps[h], drives[h]);
        wholeBank.stepsFor (rates, steps);
        wholeBank.advanceBoth (Lanes::join (rates[0], rates[1]), Lanes::join (steps[0], steps[1]), Lanes::join (drives[0], drives[1]));

        for (size_t i = 0; i < 8; ++i)
        {
            const bool before = single[i].high;
            single[i].tick (rate[i], drive[i]);
            flips += single[i].high != before ? 1 : 0;
            bounded += single[i].level == -0.3f || single[i].level == 1.3f ? 1 : 0;
            for (const auto* b : { &bank, &wholeBank })
            {
                const char* way = b == &bank ? "by halves" : "eight at once";
                ASSERT_TRUE (sameBits (b->level[i], single[i].level)) << c.name << ", " << way << ": lane " << i << ", step " << step;
                ASSERT_EQ (b->isHigh ((int) i), single[i].high) << c.name << ", " << way << ": lane " << i << ", step " << step;
            }
        }
    }

    // The run must cross the thresholds, or the transition path went untested; and where the drive
    // pushes a level out of its range, the bounds must have held it.
    EXPECT_GT (flips, 100) << c.name;
    if (c.boundsBurst)
    {
        EXPECT_GT (bounded, 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, SchmittBank,
                          testing::Values (BankCase { "steady rates", 500.0f, 0.0f, 0.0f, false, false },
                                           BankCase { "vibrato-like rates", 900.0f, 0.006f, 0.0f, false, false },
                                           BankCase { "FM drive", 700.0f, 0.0f, 300.0f, false, false },
                                           BankCase { "strong drive and moving rates", 2000.0f, 0.05f, 5000.0f, false, false },
                                           BankCase { "drive against the bounds", 700.0f, 0.0f, 300.0f, false, false, true },
                                           BankCase { "rates at or below zero", 800.0f, 0.0f, 400.0f, false, true },
                                           BankCase { "NaN drive", 600.0f, 0.01f, 200.0f, true, false },
                                           // Steps beyond the short series: rates far above any voice's.
                                           BankCase { "very fast rates", 40000.0f, 0.1f, 0.0f, false, false }),
                          [] (const auto& info) {
                              std::string name = info.param.name;
                              for (auto& ch : name)
                                  if (! std::isalnum ((unsigned char) ch))
                                      ch = '_';
                              return name;
                          });

namespace
{
struct RunPlan
{
    Lanes::Float4 rate[2], step[2];
};

struct RunCase
{
    const char* name;
    float wobble;        // relative rate change from sample to sample; 0 holds the rates
    int badSample;       // a sample whose lane 5 gets a rate of 0, or -1
    float baseRate;
};
} // namespace

// A run's steps must be those stepsFor gives sample by sample, whichever way the run takes, and
// leave the cache as stepsFor leaves it (the next run starts from it).
TEST (SchmittBankRun, StepsForARunAreThoseOfItsSamplesInOrder)
{
    const RunCase cases[] = {
        { "held rates", 0.0f, -1, 900.0f },
        { "moving rates", 0.006f, -1, 900.0f },
        { "a rate of zero within moving rates", 0.006f, 37, 900.0f },
        { "rates beyond the short series", 0.1f, -1, 40000.0f },
    };

    for (const auto& c : cases)
    {
        SchmittOscillatorBank byRun, bySample;
        for (auto* bank : { &byRun, &bySample })
        {
            bank->prepare (192000.0);
            bank->reset();
        }

        std::mt19937 random (5);
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        RunPlan lastPlan {};
        for (int run = 0; run < 6; ++run)
        {
            const int count = run % 2 == 0 ? 64 : 7;
            std::vector<RunPlan> plans ((size_t) count);
            for (int n = 0; n < count; ++n)
            {
                alignas (16) std::array<float, 8> rate;
                for (size_t i = 0; i < 8; ++i)
                    rate[i] = c.baseRate * (1.0f + 0.3f * (float) i) * (1.0f + c.wobble * unit (random));
                if (n == c.badSample && run == 2)
                    rate[5] = 0.0f;
                plans[(size_t) n].rate[0] = Lanes::load (&rate[0]);
                plans[(size_t) n].rate[1] = Lanes::load (&rate[4]);
            }

            byRun.stepsForRun (plans.data(), count);
            lastPlan = plans.back();
            for (int n = 0; n < count; ++n)
            {
                Lanes::Float4 expected[2];
                bySample.stepsFor (plans[(size_t) n].rate, expected);
                for (int h = 0; h < 2; ++h)
                    for (int i = 0; i < 4; ++i)
                        ASSERT_TRUE (sameBits (plans[(size_t) n].step[h][i], expected[h][i]))
                            << c.name << ": run " << run << ", sample " << n << ", lane " << 4 * h + i;
            }
        }

        // Rates that hold come from the cache.
        Lanes::Float4 a[2], b[2];
        byRun.stepsFor (lastPlan.rate, a);
        bySample.stepsFor (lastPlan.rate, b);
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE (sameBits (a[h][i], b[h][i])) << c.name;
    }
}
