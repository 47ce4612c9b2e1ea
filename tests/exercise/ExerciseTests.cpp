// The exercise on one master's window: the targets it draws, the answers
// "Submit" gives, and what it refuses to do. The link is left out here (see
// LinkedExerciseTests.cpp); nothing below pumps the message loop between
// drawing a target and reading it, so the master's own messages cannot
// come back in between.

#include "editor/EditorFixture.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using tarv::test::EditorFixture;

namespace
{
    using Editor = TarvproAudioProcessorEditor;

    using tarv::test::stepsByLevel;

    //==============================================================================
    // What an exercise draws from rand(), written from the drawing tables.

    float graphicBand (int step)
    {
        // Each step draws an index into an evenly spaced grid from -12 to +12 dB: step 3 takes
        // rand() % 9, so index 4 gives 4 x 3 - 12 = 0 dB. A step outside these four fails the test
        // and yields 0.
        switch (step)
        {
            case 1:  return (float) (std::rand() % 25 - 12);
            case 3:  return (float) ((std::rand() % 9) * 3 - 12);
            case 6:  return (float) ((std::rand() % 5) * 6 - 12);
            case 12: return (float) ((std::rand() % 3) * 12 - 12);
            default: ADD_FAILURE() << "no graphic step " << step; return 0.0f;
        }
    }

    /** Draws until the value is valid and not 0; ten failures give the fallback. */
    template <typename Formula>
    float redrawWhileZero (Formula formula, float lowest, float highest, float fallback)
    {
        // The value starts at 0 so that a formula with no case for the step, which returns its
        // argument, keeps giving 0 and consumes no rand() draw until the fallback.
        float value = 0.0f;

        for (int passes = 1;; ++passes)
        {
            value = formula (value);

            // A draw outside the allowed range counts as a zero and is drawn again.
            if (value < lowest || value > highest)
                value = 0.0f;

            // From the eleventh pass on, the fallback replaces the draw. Ten zero draws are
            // allowed, and the eleventh is still taken from rand() before it is discarded;
            // AGainFallsBackToSixDecibelsOnlyAfterTenZeroDraws relies on this count.
            if (passes > 10)
                value = fallback;

            if (value != 0.0f)
                return value;
        }
    }

    float parametricGain (int step)
    {
        // Gain grids of 1, 3, 4 and 6 dB each span -12 to +12. Step 6 maps rand() % 5 = 2 to 0 dB,
        // which is redrawn. Any other step returns 6 dB after eleven empty passes.
        return redrawWhileZero ([step] (float v)
                                {
                                    if (step == 1) return (float) (std::rand() % 25 - 12);
                                    if (step == 3) return (float) ((std::rand() % 9 - 4) * 3);
                                    if (step == 4) return (float) ((std::rand() % 7 - 3) * 4);
                                    if (step == 6) return (float) ((std::rand() % 5 - 2) * 6);
                                    return v;
                                },
                                -12.0f, 12.0f, 6.0f);
    }

    float parametricCentre (int step)
    {
        // Centres run from 100 Hz to 10100 Hz in 101, 51, 21 or 11 positions, so step 10 with
        // rand() % 11 = 5 gives 5100 Hz. None is 0 and the wide range rejects nothing, so only an
        // unknown step reaches the 2100 Hz fallback.
        return redrawWhileZero ([step] (float v)
                                {
                                    if (step == 1) return (float) (std::rand() % 101) * 10000.0f / 100.0f + 100.0f;
                                    if (step == 2) return (float) (std::rand() % 51) * 10000.0f / 50.0f + 100.0f;
                                    if (step == 5) return (float) (std::rand() % 21) * 10000.0f / 20.0f + 100.0f;
                                    if (step == 10) return (float) (std::rand() % 11) * 10000.0f / 10.0f + 100.0f;
                                    return v;
                                },
                                -1.0e9f, 1.0e9f, 2100.0f);
    }

    float parametricQ (int step)
    {
        // Q spans 0.2 to 3.8 in 19, 10, 7 or 5 positions, computed in double and then narrowed to
        // float. The bounds just outside 0.2 and 3.8 keep the rounded ends in range. Step 4 with
        // rand() % 10 = 3 gives 3 x 3.6 / 9 + 0.2 = 1.4.
        return redrawWhileZero ([step] (float v)
                                {
                                    if (step == 2) return (float) ((std::rand() % 19) * 3.6 / 18 + 0.2);
                                    if (step == 4) return (float) ((std::rand() % 10) * 3.6 / 9 + 0.2);
                                    if (step == 6) return (float) ((std::rand() % 7) * 3.6 / 6 + 0.2);
                                    if (step == 9) return (float) ((std::rand() % 5) * 3.6 * 0.25 + 0.2);
                                    return v;
                                },
                                0.19999f, 3.81f, 2.0f);
    }
}

//==============================================================================
class Exercise : public EditorFixture
{
protected:
    /** A plug-in master's window at this level and scheme, painted once as it
        would be on screen (the paint stores the graphic step). */
    Editor& openMaster (int level, int scheme)
    {
        // Channel id 8 marks the master in these tests; a window on another channel draws nothing
        // on Next, as the last test checks.
        set ("channelid", 8);
        set ("difficulty", (float) level);
        set ("scheme", (float) scheme);
        auto& e = open();
        tarv::test::paintEditor (e);
        return e;
    }

    void switchOn (Editor& e, std::initializer_list<int> bands, bool on = true)
    {
        for (auto k : bands)
            e.toggles[k].setToggleState (on, juce::sendNotificationSync);
    }

    void submit (Editor& e)
    {
        // Calls the listener directly rather than clicking, so grading runs at once without
        // posting anything to the message loop.
        e.buttonClicked (&e.submitButton);
    }
};

TEST_F (Exercise, GraphicTargetsLieOnTheBandGridOfEveryLevel)
{
    for (int level = 0; level < 4; ++level)
    {
        SCOPED_TRACE ("level " + std::to_string (level));
        auto& e = openMaster (level, 0);
        // The graphic step must come from the paint, since doNext draws on the editor's bandStep.
        const auto step = stepsByLevel[level].band;
        ASSERT_EQ (e.bandStep, step);
        switchOn (e, { 0, 1, 2, 3, 4, 5, 6, 7 });

        for (unsigned int seed : { 1u, 2u, 3u })
        {
            std::srand (seed);
            // rand() % 1 is always 0, so the chosen channel is always 1 here. The call still
            // consumes the draw doNext spends on the channel, keeping the band draws below in step
            // with it.
            const auto chosen = std::rand() % 1 + 1;
            float expected[10];

            // All ten bands consume a draw in order, but bands 8 and 9, not switched on, expect a
            // 0 dB target; the comma operator discards their drawn value.
            for (int k = 0; k < 10; ++k)
                expected[k] = k < 8 ? graphicBand (step) : (graphicBand (step), 0.0f);

            std::srand (seed);
            e.doNext();

            EXPECT_EQ (e.chosenChannel, chosen);

            for (int k = 0; k < 10; ++k)
            {
                EXPECT_EQ (processor.targetValues[k], expected[k]) << "band " << k;
                // Shifting by 12 puts the grid at 0: at step 3 a target of -6 gives 6, a multiple
                // of 3.
                EXPECT_EQ (std::fmod (processor.targetValues[k] + 12.0f, (float) step), 0.0f) << "band " << k;
            }

            // Every target can be answered: the band sliders reach it exactly.
            for (int k = 0; k < 8; ++k)
                e.sliders[k].setValue (processor.targetValues[k], juce::sendNotificationSync);

            // Bands 0 to 7 sit exactly on their targets and so read 998, the code for a right
            // answer; bands 8 and 9, out of play, read 999.
            submit (e);

            for (int k = 0; k < 8; ++k)
                EXPECT_EQ (e.answers[k], 998.0f) << "band " << k;

            EXPECT_EQ (e.answers[8], 999.0f);
            EXPECT_EQ (e.answers[9], 999.0f);
        }

        close();
    }
}

TEST_F (Exercise, ParametricTargetsLieOnEachControlsGridOfEveryLevel)
{
    for (int level = 0; level < 4; ++level)
    {
        SCOPED_TRACE ("level " + std::to_string (level));
        auto& e = openMaster (level, 1);
        const auto& steps = stepsByLevel[level];
        ASSERT_TRUE (e.toggles[0].getToggleState() && e.toggles[1].getToggleState() && e.toggles[2].getToggleState());

        // A graphic target set by hand, to show that a parametric Next leaves the graphic targets
        // alone.
        const float graphicBefore = processor.targetValues[4] = 7.0f;

        for (unsigned int seed = 10; seed < 16; ++seed)
        {
            std::srand (seed);
            // The controls are drawn in the order gain, centre, Q after the channel's draw.
            // Changing that order here would misalign the expected values with doNext's single
            // rand() stream.
            std::rand(); // the channel under test
            const auto gain = parametricGain (steps.boostCut);
            const auto centre = parametricCentre (steps.centre);
            const auto q = parametricQ (steps.q);

            std::srand (seed);
            e.doNext();

            EXPECT_EQ (processor.targetValues[10], centre);
            EXPECT_EQ (processor.targetValues[11], gain);
            EXPECT_EQ (processor.targetValues[12], q);
            EXPECT_NE (gain, 0.0f) << "a gain of 0 dB is drawn again";
            EXPECT_EQ (processor.targetValues[4], graphicBefore) << "the graphic targets are left as they were";

            // Every target can be answered on the sliders' own grids.
            e.sliders[10].setValue (centre / 100.0f, juce::sendNotificationSync);
            e.sliders[11].setValue (gain, juce::sendNotificationSync);
            // The Q slider counts tenths and the centre slider hundreds of hertz: a Q of 1.4 sits
            // at 14, a centre of 5100 Hz at 51.
            e.sliders[12].setValue (q * 10.0f, juce::sendNotificationSync);
            submit (e);

            EXPECT_EQ (e.answers[10], 998.0f) << "centre " << centre;
            EXPECT_EQ (e.answers[11], 998.0f) << "gain " << gain;
            EXPECT_EQ (e.answers[12], 998.0f) << "Q " << q;
        }

        close();
    }
}

TEST_F (Exercise, EveryQPositionGradesAsTheTargetDrawnForIt)
{
    // Drawn in double precision and stored as float, compared with the slider
    // position / 10 in float: every position of every grid must match.
    const int qSteps[] = { 2, 4, 6, 9 };

    for (int level = 0; level < 4; ++level)
    {
        auto& e = openMaster (level, 1);
        // Levels 0 to 3 use Q steps 9, 6, 4 and 2, so the table is read backwards.
        const auto step = qSteps[3 - level];
        ASSERT_EQ (e.sliders[12].step, step);

        for (int position = 2; position <= 38; position += step)
        {
            const auto r = (position - 2) / step;
            // Rebuilds parametricQ's draw for grid index r; the divisor 36 / step gives 18, 9 and
            // 6 for steps 2, 4 and 6. At step 4, position 14 gives r = 3 and 3 x 3.6 / 9 + 0.2 =
            // 1.4, which must equal 14 / 10 in float.
            const auto drawn = step == 9 ? (float) (r * 3.6 * 0.25 + 0.2) : (float) (r * 3.6 / (36 / step) + 0.2);
            processor.targetValues[12] = drawn;
            e.sliders[12].setValue (position, juce::sendNotificationSync);
            ASSERT_EQ (e.sliders[12].getValue(), position);
            submit (e);
            EXPECT_EQ (e.answers[12], 998.0f) << "Q position " << position << " at step " << step;
        }

        close();
    }
}

TEST_F (Exercise, ParametricStepsOutsideTheTablesGiveTheFallbacks)
{
    auto& e = openMaster (0, 1);
    // None of these steps appears in the drawing tables (centre 1, 2, 5, 10; gain 1, 3, 4, 6; Q 2,
    // 4, 6, 9). doNext draws on the steps the sliders hold, so each control ends at its fallback.
    e.sliders[10].step = 3;
    e.sliders[11].step = 5;
    e.sliders[12].step = 3;

    e.doNext();

    EXPECT_EQ (processor.targetValues[10], 2100.0f);
    EXPECT_EQ (processor.targetValues[11], 6.0f);
    EXPECT_EQ (processor.targetValues[12], 2.0f);
}

TEST_F (Exercise, AGainFallsBackToSixDecibelsOnlyAfterTenZeroDraws)
{
    // Seeds found by a search over srand: after the channel's draw, the "Easy"
    // gain formula (rand() % 5 - 2) x 6 gives 0 dB nine or ten times in a row,
    // and then a draw of +12 dB.
    struct Case
    {
        unsigned int seed;
        int zeroDraws;
        float gain;
    };

    const Case cases[] = {
        { 2885585u, 9, 12.0f }, // the tenth draw stands
        { 27852187u, 10, 6.0f }, // the eleventh is drawn, and gives way to the fallback
    };

    auto& e = openMaster (0, 1);
    const auto& steps = stepsByLevel[0];

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("seed " + std::to_string (c.seed));

        // The premise, read off the C library's generator itself.
        std::srand (c.seed);
        std::rand();
        int zeros = 0;

        // rand() % 5 == 2 is the draw that the Easy formula turns into 0 dB; the loop stops at,
        // and consumes, the first non-zero draw.
        while (std::rand() % 5 == 2)
            ++zeros;

        ASSERT_EQ (zeros, c.zeroDraws);

        // The centre and Q are drawn after the gain's last draw.
        std::srand (c.seed);
        std::rand();
        ASSERT_EQ (parametricGain (steps.boostCut), c.gain);
        const auto centre = parametricCentre (steps.centre);
        const auto q = parametricQ (steps.q);

        std::srand (c.seed);
        e.doNext();

        EXPECT_EQ (processor.targetValues[11], c.gain);
        EXPECT_EQ (processor.targetValues[10], centre);
        EXPECT_EQ (processor.targetValues[12], q);
    }
}

TEST_F (Exercise, ControlsSwitchedOffKeepTheirOwnValueAsTarget)
{
    auto& e = openMaster (0, 1);
    // Positions 21, -6 and 20 stand for 2100 Hz, -6 dB and Q 2.0. The gain of -6 differs from the
    // gain fallback of +6, so it shows that the slider's own value was taken.
    e.sliders[10].setValue (21, juce::sendNotificationSync);
    e.sliders[11].setValue (-6, juce::sendNotificationSync);
    e.sliders[12].setValue (20, juce::sendNotificationSync);
    switchOn (e, { 0, 1, 2 }, false);

    e.doNext();

    EXPECT_EQ (processor.targetValues[10], 2100.0f);
    EXPECT_EQ (processor.targetValues[11], -6.0f);
    EXPECT_EQ (processor.targetValues[12], 2.0f);

    submit (e);

    for (int i = 10; i < 13; ++i)
        EXPECT_EQ (e.answers[i], 999.0f) << "no indicator for a control out of play";
}

TEST_F (Exercise, GraphicTargetIsRefusedOnAStepLeftByAParametricPaint)
{
    // A parametric paint leaves the Q step: 9 at "Easy", 4 at "Hard", 2 at "Crazy".
    for (int level : { 0, 2, 3 })
    {
        SCOPED_TRACE ("level " + std::to_string (level));
        // Level 1 is left out: its Q step, 6, is one of the graphic steps graphicBand accepts.
        auto& e = openMaster (level, 1);
        ASSERT_EQ (e.bandStep, stepsByLevel[level].q);

        // Back to the graphic scheme, before the next paint.
        set ("scheme", 0);
        // The tick takes up the scheme without painting, so bandStep still holds the Q step when
        // Next runs.
        e.timerCallback();
        ASSERT_EQ (e.bandStep, stepsByLevel[level].q);
        switchOn (e, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 });
        set ("yours", 1);

        // Sentinel values make whatever doNext writes visible: every answer must turn to 999 and
        // every target stay at 3.
        std::fill (std::begin (e.answers), std::end (e.answers), 5.0f);
        std::fill (std::begin (processor.targetValues), std::end (processor.targetValues), 3.0f);
        const auto sequence = processor.messageSeq;

        e.doNext();

        EXPECT_EQ (processor.messageSeq, sequence + 1) << "the reset alone is built";

        for (auto a : e.answers)
            EXPECT_EQ (a, 999.0f);

        for (auto t : processor.targetValues)
            EXPECT_EQ (t, 3.0f);

        EXPECT_EQ (real ("yours"), 1.0f) << "the listening choice is unchanged";
        EXPECT_EQ (real ("target"), 0.0f);
        close();
    }
}

TEST_F (Exercise, GraphicGrading)
{
    struct Case
    {
        int band;
        bool on;
        float slider, target, answer;
    };

    const Case cases[] = {
        { 3, true, 6, 6, 998 },     // right
        { 4, true, 3, 6, 6 },       // wrong: shows the target
        { 5, false, 6, 6, 999 },    // out of play
        { 6, true, -12, -12, 998 },
        { 7, true, 0, 12, 12 },
        { 8, true, 5, -5, -5 },
        { 0, true, -3, 0, 0 },      // a target of 0 dB is shown as 0
    };

    // Level 3 paints a band step of 1, so slider and target values in the cases such as 5 and -5
    // lie on the band grid.
    auto& e = openMaster (3, 0);

    for (const auto& c : cases)
    {
        switchOn (e, { c.band }, c.on);
        e.sliders[c.band].setValue (c.slider, juce::sendNotificationSync);
        processor.targetValues[c.band] = c.target;
    }

    // Sentinels on the parametric indicators, which a graphic submit must not touch.
    e.answers[10] = e.answers[11] = e.answers[12] = 123.0f;
    submit (e);

    for (const auto& c : cases)
        EXPECT_EQ (e.answers[c.band], c.answer) << "band " << c.band;

    // Band 1 is in none of the cases and reads as out of play.
    EXPECT_EQ (e.answers[1], 999.0f);
    EXPECT_EQ (e.answers[10], 123.0f) << "the other scheme's indicators stay as they are";
    EXPECT_EQ (e.answers[12], 123.0f);
}

TEST_F (Exercise, ParametricGrading)
{
    struct Case
    {
        const char* name;
        float centre, gain, q;             // slider positions
        float centreTarget, gainTarget, qTarget;
        bool centreOn, gainOn, qOn;
        float centreAnswer, gainAnswer, qAnswer;
    };

    // Crazy's Q step is 2, so position 14 is grid index 6. Its target, 1.4, is computed as a float
    // the same way as the draw, so the right case compares exactly.
    const auto drawnQ14 = (float) (6 * 3.6 / 18 + 0.2); // the "Crazy" draw for position 14

    // The wrong cases show each control's target in its indicator. The lowest case checks the
    // bottom of every grid: 100 Hz, -12 dB and Q 0.2 at positions 1, -12 and 2.
    const Case cases[] = {
        { "all right", 21, 3, 14, 2100, 3, drawnQ14, true, true, true, 998, 998, 998 },
        { "all wrong", 21, 3, 14, 2000, 6, 2.0f, true, true, true, 2000, 6, 2.0f },
        { "out of play", 21, 3, 14, 2000, 6, 2.0f, false, false, false, 999, 999, 999 },
        { "lowest", 1, -12, 2, 100, -12, 0.2f, true, true, true, 998, 998, 998 },
    };

    auto& e = openMaster (3, 1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.toggles[0].setToggleState (c.centreOn, juce::sendNotificationSync);
        e.toggles[1].setToggleState (c.gainOn, juce::sendNotificationSync);
        e.toggles[2].setToggleState (c.qOn, juce::sendNotificationSync);
        e.sliders[10].setValue (c.centre, juce::sendNotificationSync);
        e.sliders[11].setValue (c.gain, juce::sendNotificationSync);
        e.sliders[12].setValue (c.q, juce::sendNotificationSync);
        processor.targetValues[10] = c.centreTarget;
        processor.targetValues[11] = c.gainTarget;
        processor.targetValues[12] = c.qTarget;
        // Graphic indicators serve as sentinels for a parametric submit.
        e.answers[0] = e.answers[9] = 123.0f;

        submit (e);

        EXPECT_EQ (e.answers[10], c.centreAnswer);
        EXPECT_EQ (e.answers[11], c.gainAnswer);
        EXPECT_EQ (e.answers[12], c.qAnswer);
        EXPECT_EQ (e.answers[0], 123.0f) << "the other scheme's indicators stay as they are";
        EXPECT_EQ (e.answers[9], 123.0f);
    }
}

TEST_F (Exercise, NextOnAnInstanceThatIsNotTheMasterDoesNothing)
{
    // Channel 3 with two slaves is not the master's channel, so Next must leave everything as it
    // was.
    set ("channelid", 3);
    set ("numslaves", 2);
    auto& e = open();
    e.answers[2] = 5.0f;
    std::fill (std::begin (processor.targetValues), std::end (processor.targetValues), 4.0f);

    std::vector<float> parameters;
    for (auto* p : processor.getParameters())
        parameters.push_back (p->getValue());

    const auto sequence = processor.messageSeq;
    // The first rand() after srand (99). Seeding again means a later rand() returns this value
    // only if doNext drew nothing.
    const auto seedCheck = (std::srand (99), std::rand());
    std::srand (99);

    e.doNext();

    EXPECT_EQ (std::rand(), seedCheck) << "no target is drawn";
    EXPECT_EQ (processor.messageSeq, sequence);
    EXPECT_EQ (e.chosenChannel, 0);
    EXPECT_EQ (e.answers[2], 5.0f);

    for (auto t : processor.targetValues)
        EXPECT_EQ (t, 4.0f);

    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_EQ (processor.getParameters()[i]->getValue(), parameters[(size_t) i]) << i;
}
