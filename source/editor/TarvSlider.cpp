#include "PluginEditor.h"

#include <cmath>
#include <limits>
#include <utility>

namespace
{
    /** The framework's number reader adds up an exponent in an int, which ten or
        more digits overflow: such an exponent is held to 9999, which reads as the
        same infinity or 0. Everything else of the text stays as typed. */
    juce::String withExponentHeld (const juce::String& text)
    {
        const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
        juce::String held;
        juce::juce_wchar previous = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            held << juce::String::charToString (c);

            if ((c != 'e' && c != 'E') || ! (isDigit (previous) || previous == '.'))
            {
                previous = c;
                continue;
            }

            if (*p == '+' || *p == '-')
                held << juce::String::charToString (p.getAndAdvance());

            while (*p == '0' && isDigit (p[1]))
                ++p;

            juce::String digits;

            while (isDigit (*p))
                digits << juce::String::charToString (p.getAndAdvance());

            held << (digits.length() > 4 ? juce::String ("9999") : digits);
            previous = 0;
        }

        return held;
    }

    /** The decimal number a typed text starts with: white space, an optional sign,
        digits with at most one point, an optional exponent. Reading stops at the
        first other character; a text that starts with no digits reads 0, so words
        such as "inf" or "nan" are no numbers here. */
    double leadingNumber (const juce::String& text)
    {
        const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
        auto p = text.getCharPointer().findEndOfWhitespace();
        juce::String number;

        if (*p == '+' || *p == '-')
            number << (char) p.getAndAdvance();

        bool hasDigits = false, hasPoint = false;

        for (;; ++p)
        {
            if (isDigit (*p))
                hasDigits = true;
            else if (*p != '.' || std::exchange (hasPoint, true))
                break;

            number << (char) *p;
        }

        if (! hasDigits)
            return 0.0;

        // An exponent counts only with its digits ("2100e" reads 2100).
        if (*p == 'e' || *p == 'E')
        {
            juce::String exponent = "e";

            if (*++p == '+' || *p == '-')
                exponent << (char) p.getAndAdvance();

            if (isDigit (*p))
            {
                for (; isDigit (*p); ++p)
                    exponent << (char) *p;

                number << exponent;
            }
        }

        // Only sign, digits, point and exponent reach the framework's locale-independent reader.
        return withExponentHeld (number).getDoubleValue();
    }

    /** A typed number far beyond any slider's range stays finite, and small enough
        for a float parameter: the slider then limits it to its range. */
    double finitePosition (double position)
    {
        constexpr auto largest = (double) std::numeric_limits<float>::max();
        return juce::jlimit (-largest, largest, position);
    }
}

TarvSlider::TarvSlider() {}
TarvSlider::~TarvSlider() {}

juce::String TarvSlider::getTextFromValue (double value)
{
    if (kind == 0)
        return juce::Slider::getTextFromValue (value);

    switch (type)
    {
        case 0:  return juce::String ((int) (value * 100.0)); // hertz; positions count hundreds
        case 1:  return juce::Slider::getTextFromValue (value);
        case 2:  return juce::String (value / 10.0, 1);       // Q; positions count tenths
        default: return "Error";
    }
}

double TarvSlider::getValueFromText (const juce::String& text)
{
    if (kind == 0 || type == 1)
    {
        // The framework's reader takes "nan" for a number: no gain may become one.
        const auto value = juce::Slider::getValueFromText (withExponentHeld (text));
        return std::isnan (value) ? 0.0 : value;
    }

    // Truncated as doubles, not ints: a huge typed number cannot overflow.
    switch (type)
    {
        case 0:  return finitePosition (std::trunc (leadingNumber (text) / 100.0));
        case 2:  return finitePosition (std::trunc (leadingNumber (text) * 10.0));
        default: return 0.0;
    }
}

juce::String getFcFromIndex (int index, bool shortForm)
{
    static const char* const labels[10] = { "32", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k" };

    if (index < 0 || index >= 10)
        return {};

    if (index == 9 && shortForm)
        return "16";

    return labels[index];
}
