#include "support/EngineHarness.h"
#include "support/SignalAnalysis.h"
#include "ReferencePatches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using SignalAnalysis::isClean;
using SignalAnalysis::rms;

struct OversamplingCase
{
    double hostRate;
    int factor;
};

class EngineOversampling : public testing::TestWithParam<OversamplingCase> {};

TEST_P (EngineOversampling, ChoosesTheFactorThatReachesAbout176kHz)
{
    const auto [hostRate, factor] = GetParam();
    Engine engine;
    ASSERT_TRUE (engine.prepare (hostRate, 512));
    EXPECT_EQ (engine.getOversamplingFactor(), factor);
    EXPECT_EQ (engine.getInternalRate(), hostRate * factor);
    if (factor == 1)
        EXPECT_EQ (engine.getLatencySamples(), 0);
    else
        EXPECT_GT (engine.getLatencySamples(), 0);
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineOversampling,
                          testing::Values (OversamplingCase { 22050.0, 8 }, OversamplingCase { 44100.0, 4 },
                                           OversamplingCase { 48000.0, 4 }, OversamplingCase { 88200.0, 2 },
                                           OversamplingCase { 96000.0, 2 }, OversamplingCase { 176400.0, 1 },
                                           OversamplingCase { 192000.0, 1 }));

TEST (Engine, InvalidRateKeepsThePreviousPreparation)
{
    Engine engine;
    ASSERT_TRUE (engine.prepare (48000.0, 256));
    for (double bad : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        EXPECT_FALSE (engine.prepare (bad, 64));
        EXPECT_EQ (engine.getInternalRate(), 192000.0);
        EXPECT_EQ (engine.getMaxBlockSize(), 256);
    }
}

TEST (Engine, AnnouncedBlockOfZeroOrOneGivesOneSampleChunks)
{
    for (int announced : { 0, 1 })
    {
        Engine engine;
        engine.prepare (48000.0, announced);
        EXPECT_EQ (engine.getMaxBlockSize(), 1);
    }
}

TEST (Engine, NothingTouchedWithoutCharacterIsExactSilence)
{
    EngineHarness h;
    h.set ("character", 0.0f);
    h.engine.reset();
    for (float v : h.render (2.0))
        ASSERT_EQ (v, 0.0f);
}

TEST (Engine, CharacterAloneGivesAQuietNoiseFloor)
{
    EngineHarness h;
    const auto out = h.render (2.0);
    const double level = rms (out, out.size() / 2);
    EXPECT_GT (level, 0.0);
    EXPECT_LT (level, 0.01);
}

TEST (Engine, LatchedVoiceOneSoundsAtItsDefaultPitchRaisedByTheEnvelope)
{
    EngineHarness h;
    h.sensors.latched[0] = true;
    const auto out = h.render (4.0);
    ASSERT_TRUE (isClean (out));

    const double f = SignalAnalysis::fundamental (out, h.sampleRate, 40.0, 200.0, out.size() / 2, out.size());
    EXPECT_GT (f, 65.4 * 0.995);
    EXPECT_LT (f, 65.4 * 1.015 * 1.005);
    EXPECT_NEAR (h.engine.getVoiceEnvelope (0), 1.0f, 1e-6f);
}

TEST (Engine, TuneOneAtTopRunsVoiceOneNear1500Hz)
{
    EngineHarness h;
    h.set ("tune1", 1.0f);
    h.set ("dlymix", 0.0f);
    h.sensors.latched[0] = true;
    const auto out = h.render (2.0);
    const double f = SignalAnalysis::fundamental (out, h.sampleRate, 1000.0, 2000.0, out.size() / 2, out.size());
    EXPECT_NEAR (f, 1500.0 * 1.015, 1500.0 * 0.01);
}

TEST (Engine, ReleasedVoiceDecaysAtItsReleaseRate)
{
    struct Case
    {
        float fast;
        double rateVoice1;
    };
    for (const auto& c : { Case { 0.0f, 0.2425 }, Case { 1.0f, 1.6199 } })
    {
        EngineHarness h;
        h.set ("fast12", c.fast);
        h.sensors.latched[0] = true;
        h.render (3.0);
        ASSERT_FLOAT_EQ (h.engine.getVoiceEnvelope (0), 1.0f);

        h.sensors.latched[0] = false;
        h.render (4.0);
        // Above the tiny u^4 term the decay is exponential: e^(-k t).
        EXPECT_NEAR (h.engine.getVoiceEnvelope (0), std::exp (-c.rateVoice1 * 4.0), 0.01) << c.fast;
    }
}

TEST (Engine, FullHoldRaisesASilentVoiceAndKeepsItUp)
{
    EngineHarness h;
    h.set ("hold1234", 1.0f);
    h.render (6.0);
    for (int v = 0; v < 4; ++v)
        EXPECT_GT (h.engine.getVoiceEnvelope (v), 0.99f) << v;
    for (int v = 4; v < 8; ++v)
        EXPECT_EQ (h.engine.getVoiceEnvelope (v), 0.0f) << v;

    // Expression scales the holds: at 0 they no longer hold.
    h.sensors.expression = 0.0f;
    h.render (4.0);
    EXPECT_LT (h.engine.getVoiceEnvelope (0), 0.5f);
}

TEST (Engine, SensorParameterRampsWhileMidiLevelActsAtOnce)
{
    EngineHarness h (192000.0, 1);
    h.sensors.midiLevels[0] = 1.0f;
    h.render (1);
    const float midiStep = h.engine.getVoiceEnvelope (0);

    EngineHarness pad (192000.0, 1);
    pad.set ("sensor1", 1.0f);
    pad.render (1);
    const float padStep = pad.engine.getVoiceEnvelope (0);

    // First internal sample: (4 T^2 (1 - e) + (k + 0.025) T^4) dt with T = 1 for MIDI, and T = 1/3840
    // (the first step of a 20 ms ramp) for the pad.
    EXPECT_NEAR (midiStep, (4.0f + 0.2425f + 0.025f) / 192000.0f, 1e-9f);
    EXPECT_LT (padStep, midiStep * 1e-3f);
}

TEST (Engine, TwoLoopsKeepTheHalvesApartAndOneLoopJoinsThem)
{
    const auto shapesOfUpperHalf = [] (bool oneLoop, float tune1) {
        EngineHarness h;
        for (const char* p : { "12", "34", "56", "78" })
        {
            h.set (std::string ("modsrc") + p, 2.0f);
            h.set (std::string ("mod") + p, 0.7f);
        }
        h.set ("fmstruct", oneLoop ? 1.0f : 0.0f);
        h.set ("tune1", tune1);
        h.sensors.latched.fill (true);
        std::vector<float> shapes;
        for (int block = 0; block < 200; ++block)
        {
            h.render (64);
            for (int v = 4; v < 8; ++v)
                shapes.push_back (h.engine.getVoiceShape (v));
        }
        return shapes;
    };

    EXPECT_EQ (shapesOfUpperHalf (false, 0.3f), shapesOfUpperHalf (false, 0.6f));
    EXPECT_NE (shapesOfUpperHalf (true, 0.3f), shapesOfUpperHalf (true, 0.6f));
}

TEST (Engine, NonFiniteExternalInputIsTreatedAsSilence)
{
    const auto renderWith = [] (bool burst) {
        EngineHarness h;
        h.sensors.latched[2] = true;
        std::vector<float> input ((size_t) h.sampleRate * 3);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.2f * std::sin ((float) i * 0.03f);
        if (burst)
            for (size_t i = 1000; i < 3000; ++i)
                input[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                        : (i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                                      : -std::numeric_limits<float>::infinity());
        return h.renderWithInput (input);
    };

    const auto clean = renderWith (false);
    const auto hit = renderWith (true);
    ASSERT_TRUE (isClean (hit));
    // Long after the burst the instrument sounds as it did without it.
    const size_t lastSecond = hit.size() - 48000;
    EXPECT_NEAR (rms (hit, lastSecond), rms (clean, lastSecond), 0.05 * rms (clean, lastSecond));
}

TEST (Engine, TempoSyncRunsLfoAAtOneCyclePerBeatAndFallsBackWithoutTempo)
{
    const auto cyclesOfA = [] (double tempo, float synced) {
        EngineHarness h (48000.0, 32);
        h.set ("lfosynca", synced);
        h.set ("lfofreqa", 0.0f); // 0.08 Hz free-running
        bool previous = h.engine.getLfo().isHighA();
        int rises = 0;
        for (int block = 0; block < 48000 * 8 / 32; ++block)
        {
            h.render (32, tempo);
            const bool now = h.engine.getLfo().isHighA();
            rises += (now && ! previous) ? 1 : 0;
            previous = now;
        }
        return rises;
    };

    EXPECT_NEAR (cyclesOfA (120.0, 1.0f), 16, 1);  // 2 Hz for 8 s
    EXPECT_EQ (cyclesOfA (0.0, 1.0f), cyclesOfA (120.0, 0.0f));
    EXPECT_LE (cyclesOfA (0.0, 1.0f), 1);          // the free 0.08 Hz rate
    EXPECT_NEAR (cyclesOfA (60000.0, 1.0f), 120 * 8, 8); // capped at 120 Hz
}

struct HostileCase
{
    double rate;
    int announced;
    int delivered;
};

class EngineHostileBlocks : public testing::TestWithParam<HostileCase> {};

TEST_P (EngineHostileBlocks, OutputIsAlwaysFiniteBoundedAndNeverSubnormal)
{
    const auto [rate, announced, delivered] = GetParam();
    EngineHarness h (rate, announced);
    // Deliver blocks of another size than announced: the engine chunks them.
    h.blockSize = delivered;
    h.set ("dlyfb", 1.0f);
    h.set ("dlymix", 1.0f);
    h.set ("distdrive", 1.0f);
    h.set ("distmix", 1.0f);
    h.set ("volume", 1.0f);
    h.set ("mod12", 1.0f);
    h.set ("modsrc12", 2.0f);
    h.set ("modsrc34", 2.0f);
    h.set ("mod34", 1.0f);
    h.sensors.latched.fill (true);
    const auto loud = h.render (0.5);
    ASSERT_TRUE (isClean (loud));

    // Then silence everything: the decaying tails must not turn subnormal.
    h.sensors.latched.fill (false);
    h.set ("character", 0.0f);
    ASSERT_TRUE (isClean (h.render (1.5)));
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, EngineHostileBlocks,
                          testing::Values (HostileCase { 44100.0, 1, 1 }, HostileCase { 48000.0, 512, 1024 },
                                           HostileCase { 96000.0, 1024, 1024 }, HostileCase { 44100.0, 64, 1000 },
                                           HostileCase { 48000.0, 0, 7 }, HostileCase { 96000.0, 128, 3 }));

TEST (Engine, OutputCarriesNoDcInFmAndHeavyPatches)
{
    struct Case
    {
        const ReferencePatch& patch;
        double limit; // largest mean over any one-second window, of full scale
    };
    // The extreme patch drives the soft limiter with a near-square of uneven duty cycle at full
    // volume; the limiter's unequal squashing of the two sides leaves a few percent of offset.
    const Case cases[] = { { ReferencePatches::fmDrone, 0.01 }, { ReferencePatches::heavy, 0.01 },
                           { ReferencePatches::extreme, 0.05 } };

    for (const auto& c : cases)
    {
        EngineHarness h;
        for (const auto& [id, value] : c.patch.settings)
            h.set (id, value);
        for (int v : c.patch.latchedVoices)
            h.sensors.latched[(size_t) v - 1] = true;

        const auto out = h.render (6.0);
        ASSERT_TRUE (isClean (out));
        for (size_t start = 48000; start + 48000 <= out.size(); start += 12000)
        {
            const double m = SignalAnalysis::mean (out, start, start + 48000);
            EXPECT_LT (std::fabs (m), c.limit) << c.patch.name << ", from sample " << start;
        }
    }
}

TEST (Engine, RenderingDoesNotDependOnTheBlockSize)
{
    // The stages run over stretches of samples within a block (or alternate per sample under total
    // feedback), and the voices' halves in an order that depends on which pairs take other pairs'
    // outputs; none of it may let the block layout leak into the sound.
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, float>> settings;
    };
    const Case cases[] = {
        { "heavy", ReferencePatches::heavy.settings },
        { "every pair on voices", { { "modsrc12", 2.0f }, { "modsrc34", 2.0f }, { "modsrc56", 2.0f }, { "modsrc78", 2.0f },
                                    { "mod12", 0.6f }, { "mod34", 0.6f }, { "mod56", 0.6f }, { "mod78", 0.6f } } },
        { "one loop, one pair on voices", { { "fmstruct", 1.0f }, { "modsrc12", 2.0f }, { "mod12", 0.8f }, { "dlyself", 1.0f },
                                            { "dlymod2", 0.4f } } },
        { "total feedback", { { "totalfb", 1.0f }, { "mod12", 0.8f }, { "vibrato", 1.0f }, { "dlymod1", 0.5f } } },
    };

    for (const auto& c : cases)
    {
        std::vector<std::vector<float>> renders;
        for (int blockSize : { 512, 37, 1 })
        {
            EngineHarness h (48000.0, blockSize);
            for (const auto& [id, value] : c.settings)
                h.set (id, value);
            h.sensors.latched = { true, true, true, false, true, false, true, true };
            renders.push_back (h.render (0.4));
        }

        ASSERT_GT (SignalAnalysis::peak (renders[0]), 0.01f) << c.name;
        EXPECT_EQ (renders[1], renders[0]) << c.name << ", blocks of 37";
        EXPECT_EQ (renders[2], renders[0]) << c.name << ", blocks of 1";
    }
}

TEST (Engine, SilentInputKeepsEveryEchoOfTheSignalBeforeIt)
{
    // After long enough silence at "Ext In" the up-sampling filters are skipped. The same input
    // with a vanishing signal (1e-30) in place of the silence is never skipped; both renders must
    // agree to far below anything audible, including each burst's filter tail, at every
    // oversampling factor.
    for (double rate : { 22050.0, 48000.0, 96000.0 })
    {
        const auto renderWithSilenceOf = [rate] (float silence) {
            // Short blocks, so that the skipping starts as early as it ever may after each burst.
            EngineHarness h (rate, 16);
            h.set ("character", 0.0f);
            h.set ("extingain", 0.8f);
            std::vector<float> input ((size_t) (rate * 2.0), silence);
            for (size_t start : { (size_t) 100, (size_t) (rate * 1.25), (size_t) (rate * 1.25) + 200 })
                for (size_t i = start; i < start + 37; ++i)
                    input[i] = 0.5f * std::sin ((float) i * 0.2f);
            return h.renderWithInput (input);
        };

        const auto skipping = renderWithSilenceOf (0.0f);
        const auto reference = renderWithSilenceOf (1.0e-30f);
        ASSERT_GT (SignalAnalysis::peak (skipping), 0.01f) << rate;
        float largestDifference = 0.0f;
        for (size_t i = 0; i < skipping.size(); ++i)
            largestDifference = std::max (largestDifference, std::fabs (skipping[i] - reference[i]));
        EXPECT_LT (largestDifference, 1.0e-9f) << rate;
    }
}

TEST (Engine, AFullyTouchedFullEnvelopeHoldsExactlyOneWhateverTheHoldAndRelease)
{
    // The voices skip their envelope arithmetic while every envelope rests at 1 under full touch or
    // at 0 untouched; that is only sound if the arithmetic would give exactly 1 back.
    for (float hold : { 0.0f, 0.5f, 1.0f })
        for (float fast : { 0.0f, 1.0f })
        {
            EngineHarness h;
            h.set ("hold1234", hold);
            h.set ("holdgate", 1.0f);
            h.set ("fast12", fast);
            h.sensors.latched[0] = true;
            h.render (3.0);
            ASSERT_EQ (h.engine.getVoiceEnvelope (0), 1.0f) << "hold " << hold << ", fast " << fast;

            // Rendering on through the resting path keeps it there; releasing decays it unless the
            // hold is full, which cancels the decay.
            h.render (0.5);
            EXPECT_EQ (h.engine.getVoiceEnvelope (0), 1.0f);
            h.sensors.latched[0] = false;
            h.render (0.5);
            if (hold < 1.0f)
                EXPECT_LT (h.engine.getVoiceEnvelope (0), 0.99f) << "hold " << hold << ", fast " << fast;
            else
                EXPECT_EQ (h.engine.getVoiceEnvelope (0), 1.0f) << "fast " << fast;
        }
}

TEST (Engine, SensorChangesLandOnTheHostSampleTheCallbackAsksFor)
{
    // The processor's callback says before which host sample it must run next (its next MIDI
    // event); between those samples the engine neither calls it nor reads the sensors again. The
    // sound must be that of a callback run before every sample, on every road through the engine.
    struct Change
    {
        int at; // host sample of the whole render
        void (*apply) (SensorState&);
    };
    const std::vector<Change> changes {
        { 100, [] (SensorState& s) { s.midiLevels[2] = 0.8f; } },
        { 300, [] (SensorState& s) { s.expression = 0.5f; } },
        { 700, [] (SensorState& s) { s.latched[5] = true; } },
        { 1500, [] (SensorState& s) { s.midiLevels[2] = 0.0f; } },
        { 1500, [] (SensorState& s) { s.midiLevels[7] = 1.0f; } },
    };
    constexpr int blockSize = 1024, blocks = 3;

    for (const auto& settings : { std::vector<std::pair<std::string, float>> { { "hold1234", 0.7f } },
                                  std::vector<std::pair<std::string, float>> { { "totalfb", 1.0f }, { "mod12", 0.8f } } })
    {
        std::vector<float> everySample, onRequest;
        std::vector<int> calls; // host samples of the whole render at which the callback ran

        for (bool asks : { false, true })
        {
            EngineHarness h (48000.0, blockSize);
            for (const auto& [id, value] : settings)
                h.set (id, value);
            auto& out = asks ? onRequest : everySample;
            out.resize ((size_t) (blockSize * blocks));
            size_t next = 0; // the first change not applied yet

            for (int b = 0; b < blocks; ++b)
            {
                h.engine.pullParameters (h.refs, 0.0);
                float* channels[] = { out.data() + b * blockSize };
                Engine::Block block;
                block.output = channels;
                block.numOutputChannels = 1;
                block.numSamples = blockSize;
                const int start = b * blockSize;
                const auto applyDue = [&] (int sample) {
                    for (; next < changes.size() && changes[next].at <= start + sample; ++next)
                        changes[next].apply (h.sensors);
                };

                if (asks)
                    h.engine.render (block, h.sensors, [&] (int sample) noexcept {
                        calls.push_back (start + sample);
                        applyDue (sample);
                        return next < changes.size() ? changes[next].at - start : blockSize;
                    });
                else
                    h.engine.render (block, h.sensors, [&] (int sample) noexcept { applyDue (sample); });
            }
        }

        ASSERT_GT (SignalAnalysis::peak (everySample), 0.001f);
        EXPECT_EQ (onRequest, everySample) << settings[0].first;
        EXPECT_EQ (calls, (std::vector<int> { 0, 100, 300, 700, 1024, 1500, 2048 })) << settings[0].first;
    }
}
