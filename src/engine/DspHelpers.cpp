/*
 * Picks the form of saturate() the processor can run. On x86-64 builds with GCC or Clang it uses a
 * four-lane AVX loop when the CPU reports AVX at start-up; otherwise every sample goes to the
 * two-lane form.
 */
#include "DspHelpers.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 // Left undefined on other targets, where the #if tests below read it as 0.
 #define QUORVANE_AVX_SATURATE 1
#endif

namespace Dsp
{
#if QUORVANE_AVX_SATURATE
namespace
{
// Four lanes of saturate(): the same double-precision operations in the same order as the scalar
// and two-lane forms, without fused multiply-add, so the results are identical.
__attribute__ ((target ("avx"))) void saturateAvx (const float* in, float* out, int count) noexcept
{
    const __m256d absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
    const __m256d signMask = _mm256_castsi256_pd (_mm256_set1_epi64x ((long long) 0x8000000000000000ULL));
    const __m256d nine = _mm256_set1_pd (9.0), one = _mm256_set1_pd (1.0), half = _mm256_set1_pd (0.5), zero = _mm256_setzero_pd();

    int i = 0;
    // Four samples per pass; whatever remains (for count 10, the last two) goes to saturatePairs.
    for (; i + 4 <= count; i += 4)
    {
        const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (in + i));
        const __m256d ax = _mm256_and_pd (x, absMask);
        const __m256d y = _mm256_mul_pd (_mm256_min_pd (ax, nine), half); // NaN takes the 9
        const __m256d y2 = _mm256_mul_pd (y, y);
        const __m256d n = _mm256_mul_pd (y, _mm256_add_pd (_mm256_set1_pd (135135.0),
                                                           _mm256_mul_pd (y2, _mm256_add_pd (_mm256_set1_pd (17325.0),
                                                                                             _mm256_mul_pd (y2, _mm256_add_pd (_mm256_set1_pd (378.0), y2))))));
        const __m256d d = _mm256_add_pd (_mm256_set1_pd (135135.0),
                                         _mm256_mul_pd (y2, _mm256_add_pd (_mm256_set1_pd (62370.0),
                                                                           _mm256_mul_pd (y2, _mm256_add_pd (_mm256_set1_pd (3150.0),
                                                                                                             _mm256_mul_pd (_mm256_set1_pd (28.0), y2))))));
        __m256d m = _mm256_div_pd (_mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), n), d),
                                   _mm256_add_pd (_mm256_mul_pd (d, d), _mm256_mul_pd (n, n)));
        m = _mm256_min_pd (m, one);
        // Lanes at 9 or beyond, infinities included, give exactly 1; a NaN fails both comparisons
        // and gives 0, as in the scalar form.
        m = _mm256_or_pd (_mm256_and_pd (_mm256_cmp_pd (ax, nine, _CMP_LT_OQ), m),
                          _mm256_and_pd (_mm256_cmp_pd (ax, nine, _CMP_GE_OQ), one));
        // Only a negative input sets the sign bit, so -0 comes out +0.
        m = _mm256_xor_pd (m, _mm256_and_pd (_mm256_cmp_pd (x, zero, _CMP_LT_OQ), signMask));
        _mm_storeu_ps (out + i, _mm256_cvtpd_ps (m));
    }

    saturatePairs (in + i, out + i, count - i);
}

// Worked out once during static initialisation; __builtin_cpu_init must come first because this
// may run before the runtime has read the CPU's features.
const bool hasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();
} // namespace
#endif

void saturate (const float* in, float* out, int count) noexcept
{
#if QUORVANE_AVX_SATURATE
    if (hasAvx)
    {
        saturateAvx (in, out, count);
        return;
    }
#endif
    saturatePairs (in, out, count);
}
} // namespace Dsp
