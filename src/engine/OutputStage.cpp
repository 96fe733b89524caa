#include "OutputStage.h"

#include "DspHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

void OutputStage::prepare (double sampleRate)
{
    driveCoefficient = Dsp::coefficientForFrequency (4500.0, sampleRate);
    noiseCoefficient = Dsp::coefficientForFrequency (2000.0, sampleRate);
    dcCoefficient = (float) std::exp (-Dsp::twoPi * 5.0 / sampleRate);

    const float q = 1.0f / std::sqrt (2.0f);
    lowShelf.setCoefficients (*juce::dsp::IIR::Coefficients<float>::makeLowShelf (sampleRate, 150.0f, q, 1.3335214f));
    highShelf.setCoefficients (*juce::dsp::IIR::Coefficients<float>::makeHighShelf (sampleRate, 6000.0f, q, 0.70794578f));
    reset();
}

void OutputStage::Shelf::setCoefficients (const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept
{
    // Stored normalised: b0, b1, b2, a1, a2.
    jassert (coefficients.getFilterOrder() == 2);
    const float* c = coefficients.getRawCoefficients();
    b0 = c[0];
    b1 = c[1];
    b2 = c[2];
    a1 = c[3];
    a2 = c[4];
}

void OutputStage::reset() noexcept
{
    driveLowPass = noiseLowPass = 0.0f;
    noiseState = noiseSeed;
    totalOutput = 0.0f;
    dcPreviousInput = dcPreviousOutput = 0.0f;
    lowShelf.s1 = lowShelf.s2 = 0.0f;
    highShelf.s1 = highShelf.s2 = 0.0f;
}


QUORVANE_ISA_CLONES void OutputStage::processBlock (const float* in, float* out, int count, float drive, float distortionMix,
                                float volume) noexcept
{
    // A local copy keeps the state in registers across the loop instead of in memory that the
    // output stores might alias.
    OutputStage stage = *this;

    // The saturations depend on the input alone: two samples' pairs at a time first, so that the
    // loop carrying the filters' state does not wait on their divisions.
    constexpr int stretch = 64;
    std::array<Lanes::Float4, stretch / 2> saturated;

    for (int first = 0; first < count; first += stretch)
    {
        const int length = std::min (stretch, count - first);

        for (int i = 0; i < length; i += 2)
        {
            const float a = clean (in[first + i]);
            const float b = i + 1 < length ? clean (in[first + i + 1]) : 0.0f;
            saturated[(size_t) i / 2] = Dsp::saturate4 (Lanes::Float4 { a * drive, a, b * drive, b });
        }

        for (int i = 0; i < length; ++i)
        {
            const Lanes::Float4 both = saturated[(size_t) i / 2];
            const Lanes::Float4 mine = (i % 2 == 0) ? both : __builtin_shufflevector (both, both, 2, 3, 0, 1);
            out[first + i] = stage.processSaturated (clean (in[first + i]), mine, drive, distortionMix, volume);
        }
    }

    *this = stage;
}
