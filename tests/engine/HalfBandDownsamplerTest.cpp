#include "engine/HalfBandDownsampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// The downsampler stands in for JUCE's own down filters, so it has to give JUCE's samples exactly:
// any difference would change every render.
TEST (HalfBandDownsampler, GivesJuceDownFiltersSamplesBitForBit)
{
    constexpr int maxBlock = 64;
    // Odd lengths reach the scalar tail; short ones are shorter than the filters' histories.
    const int blockLengths[] = { 64, 1, 17, 3, 64, 40, 5, 33, 64, 2, 16, 63 };

    for (int factor : { 2, 4, 8 })
    {
        SCOPED_TRACE (factor);
        int stages = 0;
        for (int f = factor; f > 1; f >>= 1)
            ++stages;

        juce::dsp::Oversampling<float> juceChain (1, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                  false, true);
        juceChain.initProcessing (maxBlock);
        HalfBandDownsampler ours;
        ASSERT_TRUE (ours.prepare (factor, maxBlock));

        std::mt19937 random (1234u + (unsigned) factor);
        std::uniform_real_distribution<float> sample (-1.5f, 1.5f);
        std::vector<float> internal ((size_t) (maxBlock * factor)), expected (maxBlock), actual (maxBlock);
        std::vector<float> silence (maxBlock, 0.0f);

        for (int pass = 0; pass < 2; ++pass)
        {
            for (int length : blockLengths)
            {
                SCOPED_TRACE (length);
                // The up filters only hand over the buffer the internal samples are written into.
                const float* inputChannels[] = { silence.data() };
                auto upsampled = juceChain.processSamplesUp (juce::dsp::AudioBlock<const float> (inputChannels, 1, (size_t) length));
                for (int i = 0; i < length * factor; ++i)
                    internal[(size_t) i] = sample (random);
                std::memcpy (upsampled.getChannelPointer (0), internal.data(), sizeof (float) * (size_t) (length * factor));

                float* outputChannels[] = { expected.data() };
                juce::dsp::AudioBlock<float> expectedBlock (outputChannels, 1, (size_t) length);
                juceChain.processSamplesDown (expectedBlock);
                ours.process (internal.data(), actual.data(), length);

                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (std::memcmp (&expected[(size_t) i], &actual[(size_t) i], sizeof (float)), 0)
                        << "sample " << i << ": " << expected[(size_t) i] << " against " << actual[(size_t) i];
            }

            // Both start again from empty filters.
            juceChain.reset();
            ours.reset();
        }
    }
}

TEST (HalfBandDownsampler, LeavesWhatItCannotDoToJuce)
{
    HalfBandDownsampler downsampler;
    ASSERT_TRUE (downsampler.prepare (4, 32));
    // A factor of 1 filters nothing; 16 and more end in JUCE's fractional delay.
    for (int factor : { 1, 16, 32 })
    {
        EXPECT_FALSE (downsampler.prepare (factor, 32)) << factor;
        EXPECT_FALSE (downsampler.isPrepared()) << factor;
    }
}
