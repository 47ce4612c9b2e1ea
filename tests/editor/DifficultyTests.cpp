/*
 * Tests for how the difficulty level sets the sliders' steps, and how `buildGUI` switches between
 * the graphic and parametric schemes. `stepFor` is checked directly against the table
 * `stepsByLevel`. Window tests change the "difficulty" parameter, call `cleanupDifficulty` or
 * `buildGUI`, drain posted messages, and then compare both the sliders and the parameters.
 * `Snapshot` records everything a scheme switch could alter, so that a call meant to change
 * nothing can be compared before and after.
 */
#include "EditorFixture.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

using tarv::test::EditorFixture;

namespace
{
    using Editor = TarvproAudioProcessorEditor;

    /** What a scheme switch may change, to compare before and after. */
    struct Snapshot
    {
        // For each of the 13 sliders it records visibility, value, interval, `step` and `kind`;
        // for each switch it records visibility, state and text.
        explicit Snapshot (Editor& e)
        {
            for (int k = 0; k < 13; ++k)
            {
                sliders.push_back ({ e.sliders[k].isVisible(), e.sliders[k].getValue(), e.sliders[k].getInterval(),
                                     e.sliders[k].step, e.sliders[k].kind });
                toggles.push_back ({ e.toggles[k].isVisible(), e.toggles[k].getToggleState(), e.toggles[k].getButtonText() });
            }
        }

        bool operator== (const Snapshot& other) const
        {
            return sliders == other.sliders && toggles == other.toggles;
        }

        std::vector<std::tuple<bool, double, double, int, int>> sliders;
        std::vector<std::tuple<bool, bool, juce::String>> toggles;
    };
}

TEST (StepRule, TableByControlAndLevel)
{
    for (int level = 0; level < 4; ++level)
    {
        SCOPED_TRACE (level);
        const auto& s = tarv::test::stepsByLevel[level];

        // With a first argument of 0, every type, including the unlisted 9, gets the band step.
        for (int type : { 0, 1, 2, 9 })
            EXPECT_EQ (Editor::stepFor (0, type, level, 77), s.band);

        EXPECT_EQ (Editor::stepFor (1, 0, level, 77), s.centre);
        EXPECT_EQ (Editor::stepFor (1, 1, level, 77), s.boostCut);
        EXPECT_EQ (Editor::stepFor (1, 2, level, 77), s.q);
        // An unlisted type with a first argument of 1 returns the last argument (77) unchanged.
        EXPECT_EQ (Editor::stepFor (1, 3, level, 77), 77);
    }

    // An unknown level is "Easy".
    for (int level : { -1, 4, 100 })
    {
        // Any level outside 0–3 falls back to the "Easy" steps: 12 for a band and 9 for Q.
        EXPECT_EQ (Editor::stepFor (0, 0, level, 77), 12);
        EXPECT_EQ (Editor::stepFor (1, 2, level, 77), 9);
    }
}

class Difficulty : public EditorFixture
{
};

TEST_F (Difficulty, EveryLevelStepsEverySlider)
{
    set ("channelid", 8);
    auto& e = open();

    for (int level = 0; level < 4; ++level)
    {
        SCOPED_TRACE (level);
        set ("difficulty", (float) level);
        ASSERT_TRUE (e.difficultyChanged);

        // No slave holds the last port, so no exercise starts: nothing is drawn
        // and the indicators stay.
        ASSERT_FALSE (processor.slaveConnections[8]->isConnected());
        // Answers are set to 5, not the construction value 999, so that any reset done by
        // `cleanupDifficulty` would show.
        std::fill (std::begin (e.answers), std::end (e.answers), 5.0f);
        // This records the first `rand` value after seeding with 99, then reseeds. If
        // `cleanupDifficulty` called `rand`, the next draw would no longer match.
        const auto nextDraw = (std::srand (99), std::rand());
        std::srand (99);

        e.cleanupDifficulty();

        EXPECT_FALSE (e.difficultyChanged);
        EXPECT_EQ (std::rand(), nextDraw) << "no target is drawn";

        for (auto a : e.answers)
            EXPECT_EQ (a, 5.0f);

        const auto& s = tarv::test::stepsByLevel[level];
        const int expected[13] = { s.band, s.band, s.band, s.band, s.band, s.band, s.band, s.band, s.band, s.band,
                                   s.centre, s.boostCut, s.q };
        // Every level changes only the step. The range stays fixed: bands and boost/cut span
        // −12..12, the centre 1..101 and Q 2..38.
        const double minimum[13] = { -12, -12, -12, -12, -12, -12, -12, -12, -12, -12, 1, -12, 2 };
        const double maximum[13] = { 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 101, 12, 38 };

        for (int k = 0; k < 13; ++k)
        {
            EXPECT_EQ (e.sliders[k].step, expected[k]) << "slider " << k;
            EXPECT_EQ (e.sliders[k].getInterval(), expected[k]) << "slider " << k;
            EXPECT_EQ (e.sliders[k].getMinimum(), minimum[k]) << "slider " << k;
            EXPECT_EQ (e.sliders[k].getMaximum(), maximum[k]) << "slider " << k;
        }
    }
}

TEST_F (Difficulty, SlidersMoveOnlyOnTheLevelsGrid)
{
    set ("channelid", 8);
    set ("difficulty", 2);
    auto& e = open();

    // "Hard": bands on -12, -9, ..., 12.
    e.sliders[4].setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (e.sliders[4].getValue(), 6.0);
    EXPECT_EQ (real ("Fc05"), 6.0f);

    // "Easy" Q positions: 2, 11, 20, 29, 38.
    set ("difficulty", 0);
    e.cleanupDifficulty();
    // 24 lies between 20 and 29, and 20 is nearer, so both the slider and "q" become 20.
    e.sliders[12].setValue (24.0, juce::sendNotificationSync);
    EXPECT_EQ (e.sliders[12].getValue(), 20.0);
    EXPECT_EQ (real ("q"), 20.0f);
}

TEST_F (Difficulty, GraphicSchemeResetsTheBands)
{
    set ("channelid", 8);
    set ("scheme", 1);
    set ("difficulty", 1);
    auto& e = open();

    set ("Fc03", 6);
    set ("t05", 1);
    // On the step-6 grid ("Medium"), scheme 1 clears every band slider and switch and writes 0
    // back to each band parameter. It discards the "Fc03" and "t05" values set just before.
    e.buildGUI (1);
    ASSERT_TRUE (tarv::test::runPendingMessages());

    for (int k = 0; k < 10; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_TRUE (e.sliders[k].isVisible());
        EXPECT_EQ (e.sliders[k].getValue(), 0.0);
        EXPECT_EQ (e.sliders[k].kind, 0);
        EXPECT_EQ (e.sliders[k].step, 6);
        EXPECT_EQ (e.sliders[k].getInterval(), 6.0);
        EXPECT_EQ (e.sliders[k].getMinimum(), -12.0);
        EXPECT_EQ (e.sliders[k].getMaximum(), 12.0);
        EXPECT_EQ (e.sliders[k].getTextValueSuffix(), " dB");
        EXPECT_TRUE (e.toggles[k].isVisible());
        EXPECT_FALSE (e.toggles[k].getToggleState());
        // Each switch is labelled with its band's frequency from `getFcFromIndex`.
        EXPECT_EQ (e.toggles[k].getButtonText(), getFcFromIndex (k, false));
        EXPECT_EQ (real (TarvproAudioProcessor::sliderIDArray[k]), 0.0f);
        EXPECT_EQ (real (TarvproAudioProcessor::toggleIDArray[k]), 0.0f);
    }

    for (int i = 10; i < 13; ++i)
        EXPECT_FALSE (e.sliders[i].isVisible()) << i;
}

TEST_F (Difficulty, ParametricSchemeUsesThreeControls)
{
    set ("channelid", 8);
    set ("difficulty", 2);
    auto& e = open();

    set ("fc", 40);
    set ("boostcut", 9);
    set ("q", 30);
    // Scheme 2 turns the first three switches on and relabels them; it hides the band sliders and
    // the other switches. It resets the held fc 40, boostcut 9 and q 30 to 21, 0 and 14, and
    // writes those values back.
    e.buildGUI (2);
    ASSERT_TRUE (tarv::test::runPendingMessages());

    const char* const texts[3] = { "Fc", "+/-", "Q" };

    for (int k = 0; k < 3; ++k)
    {
        EXPECT_TRUE (e.toggles[k].getToggleState()) << k;
        EXPECT_EQ (e.toggles[k].getButtonText(), texts[k]);
        EXPECT_EQ (real (TarvproAudioProcessor::toggleIDArray[k]), 1.0f);
    }

    for (int k = 0; k < 10; ++k)
        EXPECT_FALSE (e.sliders[k].isVisible()) << k;

    for (int k = 3; k < 10; ++k)
        EXPECT_FALSE (e.toggles[k].isVisible()) << k;

    for (int i = 10; i < 13; ++i)
        EXPECT_TRUE (e.sliders[i].isVisible()) << i;

    EXPECT_EQ (e.sliders[10].getValue(), 21.0);
    EXPECT_EQ (e.sliders[11].getValue(), 0.0);
    EXPECT_EQ (e.sliders[12].getValue(), 14.0);
    EXPECT_EQ (e.sliders[12].getMinimum(), 2.0);
    EXPECT_EQ (e.sliders[12].getMaximum(), 38.0);
    EXPECT_EQ (e.sliders[12].getInterval(), 4.0);
    EXPECT_EQ (e.sliders[10].step, 2);
    EXPECT_EQ (e.sliders[11].step, 3);
    EXPECT_EQ (e.sliders[12].step, 4);

    EXPECT_EQ (real ("fc"), 21.0f);
    EXPECT_EQ (real ("boostcut"), 0.0f);
    EXPECT_EQ (real ("q"), 14.0f);
}

TEST_F (Difficulty, OtherSchemeNumbersChangeNothing)
{
    set ("channelid", 8);
    auto& e = open();
    set ("Fc02", 12);
    set ("t02", 1);
    ASSERT_TRUE (tarv::test::runPendingMessages());

    const Snapshot before (e);

    for (int number : { 0, 3, -1 })
    {
        // Scheme numbers other than 1 and 2 leave every slider, switch and parameter as it was.
        e.buildGUI (number);
        ASSERT_TRUE (tarv::test::runPendingMessages());
        EXPECT_TRUE (Snapshot (e) == before) << number;
    }

    EXPECT_EQ (real ("Fc02"), 12.0f);
    EXPECT_EQ (real ("t02"), 1.0f);
}
