/*
 * Tests three SafeXml calls: isValidUtf8 on a raw byte span, parse on a byte buffer with an
 * explicit length, and toTree, which turns a parsed element into a ValueTree. Tables of byte
 * sequences and whole documents, each marked good or bad, are run through the first two calls. The
 * last test parses first and converts second, because a document with a repeated attribute still
 * parses but its tree comes back invalid.
 */
#include "processor/SafeXml.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Measures the text with strlen, so the terminating zero is not part of the input. None of the
// document cases holds a zero byte, so this length covers the whole text.
bool parses (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return SafeXml::parse (bytes, std::strlen (bytes)) != nullptr;
}

// Builds depth opening tags and then as many closing ones. For example, nested (2) gives
// "<a><a></a></a>", which is two levels deep. The tests use it to probe exactly maximumDepth and
// one level past it.
juce::String nested (int depth)
{
    return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
}
} // namespace

TEST (SafeXmlTest, OnlyStrictUtf8PassesTheTextCheck)
{
    struct Case
    {
        const char* bytes;
        // The length is given explicitly because several cases embed a zero byte, and a C-string
        // length would stop at it.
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
    };
    for (const auto& c : cases)
        EXPECT_EQ (SafeXml::isValidUtf8 (c.bytes, c.size), c.valid) << juce::String::toHexString (c.bytes, (int) c.size);
}

TEST (SafeXmlTest, CompleteDocumentsParseAndParserHazardsAreRefused)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool accepted;
    };
    // Each accepted case must return a non-null element and each refused case must return null.
    // The two refused binary attribute cases carry the same text after the dot as the accepted
    // one, so only the size written before the dot decides them.
    const Case cases[] = {
        { "empty element", "<A/>", true },
        { "declaration, comments and white space", "<?xml version=\"1.0\"?>\r\n<!-- c --><A x=\"1\"><B/></A>\n<!-- d -->\n", true },
        { "markup inside attribute values", "<A v=\"a/>b\" w='<c>'><B/></A>", true },
        { "CDATA section", "<A><![CDATA[x<y]]><B/></A>", true },
        { "binary attribute as the framework writes it", "<A base64:b=\"3.AAAA\"/>", true },
        { "nesting at the limit", nested (SafeXml::maximumDepth), true },
        { "many elements", "<A>" + juce::String::repeatedString ("<P id=\"x\" value=\"1\"/>", 20000) + "</A>", true },
        { "nothing", "", false },
        { "cut inside the root tag", "<A x=\"1\"", false },
        { "cut inside an attribute", "<A x=\"1", false },
        { "cut before the closing tag", "<A><B/>", false },
        { "cut inside a comment", "<A/><!-- c", false },
        { "cut inside a CDATA section", "<A><![CDATA[x</A>", false },
        { "processing instruction inside the root", "<A><?pi?>text</A>", false },
        { "processing instruction after the root", "<A/><?pi?>", false },
        { "document type declaration", "<!DOCTYPE A [<!ENTITY e \"x\">]><A>&e;</A>", false },
        { "nesting beyond the limit", nested (SafeXml::maximumDepth + 1), false },
        { "two roots", "<A/><B/>", false },
        { "text before the root", "x<A/>", false },
        { "stray closing tag", "</A><A/>", false },
        { "binary attribute claiming more than it holds", "<A base64:b=\"2000000000.AAAA\"/>", false },
        { "binary attribute with a negative size", "<A base64:b=\"-1.AAAA\"/>", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parses (c.text), c.accepted) << c.what;
}

TEST (SafeXmlTest, TreesKeepAttributesAsReadAndRefuseRepeatedOnes)
{
    const auto text = juce::String ("<A x=\"1\" base64:b=\"3.AAAA\">text<B y=\"2\"/><![CDATA[more]]></A>");
    // The length comes from getNumBytesAsUTF8 rather than from a character count, because of the
    // binary attribute.
    const auto xml = SafeXml::parse (text.toRawUTF8(), (size_t) text.getNumBytesAsUTF8());
    ASSERT_NE (xml, nullptr);

    // Only B becomes a child of the tree. The text and the CDATA section are not carried over,
    // which is why the child count below is 1 and not 3.
    const auto tree = SafeXml::toTree (*xml);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getProperty ("x").toString(), "1");
    // The base64: prefix is dropped from the property name, and the value is a binary block whose
    // size, 3, is the number written before the dot.
    ASSERT_NE (tree.getProperty ("b").getBinaryData(), nullptr);
    EXPECT_EQ (tree.getProperty ("b").getBinaryData()->getSize(), 3u);
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0).getProperty ("y").toString(), "2");

    // The second document puts the repeat on a nested element, with another attribute between the
    // two copies, so the check is not limited to the root or to neighbouring attributes.
    for (const auto& repeated : { "<A x=\"1\" x=\"2\"/>", "<A><B y=\"1\" z=\"0\" y=\"2\"/></A>" })
    {
        const auto element = SafeXml::parse (repeated, std::strlen (repeated));
        ASSERT_NE (element, nullptr) << repeated;
        // Parsing alone accepts both documents; the refusal shows up only as an invalid tree.
        EXPECT_FALSE (SafeXml::toTree (*element).isValid()) << repeated;
    }
}
