#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Numbers in text that comes from outside (states, presets, mapping files, a host's typed
// values) and numbers written for people. The framework's own readers overflow an int on long
// exponents, and the C library's follow the process locale; these do neither, at any length.
namespace NumberText
{
// The whole text, trimmed, in the decimal form states and presets use: an optional sign, digits
// with an optional point (a digit on at least one side), an optional exponent. Nothing else: no
// "nan", "inf", hexadecimal or suffix. A value beyond the double range reads as an infinity of
// its sign, one too small for it as zero.
std::optional<double> readDecimal (const juce::String& text);

// The longest decimal at the start of the text after white space ("0.25 Hz" reads 0.25); 0 when
// the text does not start with one.
double readLeadingDecimal (const juce::String& text);

// A decimal spelling of a whole number that fits an int ("11", "+11", "11.0", "1.1e1").
std::optional<int> readWholeNumber (const juce::String& text);

// The C library's atoi rules (white space, a sign, the digits up to the first other character, 0
// when there are none), saturating instead of overflowing.
int readLeadingInteger (const juce::String& text);

// Fixed notation with exactly `decimals` digits after a point, whatever the process locale.
juce::String formatFixed (double value, int decimals);

// A double as a float, saturating to an infinity where the float range ends.
float toFloat (double value) noexcept;
} // namespace NumberText
