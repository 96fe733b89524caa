#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The three-position lever of a pair's modulation source: VOICES at the top, OFF in the middle,
// LFO/CV at the bottom. A click on a position or on its caption selects it; a drag follows the
// pointer. One press is one host gesture.
class VeskSwitch3 : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit VeskSwitch3 (juce::RangedAudioParameter& parameter);
    ~VeskSwitch3() override;

    // The choice index under a point: 2 at the top, 1 in the middle, 0 at the bottom.
    int indexAt (juce::Point<float> point) const;
    int getPosition() const noexcept { return position; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void select (int index);

    juce::RangedAudioParameter& parameter;
    int position = 0;
    bool dragging = false;
    bool gestureActive = false;
    juce::Point<float> downPosition;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSwitch3)
};
