#pragma once

#include "DspHelpers.h"
#include "Lanes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The modulated delay's two echo chips stepped together: line 1 in lane 0 and line 2 in lane 1 of
// four-lane vectors, so both cost little more than one. Each lane follows PT2399Line::tick bit for
// bit (same seeds, same sequence of inputs and times).
class PT2399LinePair
{
public:
    PT2399LinePair (uint64_t seed1, uint64_t seed2) noexcept : noiseSeeds { seed1, seed2 } { running.noise = noiseSeeds; }

    // Allocates both lines' memory (at least two seconds each); never per block.
    void prepare (double sampleRate);
    void reset() noexcept;

    // What a delay time sets for a sample: the clamped time, the input low-pass coefficient and the
    // hiss level. Worked out ahead of a run of samples, their exponentials stay off the chain that
    // runs from one sample to the next.
    struct Timing
    {
        Lanes::Float4 t, inputCoefficient, noiseLevel;
    };

    // delaySeconds in lanes 0 and 1. Call once per sample, in order: the coefficients are cached.
    __attribute__ ((always_inline)) Timing timingFor (Lanes::Float4 delaySeconds, bool noise) noexcept
    {
        using namespace Lanes;

        // A NaN time reads as the shortest delay instead of an invalid index.
        const Float4 t = minOf (max (splat (0.001f), delaySeconds), splat (2.0f));

        if (anyUsed (t != filterTime))
            refreshInputCoefficients (t);

        if (noise && anyUsed (t != noiseTime))
            refreshNoiseLevels (t);

        return { t, inputCoefficient, noiseLevel };
    }

    // The timings of four samples in order: delaySeconds of sample k in lanes 2k and 2k + 1. A
    // timing is a function of its time alone (the cache only saves work), so all four come out as
    // four calls of timingFor would give them, in a fraction of the work.
    __attribute__ ((always_inline)) void timingsFor (Lanes::Float8 delaySeconds, bool noise, Timing* four) noexcept
    {
        using namespace Lanes;

        const Float8 t = minOf (max (splat8 (0.001f), delaySeconds), splat8 (2.0f));
        const Float8 coefficients = inputCoefficientsFor (t);
        const Float8 levels = noise ? noiseLevelsFor (t) : join (__builtin_shufflevector (noiseLevel, noiseLevel, 0, 1, 0, 1),
                                                                 __builtin_shufflevector (noiseLevel, noiseLevel, 0, 1, 0, 1));
        for (int k = 0; k < 4; ++k)
            four[k] = { sampleOf (t, k), sampleOf (coefficients, k), sampleOf (levels, k) };

        // Leave the cache as the last sample's timingFor would have.
        filterTime = four[3].t;
        inputCoefficient = four[3].inputCoefficient;
        if (noise)
        {
            noiseTime = four[3].t;
            noiseLevel = four[3].noiseLevel;
        }
    }

    // What runs on from sample to sample: the lines' input and output filters and their hiss
    // generators. A loop over samples works on a local copy, which the compiler keeps in registers
    // (the lines' own stores cannot reach it), and hands it back.
    struct Running
    {
        Lanes::Float4 input1 {}, input2 {}, output1 {}, output2 {};
        std::array<uint64_t, 2> noise {};
    };
    Running running;

    // One sample in two halves around the write position plus offset: write takes the inputs (lanes
    // 0 and 1) into the lines; read returns both outputs (lanes 0 and 1; 2 and 3 are 0). A read
    // reaches at least minimumReadDistance() samples back, so a run of up to that many samples can
    // read all its outputs before writing any of its inputs.
    void write (Lanes::Float4 inputs, const Timing& timing, uint64_t offset) noexcept
    {
        writeShaped (shapeInputs (inputs), timing, offset);
    }

    // The input saturation alone, on four lanes (lanes 0 and 1, or two samples' pairs) or on eight
    // (four samples' pairs).
    template <typename Float>
    QUORVANE_VECTOR_INLINE static Float shapeInputs (Float inputs) noexcept { return Dsp::saturate (1.2f * inputs) / 1.2f; }

    // write() for inputs already through shapeInputs().
    void writeShaped (Lanes::Float4 x, const Timing& timing, uint64_t offset) noexcept { writeShaped (x, timing, offset, running); }

    __attribute__ ((always_inline)) void writeShaped (Lanes::Float4 x, const Timing& timing, uint64_t offset, Running& r) noexcept
    {
        r.input1 += (x - r.input1) * timing.inputCoefficient;
        r.input2 += (r.input1 - r.input2) * timing.inputCoefficient;

        const uint64_t at = (writeIndex + offset) & mask;
        buffer[at] = r.input2[0];
        buffer[length + at] = r.input2[1];
    }

    Lanes::Float4 read (const Timing& timing, bool noise, uint64_t offset) noexcept
    {
        const Lanes::Float4 hiss = noise ? Lanes::Float4 { Dsp::nextNoise (running.noise[0]), Dsp::nextNoise (running.noise[1]), 0.0f, 0.0f }
                                         : Lanes::Float4 {};
        return readHissed (timing, noise, hiss, offset, running);
    }

    // The hiss generators' next count values, line 1's into first and line 2's into second, for
    // readHissed: worked out ahead of a run, eight at a time.
    static void hissAhead (Running& r, int count, float* first, float* second) noexcept
    {
        Dsp::noiseRun (r.noise[0], first, count);
        Dsp::noiseRun (r.noise[1], second, count);
    }

    // read() with the generators' values taken already (lanes 0 and 1; ignored without noise).
    __attribute__ ((always_inline)) Lanes::Float4 readHissed (const Timing& timing, bool noise, Lanes::Float4 hiss, uint64_t offset,
                                                              Running& r) noexcept
    {
        using namespace Lanes;

        const float* const line1 = buffer.data();
        const float* const line2 = line1 + length;
        const uint64_t at = writeIndex + offset;

        const Float4 d = sampleRate * timing.t;
        const auto whole1 = (uint64_t) d[0];
        const auto whole2 = (uint64_t) d[1];
        const Float4 fraction = d - Float4 { (float) whole1, (float) whole2, 0.0f, 0.0f };
        const Float4 a { line1[(at - whole1) & mask], line2[(at - whole2) & mask], 0.0f, 0.0f };
        const Float4 b { line1[(at - whole1 - 1) & mask], line2[(at - whole2 - 1) & mask], 0.0f, 0.0f };
        Float4 y = a + (b - a) * fraction;

        if (noise)
            y += hiss * timing.noiseLevel;

        r.output1 += (y - r.output1) * outputCoefficient;
        r.output2 += (r.output1 - r.output2) * outputCoefficient;
        return r.output2;
    }

    void advance (uint64_t samples) noexcept { writeIndex = (writeIndex + samples) & mask; }

    bool isPrepared() const noexcept { return ! buffer.empty(); }
    int minimumReadDistance() const noexcept { return minimumDistance; }

    // A whole sample: inputs and outputs in lanes 0 and 1 (lanes 2 and 3 of the result are 0).
    Lanes::Float4 tick (Lanes::Float4 inputs, const Timing& timing, bool noise) noexcept
    {
        if (! isPrepared())
            return Lanes::splat (0.0f);

        write (inputs, timing, 0);
        const Lanes::Float4 y = read (timing, noise, 0);
        advance (1);
        return y;
    }

    size_t getMemoryBytes() const noexcept { return buffer.size() * sizeof (float); }

private:
    // Sample k's two lanes of four samples' (2k and 2k + 1), as lanes 0 and 1 of a timing.
    __attribute__ ((always_inline)) static Lanes::Float4 sampleOf (Lanes::Float8 v, int k) noexcept
    {
        const Lanes::Float4 zero {};
        const Lanes::Float4 half = k < 2 ? Lanes::lowHalf (v) : Lanes::highHalf (v);
        return k % 2 == 0 ? __builtin_shufflevector (half, zero, 0, 1, 4, 5) : __builtin_shufflevector (half, zero, 2, 3, 4, 5);
    }

    // Lanes 0 and 1 carry the lines; 2 and 3 are padding.
    static bool anyUsed (Lanes::Int4 mask) noexcept
    {
#if defined(__SSE2__)
        return (_mm_movemask_ps ((__m128) mask) & 0b0011) != 0;
#else
        return (mask[0] | mask[1]) != 0;
#endif
    }

    // Both lines at once, lane for lane PT2399Line's formulas; lanes whose time held keep their
    // value. Whole vectors are written: a single lane written to memory and read back as a vector
    // stalls the processor.
    __attribute__ ((always_inline)) void refreshInputCoefficients (Lanes::Float4 t) noexcept
    {
        inputCoefficient = Lanes::select (t != filterTime, inputCoefficientsFor (t), inputCoefficient);
        filterTime = t;
    }

    // Under self-modulation each sample's level waits on the one before: the exponential with the
    // shorter chain.
    __attribute__ ((always_inline)) void refreshNoiseLevels (Lanes::Float4 t) noexcept
    {
        noiseLevel = Lanes::select (t != noiseTime, Dsp::exp10LanesSoon (noiseExponentsFor (t)), noiseLevel);
        noiseTime = t;
    }

    // PT2399Line's formulas on four or eight lanes of clamped times.
    template <typename Float>
    __attribute__ ((always_inline)) Float inputCoefficientsFor (Float t) const noexcept
    {
        const Float corner = Lanes::clamp (700.0f / t, Float {} + 600.0f, Float {} + 15000.0f);
        return -Dsp::expm1Lanes (-(float) Dsp::twoPi * corner / sampleRate);
    }

    template <typename Float>
    __attribute__ ((always_inline)) static Float noiseLevelsFor (Float t) noexcept
    {
        return Dsp::exp10Lanes (noiseExponentsFor (t));
    }

    template <typename Float>
    __attribute__ ((always_inline)) static Float noiseExponentsFor (Float t) noexcept
    {
        return (36.0f * t / 1.161f - 78.0f) / 20.0f;
    }

    std::vector<float> buffer; // line 1, then line 2, each length floats
    size_t length = 0;
    int minimumDistance = 0; // whole samples of the shortest delay
    uint64_t mask = 0;
    uint64_t writeIndex = 0; // the lines advance together
    float sampleRate = 0.0f;

    Lanes::Float4 inputCoefficient {}, outputCoefficient {};
    Lanes::Float4 filterTime {}, noiseTime {}, noiseLevel {};
    std::array<uint64_t, 2> noiseSeeds;
};
