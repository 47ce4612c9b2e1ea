/*
 * Tests for the plug-in window built by EditorFixture. They cover where every control sits at
 * several display widths, how each control is set up, how the combo boxes and listening buttons
 * reflect parameters already held, how the parametric sliders snap to their grid, and how a fresh
 * window is built when the window is opened again. Each test sets parameters with `set`, opens the
 * window with `open` (optionally for a given wrapper type), reads parameters back with `real` and
 * calls `close` before the next `open`. Where the window posts asynchronous updates, the test
 * drains them with `runPendingMessages` or waits with `pumpUntil` before checking.
 */
#include "EditorFixture.h"

#include <thread>

using tarv::test::EditorFixture;

namespace
{
    using Editor = TarvproAudioProcessorEditor;

    // One expected rectangle for a control; `name` only labels the failure message, so a wrong
    // placement names the control at fault.
    struct Placement
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };

    // Checks the controls whose place does not depend on the display width. It is run at every
    // width, so a change to the band layout that moved these would fail here.
    void expectRightHandColumn (Editor& e)
    {
        const Placement table[] = {
            { "chooseFileButton", &e.chooseFileButton, { 200, 500, 192, 24 } },
            { "channelBox", &e.channelBox, { 756, 20, 98, 28 } },
            { "channelLabel", &e.channelLabel, { 756, 0, 98, 28 } },
            { "slavesBox", &e.slavesBox, { 874, 20, 98, 28 } },
            { "slavesLabel", &e.slavesLabel, { 874, 0, 98, 28 } },
            { "schemeBox", &e.schemeBox, { 756, 65, 218, 28 } },
            { "schemeLabel", &e.schemeLabel, { 756, 45, 218, 28 } },
            { "difficultyBox", &e.difficultyBox, { 756, 110, 98, 28 } },
            { "difficultyLabel", &e.difficultyLabel, { 756, 90, 98, 28 } },
            { "nextButton", &e.nextButton, { 790, 170, 148, 28 } },
            { "submitButton", &e.submitButton, { 790, 215, 69, 28 } },
            { "soloButton", &e.soloButton, { 869, 215, 69, 28 } },
            { "pankButton", &e.pankButton, { 906, 109, 32, 32 } },
            { "showButton", &e.showButton, { 938, 109, 32, 32 } },
            { "buildTagLabel", &e.buildTagLabel, { 950, 307, 70, 20 } },
            { "menuButton", &e.menuButton, { 28, 207, 20, 20 } },
            { "versionLabel", &e.versionLabel, { 950, 3, 70, 20 } },
        };

        // The bounds are relative to the editor, so these are the positions within the 1024 × 335
        // window.
        for (const auto& p : table)
            EXPECT_EQ (p.component->getBounds(), p.bounds) << p.name;

        // The three listening buttons sit side by side, 84 px wide, at x = 741, 825 and 909.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (e.listenButtons[k].getBounds(), juce::Rectangle<int> (741 + 84 * k, 280, 84, 24)) << "listen button " << k;

        // ASSERT rather than EXPECT, so the bounds check below never dereferences a null drawer or
        // panel.
        ASSERT_NE (e.drawer, nullptr);
        EXPECT_EQ (e.drawer->getBounds(), juce::Rectangle<int> (725, 8, 292, 153));
        ASSERT_NE (e.messagePanel, nullptr);
        EXPECT_EQ (e.messagePanel->getBounds(), juce::Rectangle<int> (6, 6, 1012, 323));
    }

    // Checks the ten band columns starting at `firstX`, each 59 px wide. Band 9 sits at firstX +
    // 531, which is 636 at the full width.
    void expectBandColumns (Editor& e, int firstX)
    {
        e.setVisible (true); // hit tests find only what is shown

        for (int k = 0; k < 10; ++k)
        {
            // The slider spans y = 39 to 290, and its switch spans y = 282 to 310.
            const juce::Rectangle<int> column (firstX + 59 * k, 39, 59, 251);
            EXPECT_EQ (e.sliders[k].getBounds(), column) << "band slider " << k;
            EXPECT_EQ (e.toggles[k].getBounds(), juce::Rectangle<int> (column.getX(), 282, 59, 28)) << "switch " << k;

            // The switch overlaps the lowest 8 px of its slider and lies above it there.
            for (int y : { 282, 286, 289 })
                EXPECT_EQ (e.getComponentAt (column.getCentreX(), y), &e.toggles[k]) << "band " << k << ", y " << y;
        }

        // The three parametric sliders reuse the first three band columns, which the other scheme
        // leaves free.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (e.sliders[10 + i].getBounds(), e.sliders[i].getBounds()) << "parametric slider " << i;
    }
}

class Construction : public EditorFixture
{
};

// Channel 8 is the "Master" entry (combo item id 9), so the window opens as a master.
TEST_F (Construction, PlacesEveryControl)
{
    set ("channelid", 8);
    auto& e = open();

    EXPECT_EQ (e.getWidth(), 1024);
    EXPECT_EQ (e.getHeight(), 335);
    EXPECT_FALSE (e.isResizable());
    // The band offsets checked below hold only on a wide display; on a narrower one the columns
    // shift left, as the next test shows.
    ASSERT_GE ((int) e.displayWidth.getValue(), 1024) << "the tests expect a display at least 1024 px wide";

    expectBandColumns (e, 105);
    expectRightHandColumn (e);
}

// A display 24 px narrower moves the bands 24 px left (105 → 81), and one 100 px narrower again
// moves them a further 100 px (81 → −19). The right-hand column stays where it is at every width.
TEST_F (Construction, NarrowDisplaysMoveOnlyTheBands)
{
    set ("channelid", 8);
    auto& e = open();

    e.displayWidth = 1000;
    // `resized` is called directly because changing `displayWidth` alone does not lay the window
    // out again.
    e.resized();
    expectBandColumns (e, 81);
    // Worked example: 81 + 59 × 9 = 612.
    EXPECT_EQ (e.sliders[9].getBounds(), juce::Rectangle<int> (612, 39, 59, 251));
    expectRightHandColumn (e);

    e.displayWidth = 900;
    e.resized();
    expectBandColumns (e, -19);
    expectRightHandColumn (e);
}

TEST_F (Construction, BuildsEveryControlAsDescribed)
{
    set ("channelid", 8);
    auto& e = open();

    EXPECT_EQ (e.chooseFileButton.getName(), "Choose Audio File...");
    EXPECT_EQ (e.chooseFileButton.getButtonText(), "Choose Audio File...");
    EXPECT_EQ (e.chooseFileButton.getTooltip(), "Choose an audio file for playback");
    // The file button belongs to the window but starts hidden.
    EXPECT_FALSE (e.chooseFileButton.isVisible());
    EXPECT_EQ (e.chooseFileButton.getParentComponent(), &e);

    EXPECT_EQ (e.nextButton.getButtonText(), " Next ");
    EXPECT_EQ (e.submitButton.getButtonText(), "Submit");
    EXPECT_EQ (e.soloButton.getButtonText(), "Solo");
    EXPECT_EQ (e.menuButton.getButtonText(), "+");
    EXPECT_TRUE (e.soloButton.getClickingTogglesState());
    EXPECT_FALSE (e.nextButton.getClickingTogglesState());
    EXPECT_FALSE (e.submitButton.getClickingTogglesState());
    EXPECT_FALSE (e.menuButton.getClickingTogglesState());
    EXPECT_TRUE (e.menuButton.getTriggeredOnMouseDown());
    EXPECT_EQ (e.pankButton.getName(), "Pank");
    EXPECT_EQ (e.showButton.getName(), "Show");
    EXPECT_EQ (e.pankButton.getEdgeIndent(), 6);
    EXPECT_NE (e.pankButton.getNormalImage(), nullptr);
    EXPECT_NE (e.showButton.getNormalImage(), nullptr);

    const char* const listenTexts[3] = { "Your EQ", "Target EQ", "Source" };
    // The connected edges join the three buttons into one strip: the left one is joined on its
    // right, the middle on both sides, the right one on its left.
    const int edges[3] = { juce::Button::ConnectedOnRight,
                           juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight,
                           juce::Button::ConnectedOnLeft };

    for (int k = 0; k < 3; ++k)
    {
        auto& b = e.listenButtons[k];
        EXPECT_EQ (b.getButtonText(), listenTexts[k]);
        EXPECT_TRUE (b.getClickingTogglesState());
        EXPECT_EQ (b.getRadioGroupId(), 34567);
        EXPECT_EQ (b.getConnectedEdgeFlags(), edges[k]);
        // The listening buttons set their own "on" colour. The solo button below has none of its
        // own, so it falls back to the window's colours.
        EXPECT_EQ (b.findColour (juce::TextButton::buttonOnColourId), juce::Colours::deepskyblue);
    }

    // Buttons without a colour of their own take the window's.
    EXPECT_EQ (e.soloButton.findColour (juce::TextButton::buttonOnColourId), juce::Colours::lightyellow);
    EXPECT_EQ (e.soloButton.findColour (juce::TextButton::textColourOnId), juce::Colours::black);

    struct LabelCase
    {
        juce::Label* label;
        const char* name;
        const char* text;
        juce::Justification justification;
        float height;
    };

    const LabelCase labels[] = {
        { &e.versionLabel, "version", "1.3.1", juce::Justification::right, 9.0f },
        { &e.channelLabel, "channel", "Channel:", juce::Justification::left, 11.0f },
        { &e.slavesLabel, "slaves", "Slaves:", juce::Justification::left, 11.0f },
        { &e.difficultyLabel, "difficulty", "Difficulty:", juce::Justification::left, 11.0f },
        { &e.schemeLabel, "scheme", "Scheme:", juce::Justification::left, 11.0f },
        { &e.buildTagLabel, "", "VST3 [32]", juce::Justification::bottomRight, 10.0f },
    };

    for (const auto& l : labels)
    {
        EXPECT_EQ (l.label->getName(), l.name);
        EXPECT_EQ (l.label->getText(), l.text);
        EXPECT_EQ (l.label->getJustificationType(), l.justification) << l.text;
        EXPECT_FLOAT_EQ (l.label->getFont().getHeight(), l.height) << l.text;
        // Only the build tag uses an italic font.
        EXPECT_EQ (l.label->getFont().isItalic(), l.label == &e.buildTagLabel) << l.text;
    }

    const juce::StringArray items[4] = { { "Easy", "Medium", "Hard", "Crazy" },
                                         { "1", "2", "3", "4", "5", "6", "7", "8", "Master" },
                                         { "0", "1", "2", "3", "4", "5", "6", "7", "8" },
                                         { "10-Band Graphic EQ", "1-Band Parametric EQ" } };
    juce::ComboBox* boxes[4] = { &e.difficultyBox, &e.channelBox, &e.slavesBox, &e.schemeBox };

    for (int b = 0; b < 4; ++b)
    {
        // ASSERT, so a box with the wrong number of items is not then indexed past its end.
        ASSERT_EQ (boxes[b]->getNumItems(), items[b].size());
        for (int i = 0; i < items[b].size(); ++i)
        {
            EXPECT_EQ (boxes[b]->getItemText (i), items[b][i]);
            // Item ids are 1-based. A parameter value v is therefore shown as id v + 1, which the
            // box test below relies on.
            EXPECT_EQ (boxes[b]->getItemId (i), i + 1);
        }
    }

    for (int k = 0; k < 13; ++k)
    {
        EXPECT_EQ (e.sliders[k].getSliderStyle(), juce::Slider::LinearVertical) << k;
        EXPECT_EQ (e.sliders[k].getTextBoxPosition(), juce::Slider::TextBoxAbove) << k;
        EXPECT_TRUE (e.sliders[k].isTextBoxEditable()) << k;
        EXPECT_EQ (e.sliders[k].getTextBoxWidth(), 50) << k;
        EXPECT_EQ (e.sliders[k].getTextBoxHeight(), 20) << k;
    }

    // Band and boost/cut sliders display their value in dB. The centre slider's text (21 → "2100")
    // and the Q slider's text (14 → "1.4") are not the raw positions.
    EXPECT_EQ (e.sliders[0].getTextFromValue (6), "6 dB");
    EXPECT_EQ (e.sliders[11].getTextFromValue (-6), "-6 dB");
    EXPECT_EQ (e.sliders[10].getTextFromValue (21), "2100");
    EXPECT_EQ (e.sliders[12].getTextFromValue (14), "1.4");

    EXPECT_EQ (e.bandStep, 12);
    // 999 is the value every answer slot holds in a newly built window.
    for (auto a : e.answers)
        EXPECT_EQ (a, 999.0f);

    // A freshly built window raises none of the change flags, even though it reads the current
    // parameters.
    EXPECT_FALSE (e.channelIdChanged);
    EXPECT_FALSE (e.numSlavesChanged);
    EXPECT_FALSE (e.schemeChanged);
    EXPECT_FALSE (e.difficultyChanged);

    // The message panel and the drawer lie above every control.
    const auto panelIndex = e.getIndexOfChildComponent (e.messagePanel.get());
    const auto drawerIndex = e.getIndexOfChildComponent (e.drawer.get());
    // Later children are drawn on top, so the drawer must be the last child and the panel the one
    // before it.
    EXPECT_EQ (drawerIndex, e.getNumChildComponents() - 1);
    EXPECT_EQ (panelIndex, e.getNumChildComponents() - 2);
    EXPECT_FALSE (e.messagePanel->isVisible());
    EXPECT_FALSE (e.drawer->isVisible());
}

// No channel is set here. The switches for indices 10–12 have no parent, so they are never shown,
// yet they still follow their parameters: "t12" drives `toggles[11]`, and `toggles[10]` stays off.
TEST_F (Construction, TheUnusedSwitchesFollowTheirParametersOutOfSight)
{
    auto& e = open();

    for (int k = 10; k < 13; ++k)
        EXPECT_EQ (e.toggles[k].getParentComponent(), nullptr) << k;

    set ("t12", 1);
    EXPECT_TRUE (e.toggles[11].getToggleState());
    EXPECT_FALSE (e.toggles[10].getToggleState());
}

TEST_F (Construction, BuildTagNamesTheFormat)
{
    // The tags are compared exactly, so the leading space in the Standalone tag is part of the
    // expectation.
    const std::pair<juce::AudioProcessor::WrapperType, const char*> cases[] = {
        { juce::AudioProcessor::wrapperType_VST3, "VST3 [32]" },
        { juce::AudioProcessor::wrapperType_VST, "VST [32]" },
        { juce::AudioProcessor::wrapperType_AAX, "AAX [32]" },
        { juce::AudioProcessor::wrapperType_AudioUnit, "AU [32]" },
        { juce::AudioProcessor::wrapperType_AudioUnitv3, "AUv3 [32]" },
        { juce::AudioProcessor::wrapperType_Standalone, " App [32]" },
        { juce::AudioProcessor::wrapperType_Undefined, "??? [32]" },
    };

    for (const auto& [type, tag] : cases)
        EXPECT_EQ (open (type).buildTagLabel.getText(), tag);
}

// Each box shows parameter + 1 as its selected id, for example difficulty 2 → id 3 and channel 8 →
// id 9 ("Master"). The `real` checks afterwards prove that showing a value writes nothing back to
// the parameters.
TEST_F (Construction, BoxesShowTheParametersWithoutChangingThem)
{
    set ("difficulty", 2);
    set ("numslaves", 3);
    set ("channelid", 8);
    set ("scheme", 0);

    auto& e = open();
    // The boxes are filled by posted messages, so those messages are drained before the boxes are
    // read.
    ASSERT_TRUE (tarv::test::runPendingMessages());

    EXPECT_EQ (e.difficultyBox.getSelectedId(), 3);
    EXPECT_EQ (e.slavesBox.getSelectedId(), 4);
    EXPECT_EQ (e.channelBox.getSelectedId(), 9);
    EXPECT_EQ (e.schemeBox.getSelectedId(), 1);
    EXPECT_EQ (e.channelBox.getText(), "Master");

    EXPECT_EQ (real ("difficulty"), 2);
    EXPECT_EQ (real ("numslaves"), 3);
    EXPECT_EQ (real ("channelid"), 8);
    EXPECT_EQ (real ("scheme"), 0);
}

TEST_F (Construction, TheListeningButtonLitIsTheVersionHeard)
{
    // The audio path plays "Source" when it is on, else "Your EQ" when that is,
    // else the target: the window lights that one. A master that holds no
    // choice gets "Your EQ", as a click on it gives; a slave's window changes
    // nothing of what its instance holds.
    struct Case
    {
        const char* what;
        float yours, target, source; // held when the window opens
        int lit;                     // 0 "Your EQ", 1 "Target EQ", 2 "Source"
        float yoursAfter, targetAfter, sourceAfter;
    };

    const Case cases[] = {
        { "a fresh instance", 0, 0, 0, 0, 1, 0, 0 },
        { "\"Target EQ\" saved", 0, 1, 0, 1, 0, 1, 0 },
        { "\"Source\" saved", 0, 0, 1, 2, 0, 0, 1 },
        { "\"Your EQ\" saved", 1, 0, 0, 0, 1, 0, 0 },
        { "\"Your EQ\" and \"Target EQ\" both on", 1, 1, 0, 0, 1, 1, 0 },
        { "all three on", 1, 1, 1, 2, 1, 1, 1 },
    };

    // 8.0f is a master and 2.0f is a slave. Every case is run for both roles.
    for (auto role : { 8.0f, 2.0f })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (role == 8.0f ? ", master" : ", slave"));
            set ("channelid", role);
            set ("yours", c.yours);
            set ("target", c.target);
            set ("source", c.source);

            auto& e = open();
            ASSERT_TRUE (tarv::test::runPendingMessages());

            const auto master = role == 8.0f;
            // A slave that holds no choice keeps all three parameters at 0, and the target is
            // heard. For example, "a fresh instance" lights button 1 for a slave but button 0 for
            // a master, because the master's window writes "yours" = 1.
            const auto lit = master || c.yours + c.target + c.source > 0 ? c.lit : 1;

            for (int k = 0; k < 3; ++k)
                EXPECT_EQ (e.listenButtons[k].getToggleState(), k == lit) << k;

            // The lit button must match what the processor reports it is playing, not just the
            // buttons' own state.
            EXPECT_EQ ((int) processor.heardListeningChoice(), lit);
            EXPECT_EQ (real ("yours"), master ? c.yoursAfter : c.yours);
            EXPECT_EQ (real ("target"), master ? c.targetAfter : c.target);
            EXPECT_EQ (real ("source"), master ? c.sourceAfter : c.source);
            close();
        }
    }
}

// Traced from "Your EQ" lit: yours 0 → target; source 1 → source; yours 1 → still source; source 0
// → yours; target 1 → still yours; yours 0 → target.
TEST_F (Construction, TheLitButtonFollowsWhatTheHostSets)
{
    set ("channelid", 8);
    auto& e = open();
    ASSERT_TRUE (e.listenButtons[0].getToggleState());

    // Automation from the host's thread, one parameter at a time.
    struct Step
    {
        const char* id;
        float value;
        int lit;
    };

    const Step steps[] = { { "yours", 0, 1 }, { "source", 1, 2 }, { "yours", 1, 2 }, { "source", 0, 0 }, { "target", 1, 0 }, { "yours", 0, 1 } };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.id) + " " + juce::String (s.value));
        // The parameter is set from another thread, as a host would, and that thread is joined at
        // once. The window can only react through the message loop, which `pumpUntil` then runs.
        std::thread host ([this, &s] { set (s.id, s.value); });
        host.join();

        EXPECT_TRUE (tarv::test::pumpUntil ([&]
        {
            // All three states are checked, so a step that lit the right button without clearing
            // the previous one would fail.
            return e.listenButtons[s.lit].getToggleState() && e.listenButtons[(s.lit + 1) % 3].getToggleState() == false
                && e.listenButtons[(s.lit + 2) % 3].getToggleState() == false;
        }));
    }
}

TEST_F (Construction, ParametricSlidersStartOnTheirGridAndPassItOn)
{
    // The Q grid starts at 2, so 14 is not on the easiest one.
    const int expectedQ[4] = { 11, 14, 14, 14 };
    set ("channelid", 8);

    for (int level = 0; level < 4; ++level)
    {
        SCOPED_TRACE (level);
        set ("difficulty", (float) level);
        set ("fc", 10);
        set ("q", 5);

        auto& e = open();

        // The window does not keep the held fc 10 and q 5. It puts the sliders on fixed starting
        // positions, with Q on the nearest position of the level's grid.
        EXPECT_EQ (e.sliders[10].getValue(), 21);
        EXPECT_EQ (e.sliders[11].getValue(), 0);
        EXPECT_EQ (e.sliders[12].getValue(), expectedQ[level]);
        EXPECT_EQ (e.sliders[10].getMinimum(), 1);
        EXPECT_EQ (e.sliders[10].getMaximum(), 101);
        EXPECT_EQ (e.sliders[12].getMinimum(), 2);
        EXPECT_EQ (e.sliders[12].getMaximum(), 38);
        EXPECT_EQ (e.sliders[10].kind, 1);
        EXPECT_EQ (e.sliders[11].type, 1);
        EXPECT_EQ (e.sliders[12].type, 2);
        EXPECT_EQ (e.sliders[12].getTextValueSuffix(), "");
        EXPECT_EQ (e.sliders[10].getTextValueSuffix(), " Hz");
        EXPECT_EQ (e.sliders[11].getTextValueSuffix(), " dB");

        // The new positions reach the parameters.
        EXPECT_TRUE (tarv::test::pumpUntil ([this, &expectedQ, level] {
            return real ("fc") == 21 && real ("q") == (float) expectedQ[level];
        }));
        EXPECT_EQ (real ("boostcut"), 0);
        close();
    }

    // A slave's window shows what its instance holds, on the steps of its level.
    const int shownQ[4] = { 2, 8, 6, 6 };
    set ("channelid", 2);

    for (int level = 0; level < 4; ++level)
    {
        SCOPED_TRACE (juce::String ("slave at level ") + juce::String (level));
        set ("difficulty", (float) level);
        set ("fc", 10);
        set ("q", 5);
        set ("boostcut", 4);

        auto& e = open();
        ASSERT_TRUE (tarv::test::runPendingMessages());

        // The centre is shown on the level's grid through `onStep`. The `real` checks confirm that
        // a slave's window changes none of its parameters.
        EXPECT_EQ (e.sliders[10].getValue(), TarvproAudioProcessor::onStep (10, 10, level));
        EXPECT_EQ (e.sliders[12].getValue(), shownQ[level]);
        EXPECT_EQ (real ("fc"), 10);
        EXPECT_EQ (real ("q"), 5);
        EXPECT_EQ (real ("boostcut"), 4);
        close();
    }
}

TEST_F (Construction, ReopeningBuildsAFreshWindowForTheSameProcessor)
{
    set ("channelid", 8);
    {
        auto& first = open();
        EXPECT_EQ (processor.getActiveEditor(), &first);

        // The user picks "Hard" and closes the window before the sliders' updates are delivered.
        first.difficultyBox.setSelectedId (3, juce::sendNotificationSync);
        EXPECT_EQ (real ("difficulty"), 2);
        first.buildGUI (2);
        close();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // The updates queued by the first window are drained here, after it has been destroyed, before
    // the second window opens.
    ASSERT_TRUE (tarv::test::runPendingMessages());

    auto& second = open();
    EXPECT_EQ (processor.getActiveEditor(), &second);
    EXPECT_EQ (second.difficultyBox.getSelectedId(), 3);
    // The second window picks up "Hard" from the processor: band step 3 and Q step 4, matching the
    // level-2 steps in the difficulty tests.
    EXPECT_EQ (second.sliders[0].step, 3);
    EXPECT_EQ (second.sliders[12].step, 4);
    EXPECT_EQ (second.sliders[0].getInterval(), 3);
    EXPECT_TRUE (second.nextButton.isVisible());

    close();
    ASSERT_TRUE (tarv::test::runPendingMessages());
    open();
    // After one more close and reopen, the processor's active editor is the one the fixture now
    // holds.
    EXPECT_EQ (processor.getActiveEditor(), editor.get());
}
