/*
 * Checks which controls the editor shows and enables for each wrapper type, channel role and
 * scheme, and how the window follows changes to "channelid", "numslaves", "scheme" and
 * "difficulty". Parameter writes raise flags such as channelIdChanged on the editor. Each test
 * then calls timerCallback directly, or pumps messages until the flags are consumed, and compares
 * the names of the visible children with the sets built below. Channel 8 is the master; the other
 * channels used here make slaves.
 */
#include "EditorFixture.h"

#include <set>
#include <string>

using tarv::test::EditorFixture;

namespace
{
    using Names = std::set<std::string>;

    /** The names of the window's controls that are set visible. */
    Names visibleControls (TarvproAudioProcessorEditor& e)
    {
        // messagePanel and drawer are held by pointer and may be null, which the loop below checks
        // before use.
        std::vector<std::pair<std::string, juce::Component*>> all {
            { "chooseFileButton", &e.chooseFileButton }, { "difficultyBox", &e.difficultyBox },
            { "channelBox", &e.channelBox },             { "slavesBox", &e.slavesBox },
            { "schemeBox", &e.schemeBox },               { "nextButton", &e.nextButton },
            { "submitButton", &e.submitButton },         { "soloButton", &e.soloButton },
            { "pankButton", &e.pankButton },             { "showButton", &e.showButton },
            { "menuButton", &e.menuButton },             { "versionLabel", &e.versionLabel },
            { "channelLabel", &e.channelLabel },         { "slavesLabel", &e.slavesLabel },
            { "buildTagLabel", &e.buildTagLabel },       { "difficultyLabel", &e.difficultyLabel },
            { "schemeLabel", &e.schemeLabel },           { "messagePanel", e.messagePanel.get() },
            { "drawer", e.drawer.get() },
        };

        // Sliders 0..9 belong to the graphic scheme and 10..12 to the parametric one, which reuses
        // toggles 0..2.
        for (int k = 0; k < 13; ++k)
            all.push_back ({ "slider" + std::to_string (k), &e.sliders[k] });

        for (int k = 0; k < 13; ++k)
            all.push_back ({ "toggle" + std::to_string (k), &e.toggles[k] });

        for (int k = 0; k < 3; ++k)
            all.push_back ({ "listen" + std::to_string (k), &e.listenButtons[k] });

        Names visible;

        // A control counts only when it is visible and a direct child of the editor, so one that
        // is visible but never added, such as toggles 10..12, is not listed.
        for (auto& [name, component] : all)
            if (component != nullptr && component->isVisible() && component->getParentComponent() == &e)
                visible.insert (name);

        return visible;
    }

    // Set union. a is taken by value, so the constant sets below can be combined without being
    // changed.
    Names operator+ (Names a, const Names& b)
    {
        a.insert (b.begin(), b.end());
        return a;
    }

    // The range is half-open: numbered ("slider", 10, 13) gives slider10, slider11 and slider12.
    Names numbered (const std::string& prefix, int from, int to)
    {
        Names names;
        for (int k = from; k < to; ++k)
            names.insert (prefix + std::to_string (k));
        return names;
    }

    const Names alwaysShown { "channelBox", "channelLabel", "versionLabel", "buildTagLabel" };
    // The master shows these controls in either scheme, with the graphic or parametric set added
    // on top.
    const Names masterControls = alwaysShown + Names { "slavesBox", "slavesLabel", "schemeBox", "schemeLabel", "difficultyBox",
                                                       "difficultyLabel", "nextButton", "submitButton", "soloButton",
                                                       "menuButton", "listen0", "listen1", "listen2" };
    const Names graphicControls = numbered ("slider", 0, 10) + numbered ("toggle", 0, 10);
    const Names parametricControls = numbered ("slider", 10, 13) + numbered ("toggle", 0, 3);
    // Only the standalone cases below expect these two buttons.
    const Names programmeMaterial { "pankButton", "showButton" };
}

class Roles : public EditorFixture
{
protected:
    /** A change of "channelid" from outside the window; the processor raises the flag. */
    void changeChannel (int channel)
    {
        // The flag is cleared first, so the assertion proves that this write raised it and not an
        // earlier one.
        editor->channelIdChanged = false;
        set ("channelid", (float) channel);
        ASSERT_TRUE (editor->channelIdChanged);
    }
};

TEST_F (Roles, VisibleControlsByRoleAndScheme)
{
    struct Case
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        int channel, scheme;
        Names visible;
    };

    // Slaves show only the always-shown controls, plus sliders 10..12 without their toggles in the
    // parametric scheme.
    const Case cases[] = {
        { "standalone, graphic", juce::AudioProcessor::wrapperType_Standalone, 8, 0, masterControls + graphicControls + programmeMaterial },
        { "standalone, parametric", juce::AudioProcessor::wrapperType_Standalone, 8, 1, masterControls + parametricControls + programmeMaterial },
        { "plug-in master, graphic", juce::AudioProcessor::wrapperType_VST3, 8, 0, masterControls + graphicControls },
        { "plug-in master, parametric", juce::AudioProcessor::wrapperType_VST3, 8, 1, masterControls + parametricControls },
        { "plug-in slave, graphic", juce::AudioProcessor::wrapperType_VST3, 2, 0, alwaysShown },
        { "plug-in slave, parametric", juce::AudioProcessor::wrapperType_VST3, 2, 1, alwaysShown + numbered ("slider", 10, 13) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set ("channelid", (float) c.channel);
        set ("scheme", (float) c.scheme);
        auto& e = open (c.wrapper);

        EXPECT_EQ (visibleControls (e), c.visible);

        const auto standalone = c.wrapper == juce::AudioProcessor::wrapperType_Standalone;
        const auto master = c.channel == 8;
        // A standalone fixes its role, so neither box is enabled there. The slave count is
        // editable only on a plug-in master.
        EXPECT_EQ (e.channelBox.isEnabled(), ! standalone);
        EXPECT_EQ (e.slavesBox.isEnabled(), master && ! standalone);

        // Toggles 10..12 are never part of the window.
        for (int k = 10; k < 13; ++k)
            EXPECT_EQ (e.toggles[k].getParentComponent(), nullptr);

        // Closing releases the editor, so the next case builds a new one under its own wrapper
        // type and parameters.
        close();
    }
}

TEST_F (Roles, StandaloneMakesItselfTheMasterWithoutSlaves)
{
    // Channel 3 with 4 slaves is overridden when the standalone window opens.
    set ("channelid", 3);
    set ("numslaves", 4);
    auto& e = open (juce::AudioProcessor::wrapperType_Standalone);

    EXPECT_EQ (real ("channelid"), 8);
    EXPECT_EQ (real ("numslaves"), 0);
    EXPECT_EQ (e.channelBox.getText(), "Master");
    EXPECT_EQ (e.slavesBox.getText(), "0");
    EXPECT_FALSE (e.channelBox.isEnabled());
    EXPECT_FALSE (e.slavesBox.isEnabled());
    EXPECT_TRUE (processor.isMaster);
}

TEST_F (Roles, StandaloneKeepsTheSavedSlavesWhenAlreadyTheMaster)
{
    set ("channelid", 8);
    set ("numslaves", 4);
    auto& e = open (juce::AudioProcessor::wrapperType_Standalone);

    // When the standalone is already the master, the saved count of 4 survives and the disabled
    // box shows it.
    EXPECT_EQ (real ("numslaves"), 4);
    EXPECT_EQ (e.slavesBox.getText(), "4");
    EXPECT_FALSE (e.slavesBox.isEnabled());
}

TEST_F (Roles, StandaloneTakesTheMasterRoleBackAfterARestore)
{
    set ("channelid", 8);
    auto& e = open (juce::AudioProcessor::wrapperType_Standalone);
    // Hidden here so the checks below prove that the tick made it visible again.
    e.soloButton.setVisible (false);

    // A restored state makes it channel 3 with two slaves. Only the forced
    // write of the next tick is left to raise the slave-count flag.
    set ("numslaves", 2);
    // Parameter value 2 is what the channel box shows as channel 3; the box id is one above the
    // parameter value.
    changeChannel (2);
    e.numSlavesChanged = false;
    e.timerCallback();

    EXPECT_EQ (real ("channelid"), 8);
    EXPECT_EQ (real ("numslaves"), 0);

    // The write raised both flags itself: the slave count's is handled in the
    // same tick, the role's is left for the next.
    EXPECT_FALSE (e.numSlavesChanged);
    // Pank and show come back with the master role in a standalone.
    EXPECT_TRUE (e.pankButton.isVisible());
    EXPECT_TRUE (e.showButton.isVisible());
    EXPECT_TRUE (e.soloButton.isVisible());
    EXPECT_TRUE (e.channelIdChanged);

    // The next tick finds the role in place and writes nothing.
    set ("numslaves", 3);
    // With the role already in place, the tick leaves a new slave count of 3 alone.
    e.timerCallback();
    EXPECT_EQ (real ("numslaves"), 3);
    EXPECT_FALSE (e.channelIdChanged);
}

TEST_F (Roles, MasterBecomesSlaveAndBack)
{
    set ("channelid", 8);
    auto& e = open();

    // The user picks channel 4 in the window.
    e.channelBox.setSelectedId (4, juce::sendNotificationSync);
    // The synchronous notification writes box id 4 as parameter value 3 at once.
    EXPECT_EQ (real ("channelid"), 3);
    ASSERT_TRUE (e.channelIdChanged);
    e.timerCallback();

    EXPECT_EQ (visibleControls (e), alwaysShown);
    EXPECT_FALSE (e.slavesBox.isEnabled());
    EXPECT_TRUE (e.channelBox.isEnabled());
    EXPECT_FALSE (e.channelIdChanged);

    // Back to "Master" in the parametric scheme.
    set ("scheme", 1);
    // buildGUI is given the scheme plus one here: 2 for parametric and 1 for graphic.
    e.buildGUI (2);
    changeChannel (8);
    e.timerCallback();
    EXPECT_EQ (visibleControls (e), masterControls + parametricControls);
    EXPECT_TRUE (e.slavesBox.isEnabled());

    // And in the graphic scheme.
    changeChannel (0);
    e.timerCallback();
    set ("scheme", 0);
    e.buildGUI (1);
    changeChannel (8);
    e.timerCallback();
    EXPECT_EQ (visibleControls (e), masterControls + graphicControls);
}

TEST_F (Roles, SlaveKeepsItsFlagsUntilItBecomesTheMaster)
{
    set ("channelid", 5);
    auto& e = open();

    // The master's scheme and a new difficulty arrive while this is a slave.
    set ("scheme", 1);
    set ("difficulty", 3);
    e.schemeChanged = true;
    e.numSlavesChanged = true;
    e.difficultyChanged = true;
    // A slave's tick leaves all three flags set for later.
    e.timerCallback();

    EXPECT_TRUE (e.schemeChanged);
    EXPECT_TRUE (e.numSlavesChanged);
    EXPECT_TRUE (e.difficultyChanged);
    EXPECT_FALSE (e.sliders[10].isVisible());
    // Its sliders take up the level it follows all the same: they show what its
    // parameters hold at that level.
    EXPECT_EQ (e.sliders[0].step, 1);
    EXPECT_EQ (e.sliders[12].step, 2);

    changeChannel (8);
    // A single tick as master handles the role change and every flag left over from the slave's
    // time.
    e.timerCallback();

    EXPECT_FALSE (e.channelIdChanged);
    EXPECT_FALSE (e.schemeChanged);
    EXPECT_FALSE (e.numSlavesChanged);
    EXPECT_FALSE (e.difficultyChanged);
    EXPECT_EQ (visibleControls (e), masterControls + parametricControls);
    EXPECT_EQ (e.toggles[0].getButtonText(), "Fc");
    // The scheme came from outside this window: its controls show what they hold.
    EXPECT_FALSE (e.toggles[0].getToggleState());
    // The first toggle and its parameter t01 both stay off.
    EXPECT_EQ (real ("t01"), 0.0f);
    EXPECT_EQ (e.sliders[0].step, 1);
    EXPECT_EQ (e.sliders[12].step, 2);
}

TEST_F (Roles, SlaveCountChangeOnAPluginMaster)
{
    set ("channelid", 8);
    auto& e = open();
    e.soloButton.setVisible (false);

    set ("numslaves", 3);
    ASSERT_TRUE (e.numSlavesChanged);
    e.timerCallback();

    EXPECT_FALSE (e.numSlavesChanged);
    EXPECT_TRUE (e.soloButton.isVisible());
    // In a plug-in only solo comes back; pank and show stay hidden.
    EXPECT_FALSE (e.pankButton.isVisible());
    EXPECT_FALSE (e.showButton.isVisible());
}

TEST_F (Roles, TheTimerConsumesTheFlags)
{
    set ("channelid", 8);
    auto& e = open();

    set ("difficulty", 2);
    ASSERT_TRUE (e.difficultyChanged);
    changeChannel (4);

    // This uses the editor's own running timer through the message loop rather than calling
    // timerCallback.
    EXPECT_TRUE (tarv::test::pumpUntil ([&e] { return ! e.channelIdChanged; }));
    EXPECT_FALSE (e.nextButton.isVisible());
    // Handled on the master only.
    EXPECT_TRUE (e.difficultyChanged);

    changeChannel (8);
    EXPECT_TRUE (tarv::test::pumpUntil ([&e] { return ! e.difficultyChanged; }));
    EXPECT_TRUE (e.nextButton.isVisible());
    // Hard, level 2, sets band step 3, as stepsByLevel[2] lists.
    EXPECT_EQ (e.sliders[0].step, 3);
}
