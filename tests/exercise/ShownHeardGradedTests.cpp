// What the master's window shows is what "Your EQ" plays and what "Submit"
// grades, whichever way a control came to its value: a new window, a change of
// "Difficulty:" or "Scheme:" in the window, a restored state, or " Next ".
// The parameter holds what the window wrote, or else what it was given.
// The window is on the screen and driven by mouse and key events; what is
// heard is read back from the processor's own filters.

#include "ResponseDb.h"
#include "TestSupport.h"
#include "editor/EditorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

namespace
{
    using Editor = TarvproAudioProcessorEditor;
    using LM = LinkMessage;

    constexpr double sampleRate = 48000.0;

    enum class Path
    {
        window,     // the controls are set, then the window opens
        difficulty, // the value is set at one level, then another is chosen in "Difficulty:"
        scheme,     // the value is set in the other scheme, then this one is chosen in "Scheme:"
        restore,    // a state saved at the row's level is restored into a window at another
        restoreOtherScheme, // the same into a window of the other scheme
        next        // " Next " is pressed twice
    };

    const char* const pathNames[] = { "a new window", "a change of difficulty", "a change of scheme", "a restored state",
                                      "a restored state of the other scheme", "Next" };

    // The control of each row: band "500" (slider 4), or the parametric centre, boost/cut and Q.
    enum Control
    {
        band,
        centre,
        boostCut,
        q
    };

    const char* const controlNames[] = { "band 500", "centre", "boost/cut", "Q" };
    const int sliderOf[] = { 4, 10, 11, 12 };

    const char* const levelNames[] = { "Easy", "Medium", "Hard", "Crazy" };

    struct Row
    {
        Path path;
        Control control;
        int level;     // the level the window ends at
        float value;   // the slider's value in positions, set before the path is taken
        float shown;   // what the slider shows at the end, and so what must be heard
        int fromLevel; // where the path starts from another level: the level before
    };

    // Positions: dB for the band and boost/cut, 100 Hz for the centre, 0.1 for Q.
    // Steps by level, "Easy" to "Crazy": band 12, 6, 3, 1; centre 10, 5, 2, 1;
    // boost/cut 6, 4, 3, 1; Q 9, 6, 4, 2; each counted from the bottom of its range.
    const Row rows[] = {
        // A new window puts its controls at 0 dB, or 2100 Hz, 0 dB and Q 1.4 (1.1 at "Easy"),
        // where the old value lay on the same step.
        { Path::window, band, 0, -6, 0, -1 },       { Path::window, band, 1, -3, 0, -1 },
        { Path::window, band, 2, 1, 0, -1 },        { Path::window, band, 3, -5, 0, -1 },
        { Path::window, centre, 0, 16, 21, -1 },    { Path::window, centre, 1, 19, 21, -1 },
        { Path::window, centre, 2, 20, 21, -1 },    { Path::window, centre, 3, 30, 21, -1 },
        { Path::window, boostCut, 0, -3, 0, -1 },   { Path::window, boostCut, 1, -2, 0, -1 },
        { Path::window, boostCut, 2, -1, 0, -1 },   { Path::window, boostCut, 3, 5, 0, -1 },
        { Path::window, q, 0, 7, 11, -1 },          { Path::window, q, 1, 12, 14, -1 },
        { Path::window, q, 2, 13, 14, -1 },         { Path::window, q, 3, 13, 14, -1 },

        // The new step rounds the value the parameter holds.
        { Path::difficulty, band, 0, -6, 0, 3 },    { Path::difficulty, band, 1, -3, 0, 3 },
        { Path::difficulty, band, 2, -5, -6, 3 },   { Path::difficulty, band, 3, 12, 12, 0 },
        { Path::difficulty, centre, 0, 46, 51, 3 }, { Path::difficulty, centre, 1, 18, 16, 3 },
        { Path::difficulty, centre, 2, 16, 17, 3 }, { Path::difficulty, centre, 3, 31, 31, 0 },
        { Path::difficulty, boostCut, 0, -4, -6, 3 }, { Path::difficulty, boostCut, 1, 5, 4, 3 },
        { Path::difficulty, boostCut, 2, 4, 3, 3 }, { Path::difficulty, boostCut, 3, 6, 6, 0 },
        { Path::difficulty, q, 0, 16, 20, 3 },      { Path::difficulty, q, 1, 11, 14, 0 },
        { Path::difficulty, q, 2, 8, 10, 3 },       { Path::difficulty, q, 3, 29, 30, 0 },

        // A scheme chosen in the window puts its controls where a new window does.
        { Path::scheme, band, 0, -6, 0, -1 },       { Path::scheme, band, 1, -3, 0, -1 },
        { Path::scheme, band, 2, 1, 0, -1 },        { Path::scheme, band, 3, -5, 0, -1 },
        { Path::scheme, centre, 0, 16, 21, -1 },    { Path::scheme, centre, 1, 19, 21, -1 },
        { Path::scheme, centre, 2, 20, 21, -1 },    { Path::scheme, centre, 3, 30, 21, -1 },
        { Path::scheme, boostCut, 0, -3, 0, -1 },   { Path::scheme, boostCut, 1, -2, 0, -1 },
        { Path::scheme, boostCut, 2, -1, 0, -1 },   { Path::scheme, boostCut, 3, 5, 0, -1 },
        { Path::scheme, q, 0, 7, 11, -1 },          { Path::scheme, q, 1, 12, 14, -1 },
        { Path::scheme, q, 2, 13, 14, -1 },         { Path::scheme, q, 3, 13, 14, -1 },

        // Saved at the row's level into a window at another: a value on the saved
        // level's step keeps it; one off it takes the nearest step.
        { Path::restore, band, 0, -5, 0, 3 },       { Path::restore, band, 1, -6, -6, 0 },
        { Path::restore, band, 2, 3, 3, 0 },        { Path::restore, band, 3, 5, 5, 0 },
        { Path::restore, centre, 0, 16, 21, 3 },    { Path::restore, centre, 1, 16, 16, 0 },
        { Path::restore, centre, 2, 17, 17, 0 },    { Path::restore, centre, 3, 42, 42, 0 },
        { Path::restore, boostCut, 0, 4, 6, 3 },    { Path::restore, boostCut, 1, 4, 4, 0 },
        { Path::restore, boostCut, 2, -9, -9, 0 },  { Path::restore, boostCut, 3, 7, 7, 0 },
        { Path::restore, q, 0, 16, 20, 3 },         { Path::restore, q, 1, 8, 8, 0 },
        { Path::restore, q, 2, 6, 6, 0 },           { Path::restore, q, 3, 4, 4, 0 },

        // A state of the other scheme and level: the window shows the scheme's
        // controls as the state holds them, at the saved level.
        { Path::restoreOtherScheme, band, 0, 12, 12, 3 },     { Path::restoreOtherScheme, band, 1, 6, 6, 0 },
        { Path::restoreOtherScheme, band, 2, -3, -3, 0 },     { Path::restoreOtherScheme, band, 3, 5, 5, 0 },
        { Path::restoreOtherScheme, centre, 0, 31, 31, 3 },   { Path::restoreOtherScheme, centre, 1, 16, 16, 0 },
        { Path::restoreOtherScheme, centre, 2, 17, 17, 0 },   { Path::restoreOtherScheme, centre, 3, 42, 42, 0 },
        { Path::restoreOtherScheme, boostCut, 0, 6, 6, 3 },   { Path::restoreOtherScheme, boostCut, 1, 4, 4, 0 },
        { Path::restoreOtherScheme, boostCut, 2, -9, -9, 0 }, { Path::restoreOtherScheme, boostCut, 3, 7, 7, 0 },
        { Path::restoreOtherScheme, q, 0, 29, 29, 3 },        { Path::restoreOtherScheme, q, 1, 8, 8, 0 },
        { Path::restoreOtherScheme, q, 2, 30, 30, 0 },        { Path::restoreOtherScheme, q, 3, 4, 4, 0 },

        // The reset puts a control in play at 0 dB, 5100 Hz or Q 2.0 (2.2 at "Hard", whose
        // steps miss 2.0); "+/-" is out of play and keeps its value.
        { Path::next, band, 0, 12, 0, -1 },         { Path::next, band, 1, 6, 0, -1 },
        { Path::next, band, 2, -3, 0, -1 },         { Path::next, band, 3, 5, 0, -1 },
        { Path::next, centre, 0, 31, 51, -1 },      { Path::next, centre, 1, 16, 51, -1 },
        { Path::next, centre, 2, 17, 51, -1 },      { Path::next, centre, 3, 42, 51, -1 },
        { Path::next, boostCut, 0, 6, 6, -1 },      { Path::next, boostCut, 1, 8, 8, -1 },
        { Path::next, boostCut, 2, 9, 9, -1 },      { Path::next, boostCut, 3, 8, 8, -1 },
        { Path::next, q, 0, 29, 20, -1 },           { Path::next, q, 1, 26, 20, -1 },
        { Path::next, q, 2, 30, 22, -1 },           { Path::next, q, 3, 4, 20, -1 },
    };

    //==============================================================================
    /** A master's window on the screen, for a processor playing at 48 kHz. */
    class Window
    {
    public:
        Window()
        {
            processor.setRateAndBufferSizeDetails (sampleRate, 512);
            processor.prepareToPlay (sampleRate, 512);
        }

        ~Window()
        {
            close();
            tarv::test::runPendingMessages();
        }

        void set (const juce::String& id, float realValue)
        {
            auto* parameter = tarv::test::findParameter (processor, id);
            tarv::test::setParameter (processor, id, parameter->convertTo0to1 (realValue));
        }

        float real (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

        Editor& open()
        {
            editor.reset (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
            editor->addToDesktop (0);
            editor->setVisible (true);
            peer = editor->getPeer();
            tarv::test::pumpUntil ([this] { peer->grabFocus(); return peer->isFocused(); });
            return *editor;
        }

        void close()
        {
            if (editor == nullptr)
                return;

            editor->removeFromDesktop();
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }

        void click (juce::Component& c)
        {
            clickTime += 1000; // never a double click
            tarv::test::clickThroughPeer (*peer, c, clickTime);
        }

        /** Opens the box's menu with a click and picks the item with the arrow keys and Return. */
        ::testing::AssertionResult choose (juce::ComboBox& box, int id)
        {
            if (box.getSelectedId() == id)
                return ::testing::AssertionSuccess();

            const auto moves = box.indexOfItemId (id) - box.getSelectedItemIndex();
            click (box);

            if (! tarv::test::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }))
                return ::testing::AssertionFailure() << "the menu did not open";

            for (int i = 0; i < std::abs (moves); ++i)
                peer->handleKeyPress (juce::KeyPress (moves > 0 ? juce::KeyPress::downKey : juce::KeyPress::upKey));

            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));

            if (! tarv::test::pumpUntil ([&box, id] { return box.getSelectedId() == id; }))
                return ::testing::AssertionFailure() << "the box shows item " << box.getSelectedId() << ", not " << id;

            return ::testing::AssertionSuccess();
        }

        TarvproAudioProcessor processor;
        std::unique_ptr<Editor> editor;
        juce::ComponentPeer* peer = nullptr;
        juce::int64 clickTime = juce::Time::currentTimeMillis();
        tarv::test::ScopedWrapperType wrapper { juce::AudioProcessor::wrapperType_VST3 };
    };

    ::testing::AssertionResult plays (TarvproAudioProcessor& p, int element, tarv::test::Peak peak)
    {
        return tarv::test::yourEqPlays (p, element, peak, sampleRate);
    }

    const juce::String parameterOf[] = { "Fc05", "fc", "boostcut", "q" };

    /** What the parameter holds at the end. The window writes on the listener's own
        actions only: a restored state is the host's and is kept as it came, and the
        reset puts the controls in play at the middle of their ranges. */
    float heldAfter (const Row& row)
    {
        switch (row.path)
        {
            case Path::restore:
            case Path::restoreOtherScheme:
                return row.value;

            case Path::next:
            {
                const float reset[] = { 0.0f, 51.0f, row.value, 20.0f }; // "+/-" is out of play
                return reset[row.control];
            }

            case Path::window:
            case Path::difficulty:
            case Path::scheme:
            default:
                return row.shown;
        }
    }
}

TEST (ShownHeardGraded, EveryControlAtEveryLevelWhicheverWayItGotThere)
{
    bool nextSkipped = false;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (pathNames[(int) row.path]) + ", " + controlNames[row.control] + ", "
                      + levelNames[row.level] + ", from " + juce::String (row.value));

        Window w;
        const auto parametric = row.control != band;
        const auto scheme = parametric ? 1.0f : 0.0f;
        const auto& id = parameterOf[row.control];
        auto& p = w.processor;

        w.set ("channelid", 8);
        w.set ("numslaves", 0);

        // Every control in play, but "+/-" when the reset is to leave it alone.
        const auto setSwitches = [&]
        {
            if (parametric)
                for (int k = 0; k < 3; ++k)
                    w.set (TarvproAudioProcessor::toggleIDArray[k], row.path == Path::next && k == 1 ? 0.0f : 1.0f);
            else
                w.set ("t05", 1);
        };

        switch (row.path)
        {
            case Path::window:
                w.set ("difficulty", (float) row.level);
                w.set ("scheme", scheme);
                setSwitches();
                w.set (id, row.value);
                w.open();
                break;

            case Path::difficulty:
                w.set ("difficulty", (float) row.fromLevel);
                w.set ("scheme", scheme);
                setSwitches();
                w.open();
                setSwitches();
                w.set (id, row.value);
                ASSERT_TRUE (tarv::test::runPendingMessages());
                ASSERT_EQ (w.editor->sliders[sliderOf[row.control]].getValue(), row.value) << "on the first level's step";
                ASSERT_TRUE (w.choose (w.editor->difficultyBox, row.level + 1));
                break;

            case Path::scheme:
                w.set ("difficulty", (float) row.level);
                w.set ("scheme", 1.0f - scheme);
                w.open();
                w.set (id, row.value);
                ASSERT_TRUE (tarv::test::runPendingMessages());
                ASSERT_TRUE (w.choose (w.editor->schemeBox, (int) scheme + 1));
                break;

            case Path::restore:
            case Path::restoreOtherScheme:
            {
                w.set ("difficulty", (float) row.level);
                w.set ("scheme", scheme);
                setSwitches();
                w.set (id, row.value);
                juce::MemoryBlock saved;
                p.getStateInformation (saved);

                w.set ("difficulty", (float) row.fromLevel);

                if (row.path == Path::restoreOtherScheme)
                    w.set ("scheme", 1.0f - scheme);

                w.open();
                setSwitches();
                ASSERT_TRUE (tarv::test::runPendingMessages());
                p.setStateInformation (saved.getData(), (int) saved.getSize());
                break;
            }

            case Path::next:
            {
                if (p.getLinkPort() != TarvproAudioProcessor::firstLinkPort)
                {
                    nextSkipped = true;
                    continue;
                }

                w.set ("difficulty", (float) row.level);
                w.set ("scheme", scheme);
                w.open();
                setSwitches();
                w.set (id, row.value);

                // A master without slaves hears its own reset through its first port.
                ASSERT_TRUE (tarv::test::pumpUntil ([&p] { return p.slaveConnections[0]->isConnected(); }));

                for (int press = 0; press < 2; ++press)
                {
                    const auto resets = p.lastSeq[(int) LM::Kind::reset];
                    const auto targets = p.lastSeq[(int) (parametric ? LM::Kind::parametric : LM::Kind::gains)];
                    w.click (w.editor->nextButton);
                    ASSERT_TRUE (tarv::test::pumpUntil ([&]
                    {
                        return p.lastSeq[(int) LM::Kind::reset] != resets
                            && p.lastSeq[(int) (parametric ? LM::Kind::parametric : LM::Kind::gains)] != targets;
                    }));
                }

                break;
            }
        }

        auto& e = *w.editor;
        auto& slider = e.sliders[sliderOf[row.control]];

        // What the slider shows and the parameter holds, and that every slider of
        // the scheme shows its parameter on its step, once the window has taken
        // up the level and had its say.
        const auto settled = [&]
        {
            if (slider.step != Editor::stepFor (slider.kind, slider.type, row.level, 0) || slider.getValue() != row.shown
                || w.real (id) != heldAfter (row))
                return false;

            for (int k = parametric ? 10 : 0; k < (parametric ? 13 : 10); ++k)
                if (e.sliders[k].getValue() != TarvproAudioProcessor::onStep (k, w.real (TarvproAudioProcessor::sliderIDArray[k]), row.level))
                    return false;

            return true;
        };

        EXPECT_TRUE (tarv::test::pumpUntil (settled, 3000));
        EXPECT_EQ (slider.getValue(), row.shown);
        EXPECT_EQ (w.real (id), heldAfter (row));
        EXPECT_EQ (slider.step, Editor::stepFor (slider.kind, slider.type, row.level, 0));

        // What "Your EQ" plays: the peak that every slider of the scheme shows.
        if (parametric)
        {
            const tarv::test::Peak shownPeak { e.sliders[10].getValue() * 100.0, e.sliders[12].getValue() / 10.0, e.sliders[11].getValue() };
            EXPECT_TRUE (plays (p, 0, shownPeak));
        }
        else
        {
            const auto inPlay = e.toggles[4].getToggleState();
            EXPECT_TRUE (plays (p, 4, { 500.0, TarvproAudioProcessor::graphicQ, inPlay ? slider.getValue() : 0.0 }));
        }

        // What "Submit" grades: a target at what is shown and heard is matched.
        const int controls = parametric ? 3 : 1;

        for (int k = 0; k < controls; ++k)
        {
            auto& toggle = e.toggles[parametric ? k : 4];

            if (! toggle.getToggleState())
                w.click (toggle);

            ASSERT_TRUE (toggle.getToggleState());
        }

        if (parametric)
        {
            p.targetValues[10] = (float) e.sliders[10].getValue() * 100.0f;
            p.targetValues[11] = (float) e.sliders[11].getValue();
            p.targetValues[12] = (float) e.sliders[12].getValue() / 10.0f;
        }
        else
        {
            p.targetValues[4] = (float) slider.getValue();
        }

        w.click (e.submitButton);

        for (int k = 0; k < controls; ++k)
            EXPECT_EQ (e.answers[parametric ? 10 + k : 4], 998.0f) << (parametric ? 10 + k : 4);

        EXPECT_TRUE (plays (p, parametric ? 0 : 4, parametric ? tarv::test::Peak { p.targetValues[10], p.targetValues[12], p.targetValues[11] }
                                                             : tarv::test::Peak { 500.0, TarvproAudioProcessor::graphicQ, p.targetValues[4] }));
    }

    if (nextSkipped)
        GTEST_SKIP() << "port 28301 is held by another program: the rows of \" Next \" were not run";
}

//==============================================================================
// The host's automation, as a host gives it: values between two whole units and
// off the level's step, set once on the host's message thread, or streamed from
// another thread while the master's window is open. What is heard is what the
// slider shows and what "Submit" grades, and the plug-in writes nothing back.
namespace
{
    /** What a host's wrapper hears of the processor's parameters, less the
        host's own writes: the plug-in's writes and gestures. */
    struct PluginWrites : juce::AudioProcessorListener
    {
        static inline thread_local bool hostWriting = false;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (! hostWriting)
            {
                ++changes;
                lastIndex = index;
            }
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }

        std::atomic<int> changes { 0 }, gestures { 0 }, lastIndex { -1 };
    };

    /** Sets a parameter by its real value as a host does, on the calling thread. */
    void hostSets (TarvproAudioProcessor& p, const juce::String& id, float realValue)
    {
        const juce::ScopedValueSetter<bool> host (PluginWrites::hostWriting, true);
        auto* parameter = tarv::test::findParameter (p, id);
        tarv::test::setParameter (p, id, parameter->convertTo0to1 (realValue));
    }

    /** Listens as a host does for as long as it lives. */
    struct ListeningHost
    {
        explicit ListeningHost (juce::AudioProcessor& p) : processor (p) { processor.addListener (&writes); }
        ~ListeningHost() { processor.removeListener (&writes); }

        juce::AudioProcessor& processor;
        PluginWrites writes;
    };

    struct HostRow
    {
        Control control;
        int level;
        float hostValue; // between two whole units
        float shown;     // the whole unit the parameter holds, on the level's step
    };

    // Steps by level, "Easy" to "Crazy", from the bottom of each range: band 12, 6,
    // 3, 1; centre 10, 5, 2, 1; boost/cut 6, 4, 3, 1; Q 9, 6, 4, 2.
    const HostRow hostRows[] = {
        { band, 0, 4.4f, 0 },       { band, 1, 4.4f, 6 },       { band, 2, 4.4f, 3 },       { band, 3, 4.4f, 4 },
        { band, 0, -4.6f, 0 },      { band, 1, -4.6f, -6 },     { band, 2, -4.6f, -6 },     { band, 3, -4.6f, -5 },
        { centre, 0, 54.4f, 51 },   { centre, 1, 54.4f, 56 },   { centre, 2, 54.4f, 55 },   { centre, 3, 54.4f, 54 },
        { boostCut, 0, 6.4f, 6 },   { boostCut, 1, 6.4f, 8 },   { boostCut, 2, 6.4f, 6 },   { boostCut, 3, 6.4f, 6 },
        { boostCut, 0, -4.6f, -6 }, { boostCut, 1, -4.6f, -4 }, { boostCut, 2, -4.6f, -6 }, { boostCut, 3, -4.6f, -5 },
        { q, 0, 13.4f, 11 },        { q, 1, 13.4f, 14 },        { q, 2, 13.4f, 14 },        { q, 3, 13.4f, 14 },
    };

    // The other parametric controls, on every level's step: 5100 Hz, +12 dB, Q 3.8.
    const float otherParametric[] = { 51.0f, 12.0f, 38.0f };
}

TEST (ShownHeardGraded, TheHostsAutomationIsHeardAsShownAndNeverWrittenBack)
{
    for (const auto& row : hostRows)
    {
        for (const bool stream : { false, true })
        {
            SCOPED_TRACE (juce::String (controlNames[row.control]) + ", " + levelNames[row.level] + ", the host sets "
                          + juce::String (row.hostValue) + (stream ? " streamed from another thread" : " once"));

            Window w;
            auto& p = w.processor;
            const auto parametric = row.control != band;
            const auto& id = parameterOf[row.control];

            w.set ("channelid", 8);
            w.set ("numslaves", 0);
            w.set ("difficulty", (float) row.level);
            w.set ("scheme", parametric ? 1.0f : 0.0f);
            auto& e = w.open();
            ASSERT_TRUE (tarv::test::runPendingMessages());

            ListeningHost host (p);

            if (parametric)
                for (int k = 0; k < 3; ++k)
                    hostSets (p, TarvproAudioProcessor::sliderIDArray[10 + k], otherParametric[k]);
            else
                hostSets (p, "t05", 1.0f);

            // The parametric controls shown: the row's, and the others as set.
            float shown[3] = { otherParametric[0], otherParametric[1], otherParametric[2] };

            if (parametric)
                shown[row.control - centre] = row.shown;

            const auto peakShown = parametric ? tarv::test::Peak { shown[0] * 100.0, shown[2] / 10.0, shown[1] }
                                              : tarv::test::Peak { 500.0, TarvproAudioProcessor::graphicQ, row.shown };

            const auto element = parametric ? 0 : 4;
            auto& slider = e.sliders[sliderOf[row.control]];

            if (stream)
            {
                // Automation every 5 ms for a good many of the window's ticks; what is
                // heard is checked all along.
                std::atomic<int> written { 0 };
                std::thread automation ([&]
                {
                    for (int i = 0; i < 60; ++i)
                    {
                        hostSets (p, id, row.hostValue);
                        ++written;
                        std::this_thread::sleep_for (std::chrono::milliseconds (5));
                    }
                });

                std::optional<juce::String> heardOtherwise;

                while (written < 60)
                {
                    tarv::test::pump (5);

                    if (written > 0 && ! heardOtherwise)
                        if (auto result = plays (p, element, peakShown); ! result)
                            heardOtherwise = result.message();
                }

                automation.join();
                EXPECT_FALSE (heardOtherwise.has_value()) << *heardOtherwise;
            }
            else
            {
                hostSets (p, id, row.hostValue);
            }

            EXPECT_TRUE (tarv::test::pumpUntil ([&] { return slider.getValue() == row.shown; })) << slider.getValue();
            tarv::test::pump (200); // a few of the window's ticks, in which it must write nothing

            EXPECT_EQ (slider.getValue(), row.shown);
            EXPECT_EQ (w.real (id), std::round (row.hostValue)) << "the parameter keeps what the host gave it";
            EXPECT_TRUE (plays (p, element, peakShown));
            EXPECT_EQ (host.writes.changes.load(), 0) << "parameter " << host.writes.lastIndex.load();
            EXPECT_EQ (host.writes.gestures.load(), 0);

            // "Submit" grades what is heard: a target at the value shown is matched.
            if (parametric)
            {
                p.targetValues[10] = shown[0] * 100.0f;
                p.targetValues[11] = shown[1];
                p.targetValues[12] = shown[2] / 10.0f;
            }
            else
            {
                p.targetValues[4] = row.shown;
            }

            w.click (e.submitButton);

            for (int k = 0; k < (parametric ? 3 : 1); ++k)
                EXPECT_EQ (e.answers[parametric ? 10 + k : 4], 998.0f) << k;
        }
    }
}

TEST (ShownHeardGraded, SubmitRightAfterAHostsChangeGradesWhatIsHeard)
{
    Window w;
    auto& p = w.processor;
    w.set ("channelid", 8);
    w.set ("numslaves", 0);
    w.set ("difficulty", 3);
    auto& e = w.open();
    hostSets (p, "t05", 1.0f);
    hostSets (p, "Fc05", 3.0f);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return e.sliders[4].getValue() == 3.0; }));

    // The host's thread moves the band; the click comes before the slider has heard of it.
    std::thread ([&p] { hostSets (p, "Fc05", -7.0f); }).join();
    p.targetValues[4] = -7.0f;
    w.click (e.submitButton);

    EXPECT_EQ (e.answers[4], 998.0f);
    EXPECT_TRUE (plays (p, 4, { 500.0, TarvproAudioProcessor::graphicQ, -7.0 }));
}

TEST (ShownHeardGraded, AClickOnAListeningButtonChoosesThatVersionAlone)
{
    Window w;
    auto& p = w.processor;
    w.set ("channelid", 8);
    w.set ("numslaves", 0);
    auto& e = w.open();
    ASSERT_TRUE (tarv::test::runPendingMessages());

    ListeningHost host (p);
    const char* const ids[] = { "yours", "target", "source" };

    const auto lit = [&e]
    {
        int which = -1;

        for (int k = 0; k < 3; ++k)
            if (e.listenButtons[k].getToggleState())
                which = which < 0 ? k : 3; // 3: more than one

        return which;
    };

    // A state from a host or a preset that holds two choices: "Source" wins, and is lit.
    hostSets (p, "yours", 1.0f);
    hostSets (p, "source", 1.0f);
    EXPECT_TRUE (tarv::test::pumpUntil ([&] { return lit() == 2; }));

    // The host moves the choice on its own thread: followed, never answered.
    std::thread ([&p] { hostSets (p, "target", 1.0f); hostSets (p, "source", 0.0f); }).join();
    EXPECT_TRUE (tarv::test::pumpUntil ([&] { return lit() == 0; })) << "\"Your EQ\" on wins over \"Target EQ\"";
    tarv::test::pump (200);
    EXPECT_EQ (host.writes.changes.load(), 0) << "parameter " << host.writes.lastIndex.load();
    EXPECT_EQ (host.writes.gestures.load(), 0);

    // Each click chooses its version and no other, whatever the state held.
    for (int k : { 1, 2, 0, 2, 1 })
    {
        SCOPED_TRACE (TarvproAudioProcessor::guiNameArray[k + 1]);
        w.click (e.listenButtons[k]);
        ASSERT_TRUE (tarv::test::runPendingMessages());

        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (w.real (ids[j]), j == k ? 1.0f : 0.0f) << ids[j];

        EXPECT_EQ ((int) p.heardListeningChoice(), k);
        EXPECT_EQ (lit(), k);
    }
}
