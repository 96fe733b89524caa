#include "UntrustedXml.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
bool isXmlSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The framework sizes a "base64:" attribute's memory by the number before its point, unchecked.
// Its own encoder writes no more than the payload holds.
bool isPlausibleBase64 (const juce::String& value)
{
    const int dot = value.indexOfChar ('.');
    if (dot <= 0)
        return false;

    long long declared = 0;
    for (int i = 0; i < dot; ++i)
    {
        const auto c = value[i];
        if (c < '0' || c > '9')
            return false;
        declared = std::min (declared * 10 + (c - '0'), 1LL << 40);
    }

    return declared <= (long long) (value.length() - dot - 1) * 3 / 4 + 3;
}

// Everything the callbacks share. Expat hands over names and text as UTF-8 (the parser is
// created for UTF-8 whatever the declaration says).
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser p, const UntrustedXml::Limits& l) : parser (p), limits (l) {}

    static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (self)->start (name, attributes);
    }

    static void XMLCALL endElement (void* self, const XML_Char*) { static_cast<TreeBuilder*> (self)->end(); }

    static void XMLCALL text (void* self, const XML_Char* s, int length)
    {
        static_cast<TreeBuilder*> (self)->addText (s, length);
    }

    static void XMLCALL processingInstruction (void* self, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (self)->refuse ("a processing instruction");
    }

    static void XMLCALL documentType (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (self)->refuse ("a document type declaration");
    }

    static void XMLCALL entityDeclaration (void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                           const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (self)->refuse ("an entity declaration");
    }

    std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }

    juce::String problem;

private:
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    void refuse (const juce::String& why)
    {
        if (! stopped)
            problem = why;
        stopped = true;
        XML_StopParser (parser, XML_FALSE);
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if (stopped)
            return;
        flushText();

        if ((int) open.size() >= limits.maximumDepth)
            return refuse ("nesting deeper than " + juce::String (limits.maximumDepth) + " levels");
        if (++elements > limits.maximumElements)
            return refuse ("more than " + juce::String (limits.maximumElements) + " elements");

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        int count = 0;
        for (auto** a = attributes; a[0] != nullptr; a += 2)
        {
            if (++count > limits.maximumAttributesPerElement)
                return refuse ("more than " + juce::String (limits.maximumAttributesPerElement) + " attributes in one element");
            if (std::strlen (a[1]) > limits.maximumAttributeBytes)
                return refuse ("an attribute value longer than " + juce::String ((juce::int64) limits.maximumAttributeBytes) + " bytes");

            // Expat refuses a repeated attribute, so each one is new and appending is enough.
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));
        }

        open.push_back ({ std::move (element), {} });
    }

    // Expat reports the end of an empty element even after its start stopped the parser.
    void end()
    {
        if (stopped)
            return;
        flushText();

        auto finished = std::move (open.back());
        open.pop_back();

        // Prepending is constant time; appending walks the list, which a large state would feel.
        for (auto child = finished.children.rbegin(); child != finished.children.rend(); ++child)
            finished.element->prependChildElement (child->release());

        if (open.empty())
            root = std::move (finished.element);
        else
            open.back().children.push_back (std::move (finished.element));
    }

    void addText (const XML_Char* s, int length)
    {
        if (stopped || open.empty())
            return; // white space around the root; expat refuses anything else there

        if (pendingText.size() + (size_t) length > limits.maximumTextBytes)
            return refuse ("a text longer than " + juce::String ((juce::int64) limits.maximumTextBytes) + " bytes");

        pendingText.append (s, (size_t) length);
    }

    // A run of text between two tags; one of white space only is layout, as the framework reads it.
    void flushText()
    {
        const bool meaningful = std::any_of (pendingText.begin(), pendingText.end(), [] (char c) { return ! isXmlSpace (c); });
        if (meaningful && ! open.empty())
            open.back().children.push_back (std::unique_ptr<juce::XmlElement> (
                juce::XmlElement::createTextElement (juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size()))));
        pendingText.clear();
    }

    XML_Parser parser;
    const UntrustedXml::Limits& limits;
    std::vector<Open> open;
    std::unique_ptr<juce::XmlElement> root;
    std::string pendingText;
    int elements = 0;
    bool stopped = false;
};

struct ParserDeleter
{
    void operator() (XML_ParserStruct* p) const noexcept { XML_ParserFree (p); }
};
} // namespace

std::unique_ptr<juce::XmlElement> UntrustedXml::parse (const char* data, size_t size, juce::String* problem)
{
    return parse (data, size, problem, Limits {});
}

std::unique_ptr<juce::XmlElement> UntrustedXml::parse (const char* data, size_t size, juce::String* problem, const Limits& limits)
{
    const auto refused = [&] (const juce::String& why) -> std::unique_ptr<juce::XmlElement> {
        if (problem != nullptr)
            *problem = why;
        return nullptr;
    };

    if (data == nullptr || size == 0)
        return refused ("no document");
    if (size > limits.maximumBytes)
        return refused ("a document larger than " + juce::String ((juce::int64) limits.maximumBytes) + " bytes");

    // UTF-8 whatever the declaration claims: everything we write is UTF-8, and another encoding
    // would be a damaged file.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return refused ("out of memory");

    TreeBuilder builder (parser.get(), limits);
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::startElement, TreeBuilder::endElement);
    XML_SetCharacterDataHandler (parser.get(), TreeBuilder::text);
    XML_SetProcessingInstructionHandler (parser.get(), TreeBuilder::processingInstruction);
    XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::documentType);
    XML_SetEntityDeclHandler (parser.get(), TreeBuilder::entityDeclaration);

    if (XML_Parse (parser.get(), data, (int) size, XML_TRUE) != XML_STATUS_OK)
    {
        if (builder.problem.isNotEmpty())
            return refused (builder.problem);

        const auto code = XML_GetErrorCode (parser.get());
        return refused (juce::String (XML_ErrorString (code)) + " at line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser.get()))
                        + ", column " + juce::String ((juce::int64) XML_GetCurrentColumnNumber (parser.get()) + 1));
    }

    auto root = builder.takeRoot();
    if (root == nullptr)
        return refused ("no root element");
    return root;
}

juce::ValueTree UntrustedXml::toTree (const juce::XmlElement& element)
{
    juce::ValueTree tree (element.getTagName());

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        auto name = element.getAttributeName (i);
        const auto& value = element.getAttributeValue (i);
        juce::var property (value);

        // As the framework reads them: a value without a point stays text under its full name.
        if (name.startsWith ("base64:") && value.containsChar ('.'))
        {
            if (! isPlausibleBase64 (value))
                return {};

            juce::MemoryBlock block;
            block.fromBase64Encoding (value);
            name = name.substring (7);
            property = juce::var (std::move (block));
        }

        // "x" and "base64:x" name one property; the tree would keep both copies and a later save
        // would write the stale one back.
        if (name.isEmpty())
            return {};
        const juce::Identifier id (name);
        if (tree.hasProperty (id))
            return {};
        tree.setProperty (id, property, nullptr);
    }

    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            continue;

        auto branch = toTree (*child);
        if (! branch.isValid())
            return {};
        tree.appendChild (branch, nullptr);
    }

    return tree;
}
