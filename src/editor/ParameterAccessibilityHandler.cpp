/*
 * Exposes a parameter to assistive technology. The handler takes its title from the parameter, its
 * help from the control's or a child's tooltip, and, for the toggle-button role, a checked state
 * when the normalised value is at least 0.5. A value interface reads and writes plain values
 * through the parameter's range. Every write goes through setAsGesture or toggleAsGesture, so the
 * host sees a complete begin, set and end gesture.
 */
#include "ParameterAccessibilityHandler.h"

namespace
{
// Reports and accepts values in plain units, converting to and from the parameter's normalised 0
// to 1 value.
class ParameterValue : public juce::AccessibilityValueInterface
{
public:
    explicit ParameterValue (juce::RangedAudioParameter& p) : parameter (p) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return parameter.convertFrom0to1 (parameter.getValue()); }
    juce::String getCurrentValueAsString() const override { return parameter.getCurrentValueAsText(); }

    void setValue (double newValue) override
    {
        ParameterAccessibilityHandler::setAsGesture (parameter, (float) newValue);
    }

    void setValueAsString (const juce::String& text) override
    {
        // getValueForText returns a normalised value. Converting it to plain lets setValue snap
        // and convert it like any other plain value.
        setValue (parameter.convertFrom0to1 (parameter.getValueForText (text)));
    }

    AccessibleValueRange getRange() const override
    {
        const auto& range = parameter.getNormalisableRange();
        // The range and the step are in plain units, taken straight from the parameter's
        // normalisable range.
        return { { (double) range.start, (double) range.end }, (double) range.interval };
    }

private:
    juce::RangedAudioParameter& parameter;
};
} // namespace

ParameterAccessibilityHandler::ParameterAccessibilityHandler (juce::Component& control, juce::RangedAudioParameter& p,
                                                              juce::AccessibilityRole role, juce::AccessibilityActions actions)
    : juce::AccessibilityHandler (control, role, std::move (actions),
                                  Interfaces { std::make_unique<ParameterValue> (p) }),
      parameter (p)
{
}

juce::String ParameterAccessibilityHandler::getTitle() const
{
    return parameter.getName (100);
}

juce::String ParameterAccessibilityHandler::getHelp() const
{
    // A compound control keeps its tooltip on the box or stepper inside it.
    auto& component = const_cast<juce::Component&> (getComponent());
    // A component that is itself a tooltip client answers even with an empty tooltip, so its
    // children are then not consulted.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
        return client->getTooltip();

    // Otherwise the first child with a non-empty tooltip wins, in child order.
    for (auto* child : component.getChildren())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (child); client != nullptr && client->getTooltip().isNotEmpty())
            return client->getTooltip();

    return {};
}

juce::AccessibleState ParameterAccessibilityHandler::getCurrentState() const
{
    auto state = juce::AccessibilityHandler::getCurrentState();
    // Only the toggle-button role gains the checkable state; every other role passes the base
    // state through unchanged.
    if (getRole() != juce::AccessibilityRole::toggleButton)
        return state;

    state = state.withCheckable();
    return parameter.getValue() >= 0.5f ? state.withChecked() : state;
}

std::unique_ptr<juce::AccessibilityHandler> ParameterAccessibilityHandler::forSwitch (juce::Component& control,
                                                                                    juce::RangedAudioParameter& parameter)
{
    // The lambda captures the parameter by reference, so the parameter must outlive the handler.
    // Both the toggle and the press actions flip it.
    auto toggle = [&parameter] { toggleAsGesture (parameter); };
    return std::make_unique<ParameterAccessibilityHandler> (
        control, parameter, juce::AccessibilityRole::toggleButton,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::toggle, toggle)
                                    .addAction (juce::AccessibilityActionType::press, toggle));
}

void ParameterAccessibilityHandler::setAsGesture (juce::RangedAudioParameter& parameter, float plainValue)
{
    // Snapping first keeps the value legal: with an interval of 1, a plain 3.4 becomes 3. The
    // comparison skips notifying the host when nothing changes, but begin and end are still sent.
    const float normalised = parameter.convertTo0to1 (parameter.getNormalisableRange().snapToLegalValue (plainValue));
    parameter.beginChangeGesture();
    if (normalised != parameter.getValue())
        parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

void ParameterAccessibilityHandler::toggleAsGesture (juce::RangedAudioParameter& parameter)
{
    parameter.beginChangeGesture();
    // A value of 0.5 or more goes to 0 and anything lower goes to 1, so 0.3 becomes 1.
    parameter.setValueNotifyingHost (parameter.getValue() >= 0.5f ? 0.0f : 1.0f);
    parameter.endChangeGesture();
}
