#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// One of a processor's parameters, found by ID and set by its plain value in its own range.
// Works alike for the linked-in processor and a hosted plug-in: a hosted VST3 numbers its
// parameters instead of naming them, so a parameter not found by ID is matched through a
// reference processor (the linked-in one) by index and name, and takes that one's range.
class PlainParameter
{
public:
    static std::optional<PlainParameter> find (juce::AudioProcessor& processor, const juce::String& id,
                                               juce::AudioProcessor* reference = nullptr);

    juce::AudioProcessorParameter& getParameter() const noexcept { return *parameter; }

    // Null when only normalised values are known.
    const juce::RangedAudioParameter* getRangedParameter() const noexcept { return ranged; }

    // Checks value against the range (and step, for switches, choices and integers), then sets
    // it as a host does, inside a change gesture.
    juce::Result setPlainValue (double value);

    double getPlainValue() const;

    // "0 to 1", "0 to 115 in steps of 1"; empty when the range is unknown.
    juce::String describeRange() const;

    static juce::String getId (const juce::AudioProcessorParameter& parameter);

    // True for the parameter's own ID and, for a parameter named by URI, the URI's last segment.
    static bool hasId (const juce::AudioProcessorParameter& parameter, const juce::String& id);

private:
    PlainParameter (juce::AudioProcessorParameter& p, const juce::RangedAudioParameter* r) : parameter (&p), ranged (r) {}

    juce::AudioProcessorParameter* parameter;
    const juce::RangedAudioParameter* ranged;
};
