/*
 * Tests for two delay classes. PT2399Line is a single line ticked once per sample with a delay
 * time in seconds and a noise switch. ModDelay combines two such lines with feedback, mix and
 * modulation inputs. The line tests locate the echo of a unit impulse and check timing, clamping
 * of the time, silence and hiss level. The ModDelay tests check dry passthrough, the echo pattern,
 * staying bounded, CV precedence, and that processBlock and processWithFeedback match per-sample
 * processing exactly.
 */
#include "engine/ModDelay.h"
#include "engine/PT2399Line.h"
#include "support/SignalAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
// At 192 kHz one sample is about 5.2 µs, fine enough to place echoes well within the 1.5 ms window
// used below.
constexpr double rate = 192000.0;

// Index of the largest output sample after a unit impulse into a line.
size_t echoPosition (float delaySeconds)
{
    PT2399Line line (1);
    line.prepare (rate);
    size_t best = 0;
    float bestValue = 0.0f;
    // 2.05 s covers the longest 2.0 s time plus the filters' own delay.
    const auto length = (size_t) (rate * 2.05);
    for (size_t i = 0; i < length; ++i)
    {
        // The impulse is fed only at i == 0, with the noise switch off, so the largest output is
        // the echo.
        const float y = line.tick (i == 0 ? 1.0f : 0.0f, delaySeconds, false);
        // The strict comparison keeps the earliest index when equal peaks occur.
        if (y > bestValue)
        {
            bestValue = y;
            best = i;
        }
    }
    return best;
}
} // namespace

TEST (PT2399Line, EchoArrivesAfterTheDelayTime)
{
    for (float t : { 0.031f, 0.25f, 1.161f, 2.0f })
    {
        // The input and output low-passes add a short group delay of their own.
        const double seconds = (double) echoPosition (t) / rate;
        EXPECT_GE (seconds, t) << t;
        // Each echo must land in [t, t + 1.5 ms).
        EXPECT_LT (seconds, t + 0.0015) << t;
    }
}

TEST (PT2399Line, TimesOutsideTheRangeAreClamped)
{
    // Times above the range share the echo of 2.0 s. Negative and NaN times share the echo of
    // 0.001 s.
    EXPECT_EQ (echoPosition (5.0f), echoPosition (2.0f));
    EXPECT_EQ (echoPosition (-1.0f), echoPosition (0.001f));
    EXPECT_EQ (echoPosition (std::numeric_limits<float>::quiet_NaN()), echoPosition (0.001f));
}

TEST (PT2399Line, UnpreparedLineIsSilent)
{
    PT2399Line line (1);
    // tick before prepare returns 0 even with input and noise switched on.
    EXPECT_EQ (line.tick (1.0f, 0.1f, true), 0.0f);
}

TEST (PT2399Line, HissRisesWithDelayTimeAndDiffersBetweenSeeds)
{
    // Each hiss run is a quarter second of silent input with noise switched on.
    const auto hiss = [] (uint64_t seed, float t) {
        PT2399Line line (seed);
        line.prepare (rate);
        std::vector<float> out ((size_t) rate / 4);
        for (auto& y : out)
            y = line.tick (0.0f, t, true);
        return out;
    };

    // The same seed is run at two times, and another seed at the long time.
    const auto shortHiss = hiss (0x23991, 0.031f);
    const auto longHiss = hiss (0x23991, 1.161f);
    const auto otherSeed = hiss (0x23992, 1.161f);

    const double shortLevel = SignalAnalysis::rms (shortHiss);
    const double longLevel = SignalAnalysis::rms (longHiss);
    EXPECT_GT (shortLevel, 0.0);
    // 36 dB more at the longest time, less what the output filter removes equally from both.
    EXPECT_NEAR (20.0 * std::log10 (longLevel / shortLevel), 36.0 - 36.0 * 0.031 / 1.161, 1.0);
    EXPECT_NE (longHiss, otherSeed);
    // A different seed gives different samples but a level within 10 % of the first.
    EXPECT_NEAR (SignalAnalysis::rms (otherSeed), longLevel, longLevel * 0.1);
}

TEST (PT2399Line, SilentWithoutNoiseAndInput)
{
    PT2399Line line (0x23991);
    line.prepare (rate);
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ (line.tick (0.0f, 0.5f, false), 0.0f);
}

namespace
{
ModDelay::Inputs delayInputs (float feedback, float mix)
{
    // The fields not set here start at zero. With times of 31 ms and 100 ms, the crossed echoes
    // fall at distinct times.
    ModDelay::Inputs in {};
    in.time1 = 0.031f;
    in.time2 = 0.1f;
    in.feedback = feedback;
    in.mix = mix;
    in.lfoSquare = -1.0f;
    return in;
}
} // namespace

TEST (ModDelay, ZeroMixPassesTheDryInputUnchanged)
{
    ModDelay delay;
    delay.prepare (rate);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int i = 0; i < 50000; ++i)
    {
        const float x = dist (random);
        // Even with feedback at 1, a zero mix must return every input sample exactly.
        ASSERT_EQ (delay.process (x, delayInputs (1.0f, 0.0f)), x);
    }
}

TEST (ModDelay, BurstEchoesBetweenBothTimesAndStaysBounded)
{
    juce::ScopedNoDenormals noDenormals; // as the engine runs it
    ModDelay delay;
    delay.prepare (rate);

    std::vector<float> out ((size_t) (rate * 3));
    for (size_t i = 0; i < out.size(); ++i)
    {
        // 960 samples is a 5 ms burst at 192 kHz.
        const float burst = i < 960 ? std::sin ((float) i * 0.05f) : 0.0f;
        out[i] = delay.process (burst, delayInputs (1.0f, 1.0f));
    }

    // First echoes: 31 ms (line 1), 100 ms (line 2), then crossed: 131 ms, 62 ms and 200 ms.
    const auto energyAround = [&] (double t) {
        // Each window is 1500 samples, about 7.8 ms, starting at t.
        const auto centre = (size_t) (t * rate);
        return SignalAnalysis::rms (out, centre, centre + 1500);
    };
    // 75 ms falls between the listed echoes and serves as the quiet reference.
    const double quiet = energyAround (0.075);
    EXPECT_GT (energyAround (0.031), 10.0 * quiet);
    EXPECT_GT (energyAround (0.100), 10.0 * quiet);
    EXPECT_GT (energyAround (0.131), 10.0 * quiet);

    EXPECT_TRUE (SignalAnalysis::isClean (out));
    // The RMS of the final second stays below 0.5, so unity feedback does not build up over 3 s.
    EXPECT_LT (SignalAnalysis::rms (out, out.size() - (size_t) rate), 0.5);
}

TEST (ModDelay, HighestFeedbackNeverRunsAway)
{
    ModDelay delay;
    delay.prepare (rate);
    // Feedback 1.9 is combined with hiss, depth and self-modulation, the hardest settings
    // exercised here. The drive runs for one second, then four seconds of silence follow.
    auto in = delayInputs (1.9f, 1.0f);
    in.noise = true;
    in.depth1 = in.depth2 = 0.5f;
    in.selfModulation = true;

    float peak = 0.0f;
    for (size_t i = 0; i < (size_t) (rate * 5); ++i)
    {
        const float drive = i < (size_t) rate ? std::sin ((float) i * 0.01f) : 0.0f;
        const float y = delay.process (drive, in);
        ASSERT_TRUE (std::isfinite (y));
        peak = std::max (peak, std::fabs (y));
    }
    EXPECT_LE (peak, 1.0f);
}

TEST (ModDelay, CvOverridesOtherModulation)
{
    // With the CV active at 0 the times are unmodulated whatever the LFO and self settings say.
    const auto run = [] (bool cvActive, bool self, float lfo) {
        ModDelay delay;
        delay.prepare (rate);
        auto in = delayInputs (0.5f, 1.0f);
        in.depth1 = in.depth2 = 0.5f;
        in.cvActive = cvActive;
        in.cv = 0.0f;
        in.selfModulation = self;
        in.lfoTriangle = lfo;
        std::vector<float> out (20000);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = delay.process (i < 100 ? 1.0f : 0.0f, in);
        return out;
    };

    // The reference run has no CV, no self-modulation and the LFO at 0.
    const auto plain = run (false, false, 0.0f);
    EXPECT_EQ (run (true, true, 1.0f), plain);
    EXPECT_EQ (run (true, false, -1.0f), plain);
    // The LFO at 1 without CV does change the output, so the equalities above are not trivially
    // true.
    EXPECT_NE (run (false, false, 1.0f), plain);
}

TEST (ModDelay, RunsOfSamplesMatchSampleBySampleProcessing)
{
    // processBlock reads a stretch's outputs before writing its inputs, and so does
    // processWithFeedback, with the next stretch's reads beside the caller's samples (the engine's
    // road under total feedback); neither may ever change a sample, whatever modulates the times
    // and however short the shortest delay is in samples.
    struct Case
    {
        const char* name;
        double sampleRate;
        bool selfModulation, cvActive, squareShape, noise;
        float time1 = 0.031f, time2 = 0.1f;
    };
    const Case cases[] = {
        { "LFO triangle, hiss", 176400.0, false, false, false, true },
        { "LFO square", 192000.0, false, false, true, false },
        { "self-modulation", 176400.0, true, false, false, true },
        { "CV over self-modulation", 176400.0, true, true, false, true },
        { "few samples per millisecond", 8000.0, false, false, false, true },
        // Reads reach back no further than a stretch is long, into the one written beside them.
        { "shortest times, few samples per millisecond", 8000.0, false, false, false, true, 0.0f, 0.0f },
        { "under one sample per millisecond", 500.0, true, false, false, true },
    };

    for (const auto& c : cases)
    {
        juce::ScopedNoDenormals noDenormals; // as the engine runs it
        ModDelay single, runs, split;
        single.prepare (c.sampleRate);
        runs.prepare (c.sampleRate);
        split.prepare (c.sampleRate);

        auto in = delayInputs (1.3f, 0.7f);
        in.time1 = c.time1;
        in.time2 = c.time2;
        in.depth1 = 0.5f;
        in.depth2 = 0.3f;
        in.selfModulation = c.selfModulation;
        in.cvActive = c.cvActive;
        in.squareShape = c.squareShape;
        in.noise = c.noise;

        std::mt19937 random (3);
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        std::vector<float> dry (20000), modulation (dry.size()), expected (dry.size()), got (dry.size());
        for (size_t i = 0; i < dry.size(); ++i)
        {
            // Bursts of 400 random samples start every 3000 samples, with silence between them.
            dry[i] = i % 3000 < 400 ? 0.8f * unit (random) : 0.0f;
            modulation[i] = std::sin ((float) i * 0.003f);
        }

        for (size_t i = 0; i < dry.size(); ++i)
        {
            auto sampleInputs = in;
            // The per-sample reference gives the CV and both LFO inputs the same value that
            // processBlock receives for that sample in its modulation array.
            sampleInputs.cv = sampleInputs.lfoSquare = sampleInputs.lfoTriangle = modulation[i];
            expected[i] = single.process (dry[i], sampleInputs);
        }

        // Runs of uneven lengths, as the engine's passes deliver them.
        for (size_t first = 0, length = 1; first < dry.size(); first += length, length = length % 300 + 37)
        {
            // The last run is cut to the samples that remain.
            const auto n = std::min (length, dry.size() - first);
            runs.processBlock (dry.data() + first, modulation.data() + first, got.data() + first, (int) n, in);
        }

        // The split halves: a line that cannot run so (under one sample per millisecond) says so.
        std::vector<float> gotSplit (dry.size());
        // A limit of 0 means this line cannot run split, and the loop is skipped.
        const int limit = split.stretchLimit();
        for (size_t first = 0, length = 1; limit > 0 && first < dry.size(); first += length, length = length % 300 + 37)
        {
            const auto n = (int) std::min (length, dry.size() - first);
            // The callback gets the index within the stretch and a mix function. It stores
            // mix(dry) as the output and returns dry as the sample fed into the lines.
            split.processWithFeedback (modulation.data() + first, n, in, [&] (int i, const auto& mix) {
                const size_t at = first + (size_t) i;
                gotSplit[at] = mix (dry[at]);
                return dry[at];
            });
        }

        ASSERT_GT (SignalAnalysis::peak (expected), 0.01f) << c.name;
        for (size_t i = 0; i < dry.size(); ++i)
            ASSERT_EQ (got[i], expected[i]) << c.name << ", sample " << i;
        // Rates of 1 kHz and above must support split processing; the 500 Hz case must report a
        // limit of 0.
        if (c.sampleRate >= 1000.0)
        {
            ASSERT_GT (limit, 0) << c.name;
            for (size_t i = 0; i < dry.size(); ++i)
                ASSERT_EQ (gotSplit[i], expected[i]) << c.name << ", split, sample " << i;
        }
        else
        {
            EXPECT_EQ (limit, 0) << c.name;
        }
    }
}
