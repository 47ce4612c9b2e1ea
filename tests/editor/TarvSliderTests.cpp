#include "EditorFixture.h"

namespace
{
    void makeParametric (TarvSlider& slider, int type, double minimum, double maximum, double interval)
    {
        slider.kind = 1;
        slider.type = type;
        slider.setRange (minimum, maximum, interval);
        slider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, 50, 20);
    }

    /** Types text into the slider's own text box and presses return. */
    void typeInto (juce::Slider& slider, const juce::String& text)
    {
        for (auto* child : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                box->setText (text, juce::sendNotificationSync);
    }

    struct TextCase
    {
        int type;
        double value;
        const char* text;
    };

    struct ParseCase
    {
        int type;
        const char* text;
        double value;
    };
}

TEST (TarvSlider, ShowsCentreInHertzAndQAsAFactor)
{
    const TextCase cases[] = {
        { 0, 21, "2100" }, { 0, 1, "100" }, { 0, 101, "10100" },
        { 2, 14, "1.4" },  { 2, 2, "0.2" }, { 2, 38, "3.8" },
        { 7, 14, "Error" },
    };

    for (const auto& c : cases)
    {
        TarvSlider slider;
        slider.kind = 1;
        slider.type = c.type;
        slider.setTextValueSuffix (" Hz"); // never shown for the centre or the Q
        EXPECT_EQ (slider.getTextFromValue (c.value), c.text) << "type " << c.type << ", value " << c.value;
    }
}

TEST (TarvSlider, ReadsTypedCentreAndQ)
{
    const ParseCase cases[] = {
        { 0, "2100", 21 },    { 0, "2199", 21 },        { 0, "50", 0 },      { 0, "10150 Hz", 101 },
        { 0, "20000", 200 },  { 0, "  2100", 21 },      { 0, "Hz", 0 },      { 0, "-250", -2 },
        { 0, "nan", 0 },      { 2, "1.4", 14 },         { 2, "1.47", 14 },   { 2, "0.05", 0 },
        { 2, "3.85", 38 },    { 2, "no number", 0 },    { 2, "2e0", 20 },    { 5, "2100", 0 },
    };

    for (const auto& c : cases)
    {
        TarvSlider slider;
        slider.kind = 1;
        slider.type = c.type;
        EXPECT_EQ (slider.getValueFromText (c.text), c.value) << "type " << c.type << ", text \"" << c.text << "\"";
    }
}

TEST (TarvSlider, EveryPositionReadsBackFromItsText)
{
    TarvSlider centre, q;
    makeParametric (centre, 0, 1, 101, 1);
    makeParametric (q, 2, 2, 38, 1);

    for (int position = 1; position <= 101; ++position)
        EXPECT_EQ (centre.getValueFromText (centre.getTextFromValue (position)), position);

    for (int position = 2; position <= 38; ++position)
        EXPECT_EQ (q.getValueFromText (q.getTextFromValue (position)), position);
}

TEST (TarvSlider, TypedValuesAreLimitedAndSnappedToTheStep)
{
    TarvSlider centre, q;
    makeParametric (centre, 0, 1, 101, 10);
    makeParametric (q, 2, 2, 38, 1);

    const std::pair<const char*, double> centreCases[] = {
        { "2500", 21 },  // 25 snaps down to 21
        { "2600", 31 },  // halfway snaps up
        { "20000", 101 },
        { "50", 1 },
        { "1e300", 101 }, // far too large is still just the top
    };

    for (const auto& [text, expected] : centreCases)
    {
        centre.setValue (51, juce::dontSendNotification);
        typeInto (centre, text);
        EXPECT_EQ (centre.getValue(), expected) << text;
    }

    centre.setValue (21, juce::dontSendNotification);
    EXPECT_EQ (centre.getTextFromValue (centre.getValue()), "2100");

    for (const auto& [text, expected] : { std::pair<const char*, double> { "3.85", 38 }, { "abc", 2 }, { "0.05", 2 }, { "nan", 2 } })
    {
        q.setValue (20, juce::dontSendNotification);
        typeInto (q, text);
        EXPECT_EQ (q.getValue(), expected) << text;
    }
}

TEST (TarvSlider, BandLabels)
{
    const char* const longForm[] = { "32", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k" };

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (getFcFromIndex (i, false), longForm[i]);
        EXPECT_EQ (getFcFromIndex (i, true), i == 9 ? "16" : longForm[i]);
    }

    for (auto outside : { -1, 10, 1000 })
    {
        EXPECT_TRUE (getFcFromIndex (outside, false).isEmpty());
        EXPECT_TRUE (getFcFromIndex (outside, true).isEmpty());
    }
}

TEST (TarvSlider, StartsAsABandSliderAtTheEasiestStep)
{
    TarvSlider slider;
    EXPECT_EQ (slider.kind, 0);
    EXPECT_EQ (slider.type, 0);
    EXPECT_EQ (slider.step, 12);
}
