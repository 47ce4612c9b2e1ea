/*
 * Lays out and paints the editor's main window. BandGeometry turns the window size and display
 * width into the panel behind the band sliders and one rectangle per band column. resized and
 * paint each build it from the same inputs, so sliders, switches, panel and tick scale line up.
 * paint draws the background, then, for a master window only, the panel, a tick scale whose
 * density follows the sliders' step, and one triangle per entry in the answers array. valueChanged
 * resizes the window to the size held in displayWidth and displayHeight.
 */
#include "PluginEditor.h"
#include "BinaryData.h"

#include <cmath>

namespace
{
    // Width of one band column in pixels. Sliders, switches, tick positions and answer markers all
    // step across by this amount, so ten columns need 590 pixels.
    constexpr int columnWidth = 59;

    /** Where the band panel and the band columns lie in a window of w x h. */
    struct BandGeometry
    {
        // Worked case: a 1024 x 335 window on a display at least 1024 wide gives side 80, panel
        // {88, 8, 624, 319}, columns starting at (105, 39) with 607 pixels of width, and a column
        // height of 251.
        BandGeometry (int w, int h, int displayWidth)
        {
            // A display narrower than the window pulls the band area left.
            side = juce::jmin (displayWidth, 1024) - 944;

            int x = 8, y = 8;
            // An 8 pixel margin on every side, clamped at zero for windows smaller than 16 pixels.
            int width = juce::jmax (0, w - 16);
            int height = juce::jmax (0, h - 16);

            const auto left = juce::jmin (side, width);
            x += left;
            width -= left;
            // Keeps up to 304 pixels free on the right for the controls that resized places by
            // offsets from the window's right edge.
            width -= juce::jmin (304, width);

            // A window taller than 335 gets a panel capped at 319, which is the height a 335
            // window leaves after its two margins.
            if (height > 335)
                height = 319;

            panel = { x, y, width, height };

            // A 31 pixel strip is taken from the top and another from the bottom of the column
            // area. Each is clipped so the height never goes negative.
            top = juce::jmin (height, 31);
            y += top;
            height -= top;
            height -= juce::jmin (height, 31);

            const auto indent = juce::jmin (width, 17);
            columnsX = x + indent;
            columnsY = y;
            columnsWidth = width - indent;

            // Eight tick intervals plus the text box fit the slider exactly.
            while (height > 0 && (height + 5) % 8 != 0)
                --height;

            // The loop above lowers the height until height + 5 is a multiple of 8. From 257 it
            // drops to 251, since 256 = 8 x 32. At 0 it stops even if that rule is not met.
            columnHeight = height;
        }

        juce::Rectangle<int> column (int k) const
        {
            // Columns are packed left to right and clipped to the available width. With 607
            // pixels, column 9 starts at 531 and keeps its full 59. In a narrower area the later
            // columns shrink, down to zero width.
            const auto used = juce::jmin (columnsWidth, k * columnWidth);
            return { columnsX + used, columnsY, juce::jmin (columnWidth, columnsWidth - used), columnHeight };
        }

        // Horizontal origin for the tick scale and answer markers. It goes negative when the
        // display is narrower than 944.
        int side;
        juce::Rectangle<int> panel;
        int top, columnsX, columnsY, columnsWidth, columnHeight;
    };

    // Indexes the starts table in Scale::draw, so the enumerator order sets each tick's length.
    enum class Tick
    {
        major,
        medium,
        minor
    };

    /** The tick scale: rows by level (one level is 3 dB of gain), columns by band. */
    struct Scale
    {
        Scale (juce::Graphics& graphics, const juce::Rectangle<int>& sliderBounds, int sideMargin)
            : g (graphics), side (sideMargin)
        {
            // With the slider at y 39 to 290, unit = (290 - 78 - 4) / 8 = 26 pixels per level and
            // centre = 39 + 270 / 2 = 174. So level 4 is row 70 and level -4 is row 278.
            const auto t = (float) sliderBounds.getY();
            const auto b = (float) sliderBounds.getBottom();
            unit = (b - 2.0f * t - 4.0f) / 8.0f;
            centre = t + (b - t + 19.0f) / 2.0f;
        }

        void draw (int column, Tick kind, int row) const
        {
            // Every tick ends at 46. Majors start at 41, mediums at 42 and minors at 44, making
            // them 5, 4 and 2 pixels long.
            static constexpr int starts[3] = { 41, 42, 44 };
            // Ticks are placed from side, not from the column rectangles, stepping 59 pixels per
            // column.
            const auto x = (float) (side + 59 * column);
            g.drawHorizontalLine (row, x + (float) starts[(int) kind], x + 46.0f);
        }

        // The graphic rows in single precision, the parametric ones in double.
        void atLevel (int column, Tick kind, int level) const
        {
            draw (column, kind, (int) (centre - (float) level * unit));
        }

        void atLevel (int column, Tick kind, double level) const
        {
            draw (column, kind, (int) ((double) centre - level * (double) unit));
        }

        juce::Graphics& g;
        int side;
        float unit, centre;
    };

    // Majors at every 4 levels (12 dB). A step of 6 or less adds the ±2 marks, and a step of 3 or
    // less adds the odd levels, so the scale gets denser as the step shrinks. At the initial step
    // of 12 only the three majors appear.
    void drawGraphicColumn (const Scale& scale, int c, int step)
    {
        for (auto level : { 4, 0, -4 })
            scale.atLevel (c, Tick::major, level);

        if (step <= 6)
            for (auto level : { 2, -2 })
                scale.atLevel (c, Tick::medium, level);

        if (step <= 3)
            for (auto level : { 3, 1, -1, -3 })
                scale.atLevel (c, Tick::minor, level);
    }

    // Column 0 of the parametric scheme draws a fixed set of marks that does not depend on the
    // step, with minors and mediums at uneven fractional levels.
    void drawCentreColumn (const Scale& scale)
    {
        for (auto level : { 4.0, -4.0 })
            scale.atLevel (0, Tick::major, level);

        for (auto level : { 3.19, 1.6, 0.0, -1.6, -3.2 })
            scale.atLevel (0, Tick::minor, level);

        for (auto level : { 2.39, 0.8, -0.8, -2.4 })
            scale.atLevel (0, Tick::medium, level);
    }

    // Column 1. A step of 4 replaces the ±2 mediums with ±1.33 and ±2.67 levels, which are 4 and 8
    // dB.
    void drawBoostCutColumn (const Scale& scale, int step)
    {
        for (auto level : { 4.0, 0.0, -4.0 })
            scale.atLevel (1, Tick::major, level);

        if (step != 4)
            for (auto level : { 2.0, -2.0 })
                scale.atLevel (1, Tick::medium, level);
        else
            for (auto level : { 2.67, 1.33, -1.33, -2.67 })
                scale.atLevel (1, Tick::medium, level);

        if (step <= 3)
            for (auto level : { 3.0, 1.0, -1.0, -3.0 })
                scale.atLevel (1, Tick::minor, level);
    }

    // Column 2 depends on exact steps. A step of 5 or more adds a centre major. Step 9 adds
    // mediums at ±2. Step 6 adds three mediums and one minor at -2.67. Steps of 5 or less get the
    // minor/medium mix. Steps 7, 8 and above 9 get majors only.
    void drawQColumn (const Scale& scale, int step)
    {
        for (auto level : { 4.0, -4.0 })
            scale.atLevel (2, Tick::major, level);

        if (step >= 5)
            scale.atLevel (2, Tick::major, 0.0);

        if (step == 9)
        {
            for (auto level : { 2.0, -2.0 })
                scale.atLevel (2, Tick::medium, level);
        }
        else if (step == 6)
        {
            for (auto level : { 2.67, 1.33, -1.33 })
                scale.atLevel (2, Tick::medium, level);

            scale.atLevel (2, Tick::minor, -2.67);
        }
        else if (step <= 5)
        {
            for (auto level : { 3.1, 0.4, -0.4, -3.1 })
                scale.atLevel (2, Tick::minor, level);

            for (auto level : { 2.2, 1.33, -1.33, -2.2 })
                scale.atLevel (2, Tick::medium, level);
        }
    }

    /** Where an answer sits on the scale, in levels of 3 dB. */
    float levelOf (int index, float value)
    {
        // Maps an answer onto the scale's ±4 levels. For the centre, 100 Hz gives -4 and 10100 Hz
        // gives 4. For Q, 0.2 gives -4 and 3.8 gives 4. Any other index is read as dB, so 12 dB is
        // level 4.
        switch (index)
        {
            case 10: return ((value - 100.0f) * 24.0f / 10000.0f - 12.0f) / 3.0f; // centre in Hz
            case 12: return ((value - 0.2f) * 24.0f / 3.6f - 12.0f) / 3.0f;      // Q
            default: return value / 3.0f;                                          // dB
        }
    }
}

// With width 1024, n = (int) (292.57 + 7) = 299, giving {725, 8, 292, 153}. The height uses at
// most 335, halved with integer division to 167, less 14.
juce::Rectangle<int> TarvproAudioProcessorEditor::drawerBoundsFor (int width, int height)
{
    const auto n = (int) ((float) width / 3.5f + 7.0f);
    return { width - n, 8, n - 7, juce::jmin (height, 335) / 2 - 14 };
}

void TarvproAudioProcessorEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const BandGeometry geometry (w, h, (int) displayWidth.getValue());

    // Placed at y 500, outside the window's fixed 335 pixel height.
    chooseFileButton.setBounds (200, 500, 192, 24);

    for (int k = 0; k < 10; ++k)
    {
        // With the default geometry, column k spans x 105 + 59k and y 39 to 290. Its switch sits
        // at y 282 and is 28 high, so it covers the slider's last 8 pixels.
        const auto column = geometry.column (k);
        sliders[k].setBounds (column);
        // The switch overlaps the lowest pixels of its slider's column.
        toggles[k].setBounds (column.getRight() - columnWidth, geometry.columnHeight + geometry.top, columnWidth, 28);
    }

    // The three parametric sliders take the rectangles of band columns 0 to 2.
    for (int i = 0; i < 3; ++i)
        sliders[10 + i].setBounds (sliders[i].getBounds());

    // The right-hand controls hang off the right edge by fixed offsets; with w = 1024 the channel
    // box starts at x 756.
    channelBox.setBounds (w - 268, 20, 98, 28);
    channelLabel.setBounds (w - 268, 0, 98, 28);
    slavesBox.setBounds (w - 150, 20, 98, 28);
    slavesLabel.setBounds (w - 150, 0, 98, 28);
    schemeBox.setBounds (w - 268, 65, 218, 28);
    schemeLabel.setBounds (w - 268, 45, 218, 28);
    difficultyBox.setBounds (w - 268, 110, 98, 28);
    difficultyLabel.setBounds (w - 268, 90, 98, 28);
    nextButton.setBounds (w - 234, 170, 148, 28);
    submitButton.setBounds (w - 234, 215, 69, 28);
    soloButton.setBounds (w - 155, 215, 69, 28);

    for (int k = 0; k < 3; ++k)
        listenButtons[k].setBounds (w - 283 + 84 * k, 280, 84, 24);

    pankButton.setBounds (w - 118, 109, 32, 32);
    showButton.setBounds (w - 86, 109, 32, 32);
    buildTagLabel.setBounds (w - 74, h - 28, 70, 20);
    menuButton.setBounds (28, h - 128, 20, 20);
    versionLabel.setBounds (w - 74, 3, 70, 20);

    if (drawer != nullptr)
        drawer->setBounds (drawerBoundsFor (w, h));
}

void TarvproAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setOpacity (1.0f);

    // ImageCache holds the decoded image, so later paints need not decode the PNG again.
    const auto background = juce::ImageCache::getFromMemory (BinaryData::temp_binary_data_0,
                                                              BinaryData::temp_binary_data_0Size);

    // If the data fails to decode, nothing is painted at all, not even the grey fill.
    if (! background.isValid())
        return;

    g.setColour (juce::Colours::darkgrey);
    g.fillRect (0, 0, w, h);

    // The integer ratio of window width to image width, at least 1. The 1024 pixel window gives 1,
    // and the image is stretched to full width at that multiple of its height.
    const auto scale = juce::jmax (1, w / background.getWidth());
    g.drawImage (background, 0, 0, w, scale * background.getHeight(),
                 0, 0, background.getWidth(), background.getHeight());

    g.setColour (juce::Colours::white);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 1.0f);

    // A slave shows nothing of the exercise.
    if (ownerProcessor.intParameter ("channelid") != 8)
        return;

    // Channel value 8 is the channel box's ninth item, "Master"; every other channel has returned
    // above.
    const BandGeometry geometry (w, h, (int) displayWidth.getValue());

    g.setColour (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setOpacity (0.85f);
    g.fillRect (geometry.panel);

    const auto scheme = ownerProcessor.intParameter ("scheme");

    // Only schemes 0 (graphic) and 1 (parametric) get a scale and markers. Any other value leaves
    // just the panel.
    if (scheme != 0 && scheme != 1)
        return;

    // Built from slider 0's bounds under both schemes; resized gives slider 10 the same rectangle.
    const Scale ticks (g, sliders[0].getBounds(), geometry.side);
    g.setOpacity (1.0f);
    g.setColour (juce::Colours::white);

    int firstAnswer;

    if (scheme == 0)
    {
        // bandStep records the step the scale is drawn for. In the parametric branch it ends up
        // holding slider 12's step.
        bandStep = sliders[0].step;

        for (int c = 0; c < 10; ++c)
            drawGraphicColumn (ticks, c, bandStep);

        firstAnswer = 0;
    }
    else
    {
        bandStep = sliders[10].step;
        drawCentreColumn (ticks);
        bandStep = sliders[11].step;
        drawBoostCutColumn (ticks, bandStep);
        bandStep = sliders[12].step;
        drawQColumn (ticks, bandStep);

        firstAnswer = 10;
    }

    const auto numAnswers = scheme == 0 ? 10 : 3;

    for (int c = 0; c < numAnswers; ++c)
    {
        const auto index = firstAnswer + c;
        const auto answer = answers[index];

        // 999 means no marker for this column; the constructor fills every slot with it.
        if (answer == 999.0f)
            continue;

        // 998 marks a correct answer: the marker sits at the target value and is green. Any other
        // value is the wrong answer itself, drawn in red.
        const auto correct = answer == 998.0f;
        const auto value = correct ? ownerProcessor.targetValues[index] : answer;
        // With side 80, column 0's marker starts at x 111 and column 9's at 642.
        const auto x = (float) (geometry.side + 31 + columnWidth * c);
        // A centre answer of 5100 Hz gives level 0, so y = 174. A 6 dB answer gives level 2, so y
        // = 174 - 52 = 122.
        const auto y = ticks.centre - std::trunc (levelOf (index, value) * ticks.unit);

        // A right-pointing triangle, 12 pixels tall and 7 wide, with its flat edge at x.
        juce::Path triangle;
        triangle.startNewSubPath (x, y - 6.0f);
        triangle.lineTo (x, y + 6.0f);
        triangle.lineTo (x + 7.0f, y);
        triangle.closeSubPath();

        g.setColour (juce::Colours::lightgrey);
        g.strokePath (triangle, juce::PathStrokeType (1.25f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        g.setColour (correct ? juce::Colours::green : juce::Colours::red);
        g.fillPath (triangle);
    }
}

void TarvproAudioProcessorEditor::valueChanged (juce::Value&)
{
    // Runs when displayWidth or displayHeight changes. The window is resized in place, which runs
    // resized again.
    setBounds (getX(), getY(), (int) displayWidth.getValue(), (int) displayHeight.getValue());
}
