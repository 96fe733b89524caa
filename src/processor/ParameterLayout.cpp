/*
 * Builds the processor's parameter layout, adding parameters in the same order as
 * ParameterIDs::all, entry by entry. It also supplies the text conversions the float knobs use.
 * Each float parameter spans 0..1 and shows its position through clockText, with an optional unit
 * reading. Typed text is read back through positionFromText.
 */
#include "ParameterLayout.h"

#include "../engine/Constants.h"
#include "NumberText.h"
#include "ParameterIDs.h"

#include <cmath>

namespace
{
// Hosts may run with a comma-decimal locale and must still read back the texts they show.
juce::String fixed (float value, int decimals)
{
    return NumberText::formatFixed ((double) value, decimals);
}

UnitReading tuneReading (float lo, float hi)
{
    return [lo, hi] (float x) { return fixed (lo * std::pow (hi / lo, x), 2) + " Hz"; };
}

const UnitReading percentReading = [] (float x) { return fixed (x * 100.0f, 1) + " %"; };
const UnitReading semitoneReading = [] (float x) { return fixed ((x - 0.9f) * 2.0f * 12.0f, 2) + " st"; };
const UnitReading wholePercentReading = [] (float x) { return fixed (x * 100.0f, 0) + "%"; };
// The reading spans 0.080 Hz at 0 to 120.000 Hz at 1 (1500 × 0.08).
const UnitReading lfoRateReading = [] (float x) { return fixed (std::pow (1500.0f, x) * 0.08f, 3) + " Hz"; };
// The reading spans 31.0 ms at 0 to 1161.0 ms at 1, rising exponentially in between.
const UnitReading delayTimeReading = [] (float x) {
    return fixed ((std::expm1 (4.4f * x) / std::expm1 (4.4f) * 1.13f + 0.031f) * 1000.0f, 1) + " ms";
};
} // namespace

juce::String clockText (float position, const UnitReading& unitReading, int maximumLength)
{
    // The travel covers 600 minutes from 7:00. Position 0 is minute 420; 0.5 is 720 (12:00); 1 is
    // 1020 (17:00, shown as 5:00).
    const float x = juce::jlimit (0.0f, 1.0f, position);
    const int minutes = 420 + (int) std::nearbyint (x * 600.0f); // ties to even
    // Maps the 24-hour count to 1..12: 12 stays 12, 13 becomes 1, 17 becomes 5.
    const int hour = ((minutes / 60) - 1) % 12 + 1;

    juce::String text;
    text << hour << ":" << juce::String (minutes % 60).paddedLeft ('0', 2);
    if (unitReading)
        text << " (" << unitReading (x) << ")";

    // A short maximumLength can cut off the unit reading or part of the time.
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

float positionFromText (const juce::String& input)
{
    const auto text = input.trim();
    const int colon = text.indexOfChar (':');

    // Hours 1 to 6 count as afternoon and 7 to 12 as morning. "9:30" gives 150/600 = 0.25 and
    // "2:00" gives 420/600 = 0.7. "6:00" would be 1.1 and is capped at 1.
    if (colon >= 0)
    {
        int hour = NumberText::readLeadingInteger (text.substring (0, colon));
        const int minute = NumberText::readLeadingInteger (text.substring (colon + 1));

        // Out-of-range fields give 0; readLeadingInteger reads "9:3x" as 9 and 3.
        if (hour < 1 || hour > 12 || minute < 0 || minute > 59)
            return 0.0f;

        if (hour <= 6)
            hour += 12;

        return std::min (1.0f, (float) (hour * 60 + minute - 420) / 600.0f);
    }

    // Without a colon, the leading decimal is clamped into 0..1, so "0.25 Hz" gives 0.25 and "2"
    // gives 1.
    return (float) juce::jlimit (0.0, 1.0, NumberText::readLeadingDecimal (text));
}

void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
               const juce::String& name, float defaultPosition, UnitReading unitReading)
{
    // The unit reading is moved into the text lambda, and every float parameter shares the same
    // text-to-value function.
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction ([reading = std::move (unitReading)] (float value, int maximumLength) {
                              return clockText (value, reading, maximumLength);
                          })
                          .withValueFromStringFunction ([] (const juce::String& text) { return positionFromText (text); });

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                             juce::NormalisableRange<float> (0.0f, 1.0f),
                                                             defaultPosition, attributes));
}

void addBool (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
              const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
}

void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                const juce::String& name, const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int v = 0; v < 8; ++v)
    {
        const auto n = juce::String (v + 1);
        const float lo = Constants::TUNE_MIN_HZ[(size_t) v];
        const float hi = Constants::TUNE_MAX_HZ[(size_t) v];
        // The default position inverts tuneReading, so lo·(hi/lo)^position equals the default
        // frequency.
        const float defaultTune = std::log (Constants::DEFAULT_TUNE_HZ[(size_t) v] / lo) / std::log (hi / lo);

        addFloat (layout, "tune" + n, "Tune " + n, defaultTune, tuneReading (lo, hi));
        addFloat (layout, "sensor" + n, "Sensor " + n, 0.0f, percentReading);
        addBool (layout, "latch" + n, "Latch " + n, false);
    }

    const juce::StringArray modSources { "LFO/CV", "Off", "Voices" };
    for (const auto* pair : { "12", "34", "56", "78" })
    {
        const juce::String p (pair);
        addFloat (layout, "sharp" + p, "Sharp " + p, 0.0f, {});
        addFloat (layout, "mod" + p, "Mod " + p, 0.0f, {});
        // Index 1 makes "Off" the default mod source.
        addChoice (layout, "modsrc" + p, "Mod Source " + p, modSources, 1);
        addBool (layout, "fast" + p, "Fast " + p, false);
    }

    for (const auto* half : { "1234", "5678" })
    {
        const juce::String h (half);
        addFloat (layout, "hold" + h, "Hold " + h, 0.0f, {});
        addFloat (layout, "pitch" + h, "Pitch " + h, 0.9f, semitoneReading);
    }

    addBool (layout, "fmstruct", "FM Structure", false);
    addBool (layout, "totalfb", "Total FB", false);
    addBool (layout, "vibrato", "Vibrato", false);
    addFloat (layout, "holdgate", "Hold Gate", 1.0f, wholePercentReading);
    addFloat (layout, "lfofreqa", "LFO Freq A", 0.3f, lfoRateReading);
    addFloat (layout, "lfofreqb", "LFO Freq B", 0.5f, lfoRateReading);
    addBool (layout, "lfoandor", "LFO AND/OR", false);
    addBool (layout, "lfolink", "LFO Link", false);
    addFloat (layout, "dlytime1", "Delay Time 1", 0.45f, delayTimeReading);
    addFloat (layout, "dlytime2", "Delay Time 2", 0.6f, delayTimeReading);
    addFloat (layout, "dlymod1", "Delay Mod 1", 0.0f, {});
    addFloat (layout, "dlymod2", "Delay Mod 2", 0.0f, {});
    addBool (layout, "dlyself", "Delay Self/LFO", false);
    addBool (layout, "dlytrisq", "Delay Tri/Square", false);
    addFloat (layout, "dlyfb", "Delay FB", 0.35f, {});
    addFloat (layout, "dlymix", "Delay Mix", 0.4f, {});
    addFloat (layout, "distdrive", "Drive", 0.3f, {});
    addFloat (layout, "distmix", "Dist Mix", 0.0f, {});
    addFloat (layout, "volume", "Volume", 0.75f, {});
    addFloat (layout, "extingain", "Ext In Gain", 0.5f, {});
    addChoice (layout, "cvvoices", "CV Voices Source", { "Off", "Sidechain L" }, 0);
    addChoice (layout, "cvdelay", "CV Delay Source", { "Off", "Sidechain R" }, 0);
    // midibase is the one integer parameter, 0..115 with default 60; as a stepped range, its
    // stored values must be whole to pass the preset value check.
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "midibase", 1 }, "MIDI Base Note", 0, 115, 60));
    addBool (layout, "character", "Noise & Bleed", true);
    // The two tempo-sync switches come last, matching the end of ParameterIDs::all.
    addBool (layout, "lfosynca", "LFO Sync A", false);
    addBool (layout, "lfosyncb", "LFO Sync B", false);

    return layout;
}
