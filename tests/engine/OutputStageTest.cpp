/*
 * Checks OutputStage sample by sample at 192 kHz, using a fresh prepared stage in each test.
 * process takes the input, drive, mix and volume, in the order the block test's Setting lists
 * them. It returns the output sample and leaves totalOutput, which with zero mix equals the input
 * exactly even when the volume is 0. One test rebuilds the clean path from the library's IIR
 * shelves and a one-pole DC blocker and demands identical floats. Another demands that
 * processBlock give process's samples at any block length. bleed is checked for a quiet noise
 * floor plus a level that rises with its argument.
 */
#include "engine/OutputStage.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// With this rate, loops bounded by (int) rate cover exactly one second, 192000 samples.
constexpr double rate = 192000.0;
}

TEST (OutputStage, FullDriveTurnsASineIntoANearSquareOfAboutPointEight)
{
    OutputStage stage;
    stage.prepare (rate);

    std::vector<float> distorted;
    // One second of a 100 Hz sine at drive 41 and full mix. Only samples after the first half
    // second are kept for measuring.
    for (int i = 0; i < (int) rate; ++i)
    {
        const float x = std::sin (6.2831853f * 100.0f * (float) i / (float) rate);
        stage.process (x, 41.0f, 1.0f, 0.0f);
        if (i > (int) rate / 2)
            distorted.push_back (stage.totalOutput);
    }

    // The clean share 0.1 S(x) adds at most 0.1 tanh(1) to the compensated square.
    const float amplitude = SignalAnalysis::peak (distorted);
    // (0.8 + 0.1 tanh 1) / 1.1 = (0.8 + 0.0762) / 1.1 ≈ 0.7965, and the peak must fall within
    // 0.005 of it.
    EXPECT_NEAR (amplitude, (0.8f + 0.1f * std::tanh (1.0f)) / 1.1f, 0.005f);

    size_t nearTop = 0;
    for (float y : distorted)
        nearTop += std::fabs (y) > 0.7f * amplitude ? 1 : 0;
    EXPECT_GT ((double) nearTop / (double) distorted.size(), 0.85);
}

TEST (OutputStage, ZeroMixLeavesTheSignalToTheShelves)
{
    OutputStage stage;
    stage.prepare (rate);
    for (float x : { 0.3f, -0.9f, 0.01f })
    {
        stage.process (x, 41.0f, 0.0f, 1.0f);
        // Exact equality: with mix 0 even drive 41 may not change totalOutput by a single rounding
        // step.
        EXPECT_EQ (stage.totalOutput, x);
    }
}

TEST (OutputStage, LimiterNeverExceedsOne)
{
    OutputStage stage;
    stage.prepare (rate);
    float peak = 0.0f;
    // Loud, infinite and NaN inputs, each held for 2000 samples with alternating sign, and the
    // output must stay within ±1 on every sample.
    for (float x : { 0.5f, 2.0f, 50.0f, 1.0e5f, -1.0e5f, std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN(), 0.3f })
        for (int i = 0; i < 2000; ++i)
        {
            const float z = stage.process (i % 2 == 0 ? x : -x, 1.0f, 0.0f, 1.0f);
            ASSERT_LE (std::fabs (z), 1.0f) << x;
            peak = std::max (peak, std::fabs (z));
        }
    // The peak must come close to 1, so the limiter lets loud signals reach nearly full scale
    // rather than only staying under it.
    EXPECT_GT (peak, 0.95f);
}

TEST (OutputStage, VolumeZeroIsSilentButTotalOutputKeepsRunning)
{
    OutputStage stage;
    stage.prepare (rate);
    for (int i = 0; i < 1000; ++i)
    {
        const float x = std::sin ((float) i * 0.01f);
        // Volume 0 must give exact zero, while totalOutput follows the input bit for bit.
        ASSERT_EQ (stage.process (x, 1.0f, 0.0f, 0.0f), 0.0f);
        ASSERT_EQ (stage.totalOutput, x);
    }
}

TEST (OutputStage, DcIsRemovedBeforeTheVolume)
{
    OutputStage stage;
    stage.prepare (rate);
    // Two seconds of a constant 0.3. The mean is taken only from sample 192000 on, over the second
    // second.
    std::vector<float> out ((size_t) rate * 2);
    for (auto& y : out)
        y = stage.process (0.3f, 1.0f, 0.0f, 1.0f);
    // A 5 Hz blocker leaves e^-20 of a constant after a second.
    EXPECT_LT (std::fabs (SignalAnalysis::mean (out, out.size() - (size_t) rate)), 1.0e-4);
}

TEST (OutputStage, BleedIsQuietNoisePlusTheShapes)
{
    OutputStage stage;
    stage.prepare (rate);
    std::vector<float> noise ((size_t) rate);
    for (auto& n : noise)
        n = stage.bleed (0.0f);
    // bleed(0) is the noise alone, so its RMS must be above zero and below noiseGain.
    const double level = SignalAnalysis::rms (noise);
    EXPECT_GT (level, 0.0);
    EXPECT_LT (level, OutputStage::noiseGain);
    // An argument of 10 adds about 0.02 to the noise. The tolerance 0.0005 also has to absorb the
    // differing noise of two separate calls.
    EXPECT_NEAR (stage.bleed (10.0f) - stage.bleed (0.0f), 0.02f, 0.0005f);
}

TEST (OutputStage, ShelvesMatchTheLibraryFiltersBitForBit)
{
    // With the distortion mixed out and the limiter idle, the stage is the two library shelves and
    // the DC blocker; the inlined shelves must give the library's result exactly.
    OutputStage stage;
    stage.prepare (rate);

    juce::dsp::IIR::Filter<float> low, high;
    low.coefficients = juce::dsp::IIR::Coefficients<float>::makeLowShelf (rate, 150.0f, 1.0f / std::sqrt (2.0f), 1.3335214f);
    high.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighShelf (rate, 6000.0f, 1.0f / std::sqrt (2.0f), 0.70794578f);
    const juce::dsp::ProcessSpec spec { rate, 1, 1 };
    low.prepare (spec);
    high.prepare (spec);
    // Pole of the 5 Hz blocker: e^(−2π·5/192000) ≈ 0.999836, computed in double and then rounded
    // to float.
    const auto r = (float) std::exp (-6.283185307179586 * 5.0 / rate);
    float previousInput = 0.0f, previousOutput = 0.0f;

    for (int i = 0; i < 20000; ++i)
    {
        // A slow and a fast sine whose sum never exceeds 0.5, below the limiter's threshold of
        // action in this test.
        const float x = 0.3f * std::sin ((float) i * 0.001f) + 0.2f * std::sin ((float) i * 0.37f);
        const float got = stage.process (x, 1.0f, 0.0f, 1.0f);

        const float shelved = high.processSample (low.processSample (x));
        // y[n] = x[n] − x[n−1] + r·y[n−1], in float and in this order, because bit equality
        // depends on the order of the operations.
        const float blocked = shelved - previousInput + r * previousOutput;
        previousInput = shelved;
        previousOutput = blocked;
        ASSERT_EQ (got, blocked) << "sample " << i;
    }
}

TEST (OutputStage, BlocksGiveTheSamplesOneAtATimeGives)
{
    // The block path works the saturations and the state-free parts of the mix ahead, four samples
    // at a time; every output and the total-feedback source must still be process()'s, bit for bit,
    // whatever the block length, including non-finite and out-of-range input.
    struct Setting
    {
        float drive, mix, volume;
    };
    // Drive, mix and volume, from the clean path to full drive with doubled volume.
    const Setting settings[] { { 1.0f, 0.0f, 1.0f }, { 12.0f, 0.6f, 0.8f }, { 41.0f, 1.0f, 2.0f } };
    const float inf = std::numeric_limits<float>::infinity();

    for (const auto& setting : settings)
    {
        // Lengths that are and are not multiples of four, from single samples up to 133.
        for (int blockLength : { 1, 3, 4, 7, 64, 65, 133 })
        {
            OutputStage blocks, single;
            blocks.prepare (rate);
            single.prepare (rate);

            std::vector<float> in (600), out (in.size()), expected (in.size());
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = 1.7f * std::sin ((float) i * 0.05f) + 0.4f * std::sin ((float) i * 1.3f);
            // NaN, infinities, negative zero and 1e30. memcmp below tells −0 from +0 and compares
            // NaN bit patterns, which == would not.
            in[10] = std::numeric_limits<float>::quiet_NaN();
            in[11] = inf;
            in[200] = -inf;
            in[301] = -0.0f;
            in[302] = 1.0e30f;

            for (size_t i = 0; i < in.size(); ++i)
                expected[i] = single.process (in[i], setting.drive, setting.mix, setting.volume);

            // The last block takes what remains; for example, 600 samples in blocks of 133 end
            // with a block of 600 − 4·133 = 68.
            for (size_t start = 0; start < in.size(); start += (size_t) blockLength)
            {
                const int length = (int) std::min ((size_t) blockLength, in.size() - start);
                blocks.processBlock (in.data() + start, out.data() + start, length, setting.drive, setting.mix, setting.volume);
            }

            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ (std::memcmp (&out[i], &expected[i], sizeof (float)), 0)
                    << "drive " << setting.drive << ", blocks of " << blockLength << ", sample " << i << ": " << out[i] << " vs " << expected[i];
            // totalOutput after the final sample must agree too.
            ASSERT_EQ (blocks.totalOutput, single.totalOutput);
        }
    }
}
