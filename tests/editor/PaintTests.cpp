/*
 * Checks what the editor paints: the tick scales beside the sliders at each difficulty and scheme,
 * the translucent panel behind the bands, the answer triangles and a slave's bare background. Each
 * test opens a master through the Painting fixture, sets parameters, paints only the editor's own
 * paint into an image and reads pixels. The scale checks compare the row-to-width maps found by
 * ticksIn with the tables below, which run from Easy to Crazy. When a test fails, its image is
 * kept as a PNG.
 */
#include "EditorFixture.h"
#include "editor/BinaryData.h"

#include <map>

using tarv::test::EditorFixture;
using tarv::test::isWhite;

namespace
{
    enum : int
    {
        none = 0,
        n = 2, // minor tick, 2 px
        m = 4, // medium tick, 4 px
        M = 5  // major tick, 5 px
    };

    using Ticks = std::map<int, int>; // row -> tick width in px

    /** The white ticks that end at the right place in scale column c, by row, between
        the slider's text box and its switch (where the controls draw text of their own). */
    Ticks ticksIn (const juce::Image& image, int c, int side = 80)
    {
        Ticks ticks;
        // This is the x just past the ticks' right end. With side 80, column 0 ends at 126 and
        // column 3 at 303; the narrow display test passes 56.
        const auto end = side + 46 + 59 * c;

        // Rows 60..281 take in the whole scale, from its top mark at row 70 to its bottom mark at
        // row 278, with a margin on each side.
        for (int y = 60; y < 282; ++y)
        {
            int width = 0;

            // White pixels are counted leftwards from the end, capped at 10, which is twice the
            // widest tick.
            while (width < 10 && isWhite (image.getPixelAt (end - 1 - width, y)))
                ++width;

            if (width > 0)
                ticks[y] = width;

            // The pixel at end itself must not be white. A tick that ends one pixel too far right
            // fails here, even though its width would still match.
            EXPECT_FALSE (isWhite (image.getPixelAt (end, y))) << "a tick runs past its end in column " << c << ", row " << y;
        }

        return ticks;
    }

    // These are the band scale's rows for each level. Marks are 104 px apart at Easy, 52 at Medium
    // and 26 at Hard and Crazy, always running from 70 to 278 with the middle at 174.
    const Ticks graphicTicks[4] = {
        { { 70, M }, { 174, M }, { 278, M } },
        { { 70, M }, { 122, m }, { 174, M }, { 226, m }, { 278, M } },
        { { 70, M }, { 96, n }, { 122, m }, { 148, n }, { 174, M }, { 200, n }, { 226, m }, { 252, n }, { 278, M } },
        { { 70, M }, { 96, n }, { 122, m }, { 148, n }, { 174, M }, { 200, n }, { 226, m }, { 252, n }, { 278, M } },
    };

    // The centre scale keeps the same eleven marks at every level, about 20.8 px apart over the
    // 208 px from row 70 to row 278.
    const Ticks centreTicks { { 70, M }, { 91, n }, { 111, m }, { 132, n }, { 153, m }, { 174, n },
                              { 194, m }, { 215, n }, { 236, m }, { 257, n }, { 278, M } };

    // At Hard and Crazy, the boost/cut scale has the same rows and widths as the band scale.
    const Ticks boostCutTicks[4] = {
        { { 70, M }, { 122, m }, { 174, M }, { 226, m }, { 278, M } },
        { { 70, M }, { 104, m }, { 139, m }, { 174, M }, { 208, m }, { 243, m }, { 278, M } },
        graphicTicks[2],
        graphicTicks[3],
    };

    const Ticks qTicks[4] = {
        { { 70, M }, { 122, m }, { 174, M }, { 226, m }, { 278, M } },
        { { 70, M }, { 104, m }, { 139, m }, { 174, M }, { 208, m }, { 243, n }, { 278, M } },
        { { 70, M }, { 93, n }, { 116, m }, { 139, m }, { 163, n }, { 184, n }, { 208, m }, { 231, m }, { 254, n }, { 278, M } },
        { { 70, M }, { 93, n }, { 116, m }, { 139, m }, { 163, n }, { 184, n }, { 208, m }, { 231, m }, { 254, n }, { 278, M } },
    };

    // Indexed by the difficulty value, 0 to 3, and used for test traces and the names of saved
    // images.
    const char* const levelNames[4] = { "Easy", "Medium", "Hard", "Crazy" };

    /** Expects an answer triangle with its tip at (tipX, tipY), filled with `fill`. */
    void expectTriangle (const juce::Image& image, int tipX, int tipY, juce::Colour fill)
    {
        // x is the column of the triangle's upright edge, 7 px left of the tip. Answer tips sit at
        // 118 + 59 × column, 8 px left of that column's tick end.
        const auto x = tipX - 7;

        // The column just inside the upright edge is filled from 4 px above the tip row to 4 px below.
        for (int y = tipY - 4; y < tipY + 4; ++y)
            EXPECT_EQ (image.getPixelAt (x + 1, y), fill) << "at (" << x + 1 << ", " << y << ")";

        // The pixel 2 px in from the tip must be filled. Points 7 px above or below, and 2 px
        // beyond the edge or beyond the tip, must not be.
        EXPECT_EQ (image.getPixelAt (tipX - 2, tipY), fill);
        EXPECT_NE (image.getPixelAt (x + 1, tipY - 7), fill) << "the triangle is too high";
        EXPECT_NE (image.getPixelAt (x + 1, tipY + 7), fill) << "the triangle is too low";
        EXPECT_NE (image.getPixelAt (x - 2, tipY), fill) << "the triangle is too far left";
        EXPECT_NE (image.getPixelAt (tipX + 2, tipY), fill) << "the triangle is too far right";
        // Outlined in light grey: the outline reaches outside the filled shape.
        const auto outline = image.getPixelAt (x - 1, tipY);
        EXPECT_NE (outline, fill);
        EXPECT_GT (outline.getBrightness(), 0.45f) << "no light outline left of the triangle";
    }

    juce::Image plainBackground()
    {
        // The background image is drawn over dark grey on a 1024 × 335 image, its own size, giving
        // what the editor shows where it draws nothing else.
        const auto background = juce::ImageCache::getFromMemory (BinaryData::temp_binary_data_0, BinaryData::temp_binary_data_0Size);
        juce::Image image (juce::Image::ARGB, 1024, 335, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::darkgrey);
        g.drawImageAt (background, 0, 0);
        return image;
    }
}

class Painting : public EditorFixture
{
protected:
    // Channel 8 makes the processor the master, which is the role that draws scales and answers.
    // Both values are set before open, so the editor starts in that role and scheme.
    TarvproAudioProcessorEditor& openMaster (int scheme)
    {
        set ("channelid", 8);
        set ("scheme", (float) scheme);
        return open();
    }

    void setLevel (TarvproAudioProcessorEditor& e, int level)
    {
        set ("difficulty", (float) level);
        // Calling cleanupDifficulty directly applies the level, so the paint that follows needn't
        // wait for the editor's timer.
        e.cleanupDifficulty();
    }
};

TEST_F (Painting, BackgroundImageHasItsSize)
{
    const auto background = juce::ImageCache::getFromMemory (BinaryData::temp_binary_data_0, BinaryData::temp_binary_data_0Size);
    ASSERT_TRUE (background.isValid());
    // Every pixel check in this file assumes this 1024 × 335 size, as plainBackground does.
    EXPECT_EQ (background.getWidth(), 1024);
    EXPECT_EQ (background.getHeight(), 335);
}

TEST_F (Painting, GraphicScaleFollowsTheDifficulty)
{
    auto& e = openMaster (0);

    for (int level = 0; level < 4; ++level)
    {
        SCOPED_TRACE (levelNames[level]);
        setLevel (e, level);
        const auto image = tarv::test::paintEditor (e);

        // All ten band columns must carry the scale for the current level.
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ (ticksIn (image, c), graphicTicks[level]) << "column " << c;

        EXPECT_EQ (e.bandStep, e.sliders[0].step);
        tarv::test::keepImageIfFailed (image, juce::String ("graphic-") + levelNames[level]);
    }
}

TEST_F (Painting, ControlsLeaveTheScaleVisible)
{
    auto& e = openMaster (0);
    // The snapshot includes child controls, so a control drawn over a scale would hide ticks that
    // paintEditor alone would still show.
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

    EXPECT_EQ (ticksIn (image, 0), graphicTicks[0]);
    EXPECT_EQ (ticksIn (image, 9), graphicTicks[0]);
    tarv::test::keepImageIfFailed (image, "graphic-window");
}

TEST_F (Painting, ParametricScaleFollowsTheDifficulty)
{
    auto& e = openMaster (1);

    for (int level = 0; level < 4; ++level)
    {
        SCOPED_TRACE (levelNames[level]);
        setLevel (e, level);
        const auto image = tarv::test::paintEditor (e);

        // In the parametric scheme only the first three columns carry scales: centre, boost/cut
        // and Q.
        EXPECT_EQ (ticksIn (image, 0), centreTicks);
        EXPECT_EQ (ticksIn (image, 1), boostCutTicks[level]);
        EXPECT_EQ (ticksIn (image, 2), qTicks[level]);

        for (int c = 3; c < 10; ++c)
            EXPECT_TRUE (ticksIn (image, c).empty()) << "column " << c;

        // The last column drawn leaves its step behind: the Q's.
        EXPECT_EQ (e.bandStep, e.sliders[12].step);
        tarv::test::keepImageIfFailed (image, juce::String ("parametric-") + levelNames[level]);
    }
}

TEST_F (Painting, PanelLiesBehindTheBands)
{
    auto& e = openMaster (0);
    const auto background = plainBackground();
    const auto panelColour = juce::Colour (0xff323e44);

    auto expectPanel = [&] (const juce::Image& image, juce::Rectangle<int> panel)
    {
        // This is what the panel should look like at a pixel: the background moved 85% of the way
        // towards the panel colour.
        auto blended = [&] (int x, int y) { return background.getPixelAt (x, y).interpolatedWith (panelColour, 0.85f); };

        auto near = [] (juce::Colour a, juce::Colour b)
        {
            // Up to 2 levels of difference per channel are allowed, for rounding in the blend.
            return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
                   && std::abs (a.getBlue() - b.getBlue()) <= 2;
        };

        // The inside points are the left edge, the bottom-right corner, the top edge and row 60 in
        // the middle. For panel {88, 8, 624, 319} they are (88, 13), (711, 326), (91, 8) and (400,
        // 60).
        for (auto [x, y] : { std::pair { panel.getX(), panel.getY() + 5 }, { panel.getRight() - 1, panel.getBottom() - 1 },
                             { panel.getX() + 3, panel.getY() }, { panel.getCentreX(), 60 } })
            EXPECT_TRUE (near (image.getPixelAt (x, y), blended (x, y))) << "inside at (" << x << ", " << y << ")";

        // A pixel one step outside each edge must be the untouched background.
        for (auto [x, y] : { std::pair { panel.getX() - 1, panel.getY() + 5 }, { panel.getRight(), panel.getY() + 5 },
                             { panel.getX() + 3, panel.getY() - 1 }, { panel.getX() + 3, panel.getBottom() } })
            EXPECT_EQ (image.getPixelAt (x, y), background.getPixelAt (x, y)) << "outside at (" << x << ", " << y << ")";
    };

    auto image = tarv::test::paintEditor (e);
    expectPanel (image, { 88, 8, 624, 319 });
    tarv::test::keepImageIfFailed (image, "panel");

    // A narrower display widens the panel to the left and moves the scale with it.
    e.displayWidth = 1000;
    e.resized();
    image = tarv::test::paintEditor (e);
    // At width 1000 the panel's left edge moves from 88 to 64, while its right edge stays at 712
    // (64 + 648). The scale's side offset drops by the same 24 px, from 80 to 56.
    expectPanel (image, { 64, 8, 648, 319 });
    EXPECT_EQ (ticksIn (image, 0, 56), graphicTicks[0]);
    tarv::test::keepImageIfFailed (image, "panel-narrow");
}

TEST_F (Painting, AnswerIndicatorsInTheGraphicScheme)
{
    auto& e = openMaster (0);
    processor.targetValues[2] = 3.0f;
    e.answers[2] = 998.0f; // correct: green at the target
    e.answers[1] = 6.0f;   // wrong: red at the correct value
    e.answers[7] = -12.0f;

    const auto image = tarv::test::paintEditor (e);
    // Rows step 26 px for every 3 units away from the middle row 174: 148 is 3 above it, 122 is 6
    // above it and 278 is 12 below it.
    expectTriangle (image, 236, 148, juce::Colours::green);
    expectTriangle (image, 177, 122, juce::Colours::red);
    expectTriangle (image, 118 + 59 * 7, 278, juce::Colours::red);

    // No answer, no indicator.
    EXPECT_NE (image.getPixelAt (113 + 59 * 4, 174), juce::Colours::green);
    EXPECT_NE (image.getPixelAt (113 + 59 * 4, 174), juce::Colours::red);
    tarv::test::keepImageIfFailed (image, "answers-graphic");
}

TEST_F (Painting, AnswerIndicatorsInTheParametricScheme)
{
    auto& e = openMaster (1);
    processor.targetValues[10] = 5100.0f;
    e.answers[10] = 998.0f;
    e.answers[12] = 2.9f;
    e.answers[11] = -6.0f;
    e.answers[3] = 998.0f; // a graphic answer is not drawn in this scheme

    const auto image = tarv::test::paintEditor (e);
    // In this scheme elements 10, 11 and 12 are drawn in columns 0, 1 and 2, so their tips are at
    // x 118, 177 and 236.
    expectTriangle (image, 118, 174, juce::Colours::green);
    expectTriangle (image, 236, 122, juce::Colours::red);
    expectTriangle (image, 177, 226, juce::Colours::red);
    // Element 3's answer would fall in column 3, where no green may appear.
    EXPECT_NE (image.getPixelAt (113 + 59 * 3, 174), juce::Colours::green);
    tarv::test::keepImageIfFailed (image, "answers-parametric");
}

TEST_F (Painting, SlaveShowsOnlyTheBackgroundAndFrame)
{
    // Channel 3 is a slave. Its paint must show none of the scales, answers or panel, even though
    // a band step and answers are set.
    set ("channelid", 3);
    auto& e = open();
    e.bandStep = 7;
    processor.targetValues[2] = 3.0f;
    e.answers[2] = 998.0f;
    e.answers[1] = 6.0f;

    const auto image = tarv::test::paintEditor (e);
    const auto expected = plainBackground();
    int differences = 0;

    for (int y = 0; y < 335; ++y)
    {
        for (int x = 0; x < 1024; ++x)
        {
            // The expected image is the plain background with a one-pixel white border round the
            // whole 1024 × 335 window.
            const auto onFrame = x == 0 || y == 0 || x == 1023 || y == 334;
            const auto want = onFrame ? juce::Colours::white : expected.getPixelAt (x, y);

            if (image.getPixelAt (x, y) != want)
                ++differences;
        }
    }

    EXPECT_EQ (differences, 0);
    // Painting a slave leaves bandStep as it was, unlike painting a master's scales.
    EXPECT_EQ (e.bandStep, 7);
    tarv::test::keepImageIfFailed (image, "slave");
}
