#pragma once

#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// Marks a loop-heavy function (on its definition only) to be compiled three times, for processors
// with AVX-512 (x86-64-v4: F, BW, CD, DQ, VL), with AVX2, and for the baseline, with the choice made
// once at load time. No build uses fused multiply-add (the project compiles with
// -ffp-contract=off), so all give the same results; the wider ones only save instructions
// (three-operand forms, blends, wider registers). GCC on Linux x86-64 only: Clang wants the
// attribute on every declaration and cannot clone templates. Not under the sanitizers, whose
// runtimes are not ready when the loader picks the clone.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && ! defined(__clang__) \
    && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
 #define QUORVANE_ISA_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "avx2", "default")))
#else
 #define QUORVANE_ISA_CLONES
#endif

// For every function that takes or returns vectors: inlined wherever it is called. A copy left
// out of line would be compiled for the baseline, which passes 32- and 64-byte vectors in memory,
// while a caller built for AVX passes them in registers: the copy would read garbage.
#define QUORVANE_VECTOR_INLINE __attribute__ ((always_inline)) inline

// Four-lane float and integer vectors (the compiler's vector extensions: SSE on x86, NEON on ARM)
// for loops over the eight voices. Each operation is the lane-wise IEEE operation of the scalar
// code it replaces, so results match that code bit for bit; the helpers spell out the scalar
// semantics of std::max, std::clamp and the comparisons used there.
namespace Lanes
{
typedef float Float4 __attribute__ ((vector_size (16)));
typedef int Int4 __attribute__ ((vector_size (16))); // masks: -1 true, 0 false
// Four double lanes: one AVX register, or two SSE2 registers where AVX is not available.
typedef double Double4 __attribute__ ((vector_size (32)));
typedef unsigned long long UInt4 __attribute__ ((vector_size (32)));
// All eight voices: one AVX register of floats and one AVX-512 register of doubles where the
// processor has them, and two or four narrower registers otherwise.
typedef float Float8 __attribute__ ((vector_size (32)));
typedef double Double8 __attribute__ ((vector_size (64)));

typedef int Int8 __attribute__ ((vector_size (32)));

QUORVANE_VECTOR_INLINE Float8 join (Float4 low, Float4 high) noexcept { return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7); }
QUORVANE_VECTOR_INLINE Int4 lowHalf (Int8 v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
QUORVANE_VECTOR_INLINE Int4 highHalf (Int8 v) noexcept { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }
QUORVANE_VECTOR_INLINE Float4 lowHalf (Float8 v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
QUORVANE_VECTOR_INLINE Float4 highHalf (Float8 v) noexcept { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }

QUORVANE_VECTOR_INLINE Float4 load (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

QUORVANE_VECTOR_INLINE void store (float* p, Float4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }


QUORVANE_VECTOR_INLINE Float4 splat (float x) noexcept { return Float4 { x, x, x, x }; }

QUORVANE_VECTOR_INLINE Float4 select (Int4 mask, Float4 whenTrue, Float4 whenFalse) noexcept { return mask ? whenTrue : whenFalse; }

// std::max (a, b): b only when a < b. (maxps (x, y) is x > y ? x : y, NaN and signed zeros included.)
QUORVANE_VECTOR_INLINE Float4 max (Float4 a, Float4 b) noexcept
{
#if defined(__SSE2__)
    return (Float4) _mm_max_ps ((__m128) b, (__m128) a);
#else
    return select (a < b, b, a);
#endif
}

// hi < v ? hi : v, the inner step of std::clamp.
QUORVANE_VECTOR_INLINE Float4 minOf (Float4 hi, Float4 v) noexcept
{
#if defined(__SSE2__)
    return (Float4) _mm_min_ps ((__m128) hi, (__m128) v);
#else
    return select (hi < v, hi, v);
#endif
}

// std::clamp (v, lo, hi) for lo <= hi: when v < lo the inner step leaves v, which max then raises.
QUORVANE_VECTOR_INLINE Float4 clamp (Float4 v, Float4 lo, Float4 hi) noexcept { return max (minOf (hi, v), lo); }

// mask ? x : 0.
QUORVANE_VECTOR_INLINE Float4 keep (Int4 mask, Float4 x) noexcept { return (Float4) (mask & (Int4) x); }

QUORVANE_VECTOR_INLINE Float4 abs (Float4 v) noexcept { return (Float4) ((Int4) v & 0x7fffffff); }

QUORVANE_VECTOR_INLINE bool any (Int4 mask) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_ps ((__m128) mask) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

// The same helpers on all eight voices at once (one AVX register, two SSE registers otherwise).
QUORVANE_VECTOR_INLINE Float8 load8 (const float* p) noexcept
{
    Float8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

QUORVANE_VECTOR_INLINE void store (float* p, Float8 v) noexcept { std::memcpy (p, &v, sizeof (v)); }
QUORVANE_VECTOR_INLINE Float8 splat8 (float x) noexcept { return Float8 { x, x, x, x, x, x, x, x }; }
QUORVANE_VECTOR_INLINE Float8 select (Int8 mask, Float8 whenTrue, Float8 whenFalse) noexcept { return mask ? whenTrue : whenFalse; }
// Written as the comparisons they mean: the compiler makes them maxps and minps, whose operand
// order gives exactly these results for NaNs and signed zeros.
QUORVANE_VECTOR_INLINE Float8 max (Float8 a, Float8 b) noexcept { return a < b ? b : a; }
QUORVANE_VECTOR_INLINE Float8 minOf (Float8 hi, Float8 v) noexcept { return hi < v ? hi : v; }
QUORVANE_VECTOR_INLINE Float8 clamp (Float8 v, Float8 lo, Float8 hi) noexcept { return max (minOf (hi, v), lo); }
QUORVANE_VECTOR_INLINE Float8 keep (Int8 mask, Float8 x) noexcept { return (Float8) (mask & (Int8) x); }
QUORVANE_VECTOR_INLINE Float8 abs (Float8 v) noexcept { return (Float8) ((Int8) v & 0x7fffffff); }
QUORVANE_VECTOR_INLINE bool any (Int8 mask) noexcept { return any (lowHalf (mask) | highHalf (mask)); }

// Eight rows of eight lanes turned into eight columns: columns[l][k] is rows[k][l]. Lets a sum
// over lanes, taken in a fixed order, run for eight rows at once.
QUORVANE_VECTOR_INLINE void transpose (const Float8 (&rows)[8], Float8 (&columns)[8]) noexcept
{
    Float8 t[8], u[8];
    for (int k = 0; k < 8; k += 2)
    {
        t[k] = __builtin_shufflevector (rows[k], rows[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[k + 1] = __builtin_shufflevector (rows[k], rows[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    // u[l] (l < 4): lanes l and l + 4 of rows 0 to 3; u[l + 4]: the same of rows 4 to 7.
    for (int r = 0; r < 8; r += 4)
        for (int k = 0; k < 2; ++k)
        {
            const int l = r / 4 * 4 + 2 * k;
            u[l] = __builtin_shufflevector (t[r + k], t[r + k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[l + 1] = __builtin_shufflevector (t[r + k], t[r + k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    for (int l = 0; l < 4; ++l)
    {
        columns[l] = __builtin_shufflevector (u[l], u[l + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        columns[l + 4] = __builtin_shufflevector (u[l], u[l + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}
} // namespace Lanes
