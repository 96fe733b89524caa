#include "OutputStage.h"

#include "DspHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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
    using namespace Lanes;

    // A local copy keeps the state in registers across the loop instead of in memory that the
    // output stores might alias.
    OutputStage stage = *this;
    const float compensation = compensationFor (drive);

    // What depends on the input alone comes first, four samples at a time: the saturations (so that
    // the loop carrying the filters' state does not wait on their divisions) and the parts of the
    // mix that do not hear the state.
    constexpr int stretch = 64;
    alignas (16) std::array<float, stretch> dryParts, drivenSaturated, brightParts;
    const Float4 infinity = splat (std::numeric_limits<float>::infinity());

    for (int first = 0; first < count; first += stretch)
    {
        const int length = std::min (stretch, count - first);

        for (int i = 0; i < length; i += 4)
        {
            Float4 x {};
            for (int k = 0; k < 4; ++k)
                x[k] = i + k < length ? in[first + i + k] : 0.0f;
            x = keep (abs (x) < infinity, x); // clean(), lane by lane

            const Float4 driven = x * drive;
            const Float8 saturated = Dsp::saturate (__builtin_shufflevector (driven, x, 0, 4, 1, 5, 2, 6, 3, 7));
            store (&dryParts[(size_t) i], (1.0f - distortionMix) * x);
            store (&drivenSaturated[(size_t) i], __builtin_shufflevector (saturated, saturated, 0, 2, 4, 6));
            store (&brightParts[(size_t) i], 0.1f * __builtin_shufflevector (saturated, saturated, 1, 3, 5, 7));
        }

        for (int i = 0; i < length; ++i)
            out[first + i] = stage.processParts (dryParts[(size_t) i], drivenSaturated[(size_t) i], brightParts[(size_t) i],
                                                 compensation, distortionMix, volume);
    }

    *this = stage;
}
