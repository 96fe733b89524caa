#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// The down-sampling half of juce::dsp::Oversampling's half-band FIR chain (not maximum quality,
// integer latency), sample for sample: the same coefficients, the same sums in the same order.
// JUCE works out one output at a time, shifting its whole history and adding the taps one after
// another; here each tap's products are summed for many outputs at once, over a history that
// moves only once per block.
class HalfBandDownsampler
{
public:
    // Allocates. False for a factor of 1 (nothing to filter) and when the chain would need JUCE's
    // fractional-delay stage after it (factors of 16 and more), which this class does not do; the
    // caller then keeps JUCE's own.
    bool prepare (int factor, int maximumHostBlock);
    void reset() noexcept;
    bool isPrepared() const noexcept { return ! stages.empty(); }
    size_t getMemoryBytes() const noexcept;

    // internal: hostSamples * factor samples at the internal rate; out: hostSamples samples.
    void process (const float* internal, float* out, int hostSamples) noexcept;

private:
    struct Stage
    {
        std::vector<float> taps; // the filter's nonzero side coefficients, outermost first
        float centre = 0.0f;
        int evenHistory = 0;     // even input samples the side taps reach back
        int oddDelay = 0;        // odd input samples the centre tap lags behind
        std::vector<float> evens, odds; // history, then the block's samples
        std::vector<float> output;      // at half the stage's input rate; empty for the last stage
    };

    static void processStage (Stage& stage, const float* in, float* out, int outputs) noexcept;

    std::vector<Stage> stages; // from the host rate up
};
