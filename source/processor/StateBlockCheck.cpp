#include "StateBlockCheck.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace
{
    constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!"

    // Far deeper than any state of ours (a root and its PARAM children) and far
    // below what the framework's recursive XML reader and tree copies need of a
    // host thread's stack.
    constexpr int maxDepth = 64;
    // Different names of elements and attributes: each joins the framework's
    // global string pool and each attribute is looked up among its element's
    // others, so the cost grows with the square of their number. Ours use four.
    constexpr size_t maxNames = 256;
    // The framework's number reader (CharacterFunctions::readDoubleValue) counts
    // the digits before the point beyond its 18th into an int exponent, writes
    // that exponent with three digits and reads a written exponent into an int:
    // a longer run is misread, a longer exponent overflows. No double needs more
    // than 309 digits before its point, no writer we know more than 20 after it.
    constexpr int maxDigitRun = 400;
    constexpr int maxExponentDigits = 9;

    // XML's characters. The framework reads any other, raw or as a reference,
    // and writes it back as a reference, which no XML reader takes.
    bool isXmlCharacter (juce::uint64 c) noexcept
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
            || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
    }

    /** Valid UTF-8 of XML's characters only. */
    bool isXmlText (const unsigned char* p, const unsigned char* end) noexcept
    {
        while (p < end)
        {
            const auto lead = *p++;

            if (lead < 0x80)
            {
                if (! isXmlCharacter (lead))
                    return false;

                continue;
            }

            int extra = 0;
            juce::uint32 code = 0, smallest = 0;

            if ((lead & 0xe0) == 0xc0)      { extra = 1; code = lead & 0x1fu; smallest = 0x80; }
            else if ((lead & 0xf0) == 0xe0) { extra = 2; code = lead & 0x0fu; smallest = 0x800; }
            else if ((lead & 0xf8) == 0xf0) { extra = 3; code = lead & 0x07u; smallest = 0x10000; }
            else return false;

            if (end - p < extra)
                return false;

            for (int i = 0; i < extra; ++i, ++p)
            {
                if ((*p & 0xc0) != 0x80)
                    return false;

                code = (code << 6) | (*p & 0x3fu);
            }

            // Overlong forms, and the rest: surrogates, beyond Unicode, U+FFFE and U+FFFF.
            if (code < smallest || ! isXmlCharacter (code))
                return false;
        }

        return true;
    }

    /** Digit runs in the text of a "value" attribute, one character at a time. */
    class DigitRuns
    {
    public:
        bool add (juce::uint32 c) noexcept
        {
            if (c >= '0' && c <= '9')
            {
                if (run++ == 0)
                    inExponent = isExponentMark (previous) || ((previous == '+' || previous == '-') && isExponentMark (beforePrevious));

                return run <= (inExponent ? maxExponentDigits : maxDigitRun);
            }

            run = 0;
            beforePrevious = previous;
            previous = c;
            return true;
        }

    private:
        static bool isExponentMark (juce::uint32 c) noexcept { return c == 'e' || c == 'E'; }

        int run = 0;
        bool inExponent = false;
        juce::uint32 previous = 0, beforePrevious = 0;
    };

    /** Whether a state's text is well-formed in the plain shape of our states,
        which the framework's XML and number readers take safely: valid UTF-8 of
        XML's characters, raw and as references; an optional XML declaration,
        comments, then one root element; elements with quoted attributes, each
        named once, and matching end tags, text, comments and CDATA sections;
        references that end with ";" and stand for a character or one of the
        five predefined entities; no other processing instruction and no
        document type; and the bounds above. What follows the root element is
        never read, so only its characters are looked at. */
    class StateTextCheck
    {
    public:
        StateTextCheck (const char* begin, const char* textEnd) : p (begin), end (textEnd) {}

        bool isReadable()
        {
            if (! isXmlText (reinterpret_cast<const unsigned char*> (p), reinterpret_cast<const unsigned char*> (end)))
                return false;

            skipSpace();

            if (startsWith ("<?xml") && ! skipPast ("<?xml", "?>"))
                return false;

            for (;;)
            {
                skipSpace();

                if (! startsWith ("<!--"))
                    break;

                if (! skipPast ("<!--", "-->"))
                    return false;
            }

            return element();
        }

    private:
        const char* p;
        const char* const end;
        int depth = 0;
        // Counted with those that every restore may add, so that a state we
        // restored always saves a block we restore again.
        std::set<std::string_view> names { "PARAM", "id", "value" };

        bool isNewNameWithinBounds (std::string_view n)
        {
            names.insert (n);
            return names.size() <= maxNames;
        }

        static bool isSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

        // XML's name characters, ASCII only. The framework's reader also takes a
        // name led by a digit, "-" or ".", which its writer then writes back:
        // the next save would not be XML.
        static bool isNameStart (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        }

        static bool isNameChar (char c) noexcept
        {
            return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }

        static bool isHexDigit (char c) noexcept { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c) >= 0; }

        void skipSpace() noexcept
        {
            while (p < end && isSpace (*p))
                ++p;
        }

        bool startsWith (std::string_view s) const noexcept
        {
            return (size_t) (end - p) >= s.size() && std::memcmp (p, s.data(), s.size()) == 0;
        }

        /** At `opener`: steps past the first `closer` after it. */
        bool skipPast (std::string_view opener, std::string_view closer) noexcept
        {
            p += opener.size();
            const auto found = std::string_view (p, (size_t) (end - p)).find (closer);

            if (found == std::string_view::npos)
                return false;

            p += found + closer.size();
            return true;
        }

        /** An XML name, or nothing when there is none here. */
        std::string_view name() noexcept
        {
            const auto* start = p;

            if (p >= end || ! isNameStart (*p))
                return {};

            while (p < end && isNameChar (*p))
                ++p;

            return { start, (size_t) (p - start) };
        }

        /** At "&": steps over one reference, giving the character it stands for. */
        bool reference (juce::uint32& character) noexcept
        {
            static constexpr std::pair<std::string_view, char> predefined[] = {
                { "&amp;", '&' }, { "&quot;", '"' }, { "&apos;", '\'' }, { "&lt;", '<' }, { "&gt;", '>' }
            };

            for (auto [text, c] : predefined)
            {
                if (startsWith (text))
                {
                    p += text.size();
                    character = (juce::uint32) c;
                    return true;
                }
            }

            if (! startsWith ("&#"))
                return false;

            p += 2;
            const bool hex = p < end && (*p == 'x' || *p == 'X');

            if (hex)
                ++p;

            // The framework reads at most 8 hex or 12 decimal digits.
            const int maxDigits = hex ? 8 : 12;
            juce::uint64 code = 0;
            int digits = 0;

            for (; p < end && (hex ? isHexDigit (*p) : (*p >= '0' && *p <= '9')); ++p)
            {
                if (++digits > maxDigits)
                    return false;

                code = code * (hex ? 16u : 10u) + (juce::uint64) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p);
            }

            if (digits == 0 || p >= end || *p != ';')
                return false;

            ++p;
            character = (juce::uint32) code;
            return isXmlCharacter (code);
        }

        bool quotedValue (bool isNumber) noexcept
        {
            if (p >= end || (*p != '"' && *p != '\''))
                return false;

            const auto quote = *p++;
            DigitRuns digits;

            while (p < end && *p != quote)
            {
                auto c = (juce::uint32) (unsigned char) *p;

                if (c == '<')
                    return false;

                if (c == '&')
                {
                    if (! reference (c))
                        return false;
                }
                else
                {
                    ++p;
                }

                if (isNumber && ! digits.add (c))
                    return false;
            }

            if (p >= end)
                return false;

            ++p;
            return true;
        }

        /** At "<": one element with everything inside it. */
        bool element()
        {
            if (p >= end || *p != '<')
                return false;

            ++p;
            const auto tag = name();

            if (tag.empty() || ++depth > maxDepth || ! isNewNameWithinBounds (tag))
                return false;

            // The framework's tree keeps both of an attribute given twice, reads
            // the first and writes the last.
            std::vector<std::string_view> attributes;

            for (;;)
            {
                skipSpace();

                if (startsWith ("/>"))
                {
                    p += 2;
                    --depth;
                    return true;
                }

                if (startsWith (">"))
                {
                    ++p;
                    break;
                }

                const auto attribute = name();

                if (attribute.empty() || ! isNewNameWithinBounds (attribute)
                    || std::find (attributes.begin(), attributes.end(), attribute) != attributes.end())
                    return false;

                attributes.push_back (attribute);

                skipSpace();

                if (p >= end || *p != '=')
                    return false;

                ++p;
                skipSpace();

                // Only "value" is ever read as a number.
                if (! quotedValue (attribute == "value"))
                    return false;
            }

            for (;;)
            {
                while (p < end && *p != '<')
                {
                    juce::uint32 ignored;

                    if (*p != '&')
                        ++p;
                    else if (! reference (ignored))
                        return false;
                }

                if (p >= end)
                    return false;

                if (startsWith ("<!--"))
                {
                    if (! skipPast ("<!--", "-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (! skipPast ("<![CDATA[", "]]>"))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    p += 2;

                    if (name() != tag)
                        return false;

                    skipSpace();

                    if (p >= end || *p != '>')
                        return false;

                    ++p;
                    --depth;
                    return true;
                }
                else if (! element())
                {
                    return false;
                }
            }
        }
    };
}

bool isReadableStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return false;

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return false;

    const auto* text = bytes + 8;
    const auto size = (size_t) std::min (sizeInBytes - 8, length);
    const auto* nul = static_cast<const char*> (std::memchr (text, 0, size));

    return StateTextCheck (text, nul != nullptr ? nul : text + size).isReadable();
}
