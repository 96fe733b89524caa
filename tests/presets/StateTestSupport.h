#pragma once

#include "processor/NumberText.h"
#include "processor/ParameterIDs.h"
#include "processor/UntrustedXml.h"
#include "processor/Vesk8Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>

namespace StateTestSupport
{
inline juce::MemoryBlock saveState (Vesk8Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restoreState (Vesk8Processor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The host's binary wrapper around any text, so that malformed XML can be offered too.
inline juce::MemoryBlock wrapText (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    const auto utf8 = text.toUTF8();
    const auto length = (int) std::strlen (utf8.getAddress());
    out.writeInt (length + 1);
    out.write (utf8.getAddress(), (size_t) length + 1);
    out.flush();
    return block;
}

inline juce::String stateText (const juce::MemoryBlock& block)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        return xml->toString();
    return {};
}

// After a state was accepted, every parameter must hold what that state says: its first "PARAM"
// child whose value reads as a number, limited to its range and snapped to its steps, or its
// default when it has none. Returns the first difference.
inline juce::String describeIncompleteRestore (Vesk8Processor& processor, const juce::XmlElement& restored)
{
    for (const char* id : ParameterIDs::all)
    {
        auto* parameter = processor.parameters.getParameter (id);
        const auto& range = parameter->getNormalisableRange();
        float expected = parameter->convertFrom0to1 (parameter->getDefaultValue());

        for (auto* child : restored.getChildIterator())
        {
            if (! UntrustedXml::isNamed (child->getTagName(), "PARAM") || child->getStringAttribute ("id") != id)
                continue;

            if (const auto value = NumberText::readDecimal (child->getStringAttribute ("value")))
            {
                expected = range.snapToLegalValue ((float) juce::jlimit ((double) range.start, (double) range.end, *value));
                break;
            }
        }

        const float actual = processor.parameters.getRawParameterValue (id)->load();
        if (! std::isfinite (actual) || actual != expected)
            return juce::String (id) + " is " + juce::String (actual) + ", state says " + juce::String (expected);
    }

    const int program = processor.getCurrentProgram();
    if (program < 0 || program > 4)
        return "program " + juce::String (program);

    return {};
}
} // namespace StateTestSupport
