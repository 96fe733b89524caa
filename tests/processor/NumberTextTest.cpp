/*
 * Tests the NumberText conversions between text and numbers. readDecimal accepts a whole string
 * only in a strict decimal form. readLeadingDecimal and readLeadingInteger take whatever number
 * starts a string and give 0 when none does. readWholeNumber accepts only values that are exact
 * ints. formatFixed must produce the same text as printf in the C locale. toFloat narrows doubles,
 * saturating to infinity. Inputs of tens of thousands of digits check that length alone does not
 * change a result or make a read fail.
 */
#include "processor/NumberText.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
// Expected result when a read goes past the double range.
constexpr double inf = std::numeric_limits<double>::infinity();

// Builds long runs, such as 100000 nines, to test inputs of extreme length.
juce::String digits (const char* run, int count)
{
    return juce::String::repeatedString (run, count);
}
} // namespace

TEST (NumberTextTest, DecimalsReadWholeInTheStrictFormAtAnyLength)
{
    struct Case
    {
        const char* what;
        juce::String text;
        // nullopt means the text must be rejected.
        std::optional<double> expected;
    };
    // Out-of-range values saturate to infinity or zero rather than failing, and leading zeros of
    // any length are skipped. A lone sign or point, suffixes, commas, nan, inf, hex and inner
    // spaces all fail.
    const Case cases[] = {
        { "plain", "0.5", 0.5 },
        { "plus sign", "+1", 1.0 },
        { "no whole digits", ".5", 0.5 },
        { "no fraction digits", "5.", 5.0 },
        { "exponent", "1e-3", 0.001 },
        { "capital exponent", "1E-3", 0.001 },
        { "surrounding white space", " 0.25\t", 0.25 },
        { "negative zero", "-0", 0.0 },
        { "correctly rounded", "0.1", 0.1 },
        { "long exponent", "1e" + digits ("9", 100000), inf },
        { "long negative exponent", "-1e" + digits ("9", 100000), -inf },
        { "long exponent towards zero", "1e-" + digits ("9", 100000), 0.0 },
        { "long whole part", "1" + digits ("0", 100000), inf },
        { "long leading zeros", digits ("0", 100000) + "1.5", 1.5 },
        { "long fraction", "0." + digits ("0", 100000) + "1", 0.0 },
        { "hexadecimal", "0x1", std::nullopt },
        { "empty", "", std::nullopt },
        { "lone sign", "-", std::nullopt },
        { "lone point", ".", std::nullopt },
        { "suffix", "1.0f", std::nullopt },
        { "comma", "1,5", std::nullopt },
        { "exponent without digits", "1e", std::nullopt },
        { "not a number", "nan", std::nullopt },
        { "infinity", "inf", std::nullopt },
        { "two signs", "+-1", std::nullopt },
        { "digits of another script", juce::String::fromUTF8 ("\xd9\xa3"), std::nullopt },
        { "inner space", "1 5", std::nullopt },
    };

    // The optional doubles are compared exactly, so "0.1" must round to the nearest double. Since
    // -0.0 equals 0.0, the sign of zero is not checked.
    for (const auto& c : cases)
        EXPECT_EQ (NumberText::readDecimal (c.text), c.expected) << c.what;
}

TEST (NumberTextTest, LeadingNumbersAndIntegersStopWhereTheNumberEnds)
{
    struct Decimal
    {
        juce::String text;
        double expected;
    };
    // An 'e' or 'e+' with no digits after it ends the number before it, so "1e" reads 1 and "2e+"
    // reads 2. Text that starts with no number, such as "abc" or ".e3", reads 0.
    const Decimal decimals[] = { { "0.25 Hz", 0.25 }, { "440 Hz", 440.0 }, { "  -3x", -3.0 }, { "1e", 1.0 },
                                 { "2e+", 2.0 },      { "abc", 0.0 },      { "", 0.0 },        { ".e3", 0.0 },
                                 { "1e" + digits ("7", 50000) + " Hz", inf } };
    for (const auto& c : decimals)
        EXPECT_EQ (NumberText::readLeadingDecimal (c.text), c.expected) << c.text.substring (0, 20);

    struct Integer
    {
        juce::String text;
        int expected;
    };
    // Integers clamp to INT_MAX or INT_MIN instead of wrapping, however many digits follow.
    const Integer integers[] = { { " 12x", 12 }, { "-5", -5 }, { "+7", 7 }, { "", 0 }, { "x1", 0 },
                                 { "99999999999", INT_MAX }, { "-99999999999", INT_MIN }, { digits ("9", 10000), INT_MAX } };
    for (const auto& c : integers)
        EXPECT_EQ (NumberText::readLeadingInteger (c.text), c.expected) << c.text.substring (0, 20);

    struct Whole
    {
        juce::String text;
        std::optional<int> expected;
    };
    // Any decimal form whose value is a whole int is accepted, so "1.1e1" gives 11. 11.5,
    // 2147483648 (one past INT_MAX) and huge exponents give nullopt.
    const Whole wholes[] = { { "11", 11 },           { "+11", 11 },          { "11.0", 11 },         { "1.1e1", 11 },
                             { "-3", -3 },           { "2147483647", INT_MAX }, { "11.5", std::nullopt }, { "", std::nullopt },
                             { "x", std::nullopt }, { "2147483648", std::nullopt }, { "1e" + digits ("9", 1000), std::nullopt } };
    for (const auto& c : wholes)
        EXPECT_EQ (NumberText::readWholeNumber (c.text), c.expected) << c.text.substring (0, 20);
}

TEST (NumberTextTest, FixedNotationMatchesTheCLibraryInTheCLocale)
{
    // snprintf follows LC_NUMERIC, so the comparison holds only while the C locale, with its
    // decimal point, is in force.
    ASSERT_STREQ (std::setlocale (LC_NUMERIC, nullptr), "C");

    juce::Random random (11);
    for (int i = 0; i < 20000; ++i)
    {
        // Halves of the last digit shown, where rounding is decided, and plain random values.
        const int decimals = i % 4;
        // Even i gives decimals 0 or 2 with a random float widened to double, in -100..2900. Odd i
        // gives decimals 1 or 3 with a whole number plus 0.5, scaled so the half falls just past
        // the last shown digit. For example, 12345.5 with 3 decimals becomes 12.3455.
        const double value = i % 2 == 0 ? (double) (float) (random.nextDouble() * 3000.0 - 100.0)
                                        : (std::floor (random.nextDouble() * 1.0e5) + 0.5) / std::pow (10.0, decimals);
        char expected[128];
        std::snprintf (expected, sizeof (expected), "%.*f", decimals, value);
        // ASSERT stops at the first mismatch and prints the value and the decimal count.
        ASSERT_EQ (NumberText::formatFixed (value, decimals), juce::String (expected)) << value << " " << decimals;
    }
}

TEST (NumberTextTest, FloatsSaturateWhereTheirRangeEnds)
{
    // Doubles beyond the float range become signed infinity. Float max and in-range values keep
    // their nearest float, and NaN stays NaN.
    EXPECT_EQ (NumberText::toFloat (1.0e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ (NumberText::toFloat (-1.0e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (NumberText::toFloat (0.1), 0.1f);
    EXPECT_EQ (NumberText::toFloat ((double) std::numeric_limits<float>::max()), std::numeric_limits<float>::max());
    EXPECT_TRUE (std::isnan (NumberText::toFloat (std::nan (""))));
}
