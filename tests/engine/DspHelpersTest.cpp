#include "engine/DspHelpers.h"
#include "engine/LinearSmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <vector>

TEST (Saturator, FollowsTanhAndNeverExceedsOne)
{
    for (float x = -12.0f; x <= 12.0f; x += 0.001f)
    {
        const float y = Dsp::saturate (x);
        ASSERT_NEAR (y, std::tanh (x), 2.0e-6f) << "x = " << x;
        ASSERT_LE (std::fabs (y), 1.0f);
        ASSERT_EQ (Dsp::saturate (-x), -y);
    }
}

TEST (Saturator, HostileInputs)
{
    EXPECT_EQ (Dsp::saturate (1.0e5f), 1.0f);
    EXPECT_EQ (Dsp::saturate (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_EQ (Dsp::saturate (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (Dsp::saturate (0.0f), 0.0f);

    // From 9 on the limit holds exactly. NaNs of either sign and both zeros read as +0.
    for (const float x : { 9.0f, std::nextafter (9.0f, 10.0f), 9.5f, 12.0f })
    {
        EXPECT_EQ (Dsp::saturate (x), 1.0f) << x;
        EXPECT_EQ (Dsp::saturate (-x), -1.0f) << x;
    }
    for (const float x : { -std::numeric_limits<float>::quiet_NaN(), -0.0f })
        EXPECT_FALSE (std::signbit (Dsp::saturate (x))) << x;
}

TEST (Taper, EndpointsAndShape)
{
    EXPECT_FLOAT_EQ (Dsp::taper (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (Dsp::taper (1.0f), 1.0f);
    EXPECT_NEAR (Dsp::taper (0.5f), std::expm1 (2.2) / std::expm1 (4.4), 1e-6);
}

TEST (NoiseGenerator, MatchesTheDrand48Sequence)
{
    // erand48 from the same 48-bit state yields the same top 32 bits (scaled to [0, 1)).
    uint64_t state = 0x23991;
    unsigned short xsubi[3] = { 0x3991, 0x0002, 0x0000 };
    for (int i = 0; i < 1000; ++i)
    {
        const float ours = Dsp::nextNoise (state);
        const double reference = erand48 (xsubi);
        ASSERT_NEAR (ours, 2.0 * std::min (reference, 0.9999999) - 1.0, 1.0e-6);
    }
}

TEST (NoiseGenerator, ARunGivesWhatOneCallAtATimeGives)
{
    // Runs shorter than, equal to and between multiples of the eight lanes, from one state on.
    uint64_t single = 0x4E4F495345ULL, runs = single;
    for (int count : { 0, 1, 7, 8, 9, 15, 16, 17, 64, 255, 256 })
    {
        std::vector<float> got ((size_t) count + 1, 42.0f);
        Dsp::noiseRun (runs, got.data(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ (got[(size_t) i], Dsp::nextNoise (single)) << "run of " << count << ", value " << i;
        EXPECT_EQ (got[(size_t) count], 42.0f) << "run of " << count << " wrote past its end";
        ASSERT_EQ (runs, single) << "run of " << count;
    }
}

TEST (LinearSmoother, ReachesTargetInExactlyTheRampLength)
{
    LinearSmoother s;
    s.setRampLength (4);
    s.setTargetImmediately (0.0f);
    s.setTarget (1.0f);

    EXPECT_FLOAT_EQ (s.next(), 0.25f);
    EXPECT_FLOAT_EQ (s.next(), 0.5f);
    EXPECT_FLOAT_EQ (s.next(), 0.75f);
    EXPECT_EQ (s.next(), 1.0f);
    EXPECT_EQ (s.next(), 1.0f);
}

TEST (LinearSmoother, NearlyEqualTargetDoesNotRestartTheRamp)
{
    LinearSmoother s;
    s.setRampLength (4);
    s.setTargetImmediately (0.0f);
    s.setTarget (1.0f);
    s.next();
    s.setTarget (std::nextafter (1.0f, 2.0f)); // within 2^-23 relative: ignored
    EXPECT_FLOAT_EQ (s.next(), 0.5f);

    s.setTarget (0.0f); // a real change restarts from the current value
    EXPECT_FLOAT_EQ (s.next(), 0.375f);
}

TEST (LinearSmoother, ZeroRampJumps)
{
    LinearSmoother s;
    s.setRampLength (0);
    s.setTarget (0.7f);
    EXPECT_EQ (s.next(), 0.7f);
    EXPECT_FALSE (s.isRamping());
}

TEST (Saturator, LaneFormIsBitIdenticalToTheSingleForm)
{
    std::vector<float> in;
    for (float x = -12.0f; x <= 12.0f; x += 0.0137f)
        in.push_back (x);
    for (float x : { 0.0f, -0.0f, 9.0f, -9.0f, 8.9999995f, 1.0e5f, -1.0e30f, std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min() })
        in.push_back (x);
    while (in.size() % 4 != 0)
        in.push_back (0.5f);

    // Four lanes at a time in double-precision vectors, as the engine runs it.
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); i += 4)
        Lanes::store (out.data() + i, Dsp::saturate (Lanes::load (in.data() + i)));
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float single = Dsp::saturate (in[i]);
        ASSERT_EQ (std::memcmp (&out[i], &single, sizeof (float)), 0) << "x = " << in[i];
    }
}

TEST (Exp10, IsTheCorrectlyRoundedPowerOfTen)
{
    // The hiss levels span 10^-3.9 to 10^-0.8; the sweep goes wider. Computed in double precision,
    // nearly every result is the float nearest to 10^x, and none is further off than one unit.
    long total = 0, exact = 0;
    for (double x = -12.0; x <= 3.0; x += 1.0e-4)
    {
        const auto xf = (float) x;
        const float got = Dsp::exp10 (xf);
        const float want = (float) std::pow (10.0, (double) xf);
        ++total;
        exact += got == want ? 1 : 0;
        ASSERT_LE (std::fabs (got - want), std::nextafter (want, 2.0f * want) - want) << "x = " << xf;
    }
    EXPECT_GT ((double) exact / (double) total, 0.999);
    EXPECT_EQ (Dsp::exp10 (0.0f), 1.0f);
    EXPECT_EQ (Dsp::exp10 (-2.0f), 0.01f);
}

TEST (Exp10, TheShorterChainGivesTheSameFloats)
{
    const auto check = [] (float x) {
        const Lanes::Float4 v { x, -x, x, x };
        const Lanes::Float4 soon = Dsp::exp10LanesSoon (v), nested = Dsp::exp10Lanes (v);
        return std::memcmp (&soon, &nested, sizeof (soon)) == 0;
    };

    // Every float the hiss levels can take (exponents -3.9 to -0.9) and the two arguments over the
    // whole range whose results lie nearest a float rounding boundary.
    for (float x = -4.0f; x <= -0.5f; x = std::nextafter (x, 0.0f))
        ASSERT_TRUE (check (x)) << "x = " << x;
    for (float x : { -0x1.898cb8p-10f, -0x1.46110cp-1f })
        EXPECT_TRUE (check (x)) << "x = " << x;

    // Elsewhere, about one float in every 1700, up to where the powers leave the normal floats.
    for (float x = 1.0e-6f; x < 37.9f; x = std::nextafter (x, 38.0f) + x * 2.0e-4f)
        ASSERT_TRUE (check (x)) << "x = " << x;
}

TEST (Expm1, AgreesWithTheLibraryToWithinFloatRounding)
{
    // Against expm1 in double precision rounded to float: the series are exact to far below float
    // resolution, so within their range nearly every result is the correctly rounded one. Beyond it
    // the library's single-precision expm1 takes over, which promises one unit in the last place.
    long total = 0, exact = 0;
    for (double x = -1.0; x <= 1.0; x += 1.0e-5)
    {
        for (float xf : { (float) x, (float) (x * 0.05) })
        {
            const float got = Dsp::expm1 (xf);
            const float want = (float) std::expm1 ((double) xf);
            if (std::fabs (xf) <= Dsp::expm1SeriesLimit)
            {
                ++total;
                exact += got == want ? 1 : 0;
            }
            ASSERT_LE (std::fabs (got - want), std::fabs (std::nextafter (want, 2.0f * want) - want)) << "x = " << xf;
        }
    }
    EXPECT_GT ((double) exact / (double) total, 0.999);
    EXPECT_EQ (Dsp::expm1 (0.0f), 0.0f);
    EXPECT_EQ (Dsp::expm1 (-std::numeric_limits<float>::infinity()), -1.0f);
}
