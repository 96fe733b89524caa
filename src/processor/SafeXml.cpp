/*
 * Screens raw bytes before juce::parseXML sees them and converts parsed elements into value trees.
 * parse accepts only UTF-8 without NUL bytes, holding one root element nested within
 * SafeXml::maximumDepth. Outside that root there may be only a leading declaration, comments and
 * white space. toTree converts a copy with every text element removed. It returns an invalid tree
 * when conversion fails or any node repeats a property name.
 */
#include "SafeXml.h"

#include <cstring>
#include <unordered_set>

namespace
{
bool isXmlSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool startsWith (const char* p, const char* end, const char* prefix) noexcept
{
    const auto length = std::strlen (prefix);
    return (size_t) (end - p) >= length && std::memcmp (p, prefix, length) == 0;
}

// Past the first occurrence of `marker` at or after p, or null when there is none.
const char* skipPast (const char* p, const char* end, const char* marker) noexcept
{
    const auto length = std::strlen (marker);
    for (; (size_t) (end - p) >= length; ++p)
        if (std::memcmp (p, marker, length) == 0)
            return p + length;
    return nullptr;
}

// The framework sizes a "base64:" attribute's memory by the number before its point, unchecked.
// Its own encoder writes no more than the payload holds.
bool isPlausibleBase64 (const char* value, const char* end) noexcept
{
    // The value "12." followed by 16 payload characters allows 16·3/4 + 3 = 15 bytes and passes.
    // "99999.AAAA" declares far more than 6 and fails. The declared count saturates at 2^40, so
    // long digit runs cannot overflow.
    const char* dot = value;
    while (dot < end && *dot != '.')
        ++dot;
    if (dot == end || dot == value)
        return false;

    long long declared = 0;
    for (const char* d = value; d < dot; ++d)
    {
        if (*d < '0' || *d > '9')
            return false;
        declared = std::min (declared * 10 + (*d - '0'), 1LL << 40);
    }

    return declared <= (long long) (end - dot - 1) * 3 / 4 + 3;
}

struct Tag
{
    const char* end = nullptr; // past the closing '>'; null when the tag is cut off or unsafe
    bool selfClosing = false;
};

// A start tag from its '<': attribute values may hold '>' and '/', so quotes are followed.
Tag scanStartTag (const char* p, const char* end) noexcept
{
    Tag tag;
    // The element name is skipped first; the loop then walks attributes until '>' or '/>'.
    const char* j = p + 1;
    while (j < end && ! isXmlSpace (*j) && *j != '>' && *j != '/')
        ++j;

    for (;;)
    {
        while (j < end && isXmlSpace (*j))
            ++j;
        if (j >= end)
            return {};

        if (*j == '>')
        {
            tag.end = j + 1;
            return tag;
        }
        if (*j == '/' && j + 1 < end && j[1] == '>')
        {
            tag.end = j + 2;
            tag.selfClosing = true;
            return tag;
        }

        const char* const name = j;
        while (j < end && ! isXmlSpace (*j) && *j != '=' && *j != '>' && *j != '/')
            ++j;
        if (j == name)
        {
            ++j; // malformed; the parser reports it
            continue;
        }
        const char* const nameEnd = j;

        while (j < end && isXmlSpace (*j))
            ++j;
        // An attribute without '=' or without a quoted value is passed over here and left to the
        // parser.
        if (j >= end || *j != '=')
            continue;
        ++j;
        while (j < end && isXmlSpace (*j))
            ++j;
        if (j >= end || (*j != '"' && *j != '\''))
            continue;

        const char quote = *j++;
        const char* const value = j;
        while (j < end && *j != quote)
            ++j;
        // An unterminated quote means the tag is cut off.
        if (j >= end)
            return {};

        if (startsWith (name, nameEnd, "base64:") && ! isPlausibleBase64 (value, j))
            return {};
        ++j;
    }
}

// One complete element, nested no deeper than the limit, with nothing but a leading declaration,
// comments and white space around it.
bool isCompleteAndShallow (const char* data, size_t size) noexcept
{
    const char* const end = data + size;
    const char* p = data;
    int depth = 0;
    bool rootSeen = false, rootClosed = false;

    // A '<?' declaration is accepted only at the first non-space position.
    while (p < end && isXmlSpace (*p))
        ++p;
    const char* const declaration = p;

    while (p < end)
    {
        if (*p != '<')
        {
            // Text at depth 0 may only be white space; text inside the root is not examined.
            if (depth == 0 && ! isXmlSpace (*p))
                return false;
            ++p;
            continue;
        }

        // Comments are allowed anywhere and CDATA only inside an element. Any other '<!' markup,
        // such as a document type declaration, is refused.
        if (startsWith (p, end, "<!--"))
            p = skipPast (p + 4, end, "-->");
        else if (startsWith (p, end, "<![CDATA["))
            p = depth > 0 ? skipPast (p + 9, end, "]]>") : nullptr;
        else if (startsWith (p, end, "<?"))
            p = p == declaration ? skipPast (p + 2, end, "?>") : nullptr;
        else if (startsWith (p, end, "<!"))
            return false;
        else if (startsWith (p, end, "</"))
        {
            // A closing tag at depth 0 has nothing open to close.
            if (depth == 0)
                return false;
            p = skipPast (p + 2, end, ">");
            rootClosed = --depth == 0;
        }
        else
        {
            // A second top-level element after the root has closed is refused.
            if (rootClosed)
                return false;

            const auto tag = scanStartTag (p, end);
            p = tag.end;
            rootSeen = true;

            // A self-closing tag adds no depth, and at depth 0 it is the whole root.
            if (tag.selfClosing)
                rootClosed = depth == 0;
            else if (++depth > SafeXml::maximumDepth)
                return false;
        }

        if (p == nullptr)
            return false;
    }

    // Empty or all-space input, and a root left open, fail here.
    return rootSeen && rootClosed;
}

void dropTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        dropTextElements (*child);
}

bool hasRepeatedProperty (const juce::ValueTree& tree)
{
    // Names are pooled identifiers: one pointer per distinct name.
    std::unordered_set<const void*> names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! names.insert (tree.getPropertyName (i).getCharPointer().getAddress()).second)
            return true;

    for (const auto& child : tree)
        if (hasRepeatedProperty (child))
            return true;

    return false;
}
} // namespace

namespace SafeXml
{
bool isValidUtf8 (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    size_t i = 0;

    while (i < size)
    {
        const unsigned char lead = bytes[i];
        // NUL is refused even though it is valid UTF-8.
        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        unsigned int lowest = 0; // below this the sequence is overlong

        // Leads 0x80 to 0xc1 and 0xf5 to 0xff never start a valid sequence; 0xc0 and 0xc1 could
        // only encode overlong forms.
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, lowest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, lowest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, lowest = 0x10000;
        else
            return false;

        // The lead must be followed by at least extra bytes, so size - i must exceed extra.
        if (size - i <= (size_t) extra)
            return false;

        // The lead keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes.
        unsigned int codePoint = lead & (0x3fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char next = bytes[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        // E0 80 80 decodes to 0, below 0x800, and is refused as overlong. F4 90 80 80 decodes to
        // 0x110000, beyond the maximum. ED A0 80 decodes to 0xD800, a surrogate.
        if (codePoint < lowest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parse (const char* data, size_t size)
{
    // The size must fit an int because String::fromUTF8 takes an int length.
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max()
        || ! isValidUtf8 (data, size) || ! isCompleteAndShallow (data, size))
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (data, (int) size));
}

juce::ValueTree toTree (const juce::XmlElement& element)
{
    // The caller's element is copied, so removing text elements leaves it unchanged.
    juce::XmlElement copy (element);
    dropTextElements (copy);

    auto tree = juce::ValueTree::fromXml (copy);
    // A failed conversion and a repeated property name both give an invalid tree.
    if (! tree.isValid() || hasRepeatedProperty (tree))
        return {};

    return tree;
}
} // namespace SafeXml
