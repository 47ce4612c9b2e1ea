/*
 * Checks how TarvSlider turns values into text and typed text back into values. In the parametric
 * kind, type 0 is a centre shown in hertz (value × 100) and type 2 a Q shown as a factor (value ÷
 * 10). The free tests call getTextFromValue and getValueFromText directly or set the text box's
 * label. TypedIntoTheWindow puts the editor on the desktop and types through its native peer, so
 * the text box, the slider's limiting and snapping and the parameter write all run as they do for
 * a user. Band labels and the default state are checked last.
 */
#include "EditorFixture.h"

namespace
{
    // Kind 1 is the parametric form these cases read. The text box must exist for typeInto to
    // find.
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
        // Setting the text with a synchronous notification makes the slider read it at once. A
        // slider with no label child is left unchanged.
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
    // Centre 21 shows "2100" and Q 14 shows "1.4", while an unknown type such as 7 shows "Error".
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
    // Reading truncates towards zero: "2199" gives 21, "-250" gives -2 and "1.47" gives 14.
    // Non-finite or unreadable text gives 0, and type 5 gives 0 for any text.
    const ParseCase cases[] = {
        { 0, "2100", 21 },  { 0, "2199", 21 },     { 0, "50", 0 },         { 0, "10150 Hz", 101 },
        { 0, "20000", 200 }, { 0, "  2100", 21 },  { 0, "Hz", 0 },         { 0, "-250", -2 },
        { 0, "nan", 0 },    { 0, "inf", 0 },       { 0, "-Infinity", 0 },  { 2, "infinity", 0 },
        { 2, "1.4", 14 },   { 2, "1.47", 14 },     { 2, "0.05", 0 },       { 2, "3.85", 38 },
        { 2, "no number", 0 }, { 2, "2e0", 20 },   { 5, "2100", 0 },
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

    // Every integer position must survive a round trip through its own text, which truncation
    // allows only when the shown text is exact.
    for (int position = 1; position <= 101; ++position)
        EXPECT_EQ (centre.getValueFromText (centre.getTextFromValue (position)), position);

    for (int position = 2; position <= 38; ++position)
        EXPECT_EQ (q.getValueFromText (q.getTextFromValue (position)), position);
}

TEST (TarvSlider, TypedValuesAreLimitedAndSnappedToTheStep)
{
    TarvSlider centre, q;
    // Interval 10 from 1 leaves only 1, 11, 21, ..., 101 as legal centre positions.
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
        // The slider is reset before each case, so the expected result is never simply the
        // starting value.
        centre.setValue (51, juce::dontSendNotification);
        typeInto (centre, text);
        EXPECT_EQ (centre.getValue(), expected) << text;
    }

    centre.setValue (21, juce::dontSendNotification);
    EXPECT_EQ (centre.getTextFromValue (centre.getValue()), "2100");

    // Unreadable or NaN text reads as 0 and is raised to the minimum of 2, while "3.85" reads as
    // 38, the top.
    for (const auto& [text, expected] : { std::pair<const char*, double> { "3.85", 38 }, { "abc", 2 }, { "0.05", 2 }, { "nan", 2 } })
    {
        q.setValue (20, juce::dontSendNotification);
        typeInto (q, text);
        EXPECT_EQ (q.getValue(), expected) << text;
    }
}

namespace
{
    /** The window on the screen, as the user sees it, with the keyboard focus. */
    class TypedIntoTheWindow : public tarv::test::EditorFixture
    {
    protected:
        void SetUp() override
        {
            set ("channelid", 8);
            set ("scheme", 1);
            set ("difficulty", 3); // "Crazy": the centre steps by 1, the Q by 2
            auto& e = open();
            // A native peer is needed so that clicks and keys take the same route as a user's.
            e.addToDesktop (0);
            e.setVisible (true);

            peer = e.getPeer();
            ASSERT_NE (peer, nullptr);
            // Focus may arrive only after the message loop runs, so the grab is repeated until it
            // holds.
            ASSERT_TRUE (tarv::test::pumpUntil ([this] { peer->grabFocus(); return peer->isFocused(); }));
            clickTime = juce::Time::currentTimeMillis();
        }

        void TearDown() override
        {
            // The editor comes off the desktop here, so its peer is gone before the fixture's
            // destructor deletes the editor.
            if (editor != nullptr)
                editor->removeFromDesktop();
        }

        /** Clicks the slider's text box, clears it, types `text` key by key and presses Return. */
        void type (juce::Slider& slider, const juce::String& text)
        {
            juce::Label* box = nullptr;

            // If the slider had several label children, the last one would be used.
            for (auto* child : slider.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    box = label;

            ASSERT_NE (box, nullptr);
            ASSERT_TRUE (box->isShowing());

            clickTime += 1000; // never a double click
            tarv::test::clickThroughPeer (*peer, *box, clickTime);

            // Typing waits until the click has opened the label's text editor and that editor has
            // the keyboard focus.
            ASSERT_TRUE (tarv::test::pumpUntil ([box]
            {
                auto* field = box->getCurrentTextEditor();
                return field != nullptr && field->hasKeyboardFocus (false);
            }));

            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey)); // away with the shown text

            for (auto character : text)
                peer->handleKeyPress (juce::KeyPress ((int) character, {}, character));

            // The text box hears of Return through a posted message.
            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
            // The text editor closes once Return has been handled, which is when the typed value
            // has been applied.
            EXPECT_TRUE (tarv::test::pumpUntil ([box] { return box->getCurrentTextEditor() == nullptr; }));
        }

        juce::ComponentPeer* peer = nullptr;
        juce::int64 clickTime = 0;
    };
}

TEST_F (TypedIntoTheWindow, TextBoxesReadOnlyNumbers)
{
    struct Case
    {
        int slider;      // 10 centre, 11 boost/cut, 12 Q
        const char* text;
        double position; // after the slider's own limiting and snapping
    };

    const Case cases[] = {
        { 10, "2100", 21 },        { 10, "2199", 21 },       { 10, "50", 1 },          { 10, "10150 Hz", 101 },
        { 10, "20000", 101 },      { 10, " 2100", 21 },      { 10, " -5", 1 },         { 10, "+3300", 33 },
        { 10, "3.3e3", 33 },       { 10, ".5e4", 50 },       { 10, "2100e", 21 },      { 10, "0x1000", 1 },
        { 10, "abc", 1 },          { 10, "", 1 },            { 10, "inf", 1 },         { 10, "Infinity", 1 },
        { 10, "-inf", 1 },         { 10, "nan", 1 },         { 10, "1e400", 101 },     { 10, "-1e400", 1 },
        { 10, "1e99999999999", 101 },
        { 12, "3.85", 38 },        { 12, "1.47", 14 },       { 12, "0.05", 2 },        { 12, "abc", 2 },
        { 12, " 1.6x", 16 },       { 12, "2e0", 20 },        { 12, "9", 38 },          { 12, "-1", 2 },
        { 12, "inf", 2 },          { 12, "INFINITY", 2 },    { 12, "NaN", 2 },
        // The boost/cut box keeps the framework's reading, but no text makes a gain NaN.
        { 11, "-7 dB", -7 },       { 11, "abc", 0 },         { 11, "nan", 0 },         { 11, "-NaN", 0 },
        { 11, "1e99999999999", 12 }, { 11, "-1e99999999999 dB", -12 }, { 11, "1e-99999999999", 0 },
        { 11, "9e000000000000000001", 12 },
    };

    const char* const ids[] = { "fc", "boostcut", "q" };
    // These are the starting positions of sliders 10, 11 and 12. They are set with a notification,
    // so the parameters match before each case.
    const double before[] = { 51, 5, 30 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("slider ") + juce::String (c.slider) + ", text \"" + c.text + "\"");
        auto& slider = editor->sliders[c.slider];

        slider.setValue (before[c.slider - 10], juce::sendNotificationSync);
        type (slider, c.text);

        // The slider's position must match the case: for the Q, "9" reads as 90 and is limited to
        // 38.
        EXPECT_EQ (slider.getValue(), c.position);
        EXPECT_EQ (real (ids[c.slider - 10]), (float) c.position);
    }
}

TEST (TarvSlider, BandLabels)
{
    const char* const longForm[] = { "32", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k" };

    for (int i = 0; i < 10; ++i)
    {
        // The short form differs only at index 9, where "16k" loses its k.
        EXPECT_EQ (getFcFromIndex (i, false), longForm[i]);
        EXPECT_EQ (getFcFromIndex (i, true), i == 9 ? "16" : longForm[i]);
    }

    for (auto outside : { -1, 10, 1000 })
    {
        // Indices outside 0..9, whether negative or far too large, give an empty label.
        EXPECT_TRUE (getFcFromIndex (outside, false).isEmpty());
        EXPECT_TRUE (getFcFromIndex (outside, true).isEmpty());
    }
}

TEST (TarvSlider, StartsAsABandSliderAtTheEasiestStep)
{
    TarvSlider slider;
    EXPECT_EQ (slider.kind, 0);
    EXPECT_EQ (slider.type, 0);
    // 12 is the Easy band step, the first entry in stepsByLevel.
    EXPECT_EQ (slider.step, 12);
}
