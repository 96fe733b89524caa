#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

// The Hyper LFO chart: the last 30 editor ticks (about 3 s) of the LFO's output as a glowing trace.
// A trace that has not moved for 30 ticks stops repainting until it moves again.
class SignalDisplay : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int historySize = 30;

    SignalDisplay();

    // Appends one sample (already clamped to -1 ... 1) and repaints unless the trace is still.
    void append (float value);
    // Starts again from a flat line at the given value.
    void reset (float value);

    float getSample (int age) const; // 0: the oldest sample shown
    int getStillCount() const noexcept { return stillCount; }

    void paint (juce::Graphics& g) override;

private:
    std::array<float, historySize> history;
    float lastValue = -1.0f;
    int stillCount = 0;
    std::uint64_t writeIndex = 0;
    juce::Path trace; // reused so that painting does not allocate once it has grown

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalDisplay)
};
