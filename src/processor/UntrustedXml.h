#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Reads XML that comes from outside (host states, preset and mapping files) with expat, a
// streaming parser that never recurses, checks UTF-8 strictly and lets every limit below be
// enforced while it reads. The framework's own parser never sees such text: it reads past the
// end of malformed UTF-8, recurses once per nesting level and loops forever on some malformed
// documents.
class UntrustedXml
{
public:
    // Generous: our states, presets and mapping files are a few kilobytes, nest three levels and
    // hold a hundred elements; a hand-edited 1 MiB state of the smallest elements holds 262,144.
    struct Limits
    {
        size_t maximumBytes = 16u << 20;
        int maximumDepth = 128;
        int maximumElements = 1 << 20;
        int maximumAttributesPerElement = 1024;
        size_t maximumAttributeBytes = 4u << 20; // one value; a state keeps its mapping text in one
        size_t maximumTextBytes = 4u << 20; // one run of text between two tags
    };

    // The document's root element, or null when the bytes are not one well-formed element in
    // strict UTF-8 (an XML declaration, comments and white space around it allowed), break a
    // limit, or carry a document type declaration or a processing instruction. Text runs that
    // are only white space are dropped; others become text elements. `problem` receives why a
    // document was refused.
    static std::unique_ptr<juce::XmlElement> parse (const char* data, size_t size, juce::String* problem = nullptr);
    static std::unique_ptr<juce::XmlElement> parse (const char* data, size_t size, juce::String* problem, const Limits& limits);

    // The element as a tree, without its text. Invalid when two attributes name one property
    // ("x" and "base64:x") or a "base64:" attribute declares more bytes than it holds: the
    // framework's own conversion would allocate whatever number it declares.
    static juce::ValueTree toTree (const juce::XmlElement& element);

    // The one rule for element names read from outside: letter case is ignored, for the root and
    // its children alike. Hosts and hand-edited files have never been held to our capitals, and
    // a child matched more strictly than its root would silently lose a parameter's value.
    static bool isNamed (const juce::String& tagName, const char* expected) { return tagName.equalsIgnoreCase (expected); }
    static bool isNamed (const juce::ValueTree& tree, const char* expected) { return isNamed (tree.getType().toString(), expected); }
};
