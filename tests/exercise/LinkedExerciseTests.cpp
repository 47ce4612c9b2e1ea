// The exercise as the slaves live it: a master's real window drives real
// slave processors of this process over loopback TCP, and every slave records
// what reaches it before applying it.

#include "editor/EditorFixture.h"
#include "link/RawPeer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using LM = LinkMessage;

namespace
{
    using Editor = TarvproAudioProcessorEditor;
    using Message = std::vector<float>;

    constexpr int firstPort = 28301;
    constexpr double sampleRate = 48000.0;

    /** A slave that keeps a copy of every message it is handed, and the highest
        sequence number among them. */
    class RecordingProcessor : public TarvproAudioProcessor
    {
    public:
        void handleMessage (const float* values, size_t count) override
        {
            received.emplace_back (values, values + LM::size);

            for (auto slot : { LM::schemeSeq, LM::difficultySeq, LM::listenSeq, LM::toggleSeq, LM::gainsSeq,
                               LM::resetSeq, LM::parametricSeq, LM::soloSeq })
                highestSequence = std::max (highestSequence, values[slot]);

            TarvproAudioProcessor::handleMessage (values, count);
        }

        std::vector<Message> received;
        float highestSequence = 0.0f;
    };

    template <typename Processor>
    std::unique_ptr<Processor> makePrepared()
    {
        auto p = std::make_unique<Processor>();
        p->setRateAndBufferSizeDetails (sampleRate, 512);
        p->prepareToPlay (sampleRate, 512);
        return p;
    }

    void set (TarvproAudioProcessor& p, const juce::String& id, float realValue)
    {
        auto* parameter = tarv::test::findParameter (p, id);
        ASSERT_NE (parameter, nullptr) << id;
        tarv::test::setParameter (p, id, parameter->convertTo0to1 (realValue));
    }

    float real (TarvproAudioProcessor& p, const juce::String& id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }

    /** The kinds a message carries, by its non-zero sequence slots, with their numbers. */
    std::string describe (const Message& m)
    {
        const std::pair<int, const char*> kinds[] = { { LM::resetSeq, "reset" }, { LM::listenSeq, "listen" },
                                                       { LM::difficultySeq, "difficulty" }, { LM::schemeSeq, "scheme" },
                                                       { LM::soloSeq, "solo" }, { LM::toggleSeq, "toggle" },
                                                       { LM::gainsSeq, "gains" }, { LM::parametricSeq, "parametric" } };
        std::string text;

        for (auto [slot, name] : kinds)
            if (m[(size_t) slot] != 0.0f)
                text += (text.empty() ? "" : " + ") + std::string (name) + " " + std::to_string ((int) m[(size_t) slot]);

        return text;
    }

    std::string kindAt (int sequence, const char* name)
    {
        return std::string (name) + " " + std::to_string (sequence);
    }

    /** A reset carries the master's controls, as they play, under its own sequence value. */
    std::string resetAt (int sequence, const char* scheme)
    {
        return kindAt (sequence, "reset") + " + " + kindAt (sequence, scheme);
    }

    /** A message as every builder starts it: the tag and 1.0 for every channel. */
    Message blank (std::initializer_list<std::pair<int, float>> slots)
    {
        Message m (LM::size, 0.0f);
        m[0] = LM::tag;

        for (int i = 1; i <= 9; ++i)
            m[(size_t) i] = 1.0f;

        for (auto [slot, value] : slots)
            m[(size_t) slot] = value;

        return m;
    }

    double gainDb (const juce::IIRFilter& filter, double frequency)
    {
        return tarv::test::measureGainDb (filter, sampleRate, frequency);
    }
}

//==============================================================================
/** A plug-in master's window with three slaves on ports 28301..28303 (channels
    1, 2 and 3). The master serves two slaves, so it reaches all three ports
    (28301 .. 28301 + 2) but exercises channels 1 and 2 only: channel 3 is a
    slave that is never under test. */
class LinkedExercise : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            slaves.push_back (makePrepared<RecordingProcessor>());

        master = makePrepared<TarvproAudioProcessor>();

        for (int i = 0; i < 3; ++i)
            if (slaves[(size_t) i]->getLinkPort() != firstPort + i)
                GTEST_SKIP() << "the link ports 28301..28303 are held by other programs";

        for (int i = 0; i < 3; ++i)
            set (*slaves[(size_t) i], "channelid", (float) i);

        set (*master, "numslaves", 2);
        set (*master, "channelid", 8);
        wrapper.emplace (juce::AudioProcessor::wrapperType_VST3);
        editor.reset (dynamic_cast<Editor*> (master->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);

        ASSERT_TRUE (tarv::test::pumpUntil ([this] {
            return master->slaveConnections[0]->isConnected() && master->slaveConnections[1]->isConnected()
                && master->slaveConnections[2]->isConnected();
        })) << "the master reaches its slaves";

        settle();
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            master->editorBeingDeleted (editor.get());
            editor.reset();
            tarv::test::pump (20);
        }
    }

    /** Whether every slave has received the last message the master built, and
        so (each stream keeping its order) every one before it. */
    bool everySlaveHasTheLatest()
    {
        for (auto& s : slaves)
            if (s->highestSequence < (float) master->messageSeq)
                return false;

        return true;
    }

    /** Lets everything under way arrive, then forgets what the slaves received:
        what the window has posted is built and sent, all that was sent arrives,
        and the slaves then hear nothing new for a while. */
    void settle()
    {
        tarv::test::runPendingMessages();
        EXPECT_TRUE (tarv::test::pumpUntil ([this] { return everySlaveHasTheLatest(); })) << "a message never arrived";

        auto counts = [this]
        {
            std::vector<size_t> n;

            for (auto& s : slaves)
                n.push_back (s->received.size());

            return n;
        };

        for (int round = 0; round < 20; ++round)
        {
            const auto before = counts();
            tarv::test::pump (150);

            if (counts() == before)
                break;
        }

        for (auto& s : slaves)
            s->received.clear();
    }

    void click (juce::Button& button)
    {
        button.triggerClick();
        ASSERT_TRUE (tarv::test::runPendingMessages());
    }

    /** Waits until every slave has n messages and everything the master has
        sent, so that a surplus is there to be seen. */
    bool receiveOnEverySlave (size_t n)
    {
        return tarv::test::pumpUntil ([this, n] {
            for (auto& s : slaves)
                if (s->received.size() < n)
                    return false;

            return everySlaveHasTheLatest();
        });
    }

    /** The kinds every slave received, in order; all slaves must agree. */
    std::vector<std::string> receivedKinds()
    {
        std::vector<std::string> kinds;

        for (auto& m : slaves[0]->received)
            kinds.push_back (describe (m));

        for (auto& s : slaves)
            EXPECT_EQ (s->received, slaves[0]->received) << "every slave receives the same messages";

        return kinds;
    }

    RecordingProcessor& slaveOnChannel (int channel)
    {
        return *slaves[(size_t) channel - 1];
    }

    std::vector<std::unique_ptr<RecordingProcessor>> slaves;
    std::unique_ptr<TarvproAudioProcessor> master;
    std::optional<tarv::test::ScopedWrapperType> wrapper;
    std::unique_ptr<Editor> editor;
};

TEST_F (LinkedExercise, NextStartsAGraphicExerciseOnEverySlaveInOrder)
{
    auto& e = *editor;

    for (int k = 1; k < 9; ++k)
        e.toggles[k].setToggleState (true, juce::sendNotificationSync);

    settle();
    std::srand (2024);
    const auto s = master->messageSeq;

    click (e.nextButton);
    ASSERT_TRUE (receiveOnEverySlave (3));

    EXPECT_EQ (receivedKinds(), (std::vector<std::string> { resetAt (s + 1, "gains"), kindAt (s + 2, "listen"),
                                                             kindAt (s + 2, "listen") + " + " + kindAt (s + 3, "gains") }));

    const auto chosen = e.chosenChannel;
    ASSERT_TRUE (chosen == 1 || chosen == 2) << chosen;

    const auto& received = slaves[0]->received;
    EXPECT_EQ (received[0], blank ({ { LM::resetFlag, 1.0f }, { LM::resetSeq, (float) s + 1 }, { LM::newExerciseChannel, (float) chosen },
                                     { LM::gainsKind, 1.0f }, { LM::gainsSeq, (float) s + 1 } }));
    EXPECT_EQ (received[1], blank ({ { LM::listenMode, 2.0f }, { LM::listenSeq, (float) s + 2 } }));

    // The target travels over the listening message, for the chosen channel only.
    auto target = blank ({ { LM::listenMode, 2.0f }, { LM::listenSeq, (float) s + 2 }, { LM::toggleMask, 0x1fe },
                           { LM::gainsKind, 0.0f }, { LM::gainsSeq, (float) s + 3 } });
    std::fill (target.begin() + 1, target.begin() + 10, 0.0f);
    target[(size_t) chosen] = 1.0f;

    for (int k = 0; k < 10; ++k)
        target[(size_t) LM::bandGains + (size_t) k] = master->targetValues[k];

    EXPECT_EQ (received[2], target);

    // The master's own state: targets on the grid for the bands in play, the
    // listening choice on "Target EQ", no indicators.
    bool anyBoostOrCut = false;

    for (int k = 0; k < 10; ++k)
    {
        const auto t = master->targetValues[k];
        EXPECT_TRUE (k == 0 || k == 9 ? t == 0.0f : (t == -12.0f || t == 0.0f || t == 12.0f)) << "band " << k << ": " << t;
        anyBoostOrCut = anyBoostOrCut || t != 0.0f;
    }

    ASSERT_TRUE (anyBoostOrCut) << "the seed gives a flat target; pick another";
    EXPECT_EQ (real (*master, "yours"), 0.0f);
    EXPECT_EQ (real (*master, "target"), 1.0f);
    EXPECT_EQ (real (*master, "source"), 0.0f);
    EXPECT_TRUE (e.listenButtons[1].getToggleState());

    for (auto a : e.answers)
        EXPECT_EQ (a, 999.0f);

    // Every slave stores the target and listens to it; only the one under test loads it.
    for (int channel = 1; channel <= 3; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        auto& slave = slaveOnChannel (channel);
        EXPECT_EQ (slave.exerciseChannel, chosen);
        EXPECT_EQ (real (slave, "target"), 1.0f);

        for (int k = 0; k < 10; ++k)
        {
            EXPECT_EQ (slave.targetValues[k], master->targetValues[k]) << "band " << k;
            const auto expectedDb = channel == chosen ? master->targetValues[k] : 0.0f;
            const auto f = tarv::test::bandCentres[k];
            EXPECT_NEAR (gainDb (*slave.targetLeft[k], f), expectedDb, 0.2) << "band " << k;
            EXPECT_NEAR (gainDb (*slave.targetRight[k], f), expectedDb, 0.2) << "band " << k;
        }
    }
}

TEST_F (LinkedExercise, NextStartsAParametricExercise)
{
    auto& e = *editor;
    e.schemeBox.setSelectedId (2, juce::sendNotificationSync); // the listener's choice
    ASSERT_TRUE (tarv::test::pumpUntil ([&e] { return e.sliders[10].isVisible() && e.toggles[0].getToggleState(); }))
        << "the window turns parametric, its controls in play";
    settle();

    const auto s = master->messageSeq;
    click (e.nextButton);
    ASSERT_TRUE (receiveOnEverySlave (3));

    EXPECT_EQ (receivedKinds(), (std::vector<std::string> { resetAt (s + 1, "parametric"), kindAt (s + 2, "listen"),
                                                             kindAt (s + 2, "listen") + " + " + kindAt (s + 3, "parametric") }));

    const auto chosen = e.chosenChannel;
    const auto centre = master->targetValues[10];
    const auto gain = master->targetValues[11];
    const auto q = master->targetValues[12];

    auto target = blank ({ { LM::listenMode, 2.0f }, { LM::listenSeq, (float) s + 2 }, { LM::toggleMask, 7.0f },
                           { LM::paramFc, centre }, { LM::paramGain, gain }, { LM::paramQ, q },
                           { LM::parametricKind, 0.0f }, { LM::parametricSeq, (float) s + 3 } });
    std::fill (target.begin() + 1, target.begin() + 10, 0.0f);
    target[(size_t) chosen] = 1.0f;
    EXPECT_EQ (slaves[0]->received[2], target);

    // On the "Easy" grid: 100 .. 10100 Hz by 1000 Hz, -12 .. 12 dB by 6 dB but not 0, Q 0.2 .. 3.8 by 0.9.
    EXPECT_EQ (std::fmod (centre - 100.0f, 1000.0f), 0.0f) << centre;
    EXPECT_TRUE (gain == -12.0f || gain == -6.0f || gain == 6.0f || gain == 12.0f) << gain;
    const float easyQs[] = { 0.2f, 1.1f, 2.0f, 2.9f, 3.8f };
    EXPECT_NE (std::find (std::begin (easyQs), std::end (easyQs), q), std::end (easyQs)) << q;

    for (int channel = 1; channel <= 3; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        auto& slave = slaveOnChannel (channel);
        EXPECT_EQ (slave.targetValues[10], centre);
        EXPECT_EQ (slave.targetValues[11], gain);
        EXPECT_EQ (slave.targetValues[12], q);
        EXPECT_NEAR (gainDb (*slave.targetLeft[0], centre), channel == chosen ? gain : 0.0f, 0.2);
    }
}

TEST_F (LinkedExercise, SoloFollowsTheButtonAndNextSwitchesItOff)
{
    auto& e = *editor;

    // Before the first exercise no channel is under test: solo names none.
    auto s = master->messageSeq;
    click (e.soloButton);
    ASSERT_TRUE (receiveOnEverySlave (1));
    EXPECT_EQ (slaves[0]->received[0], blank ({ { LM::soloTarget, 0.0f }, { LM::soloSeq, (float) s + 1 } }));
    click (e.soloButton);
    ASSERT_TRUE (receiveOnEverySlave (2));
    EXPECT_FALSE (e.soloButton.getToggleState());

    click (e.nextButton);
    ASSERT_TRUE (receiveOnEverySlave (5));
    const auto chosen = e.chosenChannel;
    settle();

    s = master->messageSeq;
    click (e.soloButton);
    ASSERT_TRUE (receiveOnEverySlave (1));
    EXPECT_EQ (slaves[0]->received[0], blank ({ { LM::soloTarget, (float) chosen }, { LM::soloSeq, (float) s + 1 } }));

    for (auto& slave : slaves)
        EXPECT_EQ (slave->soloChannel.load(), chosen - 1) << "only the channel under test sounds";

    settle();
    s = master->messageSeq;
    click (e.nextButton);
    ASSERT_TRUE (receiveOnEverySlave (4));

    EXPECT_EQ (receivedKinds(), (std::vector<std::string> { resetAt (s + 1, "gains"), kindAt (s + 2, "solo"), kindAt (s + 3, "listen"),
                                                             kindAt (s + 3, "listen") + " + " + kindAt (s + 4, "gains") }));
    EXPECT_EQ (slaves[0]->received[1], blank ({ { LM::soloTarget, 0.0f }, { LM::soloSeq, (float) s + 2 } }));
    EXPECT_FALSE (e.soloButton.getToggleState());

    for (auto& slave : slaves)
        EXPECT_EQ (slave->soloChannel.load(), -1);
}

TEST_F (LinkedExercise, SubmitGradesTheSameEveryTimeAndSendsNothing)
{
    auto& e = *editor;
    e.toggles[2].setToggleState (true, juce::sendNotificationSync);
    click (e.nextButton);
    ASSERT_TRUE (receiveOnEverySlave (3));

    // The user answers the third band wrongly on purpose.
    const auto wrong = master->targetValues[2] == 12.0f ? 0.0f : 12.0f;
    e.sliders[2].setValue (wrong, juce::sendNotificationSync);
    settle();
    const auto s = master->messageSeq;

    click (e.submitButton);
    std::vector<float> first (std::begin (e.answers), std::end (e.answers));
    click (e.submitButton);
    std::vector<float> second (std::begin (e.answers), std::end (e.answers));

    EXPECT_EQ (first[2], master->targetValues[2]);
    EXPECT_EQ (first[1], 999.0f);
    EXPECT_EQ (first, second);
    EXPECT_EQ (master->messageSeq, s);

    for (auto& slave : slaves)
        EXPECT_TRUE (slave->received.empty());
}

TEST_F (LinkedExercise, RefusedGraphicTargetSendsTheResetAlone)
{
    auto& e = *editor;
    e.toggles[0].setToggleState (true, juce::sendNotificationSync);
    // The window chose "Your EQ" for the fresh master before it reached its
    // slaves, and a listening choice is not pushed: chosen again, they hear it.
    e.listenButtons[1].triggerClick();
    e.listenButtons[0].triggerClick();
    settle();
    ASSERT_EQ (real (*slaves[0], "yours"), 1.0f);

    e.bandStep = 9; // the Q step a parametric paint at "Easy" leaves
    const auto s = master->messageSeq;
    click (e.nextButton);
    ASSERT_TRUE (receiveOnEverySlave (1));

    EXPECT_EQ (receivedKinds(), std::vector<std::string> { resetAt (s + 1, "gains") });
    EXPECT_EQ (real (*master, "yours"), 1.0f);
    EXPECT_EQ (real (*slaves[0], "yours"), 1.0f);
}

TEST_F (LinkedExercise, SlaveJoiningMidExerciseLeavesTheMastersWindowAsItIs)
{
    auto& e = *editor;
    e.toggles[3].setToggleState (true, juce::sendNotificationSync);
    click (e.nextButton);
    ASSERT_TRUE (receiveOnEverySlave (3));
    const auto chosen = e.chosenChannel;
    const std::vector<float> targets (master->targetValues, master->targetValues + 13);

    // The user is answering when the third slave's host reloads it.
    e.sliders[3].setValue (12.0, juce::sendNotificationSync);
    slaves[2].reset();
    slaves[2] = makePrepared<RecordingProcessor>();
    ASSERT_EQ (slaves[2]->getLinkPort(), firstPort + 2);
    set (*slaves[2], "channelid", 2);

    ASSERT_TRUE (tarv::test::pumpUntil ([this] { return slaves[2]->received.size() >= 25; })) << "the master pushes its state to it";

    // A tick of the window after the push: whatever it would start has reached the slaves.
    e.timerCallback();
    ASSERT_TRUE (tarv::test::runPendingMessages());
    ASSERT_TRUE (tarv::test::pumpUntil ([this] { return everySlaveHasTheLatest(); }));

    EXPECT_EQ (slaves[2]->received.size(), 25u) << "a push, and no new exercise";
    EXPECT_EQ (real (*slaves[2], "t04"), 1.0f);
    EXPECT_EQ (real (*slaves[2], "Fc04"), 0.0f) << "only the slave under test mirrors the master's bands";
    EXPECT_TRUE (e.toggles[3].getToggleState());
    EXPECT_EQ (e.sliders[3].getValue(), 12.0);
    EXPECT_EQ (real (*master, "Fc04"), 12.0f);
    EXPECT_EQ (e.chosenChannel, chosen);
    EXPECT_EQ (std::vector<float> (master->targetValues, master->targetValues + 13), targets);
}

//==============================================================================
// What the master's window shows is what the slave under test plays.
namespace
{
    /** Every parameter's value and every filter's coefficients of an instance. */
    std::vector<float> everythingHeld (TarvproAudioProcessor& p)
    {
        std::vector<float> held;

        for (auto* parameter : p.getParameters())
            held.push_back (parameter->getValue());

        for (auto* bank : { p.yoursLeft, p.yoursRight, p.targetLeft, p.targetRight })
            for (int i = 0; i < 10; ++i)
                for (auto c : bank[i]->getCoefficients().coefficients)
                    held.push_back (c);

        return held;
    }

    /** The parametric band the master's window shows. */
    tarv::test::Peak shownPeak (Editor& e)
    {
        return { e.sliders[10].getValue() * 100.0, e.sliders[12].getValue() / 10.0, e.sliders[11].getValue() };
    }

    /** Picks an item as the listener does from the box's menu, and waits for
        the window's tick to take it up. */
    void chooseInWindow (Editor& e, juce::ComboBox& box, int id)
    {
        box.setSelectedId (id, juce::sendNotificationSync);
        ASSERT_TRUE (tarv::test::pumpUntil ([&e] { return ! e.schemeChanged && ! e.difficultyChanged; }));
    }
}

TEST_F (LinkedExercise, OpeningTheSlavesWindowChangesNothingItPlays)
{
    auto& e = *editor;
    chooseInWindow (e, e.difficultyBox, 4); // "Crazy"

    for (const bool parametric : { false, true })
    {
        SCOPED_TRACE (parametric ? "parametric, \"+/-\"" : "graphic, \"1k\"");
        chooseInWindow (e, e.schemeBox, parametric ? 2 : 1);
        ASSERT_TRUE (tarv::test::pumpUntil ([&] { return e.sliders[10].isVisible() == parametric && e.toggles[0].getToggleState() == parametric; }));

        if (! parametric)
            e.toggles[5].setToggleState (true, juce::sendNotificationSync);

        click (e.nextButton);
        settle();
        auto& slave = slaveOnChannel (e.chosenChannel);

        // The master moves the control to +7 dB during the exercise.
        const auto slider = parametric ? 11 : 5;
        const juce::String id = TarvproAudioProcessor::sliderIDArray[slider];
        e.sliders[slider].setValue (7.0, juce::sendNotificationSync);
        ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (slave, id) == 7.0f; }));

        const auto element = parametric ? 0 : 5;
        const auto heard = parametric ? shownPeak (e) : tarv::test::Peak { 1000.0, TarvproAudioProcessor::graphicQ, 7.0 };
        ASSERT_TRUE (tarv::test::yourEqPlays (slave, element, heard, sampleRate));

        // The user opens the track's window, looks, and closes it.
        const auto before = everythingHeld (slave);
        std::unique_ptr<Editor> window (dynamic_cast<Editor*> (slave.createEditorIfNeeded()));
        ASSERT_TRUE (tarv::test::runPendingMessages());
        tarv::test::pump (200); // a few of its window's ticks

        EXPECT_EQ (window->sliders[slider].getValue(), 7.0) << "its slider shows what it holds";
        EXPECT_TRUE (everythingHeld (slave) == before) << "while its window is open";

        slave.editorBeingDeleted (window.get());
        window.reset();
        ASSERT_TRUE (tarv::test::runPendingMessages());

        EXPECT_TRUE (everythingHeld (slave) == before) << "after its window closed";
        EXPECT_TRUE (tarv::test::yourEqPlays (slave, element, heard, sampleRate));
    }
}

TEST_F (LinkedExercise, AfterNextTheSlaveUnderTestPlaysTheMastersControlsOutOfPlayToo)
{
    // The master here hears none of its own messages: its own reset does not
    // reach it, so its sliders stay where they were.
    auto& e = *editor;
    chooseInWindow (e, e.difficultyBox, 4);
    chooseInWindow (e, e.schemeBox, 2);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return e.sliders[10].isVisible() && e.toggles[1].getToggleState(); }));

    // "+/-" out of play at +9 dB; the centre and the Q in play.
    e.toggles[1].setToggleState (false, juce::sendNotificationSync);
    e.sliders[11].setValue (9.0, juce::sendNotificationSync);
    e.sliders[10].setValue (51.0, juce::sendNotificationSync);
    e.sliders[12].setValue (20.0, juce::sendNotificationSync);
    settle();

    std::srand (11);

    for (int press = 0; press < 4; ++press)
    {
        click (e.nextButton);
        settle();
        auto& slave = slaveOnChannel (e.chosenChannel);
        SCOPED_TRACE ("channel " + std::to_string (e.chosenChannel));

        EXPECT_EQ (real (slave, "boostcut"), 9.0f);
        EXPECT_TRUE (tarv::test::yourEqPlays (slave, 0, { 5100.0, 2.0, 9.0 }, sampleRate));
        EXPECT_EQ (master->targetValues[11], 9.0f);
    }
}

TEST_F (LinkedExercise, EveryPositionTheMastersSlidersShowReachesTheSlaveUnderTestAsShown)
{
    auto& e = *editor;
    chooseInWindow (e, e.schemeBox, 2);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return e.sliders[10].isVisible(); }));
    click (e.nextButton);
    settle();
    auto& slave = slaveOnChannel (e.chosenChannel);

    for (int level = 0; level < 4; ++level)
    {
        chooseInWindow (e, e.difficultyBox, level + 1);
        ASSERT_TRUE (tarv::test::pumpUntil ([&] { return e.sliders[12].step == Editor::stepFor (1, 2, level, 0) && real (slave, "difficulty") == (float) level; }));

        for (int k = 10; k < 13; ++k)
        {
            auto& slider = e.sliders[k];
            const juce::String id = TarvproAudioProcessor::sliderIDArray[k];

            for (auto position = slider.getMinimum(); position <= slider.getMaximum(); position += slider.step)
            {
                SCOPED_TRACE (id + " at " + juce::String (position) + ", level " + juce::String (level));
                slider.setValue (position, juce::sendNotificationSync);

                // One wrong position is enough to tell; waiting out each would take long.
                ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (slave, id) == (float) position; }, 5000))
                    << "the slave holds " << real (slave, id);
                ASSERT_TRUE (tarv::test::yourEqPlays (slave, 0, shownPeak (e), sampleRate));
            }
        }
    }
}

TEST_F (LinkedExercise, TheHostsLevelAndSchemeReachTheSlaveUnderTestAsTheMasterPlaysThem)
{
    auto& e = *editor;
    chooseInWindow (e, e.difficultyBox, 4);
    e.toggles[2].setToggleState (true, juce::sendNotificationSync);
    e.sliders[2].setValue (7.0, juce::sendNotificationSync); // band "125"

    chooseInWindow (e, e.schemeBox, 2);
    click (e.nextButton);
    settle();
    auto& slave = slaveOnChannel (e.chosenChannel);
    ASSERT_EQ (real (slave, "Fc03"), 0.0f) << "the reset brought the slave's bands back";

    // The host leaves "+/-" off the steps of "Medium" (-12, -8, ... 12): heard and sent as +4.
    set (*master, "difficulty", 1);
    set (*master, "boostcut", 5);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (slave, "boostcut") == 4.0f; }));

    // The host goes back to "Crazy": the master plays +5, and so does the slave.
    set (*master, "difficulty", 3);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (slave, "boostcut") == 5.0f && e.sliders[11].getValue() == 5.0; }));
    EXPECT_TRUE (tarv::test::yourEqPlays (slave, 0, shownPeak (e), sampleRate));
    EXPECT_TRUE (tarv::test::yourEqPlays (*master, 0, shownPeak (e), sampleRate));

    // The host switches to the graphic scheme: the master shows band "125" at +7 dB, as it held it.
    set (*master, "scheme", 0);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (slave, "scheme") == 0.0f && real (slave, "Fc03") == 7.0f; }));
    EXPECT_EQ (e.sliders[2].getValue(), 7.0);
    EXPECT_TRUE (tarv::test::yourEqPlays (slave, 2, { 125.0, TarvproAudioProcessor::graphicQ, 7.0 }, sampleRate));
}

TEST (LinkedOwnReset, AMasterThatHearsItsOwnResetLeavesTheSlaveUnderTestPlayingWhatItShows)
{
    // Two tracks, then the master, as the README sets them up: the master's own
    // port is among those it reaches, so its reset comes back to it and moves
    // its controls in play to the middle of their ranges.
    std::vector<std::unique_ptr<TarvproAudioProcessor>> slaves;

    for (int i = 0; i < 2; ++i)
        slaves.push_back (makePrepared<TarvproAudioProcessor>());

    auto master = makePrepared<TarvproAudioProcessor>();

    if (slaves[0]->getLinkPort() != firstPort || slaves[1]->getLinkPort() != firstPort + 1 || master->getLinkPort() != firstPort + 2)
        GTEST_SKIP() << "the link ports 28301..28303 are held by other programs";

    set (*slaves[1], "channelid", 1);
    set (*master, "numslaves", 2);
    set (*master, "channelid", 8);
    tarv::test::ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (master->createEditorIfNeeded()));
    auto& e = *editor;
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return master->slaveConnections[2]->isConnected(); }));

    chooseInWindow (e, e.difficultyBox, 4);
    chooseInWindow (e, e.schemeBox, 2);
    e.toggles[1].setToggleState (false, juce::sendNotificationSync);
    e.sliders[11].setValue (9.0, juce::sendNotificationSync);
    std::srand (5);

    for (int press = 0; press < 4; ++press)
    {
        // The answer of the last exercise, off the middle.
        e.sliders[10].setValue (31.0, juce::sendNotificationSync);
        e.sliders[12].setValue (8.0, juce::sendNotificationSync);

        e.nextButton.triggerClick();
        ASSERT_TRUE (tarv::test::runPendingMessages());
        auto& slave = *slaves[(size_t) e.chosenChannel - 1];
        SCOPED_TRACE ("channel " + std::to_string (e.chosenChannel));

        ASSERT_TRUE (tarv::test::pumpUntil ([&] { return e.sliders[10].getValue() == 51.0 && e.sliders[12].getValue() == 20.0; }))
            << "the master hears its own reset";
        EXPECT_TRUE (tarv::test::pumpUntil ([&] { return real (slave, "fc") == 51.0f && real (slave, "q") == 20.0f; }));
        EXPECT_EQ (real (slave, "boostcut"), 9.0f);
        EXPECT_TRUE (tarv::test::yourEqPlays (slave, 0, shownPeak (e), sampleRate));
        EXPECT_TRUE (tarv::test::yourEqPlays (slave, 0, { 5100.0, 2.0, 9.0 }, sampleRate));
    }

    master->editorBeingDeleted (editor.get());
    editor.reset();
    tarv::test::pump (20);
}

//==============================================================================
TEST (LinkedAlone, MasterWithoutSlavesLoadsItsOwnTargetThroughTheFirstPort)
{
    // The standalone application's window makes a fresh instance the master of
    // no slaves; holding port 28301, it hears its own messages there.
    auto master = makePrepared<RecordingProcessor>();

    if (master->getLinkPort() != firstPort)
        GTEST_SKIP() << "port 28301 is held by another program";

    tarv::test::ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_Standalone);
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (master->createEditorIfNeeded()));
    auto& e = *editor;
    ASSERT_EQ (real (*master, "channelid"), 8.0f);
    ASSERT_EQ (real (*master, "numslaves"), 0.0f);

    for (int k : { 1, 3, 4, 6, 8, 9 })
        e.toggles[k].setToggleState (true, juce::sendNotificationSync);

    set (*master, "Fc02", 12);
    ASSERT_TRUE (tarv::test::runPendingMessages());
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return master->highestSequence == (float) master->messageSeq; }))
        << "it hears its own messages";
    master->received.clear();

    std::srand (2024);
    const auto s = master->messageSeq;
    e.nextButton.triggerClick();
    ASSERT_TRUE (tarv::test::runPendingMessages());
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return master->highestSequence >= (float) s + 3; }));
    EXPECT_EQ (e.chosenChannel, 1);

    // The target goes to channel 1 and to the master itself: 1.0 in slots 1 and 9, 0 in 2 to 8.
    auto target = blank ({ { LM::listenMode, 2.0f }, { LM::listenSeq, (float) s + 2 }, { LM::toggleMask, 2 + 8 + 16 + 64 + 256 + 512 },
                           { LM::gainsKind, 0.0f }, { LM::gainsSeq, (float) s + 3 } });
    std::fill (target.begin() + 2, target.begin() + 9, 0.0f);

    for (int k = 0; k < 10; ++k)
        target[(size_t) LM::bandGains + (size_t) k] = master->targetValues[k];

    const auto sent = std::find_if (master->received.begin(), master->received.end(),
                                    [s] (const Message& m) { return m[LM::gainsSeq] == (float) s + 3; });
    ASSERT_NE (sent, master->received.end());
    EXPECT_EQ (*sent, target);

    // So its own target bank holds the target, and its own reset brought its bands back to 0 dB.
    bool anyBoostOrCut = false;

    for (int k = 0; k < 10; ++k)
    {
        const auto expectedDb = master->targetValues[k];
        anyBoostOrCut = anyBoostOrCut || expectedDb != 0.0f;
        EXPECT_NEAR (gainDb (*master->targetLeft[k], tarv::test::bandCentres[k]), expectedDb, 0.2) << "band " << k;
        EXPECT_NEAR (gainDb (*master->targetRight[k], tarv::test::bandCentres[k]), expectedDb, 0.2) << "band " << k;
    }

    ASSERT_TRUE (anyBoostOrCut) << "the seed gives a flat target; pick another";
    EXPECT_EQ (real (*master, "Fc02"), 0.0f);

    master->editorBeingDeleted (editor.get());
    editor.reset();
    tarv::test::pump (20);
}

//==============================================================================
TEST (LinkedRoles, SlaveThatBecomesTheMasterTakesUpWhatItFollowedAsASlave)
{
    auto master = makePrepared<TarvproAudioProcessor>();
    auto slave = makePrepared<TarvproAudioProcessor>();
    const auto slot = slave->getLinkPort() - firstPort;

    if (master->getLinkPort() < firstPort || slot < 0 || slot > 8)
        GTEST_SKIP() << "no link port a master can reach";

    set (*slave, "channelid", 0);
    tarv::test::ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (slave->createEditorIfNeeded()));
    auto& e = *editor;
    ASSERT_EQ (e.sliders[0].step, 12);

    // The master, at "Crazy" and parametric, reaches the slave.
    set (*master, "difficulty", 3);
    set (*master, "scheme", 1);
    set (*master, "numslaves", (float) slot);
    set (*master, "channelid", 8);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (*slave, "scheme") == 1.0f && real (*slave, "difficulty") == 3.0f; }));
    e.timerCallback();

    // As a slave, the window keeps the scheme for later and shows nothing of it.
    EXPECT_TRUE (e.schemeChanged);
    EXPECT_FALSE (e.sliders[10].isVisible());
    EXPECT_FALSE (e.nextButton.isVisible());

    // The user makes it the master.
    e.channelBox.setSelectedId (9, juce::sendNotificationSync);
    ASSERT_TRUE (tarv::test::pumpUntil ([&e] { return e.nextButton.isVisible(); }));

    EXPECT_FALSE (e.channelIdChanged);
    EXPECT_FALSE (e.schemeChanged);
    EXPECT_TRUE (e.sliders[10].isVisible());
    EXPECT_FALSE (e.sliders[0].isVisible());
    EXPECT_EQ (e.toggles[0].getButtonText(), "Fc");

    // Its sliders move on the level it now leads at.
    const int crazy[13] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2 };

    for (int k = 0; k < 13; ++k)
    {
        EXPECT_EQ (e.sliders[k].step, crazy[k]) << "slider " << k;
        EXPECT_EQ (e.sliders[k].getInterval(), crazy[k]) << "slider " << k;
    }

    slave->editorBeingDeleted (editor.get());
    editor.reset();
    tarv::test::pump (20);
}

TEST (LinkedRoles, ASlavesParametricSlidersShowWhatItsMasterSetsAtTheLevelItFollows)
{
    auto master = makePrepared<TarvproAudioProcessor>();
    auto slave = makePrepared<TarvproAudioProcessor>();
    const auto slot = slave->getLinkPort() - firstPort;

    if (master->getLinkPort() < firstPort || slot < 1 || slot > 8)
        GTEST_SKIP() << "no link port a master can reach";

    // The slave on channel 1, its window opened at "Easy" in the parametric scheme.
    set (*slave, "channelid", 0);
    set (*slave, "scheme", 1);
    tarv::test::ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<Editor> slaveWindow (dynamic_cast<Editor*> (slave->createEditorIfNeeded()));
    auto& q = slaveWindow->sliders[12];
    ASSERT_TRUE (q.isVisible());
    ASSERT_EQ (q.step, 9);

    set (*master, "difficulty", 2);
    set (*master, "scheme", 1);
    set (*master, "numslaves", (float) slot);
    set (*master, "channelid", 8);
    std::unique_ptr<Editor> masterWindow (dynamic_cast<Editor*> (master->createEditorIfNeeded()));
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (*slave, "difficulty") == 2.0f && master->slaveConnections[slot]->isConnected(); }));

    // An exercise on channel 1, whose slave then mirrors the master's controls.
    masterWindow->buttonClicked (&masterWindow->nextButton);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return slave->exerciseChannel == 1; }));

    struct Step
    {
        int level;
        double q; // positions, on the master's step
    };

    for (auto step : { Step { 2, 6 }, Step { 3, 4 }, Step { 1, 26 } })
    {
        SCOPED_TRACE (step.q);
        set (*master, "difficulty", (float) step.level);
        ASSERT_TRUE (tarv::test::pumpUntil ([&] { return masterWindow->sliders[12].step == Editor::stepFor (1, 2, step.level, 0); }));
        masterWindow->sliders[12].setValue (step.q, juce::sendNotificationSync);

        // The slave shows the master's Q on its own step of that level, and
        // writes nothing back: its window grades nothing.
        EXPECT_TRUE (tarv::test::pumpUntil ([&] { return q.getValue() == step.q; }));
        EXPECT_EQ (q.step, Editor::stepFor (1, 2, step.level, 0));
        EXPECT_EQ (real (*slave, "q"), (float) step.q);
    }

    master->editorBeingDeleted (masterWindow.get());
    masterWindow.reset();
    slave->editorBeingDeleted (slaveWindow.get());
    slaveWindow.reset();
    tarv::test::pump (20);
}

TEST (LinkedDifficulty, ExerciseStartedByADifficultyChangeUsesTheNewGrid)
{
    auto master = makePrepared<TarvproAudioProcessor>();
    rawpeer::Listener lastSlave;

    if (master->getLinkPort() < firstPort || lastSlave.listenOnFirstFree (28309, 28309) != 28309)
        GTEST_SKIP() << "port 28309 is held by another program";

    set (*master, "difficulty", 3);
    set (*master, "channelid", 8);
    tarv::test::ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (master->createEditorIfNeeded()));
    auto& e = *editor;
    tarv::test::paintEditor (e);
    ASSERT_EQ (e.bandStep, 1);

    for (int k = 0; k < 10; ++k)
        e.toggles[k].setToggleState (true, juce::sendNotificationSync);

    set (*master, "numslaves", 8);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return master->slaveConnections[8]->isConnected(); }));

    // The host sets "Hard": the window takes it up, and starts nothing in reply.
    auto s = master->messageSeq;
    set (*master, "difficulty", 2);
    ASSERT_TRUE (e.difficultyChanged);
    e.timerCallback();
    EXPECT_EQ (master->messageSeq, s + 1) << "the level's own message alone";
    EXPECT_EQ (e.sliders[0].step, 3);

    // The listener chooses "Easy"; the window's next tick re-steps the sliders and starts an exercise.
    s = master->messageSeq;
    e.difficultyBox.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_TRUE (e.difficultyChanged);
    e.timerCallback();

    EXPECT_GE (master->messageSeq, s + 4) << "a new exercise has started";
    EXPECT_EQ (e.sliders[0].step, 12);

    for (int k = 0; k < 10; ++k)
    {
        const auto t = master->targetValues[k];
        EXPECT_TRUE (t == -12.0f || t == 0.0f || t == 12.0f) << "band " << k << ": " << t << " is off the sliders' grid";
    }

    master->editorBeingDeleted (editor.get());
    editor.reset();
    tarv::test::pump (20);
}
