#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// Every float parameter is a knob position 0..1; its text reads the position as a clock face
// (7:00 at the bottom of the travel, 5:00 at the top), optionally followed by a unit reading.
using UnitReading = std::function<juce::String (float position)>;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
               const juce::String& name, float defaultPosition, UnitReading unitReading);
void addBool (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
              const juce::String& name, bool defaultValue);
void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                const juce::String& name, const juce::StringArray& choices, int defaultIndex);

// Position as a clock text, with the unit reading in parentheses when there is one; cut to
// maximumLength characters when that is positive.
juce::String clockText (float position, const UnitReading& unitReading, int maximumLength);

// A clock text ("9:30") or a bare position ("0.25"); anything else reads as 0.
float positionFromText (const juce::String& text);
