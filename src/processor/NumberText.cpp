/*
 * Reads and writes numbers as text in one fixed decimal form, whatever the process locale.
 * scanDecimal finds how far a decimal extends and the power of ten of its leading non-zero digit.
 * convert turns that span into a double with std::from_chars, and each public reader decides how
 * much of the text must be consumed. formatFixed and toFloat handle the other direction.
 */
#include "NumberText.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace
{
bool isAsciiDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// magnitude lets convert tell an overflow from an underflow without the parsed value.
struct Scan
{
    const char* stop = nullptr; // past the decimal; equals the start when there is none
    bool negative = false;
    bool zero = true;           // no digit but 0
    long long magnitude = 0;    // decimal exponent of the leading digit, when not zero
};

// The longest decimal at `begin`. The exponent is read saturating, so that a run of digits of any
// length leaves the magnitude meaningful.
Scan scanDecimal (const char* begin, const char* end) noexcept
{
    Scan scan;
    scan.stop = begin;
    const char* p = begin;

    if (p < end && (*p == '+' || *p == '-'))
        scan.negative = *p++ == '-';

    const char* const wholeStart = p;
    while (p < end && isAsciiDigit (*p))
        ++p;
    const char* const wholeEnd = p;

    const char* fractionStart = p;
    const char* fractionEnd = p;
    if (p < end && *p == '.')
    {
        fractionStart = ++p;
        while (p < end && isAsciiDigit (*p))
            ++p;
        fractionEnd = p;
    }

    // A sign with no digits, or a lone point, is no decimal, and stop stays at begin.
    if (wholeStart == wholeEnd && fractionStart == fractionEnd)
        return scan;

    scan.stop = p;

    long long exponent = 0;
    // The exponent counts only when a digit follows the e. "2e" or "2e+" leave stop before the e,
    // so readDecimal rejects them and readLeadingDecimal reads 2.
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (q < end && (*q == '+' || *q == '-'))
            negativeExponent = *q++ == '-';

        const char* const exponentStart = q;
        // Digits past the cap are consumed but no longer added, so the exponent stays below about
        // 1e10 and cannot overflow.
        for (; q < end && isAsciiDigit (*q); ++q)
            if (exponent < 1000000000LL)
                exponent = exponent * 10 + (*q - '0');

        if (q > exponentStart)
        {
            scan.stop = q;
            exponent = negativeExponent ? -exponent : exponent;
        }
        else
        {
            exponent = 0;
        }
    }

    // The magnitude is the power of ten of the first non-zero digit. "123" gives 2, and "0.0025e3"
    // gives -3 + 3 = 0 for 2.5.
    for (const char* d = wholeStart; d < wholeEnd; ++d)
        if (*d != '0')
        {
            scan.zero = false;
            scan.magnitude = (long long) (wholeEnd - d) - 1 + exponent;
            return scan;
        }

    for (const char* d = fractionStart; d < fractionEnd; ++d)
        if (*d != '0')
        {
            scan.zero = false;
            scan.magnitude = -(long long) (d - fractionStart) - 1 + exponent;
            return scan;
        }

    return scan;
}

// Converts a span that scanDecimal accepted whole.
double convert (const char* begin, const Scan& scan) noexcept
{
    // std::from_chars rejects a leading '+', so it is stepped over; a '-' is left for it to read.
    if (*begin == '+')
        ++begin;

    double value = 0.0;
    const auto [stop, error] = std::from_chars (begin, scan.stop, value, std::chars_format::general);

    // On out-of-range, from_chars leaves value unset, so the result comes from the scan. "1e400"
    // (magnitude 400) gives infinity, and "-1e-400" gives negative zero.
    if (error == std::errc::result_out_of_range)
    {
        const double limit = scan.magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return scan.negative ? -limit : limit;
    }

    jassert (error == std::errc() && stop == scan.stop);
    return value;
}

bool isCSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

namespace NumberText
{
std::optional<double> readDecimal (const juce::String& text)
{
    // The whole trimmed text must be one decimal: " 0.5 " reads 0.5, while "0.5x" and "" fail.
    const auto utf8 = text.trim().toStdString();
    const char* const begin = utf8.data();
    const char* const end = begin + utf8.size();

    const auto scan = scanDecimal (begin, end);
    if (scan.stop == begin || scan.stop != end)
        return std::nullopt;

    return convert (begin, scan);
}

double readLeadingDecimal (const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    const char* const begin = utf8.data();

    const auto scan = scanDecimal (begin, begin + utf8.size());
    return scan.stop == begin ? 0.0 : convert (begin, scan);
}

std::optional<int> readWholeNumber (const juce::String& text)
{
    // The value must be finite, whole and within int: "1.1e1" gives 11, while "11.5" and "3e9"
    // fail.
    const auto value = readDecimal (text);
    if (! value.has_value() || ! std::isfinite (*value) || *value != std::floor (*value)
        || *value < (double) INT_MIN || *value > (double) INT_MAX)
        return std::nullopt;

    return (int) *value;
}

int readLeadingInteger (const juce::String& text)
{
    // c_str guarantees a terminating null, which ends both loops without a length check.
    const auto utf8 = text.toStdString();
    const char* p = utf8.c_str();

    while (isCSpace (*p))
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    long long value = 0;
    for (; isAsciiDigit (*p); ++p)
        value = std::min (value * 10 + (*p - '0'), (long long) INT_MAX + 1);

    value = negative ? -value : value;
    return (int) juce::jlimit ((long long) INT_MIN, (long long) INT_MAX, value);
}

juce::String formatFixed (double value, int decimals)
{
    // Room for every double in fixed notation (309 digits before the point) and the decimals.
    std::array<char, 400> text {};
    // decimals is clamped to 0..60 to match the buffer, and any to_chars error gives an empty
    // string.
    const auto [stop, error] = std::to_chars (text.data(), text.data() + text.size(), value,
                                              std::chars_format::fixed, juce::jlimit (0, 60, decimals));
    if (error != std::errc())
        return {};

    return juce::String (text.data(), (size_t) (stop - text.data()));
}

float toFloat (double value) noexcept
{
    constexpr double largest = (double) std::numeric_limits<float>::max();
    // Converting a double outside the float range is undefined in C++, so such values map to the
    // infinity of their sign instead.
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return (float) value;
}
} // namespace NumberText
