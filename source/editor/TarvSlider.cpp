#include "PluginEditor.h"

#include <cmath>

namespace
{
    /** The number a typed text starts with, or 0 when it starts with none. */
    double leadingNumber (const juce::String& text)
    {
        const auto value = text.getDoubleValue();
        return std::isnan (value) ? 0.0 : value;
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
    if (kind == 0)
        return juce::Slider::getValueFromText (text);

    // Truncated as doubles: a huge typed number stays huge (and is limited
    // to the range) instead of overflowing an int.
    switch (type)
    {
        case 0:  return std::trunc (leadingNumber (text) / 100.0);
        case 1:  return juce::Slider::getValueFromText (text);
        case 2:  return std::trunc (leadingNumber (text) * 10.0);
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
