#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// One on-screen sensor: pressing it touches the voice, dragging vertically sets the pressure,
// the "L" square or an Option/right click toggles the latch. Touches from up to 16 mouse sources
// and the computer key combine into the sensor parameter, always inside one host gesture per touch.
class SensorPad : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr float clickPressure = 0.75f;
    static constexpr float lightPressure = 0.35f;
    static constexpr int maxTouches = 16;

    SensorPad (int number, juce::RangedAudioParameter& sensor, juce::RangedAudioParameter& latch,
               const std::atomic<float>& envelope);
    ~SensorPad() override;

    void setKeyboardPressure (float pressure);
    void refreshTouchPressure();
    void releaseOwnedTouches();
    // Repaints what the voice's envelope changed; called by the editor's timer.
    void refreshEnvelope();

    // Pressure from a vertical position in the pad (dragging up raises it).
    float pressureAt (float y) const;
    bool latchButtonContains (juce::Point<float> point) const;

    float getTotalPressure() const noexcept { return juce::jmax (keyboardPressure, mousePressure); }
    bool isGestureOpen() const noexcept { return gestureOpen; }
    bool isLatched() const noexcept { return latched; }

    // A touch by one mouse input source; the mouse handlers end here, and so can a test that
    // needs more sources than one mouse.
    void pressTouch (int source, juce::Point<float> position, juce::ModifierKeys mods);
    void moveTouch (int source, float y);
    void liftTouch (int source);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    struct Touch
    {
        int source = -1; // -1: free
        float pressure = 0.0f;
    };

    // A screen reader's press holds a touch in a slot of its own, like one more finger.
    static constexpr int accessibilitySource = -2;

    void applyTotalPressure();
    void toggleLatch();
    void toggleAccessibleTouch();
    juce::Rectangle<float> pressureArea() const;

    juce::Image texture;
    const std::atomic<float>& envelope;
    const int number;
    int lastEnvelopeLevel = -1;
    float mousePressure = 0.0f;
    float keyboardPressure = 0.0f;
    float sensorValue = 0.0f;
    std::array<Touch, maxTouches> touches {};
    bool latched = false;
    bool gestureOpen = false;
    juce::RangedAudioParameter& sensorParameter;
    juce::ParameterAttachment sensorAttachment;
    juce::ParameterAttachment latchAttachment;
    const juce::String baseTooltip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SensorPad)
};
