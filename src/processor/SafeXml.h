#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Reading XML that comes from outside (host states, preset and mapping files) without reaching
// the framework parser's hazards: it reads past the end of malformed UTF-8, recurses once per
// nesting level, loops forever on a processing instruction inside an element, expands entities
// of a document type declaration, and takes a document cut off inside its root for a whole one.
namespace SafeXml
{
// A document nested deeper than this is refused. Ours nest two or three levels.
constexpr int maximumDepth = 128;

// Strict UTF-8 without zero bytes.
bool isValidUtf8 (const char* data, size_t size);

// The document in the bytes, or null when they are not valid UTF-8 or not one complete element
// (with an optional leading declaration, comments and white space around it), when they nest
// deeper than maximumDepth, or carry a document type declaration or a processing instruction
// after the declaration.
std::unique_ptr<juce::XmlElement> parse (const char* data, size_t size);

// The element as a tree, without its text content; invalid when an element repeats an attribute
// (not XML: the tree would keep both copies and a later save would write the stale one back).
// For elements that parse returned, whose "base64:" attributes it has checked: the framework
// sizes their memory by the number they declare.
juce::ValueTree toTree (const juce::XmlElement& element);
} // namespace SafeXml
