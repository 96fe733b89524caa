#pragma once

#include "Lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Shared numeric building blocks of the engine. Everything here is inline: it runs per internal
// sample (about 192 000 times a second per use).
namespace Dsp
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Taylor series of expm1 up to the 11th power, in double precision. For |x| <= expm1SeriesLimit
// the truncation error is below 1e-11 of the result, so rounded to float it is expm1 to within float
// rounding. Generic so that it runs on vector lanes too.
constexpr float expm1SeriesLimit = 0.6f;

template <typename T>
QUORVANE_VECTOR_INLINE T expm1Series (T x) noexcept
{
    return x * (1.0 + x * (1.0 / 2.0 + x * (1.0 / 6.0 + x * (1.0 / 24.0 + x * (1.0 / 120.0 + x * (1.0 / 720.0
               + x * (1.0 / 5040.0 + x * (1.0 / 40320.0 + x * (1.0 / 362880.0 + x * (1.0 / 3628800.0
               + x * (1.0 / 39916800.0)))))))))));
}

// The series to the 7th power, for |x| <= expm1ShortSeriesLimit (truncation error below 1e-13 of
// the result): every voice step at the engine's rates.
constexpr float expm1ShortSeriesLimit = 0.0625f;

template <typename T>
QUORVANE_VECTOR_INLINE T expm1ShortSeries (T x) noexcept
{
    return x * (1.0 + x * (1.0 / 2.0 + x * (1.0 / 6.0 + x * (1.0 / 24.0 + x * (1.0 / 120.0 + x * (1.0 / 720.0
               + x * (1.0 / 5040.0)))))));
}

// expm1 for the engine's exponential steps, whose arguments are almost always small: one of the
// series, or the library beyond their range.
inline float expm1 (float x) noexcept
{
    if (x >= -expm1ShortSeriesLimit && x <= expm1ShortSeriesLimit)
        return (float) expm1ShortSeries ((double) x);
    if (x >= -expm1SeriesLimit && x <= expm1SeriesLimit)
        return (float) expm1Series ((double) x);
    return std::expm1 (x);
}

// expm1() on four or eight lanes, lane for lane the scalar result (the same series by the same
// ranges).
template <typename Float, typename Double>
QUORVANE_VECTOR_INLINE Float expm1LanesOf (Float x) noexcept
{
    const Double d = __builtin_convertvector (x, Double);
    const Float shortSeries = __builtin_convertvector (expm1ShortSeries (d), Float);
    const Float longSeries = __builtin_convertvector (expm1Series (d), Float);
    const Float magnitude = Lanes::abs (x);
    const Float result = Lanes::select (magnitude <= expm1ShortSeriesLimit, shortSeries, longSeries);

    if (Lanes::any (! (magnitude <= expm1SeriesLimit)))
    {
        Float scalar = result;
        for (int i = 0; i < (int) (sizeof (Float) / sizeof (float)); ++i)
            scalar[i] = expm1 (x[i]);
        return scalar;
    }
    return result;
}

QUORVANE_VECTOR_INLINE Lanes::Float4 expm1Lanes (Lanes::Float4 x) noexcept { return expm1LanesOf<Lanes::Float4, Lanes::Double4> (x); }
QUORVANE_VECTOR_INLINE Lanes::Float8 expm1Lanes (Lanes::Float8 x) noexcept { return expm1LanesOf<Lanes::Float8, Lanes::Double8> (x); }

// 10^x as 2^(x log2 10), split into a whole power of two (scale) and the exponential of a
// fraction r of at most ln 2 / 2. Generic so that it runs on vector lanes too; for |x| < 300.
template <typename T>
struct Exp10Split
{
    T r, scale;
};

template <typename T, typename Bits>
QUORVANE_VECTOR_INLINE Exp10Split<T> exp10Split (T x) noexcept
{
    constexpr double log2Of10 = 3.321928094887362347870319429489390175864831393;
    constexpr double ln2 = 0.693147180559945309417232121458176568075500134;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to a whole number

    const T w = x * log2Of10;
    const T shifted = w + roundingShift;
    const T whole = shifted - roundingShift;

    // The whole part sits in the low bits of shifted; move it into the exponent field.
    Bits bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    bits = (bits + 1023) << 52;
    T scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return { (w - whole) * ln2, scale };
}

// 10^x in double precision, rounded to float: the fraction's exponential from its series, nested
// (error below 1e-14).
template <typename T, typename Bits>
QUORVANE_VECTOR_INLINE T exp10Double (T x) noexcept
{
    const auto [r, scale] = exp10Split<T, Bits> (x);
    const T fraction = 1.0 + r * (1.0 + r * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0
                       + r * (1.0 / 720.0 + r * (1.0 / 5040.0 + r * (1.0 / 40320.0 + r * (1.0 / 362880.0
                       + r * (1.0 / 3628800.0 + r * (1.0 / 39916800.0)))))))))));
    return fraction * scale;
}

inline float exp10 (float x) noexcept
{
    return (float) exp10Double<double, unsigned long long> ((double) x);
}

// exp10() on four or eight lanes.
QUORVANE_VECTOR_INLINE Lanes::Float4 exp10Lanes (Lanes::Float4 x) noexcept
{
    return __builtin_convertvector ((exp10Double<Lanes::Double4, Lanes::UInt4> (__builtin_convertvector (x, Lanes::Double4))),
                                    Lanes::Float4);
}

QUORVANE_VECTOR_INLINE Lanes::Float8 exp10Lanes (Lanes::Float8 x) noexcept
{
    typedef unsigned long long UInt8 __attribute__ ((vector_size (64)));
    return __builtin_convertvector ((exp10Double<Lanes::Double8, UInt8> (__builtin_convertvector (x, Lanes::Double8))),
                                    Lanes::Float8);
}

// exp10Lanes on four lanes with a shorter chain of dependent steps, for a loop that waits on each
// result: the same split into a power of two and a fraction, the fraction's series in pairs of
// terms (Estrin's scheme, a third of the depth). Its rounding differs from the nested form's by a
// few units of the last double place, which changes the float result only where the double lies
// that close to a float rounding boundary: there (and for results outside the normal floats) the
// nested form is worked out instead. So every lane is exactly exp10Lanes' result.
QUORVANE_VECTOR_INLINE Lanes::Float4 exp10LanesSoon (Lanes::Float4 x) noexcept
{
    using Lanes::Double4;
    using Lanes::UInt4;

    const auto [r, scale] = exp10Split<Double4, UInt4> (__builtin_convertvector (x, Double4));
    const Double4 r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const Double4 p0 = 1.0 + r, p1 = 1.0 / 2.0 + r * (1.0 / 6.0), p2 = 1.0 / 24.0 + r * (1.0 / 120.0),
                  p3 = 1.0 / 720.0 + r * (1.0 / 5040.0), p4 = 1.0 / 40320.0 + r * (1.0 / 362880.0),
                  p5 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
    const Double4 q0 = p0 + r2 * p1, q1 = p2 + r2 * p3, q2 = p4 + r2 * p5;
    const Double4 fraction = (q0 + r4 * q1) + r8 * q2;
    const Double4 result = fraction * scale;

    // A float keeps 24 of a double's 53 significant bits; the dropped 29 decide the rounding,
    // which turns at their midpoint. 4096 units of the last double place is far more than the two
    // forms' roundings part by (at most 2 units over 20 million fractions).
    UInt4 resultBits;
    std::memcpy (&resultBits, &result, sizeof (resultBits));
    const UInt4 dropped = resultBits & 0x1fffffffULL;
    const UInt4 fromMidpoint = dropped > 0x10000000ULL ? dropped - 0x10000000ULL : 0x10000000ULL - dropped;
    const auto unsure = (fromMidpoint <= 4096ULL) | (result < 0x1p-126) | (result > 0x1p127);
    if (__builtin_expect (Lanes::any (__builtin_convertvector (unsure, Lanes::Int4)), 0))
        return exp10Lanes (x);
    return __builtin_convertvector (result, Lanes::Float4);
}

// Exponential knob taper: 0 -> 0, 1 -> 1, steep near the top.
inline float taper (float v) noexcept
{
    static const float denominator = std::expm1 (4.4f);
    return std::expm1 (4.4f * v) / denominator;
}

// Rational tanh (Lambert continued fraction on x/2, then the double-angle identity) with an exact
// limit of 1. Cheaper than tanh and never overshoots. Written without branches so that loops over
// the voices vectorise; a NaN reads as 0 so that it cannot poison feedback paths.
//
// No clamp and no case of its own for |x| >= 9: the double-angle step 2nd / (d^2 + n^2) stays
// below 1 by the AM-GM inequality (by far more than double rounding), and from 9 on the curve
// is taken at 9, where it is 1 - 2.1e-8, exactly 1 as a float. Checked on all 2^32 floats against
// the form with both.
inline float saturate (float x) noexcept
{
    const double ax = std::fabs ((double) x);
    const double y = (ax < 9.0 ? ax : 9.0) * 0.5;
    const double y2 = y * y;
    const double n = y * (135135.0 + y2 * (17325.0 + y2 * (378.0 + y2)));
    const double d = 135135.0 + y2 * (62370.0 + y2 * (3150.0 + 28.0 * y2));
    double magnitude = 2.0 * n * d / (d * d + n * n);
    magnitude = ax <= std::numeric_limits<double>::infinity() ? magnitude : 0.0;
    return (float) (x < 0.0f ? -magnitude : magnitude);
}

// saturate() on a vector of float lanes, lane for lane bit-identical to it, worked out on double
// lanes of the same count (Mask: 64-bit integer lanes of that count).
template <typename Float, typename Double, typename Mask>
QUORVANE_VECTOR_INLINE Float saturateLanes (Float v) noexcept
{
    const Double zero {}, nine = zero + 9.0;

    const Double x = __builtin_convertvector (v, Double);
    const Double ax = (Double) ((Mask) x & 0x7fffffffffffffffLL);
    const Double y = (ax < 9.0 ? ax : nine) * 0.5;
    const Double y2 = y * y;
    const Double n = y * (135135.0 + y2 * (17325.0 + y2 * (378.0 + y2)));
    const Double d = 135135.0 + y2 * (62370.0 + y2 * (3150.0 + 28.0 * y2));
    Double m = 2.0 * n * d / (d * d + n * n);
    m = ax <= std::numeric_limits<double>::infinity() ? m : zero;
    m = x < 0.0 ? -m : m;
    return __builtin_convertvector (m, Float);
}

// saturate() on four lanes: one instruction per step where the caller is compiled for AVX
// (QUORVANE_ISA_CLONES), two SSE2 instructions otherwise.
QUORVANE_VECTOR_INLINE Lanes::Float4 saturate (Lanes::Float4 v) noexcept
{
    typedef long long Mask4 __attribute__ ((vector_size (32)));
    return saturateLanes<Lanes::Float4, Lanes::Double4, Mask4> (v);
}

// On eight lanes: one AVX-512 instruction per step where the caller is compiled for it.
QUORVANE_VECTOR_INLINE Lanes::Float8 saturate (Lanes::Float8 v) noexcept
{
    typedef long long Mask8 __attribute__ ((vector_size (64)));
    return saturateLanes<Lanes::Float8, Lanes::Double8, Mask8> (v);
}

// One-pole low-pass coefficient for a corner frequency, and for a time constant.
inline float coefficientForFrequency (double frequency, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-twoPi * frequency / sampleRate));
}

inline float coefficientForTime (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

// The 48-bit linear congruential generator of the drand48 family: state = (a state + c) mod 2^48.
constexpr uint64_t noiseMultiplier = 0x5DEECE66DULL, noiseIncrement = 0xBULL, noiseStateMask = (1ULL << 48) - 1;

// A state's value in [-1, 1), in double precision (to be rounded to float): its top 32 bits as a
// fraction, kept below 1. Generic so that it runs on vector lanes too (bits: those 32 bits as
// whole numbers).
template <typename T>
QUORVANE_VECTOR_INLINE T noiseValueOf (T bits) noexcept
{
    const T r = bits * (1.0 / 4294967296.0);
    return 2.0 * (r < 0.9999999 ? r : T {} + 0.9999999) - 1.0;
}

// The generator's next value in [-1, 1).
inline float nextNoise (uint64_t& state) noexcept
{
    state = (state * noiseMultiplier + noiseIncrement) & noiseStateMask;
    return (float) noiseValueOf ((double) (uint32_t) (state >> 16));
}

// count calls of nextNoise into out, eight at a time: the generator's state k steps on is
// (a^k s + c (a^(k-1) + ... + 1)) mod 2^48, so eight successive states come from one state by one
// multiply and add on eight 64-bit lanes, and each next eight from those by the same jump of eight.
QUORVANE_VECTOR_INLINE void noiseRun (uint64_t& state, float* out, int count) noexcept
{
    typedef unsigned long long UInt8 __attribute__ ((vector_size (64)));
    typedef long long Int8x64 __attribute__ ((vector_size (64)));
    struct Jumps
    {
        uint64_t factor[8], offset[8]; // [k]: k + 1 steps
    };
    static constexpr Jumps jumps = [] {
        Jumps j {};
        uint64_t f = 1, o = 0;
        for (int k = 0; k < 8; ++k)
        {
            f *= noiseMultiplier;
            o = o * noiseMultiplier + noiseIncrement;
            j.factor[k] = f;
            j.offset[k] = o;
        }
        return j;
    }();
    const uint64_t eightFactor = jumps.factor[7], eightOffset = jumps.offset[7];

    int i = 0;
    if (count >= 8)
    {
        UInt8 factors, offsets;
        std::memcpy (&factors, jumps.factor, sizeof (factors));
        std::memcpy (&offsets, jumps.offset, sizeof (offsets));
        UInt8 states = (factors * state + offsets) & noiseStateMask;
        for (;; i += 8)
        {
            const Int8x64 bits = (Int8x64) ((states >> 16) & 0xffffffffULL);
            const Lanes::Float8 values = __builtin_convertvector (noiseValueOf (__builtin_convertvector (bits, Lanes::Double8)), Lanes::Float8);
            std::memcpy (out + i, &values, sizeof (values));
            state = states[7];
            if (i + 16 > count)
                break;
            states = (states * eightFactor + eightOffset) & noiseStateMask;
        }
        i += 8;
    }
    for (; i < count; ++i)
        out[i] = nextNoise (state);
}
} // namespace Dsp
