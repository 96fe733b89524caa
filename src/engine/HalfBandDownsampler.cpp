/*
 * Decimates an oversampled signal back to the host rate through a chain of half-band FIR stages,
 * each halving the rate. prepare designs the stages and sizes their buffers for a maximum host
 * block. process feeds the highest-rate stage first, each stage's output buffer becoming the next
 * one's input, and stage 0 writes the host samples. Each stage keeps its even and odd input
 * samples in separate histories carried across calls, which reset zeroes.
 */
#include "HalfBandDownsampler.h"

#include "Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool HalfBandDownsampler::prepare (int factor, int maximumHostBlock)
{
    stages.clear();

    int count = 0;
    // One stage per halving: factor 8 goes 8, 4, 2 and so gives 3 stages; a factor of 1 or less
    // gives none, and prepare fails with no stages.
    for (int f = factor; f > 1; f >>= 1)
        ++count;
    if (count == 0)
        return false;

    // JUCE ends the chain with a fractional delay when its latency is not whole.
    {
        // Built only to read its latency: the chain here has no fractional delay, so it can match
        // JUCE's only when that latency is whole.
        juce::dsp::Oversampling<float> uncompensated (1, (size_t) count, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                      false, false);
        const float latency = uncompensated.getLatencyInSamples();
        if (latency != std::floor (latency))
            return false;
    }

    std::vector<Stage> designed ((size_t) count);
    for (int n = 0; n < count; ++n)
    {
        // The down filter of JUCE's stage n, designed from the same arguments.
        const float transitionWidth = 0.15f * (n == 0 ? 0.5f : 1.0f);
        const float stopband = -60.0f + 8.0f * (float) n;
        const auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopband);
        const float* fir = coefficients->getRawCoefficients();
        const int N = (int) coefficients->getFilterOrder() + 1;
        const int half = N / 2, quarter = half / 2;
        // The taps split into even taps plus one centre tap below, which needs an odd length.
        if (N % 2 == 0)
            return false;

        auto& stage = designed[(size_t) n];
        // Only the even-indexed coefficients before the centre are kept; processStage applies each
        // one to a symmetric pair of samples.
        for (int k = 0; k < half; k += 2)
            stage.taps.push_back (fir[k]);
        stage.centre = fir[half];
        stage.evenHistory = (N - 1) / 2;
        stage.oddDelay = quarter + 1;

        // Stage n yields maximumHostBlock << n outputs: with a 512 block and factor 4, stage 1
        // yields 1024 and stage 0 yields 512. Stage 0 writes straight to the caller's buffer, so
        // it gets no output storage.
        const int outputs = maximumHostBlock << n;
        stage.evens.assign ((size_t) (stage.evenHistory + outputs), 0.0f);
        stage.odds.assign ((size_t) (stage.oddDelay + outputs), 0.0f);
        if (n > 0)
            stage.output.assign ((size_t) outputs, 0.0f);
    }

    // Installed only once every stage is designed; a failure above leaves stages empty, as cleared
    // at the start.
    stages = std::move (designed);
    return true;
}

void HalfBandDownsampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        // Output buffers need no clearing: each pass writes them in full before the next stage
        // reads them.
        std::fill (stage.evens.begin(), stage.evens.end(), 0.0f);
        std::fill (stage.odds.begin(), stage.odds.end(), 0.0f);
    }
}

size_t HalfBandDownsampler::getMemoryBytes() const noexcept
{
    size_t bytes = 0;
    for (const auto& stage : stages)
        bytes += sizeof (float) * (stage.taps.size() + stage.evens.size() + stage.odds.size() + stage.output.size());
    return bytes;
}

void HalfBandDownsampler::process (const float* internal, float* out, int hostSamples) noexcept
{
    const float* in = internal;
    // hostSamples must not exceed the maximumHostBlock given to prepare, since the buffers are
    // sized for it. The loop runs from the highest-rate stage down, each stage halving the count.
    for (size_t n = stages.size(); n-- > 0;)
    {
        auto& stage = stages[n];
        float* const stageOut = n == 0 ? out : stage.output.data();
        processStage (stage, in, stageOut, hostSamples << n);
        in = stageOut;
    }
}

QUORVANE_ISA_CLONES void HalfBandDownsampler::processStage (Stage& stage, const float* in, float* out, int outputs) noexcept
{
    const int history = stage.evenHistory, delay = stage.oddDelay;
    float* const evens = stage.evens.data();
    float* const odds = stage.odds.data();

    // De-interleaves the twice-rate input, appending each sample after the history carried from
    // the last call.
    for (int i = 0; i < outputs; ++i)
    {
        evens[history + i] = in[2 * i];
        odds[delay + i] = in[2 * i + 1];
    }

    // JUCE's sum for output i: from 0, tap t adds (e[i - history + t] + e[i - t]) * taps[t], the
    // centre adds o[i - delay] * centre last. Each lane below is one output, summed in that order.
    const float* const taps = stage.taps.data();
    const int tapCount = (int) stage.taps.size();
    const float centre = stage.centre;
    typedef float Float16 __attribute__ ((vector_size (64)));
    constexpr int width = 16;

    int i = 0;
    // Sixteen outputs per pass with unaligned loads; each lane adds the taps in the same order as
    // the scalar loop below, so both give identical results.
    for (; i + width <= outputs; i += width)
    {
        Float16 sum {};
        for (int t = 0; t < tapCount; ++t)
        {
            Float16 outer, inner;
            std::memcpy (&outer, evens + i + t, sizeof (outer));
            std::memcpy (&inner, evens + history + i - t, sizeof (inner));
            sum += (outer + inner) * taps[t];
        }
        Float16 lagged;
        std::memcpy (&lagged, odds + i, sizeof (lagged));
        sum += lagged * centre;
        std::memcpy (out + i, &sum, sizeof (sum));
    }

    for (; i < outputs; ++i)
    {
        float sum = 0.0f;
        for (int t = 0; t < tapCount; ++t)
            sum += (evens[i + t] + evens[history + i - t]) * taps[t];
        out[i] = sum + odds[i] * centre;
    }

    // Moves the newest history evens and delay odds to the front for the next call.
    std::memmove (evens, evens + outputs, sizeof (float) * (size_t) history);
    std::memmove (odds, odds + outputs, sizeof (float) * (size_t) delay);
}
