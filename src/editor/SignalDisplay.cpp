/*
 * Keeps the last 30 LFO samples in a ring buffer and draws them as a glowing trace on a small
 * screen. append writes at writeIndex and advances it, so getSample(0) is always the oldest sample
 * and getSample(29) the newest. stillCount counts appends that moved less than 0.001, and
 * repainting stops once it passes historySize. reset fills the ring with one value and starts the
 * count again.
 */
#include "SignalDisplay.h"

#include "VeskLookAndFeel.h"

#include <cmath>

SignalDisplay::SignalDisplay()
{
    history.fill (-1.0f);
    setComponentID ("lfoDisplay");
    setWantsKeyboardFocus (false);
    setTitle ("LFO output");
}

void SignalDisplay::append (float v)
{
    if (std::abs (v - lastValue) < 0.001f)
        stillCount = stillCount < historySize ? stillCount + 1 : historySize + 1;
    else
        stillCount = 0;

    lastValue = v;
    history[(size_t) writeIndex] = v;
    writeIndex = (writeIndex + 1) % historySize;

    if (stillCount <= historySize)
        repaint();
}

void SignalDisplay::reset (float value)
{
    history.fill (value);
    lastValue = value;
    stillCount = 0;
    writeIndex = 0;
    repaint();
}

float SignalDisplay::getSample (int age) const
{
    // writeIndex points at the oldest slot, the next one to be overwritten. The sum is taken in 64
    // bits before the modulo, so a large age does not overflow an int.
    return history[(size_t) ((writeIndex + (std::uint64_t) age) % historySize)];
}

void SignalDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> screen (2.0f, 2.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f));
    g.setColour (juce::Colour (0xff06110b));
    g.fillRoundedRectangle (screen, 4.0f);
    g.setColour (juce::Colour (0x4038e89f));
    g.drawRoundedRectangle (screen, 4.0f, 1.5f);

    // The scan lines are drawn only when the screen is tall and wide enough to hold them.
    if (h >= 13.0f && w - 5.0f > 5.0f)
    {
        g.setColour (juce::Colour (0x4c000000));
        for (float y = 6.0f; y < h - 6.0f; y += 3.0f)
            g.fillRect (5.0f, y, w - 10.0f, 1.0f);
    }

    // The trace area has a 10-pixel margin; cy is its vertical centre, where a sample of 0 sits.
    const float iw = juce::jmax (w - 20.0f, 0.0f), ih = juce::jmax (h - 20.0f, 0.0f);
    const float cy = 10.0f + ih / 2.0f;
    g.setColour (juce::Colour (0x1f38e89f));
    if (iw > 0.0f)
        g.fillRect (10.0f, (float) juce::roundToInt (cy), iw, 1.0f);
    if (ih > 0.0f)
        g.fillRect ((float) juce::roundToInt (10.0f + iw / 2.0f), 10.0f, 1.0f, ih);

    trace.clear();
    for (int k = 0; k < historySize; ++k)
    {
        // The samples span the inner width end to end; a value of 1 sits 0.38 of the inner height
        // above the centre, so -1 to 1 fills 76% of it.
        const juce::Point<float> p (10.0f + (float) k * iw / (float) (historySize - 1), cy - 0.38f * ih * getSample (k));
        if (k == 0)
            trace.startNewSubPath (p);
        else
            trace.lineTo (p);
    }

    const auto stroke = [&] (float width, juce::uint32 colour) {
        g.setColour (juce::Colour (colour));
        g.strokePath (trace, juce::PathStrokeType (width, juce::PathStrokeType::curved));
    };
    // Two wide, faint strokes under a thin, solid one make the glow.
    stroke (7.0f, 0x1f38e89f);
    stroke (4.0f, 0x1f38e89f);
    stroke (1.5f, 0xff38e89f);
}
