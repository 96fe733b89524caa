#include "SchmittOscillatorBank.h"

#include "DspHelpers.h"

void SchmittOscillatorBank::prepare (double sampleRate) noexcept
{
    dt = (float) (1.0 / sampleRate);
    cachedRate.fill (-1.0f);
    cachedStep.fill (0.0f);
}

void SchmittOscillatorBank::reset() noexcept
{
    level.fill (0.5f);
    rail.fill (1.0f);
}

QUORVANE_ISA_CLONES void SchmittOscillatorBank::refreshSteps (const Lanes::Float4* rates) noexcept
{
    using namespace Lanes;
    alignas (16) float rate[size];
    store (rate, rates[0]);
    store (rate + 4, rates[1]);

    // Vibrato moves every rate every sample: the short series runs for all lanes at once, and only
    // a lane beyond its range (a rate far above any voice's) takes the scalar path.
    Int4 far {};
    for (int i = 0; i < size; i += 4)
    {
        const Float4 a = load (rate + i);
        const Float4 x = -a * dt;
        typedef double Double4 __attribute__ ((vector_size (32)));
        const Float4 series = __builtin_convertvector (Dsp::expm1ShortSeries (__builtin_convertvector (x, Double4)), Float4);
        const Int4 moved = (a > 0.0f) & (a != load (cachedRate.data() + i));
        const Int4 inRange = (x >= -Dsp::expm1ShortSeriesLimit) & (x <= Dsp::expm1ShortSeriesLimit);
        store (cachedRate.data() + i, select (moved, a, load (cachedRate.data() + i)));
        store (cachedStep.data() + i, select (moved, series, load (cachedStep.data() + i)));
        far |= moved & ~inRange;
    }

    if (any (far))
        for (size_t i = 0; i < (size_t) size; ++i)
            if (cachedRate[i] == rate[i] && rate[i] > 0.0f)
                cachedStep[i] = Dsp::expm1 (-rate[i] * dt);
}

void SchmittOscillatorBank::applyTransitions (size_t first, Lanes::Int4 flips, Lanes::Float4 rate, Lanes::Float4 drive) noexcept
{
    using namespace Lanes;
    // Whole vectors in and out: lanes written one by one and read back as a vector stall.
    alignas (16) float levels[4], rails[4];
    store (levels, load (level.data() + first));
    store (rails, load (rail.data() + first));

    for (int i = 0; i < 4; ++i)
    {
        if (flips[i] != 0)
        {
            const bool wasHigh = rails[i] != 0.0f;
            levels[i] = SchmittOscillator::levelAfterTransition (wasHigh, levels[i], dt, rate[i], drive[i]);
            rails[i] = wasHigh ? 0.0f : 1.0f;
        }
    }

    store (level.data() + first, load (levels));
    store (rail.data() + first, load (rails));
}
