#include "StateText.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
constexpr int maximumNesting = 64; // our own states nest two levels deep

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit (char c) { return c >= '0' && c <= '9'; }
bool isNameStart (char c) { return isLetter (c) || c == '_' || c == ':'; }
bool isNameChar (char c) { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

// A single pass over the text, with an explicit stack of open elements.
class XmlCheck
{
public:
    XmlCheck (const char* text, size_t size, int maximumDepthToUse)
        : s (text), end (text + size), maximumDepth (maximumDepthToUse)
    {
    }

    bool run()
    {
        if (! skipMisc (true) || ! startsWith ("<"))
            return false;

        std::vector<std::string_view> open;

        do
        {
            if (atEnd())
                return false;

            if (*s != '<')
            {
                if (*s != '&')
                    ++s;
                else if (! reference())
                    return false;
                continue;
            }

            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (open.empty() || ! skipPast ("]]>", 9))
                    return false;
            }
            else if (startsWith ("<?") || startsWith ("<!"))
            {
                return false; // a processing instruction inside the root, or a DTD
            }
            else if (startsWith ("</"))
            {
                s += 2;
                std::string_view tag;
                if (! name (tag) || open.empty() || tag != open.back())
                    return false;

                open.pop_back();
                skipSpace();
                if (atEnd() || *s++ != '>')
                    return false;
            }
            else
            {
                ++s;
                std::string_view tag;
                bool empty = false;
                if (! name (tag) || ! attributes (empty))
                    return false;

                if (! empty)
                {
                    open.push_back (tag);
                    if ((int) open.size() > maximumDepth)
                        return false;
                }
            }
        } while (! open.empty());

        return skipMisc (false) && atEnd();
    }

private:
    bool atEnd() const noexcept { return s >= end; }

    bool startsWith (const char* literal) const noexcept
    {
        const auto length = std::strlen (literal);
        return (size_t) (end - s) >= length && std::memcmp (s, literal, length) == 0;
    }

    void skipSpace() noexcept
    {
        while (! atEnd() && isSpace (*s))
            ++s;
    }

    bool skipPast (const char* terminator, size_t opening) noexcept
    {
        const std::string_view rest (s + opening, (size_t) (end - s) - opening);
        const auto found = rest.find (terminator);
        if (found == std::string_view::npos)
            return false;
        s += opening + found + std::strlen (terminator);
        return true;
    }

    // Whitespace, comments and (before the root only) processing instructions.
    bool skipMisc (bool beforeRoot) noexcept
    {
        for (;;)
        {
            skipSpace();

            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->", 4))
                    return false;
            }
            else if (beforeRoot && startsWith ("<?"))
            {
                if (! skipPast ("?>", 2))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool name (std::string_view& result) noexcept
    {
        const auto* start = s;
        if (atEnd() || ! isNameStart (*s))
            return false;
        while (! atEnd() && isNameChar (*s))
            ++s;
        result = std::string_view (start, (size_t) (s - start));
        return true;
    }

    // &name; &#123; &#x1F;
    bool reference() noexcept
    {
        ++s;
        if (! atEnd() && *s == '#')
        {
            ++s;
            const bool hex = ! atEnd() && *s == 'x';
            if (hex)
                ++s;
            const auto* digits = s;
            while (! atEnd() && (isDigit (*s) || (hex && std::strchr ("abcdefABCDEF", *s) != nullptr)))
                ++s;
            if (s == digits)
                return false;
        }
        else
        {
            std::string_view entity;
            if (! name (entity))
                return false;
        }

        return ! atEnd() && *s++ == ';';
    }

    bool attributes (bool& empty)
    {
        std::vector<std::string_view> names; // a name may appear once per tag

        for (;;)
        {
            const auto* beforeSpace = s;
            skipSpace();

            if (startsWith ("/>"))
            {
                s += 2;
                empty = true;
                return true;
            }

            if (startsWith (">"))
            {
                ++s;
                empty = false;
                return true;
            }

            std::string_view attribute;
            if (s == beforeSpace || ! name (attribute) || std::find (names.begin(), names.end(), attribute) != names.end())
                return false;
            names.push_back (attribute);

            skipSpace();
            if (atEnd() || *s++ != '=')
                return false;

            skipSpace();
            if (atEnd() || (*s != '"' && *s != '\''))
                return false;

            const auto quote = *s++;
            while (! atEnd() && *s != quote)
            {
                if (*s == '<')
                    return false;
                if (*s != '&')
                    ++s;
                else if (! reference())
                    return false;
            }

            if (atEnd())
                return false;
            ++s;
        }
    }

    const char* s;
    const char* const end;
    const int maximumDepth;
};
} // namespace

namespace statetext
{
bool isWellFormedUtf8 (const char* text, size_t size)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);

    for (size_t i = 0; i < size;)
    {
        const auto lead = s[i];
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the first continuation byte

        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (extra > 0 && i + extra >= size)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto c = s[i + k];
            if (k == 1 ? (c < low || c > high) : (c & 0xc0) != 0x80)
                return false;
        }

        i += extra + 1;
    }

    return true;
}

bool isWellFormedXml (const char* text, size_t size, int maximumDepth)
{
    return XmlCheck (text, size, maximumDepth).run();
}
} // namespace statetext

juce::String readStateText (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto available = (size_t) juce::jmin (sizeInBytes - 8, length);
    const auto size = (size_t) (std::find (text, text + available, '\0') - text);

    if (! statetext::isWellFormedUtf8 (text, size) || ! statetext::isWellFormedXml (text, size, maximumNesting))
        return {};

    return juce::String::fromUTF8 (text, (int) size);
}
