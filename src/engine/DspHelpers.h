#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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
inline T expm1Series (T x) noexcept
{
    return x * (1.0 + x * (1.0 / 2.0 + x * (1.0 / 6.0 + x * (1.0 / 24.0 + x * (1.0 / 120.0 + x * (1.0 / 720.0
               + x * (1.0 / 5040.0 + x * (1.0 / 40320.0 + x * (1.0 / 362880.0 + x * (1.0 / 3628800.0
               + x * (1.0 / 39916800.0)))))))))));
}

// The series to the 7th power, for |x| <= expm1ShortSeriesLimit (truncation error below 1e-13 of
// the result): every voice step at the engine's rates.
constexpr float expm1ShortSeriesLimit = 0.0625f;

template <typename T>
inline T expm1ShortSeries (T x) noexcept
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

inline float exp10 (float x) noexcept
{
#if defined(__GLIBC__)
    return ::exp10f (x);
#else
    return std::pow (10.0f, x);
#endif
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
inline float saturate (float x) noexcept
{
    const double ax = std::fabs ((double) x);
    const double y = (ax < 9.0 ? ax : 9.0) * 0.5;
    const double y2 = y * y;
    const double n = y * (135135.0 + y2 * (17325.0 + y2 * (378.0 + y2)));
    const double d = 135135.0 + y2 * (62370.0 + y2 * (3150.0 + 28.0 * y2));
    double magnitude = 2.0 * n * d / (d * d + n * n);
    magnitude = magnitude < 1.0 ? magnitude : 1.0;
    magnitude = ax < 9.0 ? magnitude : (ax >= 9.0 ? 1.0 : 0.0);
    return (float) (x < 0.0f ? -magnitude : magnitude);
}

// saturate() applied to count values (a multiple of 2), lane for lane bit-identical to it; two
// double-precision lanes at a time where the processor has them. Inline, for a pair or two.
inline void saturatePairs (const float* in, float* out, int count) noexcept
{
#if defined(__SSE2__)
    const __m128d absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    const __m128d signMask = _mm_castsi128_pd (_mm_set1_epi64x ((long long) 0x8000000000000000ULL));
    const __m128d nine = _mm_set1_pd (9.0), one = _mm_set1_pd (1.0), half = _mm_set1_pd (0.5), zero = _mm_setzero_pd();

    for (int i = 0; i < count; i += 2)
    {
        const __m128d x = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (in + i))));
        const __m128d ax = _mm_and_pd (x, absMask);
        const __m128d y = _mm_mul_pd (_mm_min_pd (ax, nine), half); // NaN takes the 9
        const __m128d y2 = _mm_mul_pd (y, y);
        const __m128d n = _mm_mul_pd (y, _mm_add_pd (_mm_set1_pd (135135.0),
                                                     _mm_mul_pd (y2, _mm_add_pd (_mm_set1_pd (17325.0),
                                                                                 _mm_mul_pd (y2, _mm_add_pd (_mm_set1_pd (378.0), y2))))));
        const __m128d d = _mm_add_pd (_mm_set1_pd (135135.0),
                                      _mm_mul_pd (y2, _mm_add_pd (_mm_set1_pd (62370.0),
                                                                  _mm_mul_pd (y2, _mm_add_pd (_mm_set1_pd (3150.0),
                                                                                              _mm_mul_pd (_mm_set1_pd (28.0), y2))))));
        __m128d m = _mm_div_pd (_mm_mul_pd (_mm_mul_pd (_mm_set1_pd (2.0), n), d),
                                _mm_add_pd (_mm_mul_pd (d, d), _mm_mul_pd (n, n)));
        m = _mm_min_pd (m, one);
        m = _mm_or_pd (_mm_and_pd (_mm_cmplt_pd (ax, nine), m), _mm_and_pd (_mm_cmpge_pd (ax, nine), one));
        m = _mm_xor_pd (m, _mm_and_pd (_mm_cmplt_pd (x, zero), signMask));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (out + i), _mm_castps_si128 (_mm_cvtpd_ps (m)));
    }
#else
    for (int i = 0; i < count; ++i)
        out[i] = saturate (in[i]);
#endif
}

// The same for longer runs (count a multiple of 2): four lanes at a time on processors with AVX.
void saturate (const float* in, float* out, int count) noexcept;

// One-pole low-pass coefficient for a corner frequency, and for a time constant.
inline float coefficientForFrequency (double frequency, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-twoPi * frequency / sampleRate));
}

inline float coefficientForTime (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

// The 48-bit linear congruential generator of the drand48 family; returns a value in [-1, 1).
inline float nextNoise (uint64_t& state) noexcept
{
    state = (state * 0x5DEECE66DULL + 0xBULL) & ((1ULL << 48) - 1);
    const auto bits = (uint32_t) (state >> 16);
    double r = (double) bits * (1.0 / 4294967296.0);
    r = r < 0.9999999 ? r : 0.9999999;
    return (float) (2.0 * r - 1.0);
}
} // namespace Dsp
