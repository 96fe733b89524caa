/*
 * Small measurements on rendered mono audio, each over a half-open sample range [from, to).
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Measurements on rendered audio.
namespace SignalAnalysis
{
// The upper bound is clamped to the signal's length, and an empty or inverted range gives 0.
inline double rms (const std::vector<float>& x, size_t from = 0, size_t to = (size_t) -1)
{
    to = std::min (to, x.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

inline double mean (const std::vector<float>& x, size_t from = 0, size_t to = (size_t) -1)
{
    to = std::min (to, x.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i];
    return to > from ? sum / (double) (to - from) : 0.0;
}

// Gives the largest absolute sample value, or 0 for an empty range.
inline float peak (const std::vector<float>& x, size_t from = 0, size_t to = (size_t) -1)
{
    to = std::min (to, x.size());
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max (p, std::fabs (x[i]));
    return p;
}

// True when every sample is finite, within [-limit, limit] and not subnormal.
inline bool isClean (const std::vector<float>& x, float limit = 1.0f)
{
    // Subnormal samples fail the check as well as infinite, NaN or out-of-range ones.
    for (float v : x)
        if (! std::isfinite (v) || std::fabs (v) > limit || std::fpclassify (v) == FP_SUBNORMAL)
            return false;
    return true;
}

// Fundamental frequency by autocorrelation over [from, to), searching periods for minHz..maxHz,
// refined by parabolic interpolation.
inline double fundamental (const std::vector<float>& x, double sampleRate, double minHz, double maxHz,
                           size_t from, size_t to)
{
    to = std::min (to, x.size());
    // The frame is copied to double precision and its mean is removed so that a DC offset cannot
    // dominate the correlation.
    std::vector<double> frame (x.begin() + (long) from, x.begin() + (long) to);
    double m = 0.0;
    for (double v : frame)
        m += v;
    m /= (double) frame.size();
    for (double& v : frame)
        v -= m;

    // The search bounds come from the frequency limits: at 48000 Hz with 50 to 1000 Hz, lags run
    // from 48 to 960.
    const auto minLag = (size_t) std::floor (sampleRate / maxHz);
    const auto maxLag = (size_t) std::ceil (sampleRate / minHz);
    // Every lag sums the same n products so their correlations compare fairly. The frame needs
    // more than maxLag + 1 samples.
    const size_t n = frame.size() - maxLag - 1;

    std::vector<double> r (maxLag + 2, 0.0);
    // The correlation is also computed one lag beyond each end of the search range, because the
    // peak test and the parabola read both neighbours.
    for (size_t lag = minLag > 0 ? minLag - 1 : 0; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += frame[i] * frame[i + lag];
        r[lag] = sum;
    }

    // The first lag whose correlation comes close to the strongest one is the period.
    double best = 0.0;
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        best = std::max (best, r[lag]);

    size_t lagAtPeak = minLag;
    // Taking the first local maximum within 90 % of the best one avoids settling on a multiple of
    // the period. Starting at lag 1 or later keeps lag - 1 valid.
    for (size_t lag = std::max<size_t> (minLag, 1); lag <= maxLag; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            lagAtPeak = lag;
            break;
        }

    // A parabola is fitted through the three correlations. For example, a = 0.8, b = 1 and c = 0.9
    // give a shift of 0.5 × -0.1 / -0.3 ≈ 0.167, so lag 100 becomes 100.167, which is about 479.2
    // Hz at 48000 Hz.
    const double a = r[lagAtPeak - 1], b = r[lagAtPeak], c = r[lagAtPeak + 1];
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return sampleRate / ((double) lagAtPeak + shift);
}
} // namespace SignalAnalysis
