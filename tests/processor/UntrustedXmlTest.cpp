/*
 * Tests UntrustedXml's parse, its toTree conversion and the isNamed name check. Parse is fed byte
 * sequences set both in an attribute and in element text, plus a table of documents each marked
 * accepted or refused; the problem text it fills must be empty exactly when an element is
 * returned. A set of small Limits shows each limit accepting a document that sits exactly at it
 * and refusing one just past it, with a matching message. The remaining tests check which children
 * and text a parsed element keeps, how binary attributes become tree properties, and that names
 * match regardless of letter case.
 */
#include "processor/UntrustedXml.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
std::unique_ptr<juce::XmlElement> parseText (const std::string& text)
{
    // The std::string's size is passed, so embedded zero bytes and everything after them are part
    // of the input.
    return UntrustedXml::parse (text.data(), text.size());
}

juce::String nested (int depth)
{
    return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
}
} // namespace

TEST (UntrustedXmlTest, OnlyStrictUtf8IsRead)
{
    struct Case
    {
        const char* bytes;
        size_t size;
        bool valid;
    };
    const Case cases[] = {
        { "plain", 5, true }, { "\xc3\xa9", 2, true }, { "\xe2\x80\x93", 3, true }, { "\xf0\x9f\x8e\xb9", 4, true },
        { "\xc4", 1, false },                // cut before its continuation
        { "\xe2\x80", 2, false },            // cut inside
        { "\xc4\x00x", 3, false },           // zero as continuation
        { "a\0" "b", 3, false },             // zero byte
        { "\x80", 1, false },                // stray continuation
        { "\xc0\xaf", 2, false },            // overlong
        { "\xed\xa0\x80", 3, false },        // surrogate
        { "\xf4\x90\x80\x80", 4, false },    // beyond U+10FFFF
        { "\xff", 1, false },
        { "\x01", 1, false },                // a control character XML does not allow
    };

    for (const auto& c : cases)
    {
        // Each byte sequence is tried twice: once as an attribute value and once as element text,
        // so both readers must agree.
        for (const auto& [before, after] : { std::pair ("<A v=\"", "\"/>"), std::pair ("<A>", "</A>") })
        {
            std::string document (before);
            document.append (c.bytes, c.size);
            document += after;
            const auto element = UntrustedXml::parse (document.data(), document.size());
            EXPECT_EQ (element != nullptr, c.valid) << document;

            // Index 2 is a space only in the attribute form ("<A v"), while the text form has '>'
            // there, so this picks out the attribute case.
            if (element != nullptr && document[2] == ' ')
            {
                // An accepted value comes back exactly as the bytes decoded from UTF-8.
                EXPECT_EQ (element->getStringAttribute ("v"), juce::String::fromUTF8 (c.bytes, (int) c.size));
            }
        }
    }
}

TEST (UntrustedXmlTest, CompleteDocumentsParseAndEverythingElseIsRefused)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    // The default limits admit 128 levels and refuse 129. Predefined entities, character
    // references and a byte order mark are accepted, while any document type declaration, an
    // undeclared entity or a reference to a disallowed control character is refused.
    const Case cases[] = {
        { "empty element", "<A/>", true },
        { "declaration, comments and white space", "<?xml version=\"1.0\"?>\r\n<!-- c --><A x=\"1\"><B/></A>\n<!-- d -->\n", true },
        { "markup inside attribute values", "<A v=\"a/>b\" w='&lt;c>'><B/></A>", true },
        { "CDATA section", "<A><![CDATA[x<y]]><B/></A>", true },
        { "predefined entities and character references", "<A v=\"&amp;&quot;&#233;&#x2013;\"/>", true },
        { "byte order mark", "\xef\xbb\xbf<A/>", true },
        { "binary attribute as the framework writes it", "<A base64:b=\"3.AAAA\"/>", true },
        { "nesting at the limit", nested (128).toStdString(), true },
        { "many elements", ("<A>" + juce::String::repeatedString ("<P id=\"x\" value=\"1\"/>", 20000) + "</A>").toStdString(), true },
        { "nothing", "", false },
        { "white space only", " \n", false },
        { "cut inside the root tag", "<A x=\"1\"", false },
        { "cut inside an attribute", "<A x=\"1", false },
        { "cut before the closing tag", "<A><B/>", false },
        { "cut inside a comment", "<A/><!-- c", false },
        { "cut inside a CDATA section", "<A><![CDATA[x</A>", false },
        { "mismatched closing tag", "<A><B></A></B>", false },
        { "unquoted attribute value", "<A a=b/>", false },
        { "the document that hung the framework's parser", "<QUORVANE_MIDI version=\"2\"><MAP a=b <?x?>c</MAP></QUORVANE_MIDI>", false },
        { "processing instruction inside the root", "<A><?pi?>text</A>", false },
        { "processing instruction before the root", "<?pi?><A/>", false },
        { "processing instruction after the root", "<A/><?pi?>", false },
        { "document type declaration", "<!DOCTYPE A [<!ENTITY e \"x\">]><A>&e;</A>", false },
        { "document type declaration without entities", "<!DOCTYPE A><A/>", false },
        { "undeclared entity", "<A>&e;</A>", false },
        { "reference to a control character XML does not allow", "<A v=\"&#1;\"/>", false },
        { "repeated attribute", "<A x=\"1\" x=\"2\"/>", false },
        { "nesting beyond the limit", nested (129).toStdString(), false },
        { "two roots", "<A/><B/>", false },
        { "text before the root", "x<A/>", false },
        { "text after the root", "<A/>x", false },
        { "stray closing tag", "</A><A/>", false },
    };

    for (const auto& c : cases)
    {
        juce::String problem;
        const auto element = UntrustedXml::parse (c.text.data(), c.text.size(), &problem);
        EXPECT_EQ (element != nullptr, c.accepted) << c.what << ": " << problem;
        // A problem description is filled in for every refusal and left empty for every accepted
        // document.
        EXPECT_EQ (problem.isEmpty(), c.accepted) << c.what;
    }
}

TEST (UntrustedXmlTest, LimitsAreEnforcedWhileReading)
{
    UntrustedXml::Limits limits;
    // Small limits make each one easy to reach exactly and to pass by one.
    limits.maximumBytes = 200;
    limits.maximumDepth = 3;
    limits.maximumElements = 4;
    limits.maximumAttributesPerElement = 2;
    limits.maximumAttributeBytes = 5;
    limits.maximumTextBytes = 5;

    struct Case
    {
        juce::String text;
        const char* refusal; // empty: accepted at the limit
    };
    // The first case sits exactly at every limit: 5-byte attribute and text, 2 attributes, depth 3
    // (a, b, c), 4 elements (a, b, c, d) and 45 bytes in all. The last case splits a text with a
    // comment, and the two parts, 2 and 4 bytes, count together as 6.
    const Case cases[] = {
        { "<a x=\"12345\" y=\"\"><b><c>12345</c></b><d/></a>", "" },
        { "<a>" + juce::String::repeatedString (" ", 200) + "</a>", "larger than 200 bytes" },
        { "<a><b><c><d/></c></b></a>", "nesting deeper than 3" },
        { "<a><b/><c/><d/><e/></a>", "more than 4 elements" },
        { "<a x=\"1\" y=\"2\" z=\"3\"/>", "more than 2 attributes" },
        { "<a x=\"123456\"/>", "longer than 5 bytes" },
        { "<a>12<!-- split -->3456</a>", "a text longer than 5 bytes" },
    };

    for (const auto& c : cases)
    {
        juce::String problem;
        const auto element = UntrustedXml::parse (c.text.toRawUTF8(), (size_t) c.text.getNumBytesAsUTF8(), &problem, limits);
        // An empty refusal marks the one case that must be accepted.
        EXPECT_EQ (element != nullptr, *c.refusal == 0) << c.text;
        // For the accepted case the check passes whatever the problem text holds, since an empty
        // string is contained in any string.
        EXPECT_TRUE (problem.contains (c.refusal)) << c.text << ": " << problem;
    }
}

TEST (UntrustedXmlTest, ElementsKeepTheirOrderAndMeaningfulText)
{
    const auto element = parseText ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<A v=\"\xc3\xa9\">\n  <B n=\"1\"/>  text <C/>"
                                    "<![CDATA[<x>]]>\n<D/>\n</A>");
    ASSERT_NE (element, nullptr);

    // The declaration's encoding is not believed: everything we read is UTF-8.
    EXPECT_EQ (element->getStringAttribute ("v"), juce::String::fromUTF8 ("\xc3\xa9"));

    juce::StringArray children;
    for (auto* child : element->getChildIterator())
        children.add (child->isTextElement() ? "text:" + child->getText().trim() : child->getTagName());
    // White space alone between elements is dropped, the text " text " is kept, and the CDATA
    // content "<x>" becomes a text child, all in document order.
    EXPECT_EQ (children.joinIntoString ("|"), "B|text:text|C|text:<x>|D");
}

TEST (UntrustedXmlTest, TreesKeepAttributesAsReadAndRefuseAmbiguousOnes)
{
    const auto xml = parseText ("<A x=\"1\" base64:b=\"3.AAAA\" base64:t=\"no point\">text<B y=\"2\"/><![CDATA[more]]></A>");
    ASSERT_NE (xml, nullptr);

    const auto tree = UntrustedXml::toTree (*xml);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getProperty ("x").toString(), "1");
    ASSERT_NE (tree.getProperty ("b").getBinaryData(), nullptr);
    EXPECT_EQ (tree.getProperty ("b").getBinaryData()->getSize(), 3u);
    // A base64: value that is not in the size-dot-data form stays a plain string under its full
    // name.
    EXPECT_EQ (tree.getProperty ("base64:t").toString(), "no point"); // as the framework keeps it
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0).getProperty ("y").toString(), "2");

    // Refused trees: base64:x, whose name after the prefix clashes with x; a size larger than the
    // data; a negative size; and an empty name after the prefix.
    for (const auto* refused : { "<A x=\"1\" base64:x=\"1.AA\"/>", "<A><B base64:b=\"2000000000.AAAA\"/></A>",
                                 "<A base64:b=\"-1.AAAA\"/>", "<A base64:=\"1.AA\"/>" })
    {
        const auto element = parseText (refused);
        ASSERT_NE (element, nullptr) << refused;
        EXPECT_FALSE (UntrustedXml::toTree (*element).isValid()) << refused;
    }
}

TEST (UntrustedXmlTest, ElementNamesMatchIgnoringCase)
{
    for (const auto* name : { "PARAM", "param", "PaRAM" })
        EXPECT_TRUE (UntrustedXml::isNamed (juce::ValueTree (name), "PARAM")) << name;
    // Longer and shorter names do not match, so the whole name is compared, not a prefix.
    for (const auto* name : { "PARAMS", "PARA", "P\xc3\x84RAM" })
        EXPECT_FALSE (UntrustedXml::isNamed (juce::String::fromUTF8 (name), "PARAM")) << name;
}
