/*
 * Finds a processor's parameter by ID and reads or writes it in plain units. find first matches
 * the processor's own parameters by ID or URI suffix. Failing that, it takes the parameter at the
 * index of the reference processor's match when their names agree. The range comes from the
 * parameter itself when it is ranged, or else from a same-named reference parameter. Without
 * either, only normalised values from 0 to 1 can be set.
 */
#include "PlainParameter.h"

namespace
{
juce::String formatNumber (double value)
{
    // Whole numbers print without decimals (115, not 115.000000). Others keep up to six decimals
    // with trailing zeros trimmed, so 0.5 prints as 0.5.
    if (value == std::floor (value) && std::abs (value) < 1.0e15)
        return juce::String ((juce::int64) value);

    return juce::String (value, 6).trimCharactersAtEnd ("0");
}

const juce::RangedAudioParameter* findRanged (juce::AudioProcessor& processor, const juce::String& id, int& index)
{
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (PlainParameter::getId (*parameters[i]) == id)
        {
            index = i;
            return dynamic_cast<const juce::RangedAudioParameter*> (parameters[i]);
        }

    return nullptr;
}
} // namespace

juce::String PlainParameter::getId (const juce::AudioProcessorParameter& parameter)
{
    // Parameters with a paramID report it, and hosted parameters report theirs through
    // getParameterID; any other parameter has an empty ID.
    if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->paramID;

    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return {};
}

bool PlainParameter::hasId (const juce::AudioProcessorParameter& parameter, const juce::String& id)
{
    const auto own = getId (parameter);
    if (own == id)
        return true;

    // A hosted LV2 plug-in names its parameters by URI, ending in the plug-in's own ID.
    const int separator = std::max ({ own.lastIndexOfChar (':'), own.lastIndexOfChar ('#'), own.lastIndexOfChar ('/') });
    return separator >= 0 && own.substring (separator + 1) == id;
}

std::optional<PlainParameter> PlainParameter::find (juce::AudioProcessor& processor, const juce::String& id,
                                                    juce::AudioProcessor* reference)
{
    // An empty ID would otherwise match any parameter whose ID is empty or ends with a separator.
    if (id.isEmpty())
        return std::nullopt;

    const auto& parameters = processor.getParameters();

    juce::AudioProcessorParameter* own = nullptr;
    for (auto* p : parameters)
        if (hasId (*p, id))
        {
            own = p;
            break;
        }

    int referenceIndex = -1;
    const juce::RangedAudioParameter* referenceParameter = nullptr;
    if (reference != nullptr && reference != &processor)
        referenceParameter = findRanged (*reference, id, referenceIndex);

    const auto sameName = [&] (const juce::AudioProcessorParameter& p) {
        return referenceParameter != nullptr && p.getName (256) == referenceParameter->getName (256);
    };

    // The index fallback applies only when no parameter matched by ID and the reference has a
    // ranged parameter with exactly this ID. That index must also exist here, and both names (up
    // to 256 characters) must agree.
    if (own == nullptr && referenceParameter != nullptr && juce::isPositiveAndBelow (referenceIndex, parameters.size())
        && sameName (*parameters[referenceIndex]))
        own = parameters[referenceIndex];

    if (own == nullptr)
        return std::nullopt;

    const juce::RangedAudioParameter* ranged = dynamic_cast<const juce::RangedAudioParameter*> (own);
    // A parameter that is not ranged borrows the reference's range only when the names agree.
    if (ranged == nullptr && sameName (*own))
        ranged = referenceParameter;

    return PlainParameter (*own, ranged);
}

juce::Result PlainParameter::setPlainValue (double value)
{
    if (! std::isfinite (value))
        return juce::Result::fail ("the value is not a finite number");

    float normalised = 0.0f;
    if (ranged != nullptr)
    {
        const auto& range = ranged->getNormalisableRange();
        if (value < (double) range.start || value > (double) range.end)
            return juce::Result::fail ("the value is outside the parameter's range " + describeRange());

        if (range.interval > 0.0f)
        {
            // The value must land on the step grid within 1e-6; a range of 0 to 115 in steps of 1
            // accepts 3 and refuses 3.5.
            const double steps = (value - (double) range.start) / (double) range.interval;
            if (std::abs (steps - std::round (steps)) > 1.0e-6)
                return juce::Result::fail ("the value is not a step of the parameter's range " + describeRange());
        }

        normalised = ranged->convertTo0to1 ((float) value);
    }
    else
    {
        if (value < 0.0 || value > 1.0)
            return juce::Result::fail ("the hosted parameter's range cannot be checked: only its normalised "
                                       "values 0 to 1 are known");
        normalised = (float) value;
    }

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
    return juce::Result::ok();
}

double PlainParameter::getPlainValue() const
{
    const float normalised = parameter->getValue();
    return ranged != nullptr ? (double) ranged->convertFrom0to1 (normalised) : (double) normalised;
}

juce::String PlainParameter::describeRange() const
{
    if (ranged == nullptr)
        return {};

    const auto& range = ranged->getNormalisableRange();
    auto text = formatNumber (range.start) + " to " + formatNumber (range.end);
    if (range.interval > 0.0f)
        text << " in steps of " << formatNumber (range.interval);
    return text;
}
