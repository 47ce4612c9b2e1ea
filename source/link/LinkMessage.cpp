/*
 * Turns a fixed count of floats into comma-separated text and back. format writes each value in
 * fixed notation with six decimals, each followed by a comma, and ends the text with "null". parse
 * splits the received bytes at commas, stopping at the first zero byte or the end, and reads each
 * field with parseNumber. parseNumber accepts nan and inf words, and turns a number too large or
 * too small for a double into infinity or 0 before narrowing it to float.
 */
#include "LinkMessage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    bool isSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    bool isDigit (char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    // Compares without case by setting bit 0x20 of each text character, so `word` must be lower
    // case: "NaN" and "INF" match.
    bool startsWithWord (const char* p, const char* end, const char* word) noexcept
    {
        for (; *word != 0; ++p, ++word)
            if (p >= end || (*p | 0x20) != *word)
                return false;

        return true;
    }

    /** Whether a decimal number that does not fit a double is too large (rather
        than too small): from the position of its first significant digit and its
        exponent. The exponent is read with a cap, so no length of digits overflows. */
    bool isBeyondLargest (const char* digits, const char* mantissaEnd, const char* numberEnd) noexcept
    {
        // The number is about 10^(magnitude + exponent).
        long integerDigits = 0, index = 0, firstSignificant = -1;
        bool seenPoint = false;

        for (auto* p = digits; p < mantissaEnd; ++p)
        {
            if (*p == '.')
            {
                seenPoint = true;
                continue;
            }

            if (! seenPoint)
                ++integerDigits;

            if (*p != '0' && firstSignificant < 0)
                firstSignificant = index;

            ++index;
        }

        if (firstSignificant < 0)
            return false;

        // For example, "0.001" gives integerDigits 1 and firstSignificant 3, so magnitude -2;
        // "123" gives 3.
        const auto magnitude = integerDigits - firstSignificant;
        long exponent = 0;
        bool negativeExponent = false;

        if (mantissaEnd < numberEnd)
        {
            auto* p = mantissaEnd + 1;
            negativeExponent = *p == '-';

            if (*p == '-' || *p == '+')
                ++p;

            for (; p < numberEnd; ++p)
                exponent = std::min (exponent * 10 + (*p - '0'), 1000000L);
        }

        // For example, "123e400" gives 3 + 400 > 0 (too large), and "0.001e-400" gives -2 - 400
        // (too small).
        return magnitude + (negativeExponent ? -exponent : exponent) > 0;
    }

    float toFloat (double value) noexcept
    {
        constexpr auto largest = (double) std::numeric_limits<float>::max();

        // Converting a double beyond the float range is undefined, so such values become
        // infinities explicitly.
        if (value > largest)
            return std::numeric_limits<float>::infinity();

        if (value < -largest)
            return -std::numeric_limits<float>::infinity();

        return (float) value;
    }
}

size_t LinkMessage::format (const float* values, char* destination) noexcept
{
    auto* out = destination;
    auto* const end = destination + maxTextLength;

    for (int i = 0; i < size; ++i)
    {
        // Fixed notation with six decimals is exactly C's "%f", in every locale.
        out = std::to_chars (out, end, (double) values[i], std::chars_format::fixed, 6).ptr;
        *out++ = ',';
    }

    // The text gets no terminating zero; the returned length ends just after "null".
    std::memcpy (out, "null", 4);
    return (size_t) (out + 4 - destination);
}

juce::MemoryBlock LinkMessage::toMemoryBlock (const float* values)
{
    char text[maxTextLength];
    return { text, format (values, text) };
}

float LinkMessage::parseNumber (const char* begin, const char* end) noexcept
{
    auto* p = begin;

    while (p < end && isSpace (*p))
        ++p;

    bool negative = false;

    // The sign is taken here because from_chars rejects a leading '+'; it is applied to the result
    // afterwards.
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';

    // A sign before nan is ignored: "-nan" reads as NaN.
    if (startsWithWord (p, end, "nan"))
        return std::numeric_limits<float>::quiet_NaN();

    if (startsWithWord (p, end, "inf"))
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();

    auto* const digits = p;
    bool anyDigit = false;

    for (; p < end && isDigit (*p); ++p)
        anyDigit = true;

    if (p < end && *p == '.')
        for (++p; p < end && isDigit (*p); ++p)
            anyDigit = true;

    // A field with no digits, such as an empty field or "null", reads 0.
    if (! anyDigit)
        return 0.0f;

    auto* const mantissaEnd = p;

    if (p < end && (*p == 'e' || *p == 'E'))
    {
        auto* e = p + 1;

        if (e < end && (*e == '-' || *e == '+'))
            ++e;

        // An exponent counts only with its digits: with none, p stays at mantissaEnd and "5e"
        // reads 5.
        if (e < end && isDigit (*e))
        {
            while (e < end && isDigit (*e))
                ++e;

            p = e;
        }
    }

    double value = 0.0;
    const auto result = std::from_chars (digits, p, value, std::chars_format::general);

    if (result.ec == std::errc::result_out_of_range)
        value = isBeyondLargest (digits, mantissaEnd, p) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc())
        value = 0.0;

    return toFloat (negative ? -value : value);
}

bool LinkMessage::parse (const void* data, size_t numBytes, float* values) noexcept
{
    // Fields that are absent, and every field when data is null, stay 0.
    std::fill (values, values + size, 0.0f);

    if (data == nullptr)
        return false;

    auto* text = static_cast<const char*> (data);
    auto* end = static_cast<const char*> (std::memchr (text, 0, numBytes));

    if (end == nullptr)
        end = text + numBytes;

    for (int i = 0; i < size; ++i)
    {
        auto* comma = static_cast<const char*> (std::memchr (text, ',', (size_t) (end - text)));
        values[i] = parseNumber (text, comma != nullptr ? comma : end);

        // Fewer fields than size leave the rest at 0; fields beyond size are never read.
        if (comma == nullptr)
            break;

        text = comma + 1;
    }

    // A NaN first field never equals the tag.
    return values[0] == tag;
}

int LinkMessage::toInt (float value) noexcept
{
    if (std::isnan (value))
        return 0;

    // NaN is handled above because it would pass through the clamp. Infinities and huge values
    // become ±1e9, which an int holds.
    return (int) juce::jlimit (-1.0e9f, 1.0e9f, value);
}
