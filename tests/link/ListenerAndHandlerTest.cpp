// What one instance does with a change of its own parameters (the message it
// builds, its filters, its role, the editor's flags) and with a received message.

#include "LinkTestSupport.h"
#include "ResponseDb.h"

#include "editor/PluginEditor.h"

#include <optional>
#include <thread>

using namespace linktest;
using LM = LinkMessage;

//==============================================================================
TEST (ParameterListener, SlaveBandGainSetsItsFilterAndBuildsAGainsMessage)
{
    // makeProcessor gives a fresh instance whose message sequence stands at 3333 until a change
    // builds a message. Each change that builds one raises it by one, which is why the three
    // changes below end at 3336.
    auto p = makeProcessor();
    set (*p, "difficulty", 1.0f); // "Crazy": every whole dB is a step
    // t03 puts band 3 in play. A band out of play keeps a flat filter whatever its gain, as the
    // band 6 check further down shows.
    set (*p, "t03", 1.0f);
    // 0.75 of the normalised range lands on +6 dB. Bands are zero-based in the filter arrays and
    // in the message, so band 3 is index 2, heard at 125 Hz.
    set (*p, "Fc03", 0.75f);

    EXPECT_NEAR (gainDb (*p->yoursLeft[2], 125.0), 6.0, 0.1);
    EXPECT_NEAR (gainDb (*p->yoursRight[2], 125.0), 6.0, 0.1);
    EXPECT_FALSE (p->isMaster);
    EXPECT_EQ (p->messages[LM::bandGains + 2], 6.0f);
    // Kind 1 marks gains from this instance's own equaliser. Kind 0 carries a target, which
    // receivers load into the target bank instead, as the MessageHandler tests show.
    EXPECT_EQ (p->messages[LM::gainsKind], 1.0f);
    // The gains sequence slot takes the message's own sequence number, and that is what makes a
    // receiver treat the gains as new.
    EXPECT_EQ (p->messages[LM::gainsSeq], (float) p->messageSeq);
    EXPECT_EQ (p->messageSeq, 3336); // difficulty, t03, then Fc03
}

TEST (ParameterListener, BandSwitchCarriesTheMaskAndTheGainsButNoGainsSequence)
{
    auto p = makeProcessor();
    // setRole 8 makes this instance the master, so the band switches it changes go out in a toggle
    // message.
    setRole (*p, 8);
    set (*p, "difficulty", 1.0f);
    // bandGainNormalised turns a gain in dB into the normalised value a host would set.
    set (*p, "Fc04", bandGainNormalised (-3.0f));
    set (*p, "Fc07", bandGainNormalised (5.0f));
    set (*p, "t01", 1.0f);
    set (*p, "t04", 1.0f);

    EXPECT_NEAR (gainDb (*p->yoursLeft[3], 250.0), -3.0, 0.1);
    // The mask has bit n-1 for each band n in play. t01 gives 1 and t04 gives 8, so the mask is 9;
    // after t04 goes off below, only 1 remains.
    EXPECT_EQ (p->messages[LM::toggleMask], 9.0f);
    EXPECT_EQ (p->messages[LM::toggleSeq], (float) p->messageSeq);
    EXPECT_EQ (p->messages[LM::bandGains + 3], -3.0f);
    EXPECT_EQ (p->messages[LM::bandGains + 6], 5.0f);
    EXPECT_EQ (p->messages[LM::gainsKind], 1.0f);
    // The toggle message copies the current band gains with kind 1 but leaves the gains sequence
    // at 0. A receiver therefore does not handle them as a gains message;
    // SequenceValuesDecideWhatIsNew checks that side.
    EXPECT_EQ (p->messages[LM::gainsSeq], 0.0f);

    // Turning a band off flattens its filter at once, while its gain parameter keeps its value.
    set (*p, "t04", 0.0f);
    EXPECT_NEAR (gainDb (*p->yoursLeft[3], 250.0), 0.0, 0.05);
    EXPECT_EQ (p->messages[LM::toggleMask], 1.0f);
}

TEST (ParameterListener, EachReportBuildsItsKindOfMessage)
{
    // Each row gives a parameter, the normalised value set, the slot that must receive the
    // message's sequence number, and the slot that must hold the expected value.
    const struct
    {
        const char* id;
        float value;
        int sequenceSlot; // -1: no message
        int valueSlot;
        float expected;
    } cases[] = {
        { "target", 1.0f, LM::listenSeq, LM::listenMode, 2.0f },
        { "source", 1.0f, LM::listenSeq, LM::listenMode, 3.0f },
        { "yours", 1.0f, LM::listenSeq, LM::listenMode, 1.0f },
        { "yours", 0.0f, -1, 0, 0.0f },
        { "difficulty", 1.0f, LM::difficultySeq, LM::difficultyValue, 3.0f },
        { "difficulty", 2.0f / 3.0f, LM::difficultySeq, LM::difficultyValue, 2.0f },
        { "scheme", 1.0f, LM::schemeSeq, LM::schemeValue, 1.0f },
        { "boostcut", 0.25f, LM::parametricSeq, LM::paramGain, -6.0f },
        { "q", 0.0f, LM::parametricSeq, LM::paramQ, 2.0f },
        { "fc", 1.0f, LM::parametricSeq, LM::paramFc, 101.0f },
        { "gain", 0.3f, -1, 0, 0.0f },
        { "t11", 1.0f, -1, 0, 0.0f },
        { "numslaves", 0.25f, -1, 0, 0.0f },
    };

    // A fresh instance per row makes every message here the first one, numbered 3334. Rows with
    // sequenceSlot -1 must build nothing and leave 3333.
    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        // The listen switches send modes "yours" 1, "target" 2 and "source" 3; switching one off
        // sends nothing. Difficulty steps by a third of the normalised range, so 2/3 sends 2 and
        // 1.0 sends 3. boostcut 0.25 sends -6 dB.
        set (*p, c.id, c.value);

        if (c.sequenceSlot < 0)
        {
            EXPECT_EQ (p->messageSeq, 3333) << c.id;
            continue;
        }

        EXPECT_EQ (p->messageSeq, 3334) << c.id;
        EXPECT_EQ (p->messages[c.sequenceSlot], 3334.0f) << c.id;
        EXPECT_EQ (p->messages[c.valueSlot], c.expected) << c.id;
        // Slot 0 carries the tag that a receiver checks before handling anything; see the end of
        // SequenceValuesDecideWhatIsNew.
        EXPECT_EQ (p->messages[0], -54321.0f);

        // After one message, the nine slots after the tag must still read 1.0.
        for (int slot = 1; slot <= 9; ++slot)
            EXPECT_EQ (p->messages[slot], 1.0f);
    }

    // The parametric message takes the other two values from the parameters, as
    // the sliders show them at "Easy": centre 10 on the step of 11, Q 5 on 2.
    auto p = makeProcessor();
    set (*p, "boostcut", 0.25f);
    EXPECT_EQ (p->messages[LM::paramFc], 11.0f);
    EXPECT_EQ (p->messages[LM::paramQ], 2.0f);
    // parametricKind 1, like gainsKind 1, marks values taken from this instance's own controls
    // rather than a target.
    EXPECT_EQ (p->messages[LM::parametricKind], 1.0f);

    set (*p, "q", 0.0f);
    // A second parametric change takes the next number, 3335, so a receiver sees it as new.
    EXPECT_EQ (p->messages[LM::parametricSeq], 3335.0f);
}

TEST (ParameterListener, ChannelIdDecidesTheRoleAndTheFlagsReachTheOpenEditor)
{
    auto p = makeProcessor();
    // The instance raises flags on its open editor. The test clears one by hand further down to
    // see it raised again.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    auto& e = dynamic_cast<TarvproAudioProcessorEditor&> (*editor);

    // At its default channel id the instance is a slave, so a difficulty change raises no flag.
    set (*p, "difficulty", 1.0f);
    EXPECT_FALSE (e.difficultyChanged) << "a slave's difficulty is the master's business";

    // The top of the channelid range makes the instance master and raises channelIdChanged.
    set (*p, "channelid", 1.0f);
    EXPECT_TRUE (p->isMaster);
    EXPECT_TRUE (e.channelIdChanged);

    set (*p, "difficulty", 0.0f);
    EXPECT_TRUE (e.difficultyChanged);

    set (*p, "scheme", 1.0f);
    EXPECT_TRUE (e.schemeChanged);

    set (*p, "numslaves", 0.5f);
    EXPECT_TRUE (e.numSlavesChanged);

    e.channelIdChanged = false;
    // 0.875 is 7/8 of the range, below its top, so the instance becomes a slave again and the flag
    // is raised once more.
    set (*p, "channelid", 0.875f);
    EXPECT_FALSE (p->isMaster);
    EXPECT_TRUE (e.channelIdChanged);

    // The instance is told that the editor is going before it is destroyed. The change after that
    // must still set the role with no editor left to flag.
    p->editorBeingDeleted (editor.get()); // as a wrapper does when the window closes
    editor.reset();
    set (*p, "channelid", 1.0f); // no editor: nothing to raise, nothing to fail
    EXPECT_TRUE (p->isMaster);
}

TEST (ParameterListener, ChangesFromAnotherThreadSetFiltersAtOnceAndMessagesOnTheMessageThread)
{
    auto p = makeProcessor();
    // t02 puts band 2 in play so its gain is heard.
    set (*p, "t02", 1.0f);
    const auto seqBefore = p->messageSeq;

    // Changes made off the message thread set the filters at once, but they defer building
    // messages and changing role to the message thread.
    std::thread host ([&] {
        set (*p, "Fc02", 1.0f);
        set (*p, "channelid", 1.0f);
    });
    host.join();

    // Fc02 at 1.0 is +12 dB, heard at 62.5 Hz in filter 1 straight away.
    EXPECT_NEAR (gainDb (*p->yoursLeft[1], 62.5), 12.0, 0.1);
    // Neither the message nor the role change has happened yet, because nothing has run the
    // message thread.
    EXPECT_EQ (p->messageSeq, seqBefore);
    EXPECT_FALSE (p->isMaster);

    // pumpUntil runs the message loop until the role has changed. By then the deferred gains
    // message is built too, and the two changes spend only one sequence number between them.
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return p->isMaster; }));
    EXPECT_EQ (p->messageSeq, seqBefore + 1);
    EXPECT_EQ (p->messages[LM::bandGains + 1], 12.0f);
    EXPECT_EQ (p->messages[LM::gainsSeq], (float) p->messageSeq);
}

//==============================================================================
TEST (MessageHandler, ResetNamesTheExercisedChannelWhoseTargetIsLoaded)
{
    auto exercised = makeProcessor(); // channelid 2: channel 3
    auto other = makeProcessor();
    // Both instances get the same reset and target. Only the one whose channel matches the
    // exercise channel loads the target filters; channelid 2 is channel 3, and channelid 0 is
    // channel 1.
    setRole (*exercised, 2);
    setRole (*other, 0);

    for (auto* p : { exercised.get(), other.get() })
    {
        // A reset carries the channel under exercise. Both instances take it, and resetting is
        // back to 0 once the reset has been handled.
        handle (*p, { { LM::resetFlag, 1.0f }, { LM::resetSeq, 100.0f }, { LM::newExerciseChannel, 3.0f } });
        EXPECT_EQ (p->exerciseChannel, 3);
        EXPECT_EQ (p->resetting, 0);
        // Kind 0 gains are a target. Every instance stores the raw values in targetValues, even
        // one not under exercise.
        handle (*p, { { LM::bandGains + 5, -6.5f }, { LM::bandGains + 2, 4.0f }, { LM::gainsKind, 0.0f }, { LM::gainsSeq, 101.0f } });
        EXPECT_EQ (p->targetValues[5], -6.5f);
        EXPECT_EQ (p->targetValues[2], 4.0f);
    }

    // Whole decibels in the target bank, only on the instance under exercise.
    EXPECT_NEAR (gainDb (*exercised->targetLeft[5], 1000.0), -6.0, 0.1);
    // The right target bank loads band 3's +4 dB at 125 Hz just as the left one does.
    EXPECT_NEAR (gainDb (*exercised->targetRight[2], 125.0), 4.0, 0.1);
    // Channel 1's instance is not under exercise, so its target filter stays flat.
    EXPECT_NEAR (gainDb (*other->targetLeft[5], 1000.0), 0.0, 0.05);
}

TEST (MessageHandler, MasterAppliesItsOwnResetButFollowsNobody)
{
    auto p = makeProcessor();
    setRole (*p, 8);
    set (*p, "t01", 1.0f);
    // Band 1 is set to +5 dB before the reset, so that the reset can be seen returning it to 0.
    set (*p, "Fc01", bandGainNormalised (5.0f));
    // This target puts a 7 dB peak at 31.75 Hz into filter 0.
    handle (*p, { { LM::gainsKind, 0.0f }, { LM::bandGains, 7.0f }, { LM::gainsSeq, 50.0f } });
    ASSERT_NEAR (gainDb (*p->targetLeft[0], 31.75), 7.0, 0.2) << "a master without slaves loads its own target";

    // A reset on the master zeroes its band gain parameter and the stored target, and flattens
    // filter 0 in all four banks.
    handle (*p, { { LM::resetSeq, 51.0f }, { LM::newExerciseChannel, 1.0f } });
    EXPECT_EQ (real (*p, "Fc01"), 0.0f);
    EXPECT_EQ (p->targetValues[0], 0.0f);

    for (auto* bank : { p->yoursLeft, p->yoursRight, p->targetLeft, p->targetRight })
        EXPECT_NEAR (gainDb (*bank[0], 31.75), 0.0, 0.05);

    // Listen, toggle, difficulty, scheme and solo messages are for slaves, and the master applies
    // none of them. Mode 2 would have turned "target" on, and mask 0 would have turned t01 off.
    handle (*p, { { LM::listenMode, 2.0f }, { LM::listenSeq, 52.0f }, { LM::toggleMask, 0.0f }, { LM::toggleSeq, 52.0f } });
    handle (*p, { { LM::difficultyValue, 3.0f }, { LM::difficultySeq, 53.0f } });
    handle (*p, { { LM::schemeValue, 1.0f }, { LM::schemeSeq, 54.0f } });
    handle (*p, { { LM::soloTarget, 2.0f }, { LM::soloSeq, 55.0f } });

    EXPECT_EQ (real (*p, "target"), 0.0f);
    EXPECT_EQ (real (*p, "t01"), 1.0f);
    EXPECT_EQ (real (*p, "difficulty"), 0.0f);
    EXPECT_EQ (real (*p, "scheme"), 0.0f);
    EXPECT_EQ (p->soloChannel.load(), -1);
}

TEST (UserEqualiser, TheResetAndEveryChangeOfSchemeDeriveItFromTheCurrentScheme)
{
    // Filter 0 of "Your EQ" is graphic band "32" in one scheme and the parametric
    // band in the other: what it plays must be what the current scheme's
    // controls say, whether or not a control in play moved.
    using tarv::test::Peak;
    using Slots = std::vector<std::pair<const char*, float>>; // real values

    // Each case sets real values, then either a reset or a change of scheme, and gives the single
    // peak that filter 0 must then play.
    struct Case
    {
        const char* what;
        Slots before;
        Slots change; // set as the host does; empty: a reset arrives instead
        Peak heard;
    };

    // In the parametric scheme, fc plays as fc × 100 Hz and q as q ÷ 10, so fc 21 and q 14 give
    // 2100 Hz at Q 1.4. A reset puts fc at 51 and q at 20 (5100 Hz, Q 2.0). With t02 off it leaves
    // boostcut's gain, 8 or -6 dB, where it was.
    const Case cases[] = {
        { "parametric, a reset with \"+/-\" out of play at +8 dB and the others already where it puts them",
          { { "difficulty", 3 }, { "scheme", 1 }, { "t01", 1 }, { "t02", 0 }, { "t03", 1 }, { "fc", 51 }, { "q", 20 }, { "boostcut", 8 } },
          {}, { 5100.0, 2.0, 8.0 } },
        { "parametric, a reset that moves every control in play",
          { { "difficulty", 3 }, { "scheme", 1 }, { "t01", 1 }, { "t02", 0 }, { "t03", 1 }, { "fc", 21 }, { "q", 14 }, { "boostcut", -6 } },
          {}, { 5100.0, 2.0, -6.0 } },
        { "graphic to parametric with the parametric controls unchanged",
          { { "difficulty", 3 }, { "t01", 1 }, { "Fc01", 12 }, { "fc", 21 }, { "boostcut", -6 }, { "q", 14 } },
          { { "scheme", 1 } }, { 2100.0, 1.4, -6.0 } },
        { "parametric to graphic with band \"32\" unchanged",
          { { "difficulty", 3 }, { "scheme", 1 }, { "fc", 21 }, { "boostcut", 6 }, { "q", 14 }, { "t01", 1 }, { "Fc01", -9 } },
          { { "scheme", 0 } }, { 31.75, TarvproAudioProcessor::graphicQ, -9.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = makeProcessor();
        // A master, which applies its own reset.
        setRole (*p, 8);

        // convertTo0to1 turns each real value into the normalised value a host would set.
        for (auto [id, value] : c.before)
            set (*p, id, p->parameters.getParameter (id)->convertTo0to1 (value));

        // An empty change list means the reset is what must rederive filter 0.
        if (c.change.empty())
            handle (*p, { { LM::resetSeq, 7.0f }, { LM::newExerciseChannel, 1.0f } });

        for (auto [id, value] : c.change)
            set (*p, id, p->parameters.getParameter (id)->convertTo0to1 (value));

        // Filter 0 in both "Your EQ" banks is compared in dB with the expected single peak at six
        // frequencies, within 0.01 dB. 31.75 Hz covers the graphic band, and 2100 and 5100 Hz
        // cover the parametric centres.
        for (auto* bank : { p->yoursLeft, p->yoursRight })
            for (auto frequency : { 31.75, 100.0, 1000.0, 2100.0, 5100.0, 12000.0 })
                EXPECT_NEAR (20.0 * std::log10 (tarv::test::biquadGain (bank[0]->getCoefficients(), juce::MathConstants<double>::twoPi * frequency / sampleRate)),
                             tarv::test::cascadeDb ({ c.heard }, sampleRate, frequency), 0.01) << frequency << " Hz";
    }
}

TEST (MessageHandler, SlaveFollowsListeningSoloSwitchesDifficultyAndScheme)
{
    // At the default role the instance is a slave, which follows every kind of message the master
    // sends.
    auto p = makeProcessor();
    // Each message takes a new sequence value so that none is dropped as a repeat.
    float seq = 10.0f;

    // Mode 1 is "yours", 2 is "target" and 3 is "source". Any other mode switches all three off,
    // and 2.9 is taken as 2.
    const struct
    {
        float mode;
        float yours, target, source;
    } listening[] = { { 1, 1, 0, 0 }, { 2, 0, 1, 0 }, { 3, 0, 0, 1 }, { 0, 0, 0, 0 }, { 4, 0, 0, 0 }, { -1, 0, 0, 0 }, { 2.9f, 0, 1, 0 } };

    for (const auto& c : listening)
    {
        handle (*p, { { LM::listenMode, c.mode }, { LM::listenSeq, ++seq } });
        EXPECT_EQ (real (*p, "yours"), c.yours) << c.mode;
        EXPECT_EQ (real (*p, "target"), c.target) << c.mode;
        EXPECT_EQ (real (*p, "source"), c.source) << c.mode;
    }

    // Solo targets are one-based: 5 solos channel index 4, and 0 clears the solo to -1.
    handle (*p, { { LM::soloTarget, 5.0f }, { LM::soloSeq, ++seq } });
    EXPECT_EQ (p->soloChannel.load(), 4);
    handle (*p, { { LM::soloTarget, 0.0f }, { LM::soloSeq, ++seq } });
    EXPECT_EQ (p->soloChannel.load(), -1);

    // Mask 5 has bits 0 and 2 set, so t01 and t03 go on and the other eight switches go off.
    handle (*p, { { LM::toggleMask, 5.0f }, { LM::toggleSeq, ++seq } });
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (real (*p, TarvproAudioProcessor::toggleIDArray[i]), i == 0 || i == 2 ? 1.0f : 0.0f) << i;

    // Difficulty and scheme values arrive as real parameter values.
    handle (*p, { { LM::difficultyValue, 2.0f }, { LM::difficultySeq, ++seq } });
    EXPECT_EQ (real (*p, "difficulty"), 2.0f);
    handle (*p, { { LM::schemeValue, 1.0f }, { LM::schemeSeq, ++seq } });
    EXPECT_EQ (real (*p, "scheme"), 1.0f);
}

TEST (MessageHandler, ExercisedSlaveMirrorsTheMastersEqualiser)
{
    auto p = makeProcessor();
    // setRole 1 puts this instance on channel 2, which the reset below puts under exercise.
    setRole (*p, 1);
    handle (*p, { { LM::resetSeq, 1.0f }, { LM::newExerciseChannel, 2.0f } });
    // Difficulty 3, and mask 16 puts band 5 alone in play.
    handle (*p, { { LM::difficultyValue, 3.0f }, { LM::difficultySeq, 2.0f }, { LM::toggleMask, 16.0f }, { LM::toggleSeq, 2.0f } });

    // Kind 1 gains are the master's own equaliser. Only the slave under exercise copies them into
    // its band parameters.
    handle (*p, { { LM::bandGains + 4, -6.5f }, { LM::gainsKind, 1.0f }, { LM::gainsSeq, 3.0f } });
    EXPECT_EQ (real (*p, "Fc05"), -6.0f) << "the parameter takes the nearest whole dB";
    EXPECT_NEAR (gainDb (*p->yoursLeft[4], 500.0), -6.0, 0.1) << "and plays it";

    // A band out of play is flat here as on the master, whatever its gain.
    handle (*p, { { LM::bandGains + 5, 9.0f }, { LM::gainsKind, 1.0f }, { LM::gainsSeq, 4.0f } });
    // The parameter still takes the gain; only the filter ignores it while t06 is off.
    EXPECT_EQ (real (*p, "Fc06"), 9.0f);
    EXPECT_NEAR (gainDb (*p->yoursLeft[5], 1000.0), 0.0, 0.05);

    // Scheme 1 is the parametric one, where filter 0 plays fc, q and boostcut.
    set (*p, "scheme", 1.0f);
    // paramFc 0 puts fc at the bottom of its range, and 15 dB is held to +12 dB. The peak is then
    // heard at 100 Hz.
    handle (*p, { { LM::paramFc, 0.0f }, { LM::paramGain, 15.0f }, { LM::paramQ, 20.0f }, { LM::parametricKind, 1.0f }, { LM::parametricSeq, 5.0f } });
    EXPECT_EQ (normalised (*p, "fc"), 0.0f);
    EXPECT_EQ (real (*p, "boostcut"), 12.0f);
    EXPECT_EQ (real (*p, "q"), 20.0f);
    EXPECT_NEAR (gainDb (*p->yoursLeft[0], 100.0), 12.0, 0.1);

    // A Q below 1 applies centre and gain, then stops.
    const auto before = p->yoursLeft[0]->getCoefficients();
    handle (*p, { { LM::paramFc, 30.0f }, { LM::paramGain, -3.0f }, { LM::paramQ, 0.5f }, { LM::parametricKind, 1.0f }, { LM::parametricSeq, 6.0f } });
    EXPECT_EQ (real (*p, "fc"), 30.0f);
    EXPECT_EQ (real (*p, "q"), 20.0f);
    EXPECT_EQ (real (*p, "boostcut"), -3.0f);

    // Another channel's instance ignores the master's equaliser.
    auto other = makeProcessor();
    // setRole 4 is channel 5, not the channel 2 that the reset puts under exercise.
    setRole (*other, 4);
    handle (*other, { { LM::resetSeq, 1.0f }, { LM::newExerciseChannel, 2.0f } });
    handle (*other, { { LM::bandGains + 4, -6.0f }, { LM::gainsKind, 1.0f }, { LM::gainsSeq, 2.0f } });
    EXPECT_EQ (real (*other, "Fc05"), 0.0f);
}

TEST (MessageHandler, SequenceValuesDecideWhatIsNew)
{
    auto p = makeProcessor();

    // Reset and listen in one message: only the reset; the listen kind waits.
    handle (*p, { { LM::resetSeq, 7.0f }, { LM::listenMode, 2.0f }, { LM::listenSeq, 8.0f } });
    EXPECT_EQ (real (*p, "target"), 0.0f);
    // The same message again carries a reset sequence equal to the last one, so only the listen
    // part is new, and "target" goes on.
    handle (*p, { { LM::resetSeq, 7.0f }, { LM::listenMode, 2.0f }, { LM::listenSeq, 8.0f } });
    EXPECT_EQ (real (*p, "target"), 1.0f);

    // The same sequence value again does nothing, even with other values.
    handle (*p, { { LM::difficultyValue, 1.0f }, { LM::difficultySeq, 9.0f } });
    // The difficulty sequence 9 matches the last one, so this 3 is dropped.
    handle (*p, { { LM::difficultyValue, 3.0f }, { LM::difficultySeq, 9.0f } });
    EXPECT_EQ (real (*p, "difficulty"), 1.0f);

    // Equality, not order: a master that starts again at 3334 is heard.
    handle (*p, { { LM::difficultyValue, 2.0f }, { LM::difficultySeq, 3.0f } });
    EXPECT_EQ (real (*p, "difficulty"), 2.0f);

    // A toggle message carries gains with kind 1 but no gains sequence.
    set (*p, "Fc01", bandGainNormalised (4.0f));
    // Kind 1 gains without a gains sequence are ignored, while the toggle part still turns t01 on
    // with mask 1.
    handle (*p, { { LM::bandGains, -9.0f }, { LM::gainsKind, 1.0f }, { LM::toggleMask, 1.0f }, { LM::toggleSeq, 10.0f } });
    EXPECT_EQ (real (*p, "Fc01"), 4.0f);
    EXPECT_EQ (real (*p, "t01"), 1.0f);

    // NaN sequence values count as new each time and leave later messages working.
    handle (*p, { { LM::schemeValue, 1.0f }, { LM::schemeSeq, std::nanf ("") } });
    EXPECT_EQ (real (*p, "scheme"), 1.0f);
    handle (*p, { { LM::schemeValue, 0.0f }, { LM::schemeSeq, std::nanf ("") } });
    EXPECT_EQ (real (*p, "scheme"), 0.0f);
    // After the NaNs, a plain sequence value of 11 is handled too.
    handle (*p, { { LM::schemeValue, 1.0f }, { LM::schemeSeq, 11.0f } });
    EXPECT_EQ (real (*p, "scheme"), 1.0f);

    // Without the tag nothing at all happens.
    const auto seq = p->lastSeq[(int) LM::Kind::difficulty];
    auto m = message ({ { LM::difficultyValue, 0.0f }, { LM::difficultySeq, 99.0f } });
    // A zero in slot 0 removes the tag.
    m[0] = 0.0f;
    p->handleMessage (m.data(), m.size());
    EXPECT_EQ (p->lastSeq[(int) LM::Kind::difficulty], seq);
}

TEST (MessageHandler, HostileValuesInAnySlotLeaveTheInstanceSound)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The values are non-finite, huge, beyond the ±12 dB format, tiny, zero and negative.
    const float hostile[] = { std::nanf (""), inf, -inf, 1.0e30f, -1.0e30f, 700.0f, -700.0f, 96.0f, 1.0e-30f, 0.0f, -1.0f };
    const int sequenceSlots[] = { LM::resetSeq, LM::listenSeq, LM::difficultySeq, LM::schemeSeq, LM::soloSeq,
                                  LM::toggleSeq, LM::gainsSeq, LM::parametricSeq };

    for (int role : { 1, 8 }) // an exercised slave, a master without slaves
    {
        auto p = makeProcessor();
        setRole (*p, role);
        // The master has "yours" off and the slave has it on, so both a silent and a listened path
        // run.
        set (*p, "yours", role == 8 ? 0.0f : 1.0f);
        float seq = 1.0f;
        // The reset puts channel 2, the slave's channel, under exercise, so the slave follows both
        // target and master equaliser messages.
        handle (*p, { { LM::resetSeq, seq }, { LM::newExerciseChannel, 2.0f } });

        for (int scheme : { 0, 1 })
        {
            // Every value is tried under both schemes, because filter 0 plays different controls
            // in each.
            set (*p, "scheme", (float) scheme);

            for (auto value : hostile)
            {
                // Every slot from 1 to 39 takes the hostile value in turn, once under each kind of
                // sequence.
                for (int slot = 1; slot < 40; ++slot)
                    for (auto sequenceSlot : sequenceSlots)
                    {
                        if (sequenceSlot == LM::resetSeq && slot == LM::newExerciseChannel)
                            continue; // would only move the exercise elsewhere

                        // The other slots carry ordinary values. Both kinds alternate between
                        // target and own equaliser by slot parity, with centre 20, Q 10, and
                        // channel 2 keeping the exercise here.
                        auto m = message ({ { sequenceSlot, ++seq }, { LM::gainsKind, (float) (slot % 2) }, { LM::parametricKind, (float) (slot % 2) },
                                            { LM::paramFc, 20.0f }, { LM::paramQ, 10.0f }, { LM::newExerciseChannel, 2.0f } });
                        // The hostile value overwrites whatever that slot held, including the
                        // sequence slot itself.
                        m[(size_t) slot] = value;
                        p->handleMessage (m.data(), m.size());

                        ASSERT_TRUE (isSane (*p)) << "slot " << slot << " value " << value;
                    }

                // The value as a target's gains, heard on its own: held to the
                // format's -12..+12 dB, and what they leave must still be a filter.
                handle (*p, { { LM::soloTarget, 0.0f }, { LM::soloSeq, ++seq } });
                // Listening to the target with no solo, so the target filters are what is heard.
                handle (*p, { { LM::listenMode, 2.0f }, { LM::listenSeq, ++seq } });
                auto gains = message ({ { LM::gainsKind, 0.0f }, { LM::gainsSeq, ++seq } });
                // All ten target gains take the hostile value at once.
                std::fill_n (gains.begin() + LM::bandGains, 10, value);
                p->handleMessage (gains.data(), gains.size());
                // The parametric target gain takes it too, at 1000 Hz and Q 1.
                handle (*p, { { LM::paramFc, 1000.0f }, { LM::paramGain, value }, { LM::paramQ, 1.0f }, { LM::parametricKind, 0.0f }, { LM::parametricSeq, ++seq } });

                ASSERT_TRUE (isSane (*p)) << "value " << value;
                EXPECT_TRUE (outputWithinWhatItsFiltersAllow (*p)) << "scheme " << scheme << " value " << value;

                // No filter in any bank may boost by more than 12.01 dB, the format's +12 dB with
                // 0.01 dB to spare.
                for (auto* bank : { p->targetLeft, p->targetRight, p->yoursLeft, p->yoursRight })
                    for (int i = 0; i < 10; ++i)
                        ASSERT_LE (largestGain (*bank[i]), juce::Decibels::decibelsToGain (12.01)) << "value " << value << " filter " << i;
            }
        }
    }
}

TEST (MessageHandler, NoSampleRateYetOrAPeakNoFilterCanTakeLeavesFiltersAsTheyWere)
{
    // makeProcessor(false) leaves the instance unprepared, with no sample rate.
    auto unprepared = makeProcessor (false);
    setRole (*unprepared, 8);
    handle (*unprepared, { { LM::resetSeq, 1.0f } });
    handle (*unprepared, { { LM::bandGains + 3, 6.0f }, { LM::gainsKind, 0.0f }, { LM::gainsSeq, 2.0f } });
    // The target value is stored even without a rate.
    EXPECT_EQ (unprepared->targetValues[3], 6.0f);

    // With no rate, the target filters' coefficients stay all zero.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (coefficientsAreZero (*unprepared->targetLeft[i])) << i;

    auto p = makeProcessor();
    setRole (*p, 8);
    // A valid target peak (1000 Hz, 6 dB, Q 1) gives the coefficients that every refused case must
    // leave in place.
    handle (*p, { { LM::paramFc, 1000.0f }, { LM::paramGain, 6.0f }, { LM::paramQ, 1.0f }, { LM::parametricKind, 0.0f }, { LM::parametricSeq, 1.0f } });
    const auto loaded = p->targetLeft[0]->getCoefficients();
    float seq = 2.0f;

    const float nan = std::nanf (""), inf = std::numeric_limits<float>::infinity();

    const struct
    {
        const char* what;
        float centre, gain, q;
    } refused[] = {
        { "zero Q", 2000.0f, 3.0f, 0.0f },
        { "negative Q", 2000.0f, 3.0f, -1.0f },
        { "NaN Q", 2000.0f, 3.0f, nan },
        { "infinite Q", 2000.0f, 3.0f, inf },
        { "zero centre", 0.0f, 3.0f, 1.0f },
        { "negative centre", -5.0f, 3.0f, 1.0f },
        { "NaN centre", nan, 3.0f, 1.0f },
        { "infinite centre", inf, 3.0f, 1.0f },
        { "NaN gain", 2000.0f, nan, 1.0f },
        { "centre a hair below half the sample rate: a pole outside it", 23999.0f, 3.0f, 1.0f },
    };

    for (const auto& c : refused)
    {
        handle (*p, { { LM::paramFc, c.centre }, { LM::paramGain, c.gain }, { LM::paramQ, c.q }, { LM::parametricKind, 0.0f }, { LM::parametricSeq, ++seq } });
        // Both target banks must keep the loaded peak.
        EXPECT_TRUE (coefficientsEqual (*p->targetLeft[0], loaded)) << c.what;
        EXPECT_TRUE (coefficientsEqual (*p->targetRight[0], loaded)) << c.what;

        // targetValues[12] keeps the received Q. A finite Q is stored even when the filter refuses
        // it.
        if (std::isfinite (c.q))
        {
            EXPECT_EQ (p->targetValues[12], c.q) << "stored all the same: " << c.what;
        }
    }

    // A centre the rate cannot carry lets the audio through.
    for (auto centre : { 24000.0f, 30000.0f })
    {
        // 24000 Hz is half of 48 kHz and 30000 Hz is above it. Such a centre flattens the filter
        // rather than keeping the old peak.
        handle (*p, { { LM::paramFc, centre }, { LM::paramGain, 6.0f }, { LM::paramQ, 1.0f }, { LM::parametricKind, 0.0f }, { LM::parametricSeq, ++seq } });

        for (auto* bank : { p->targetLeft, p->targetRight })
            for (auto frequency : { 1000.0, 12000.0 })
                EXPECT_NEAR (gainDb (*bank[0], frequency), 0.0, 1.0e-4) << centre;

        // This reloads the 1000 Hz peak so that the next centre again starts from a loaded peak.
        handle (*p, { { LM::paramFc, 1000.0f }, { LM::paramGain, 6.0f }, { LM::paramQ, 1.0f }, { LM::parametricKind, 0.0f }, { LM::parametricSeq, ++seq } });
    }
}

TEST (MessageHandler, TargetBandsARateDropCannotCarryLetTheAudioThrough)
{
    // A target with its 16 kHz band at +12 dB, prepared at 48 kHz; at 22050 Hz a
    // new exercise and a flat target must sound flat, not keep that peak at 7350 Hz.
    auto p = makeProcessor();
    setRole (*p, 8); // a master without slaves loads its own target
    // Listening to the target, so responseDb measures the target bank.
    set (*p, "target", 1.0f);

    // Each call resets with channel 1 under exercise, then sends kind 0 target gains with band 10
    // at the given level.
    auto target = [&p] (float seq, float band10)
    {
        handle (*p, { { LM::resetSeq, seq }, { LM::newExerciseChannel, 1.0f } });
        handle (*p, { { LM::bandGains + 9, band10 }, { LM::gainsKind, 0.0f }, { LM::gainsSeq, seq } });
    };

    target (1.0f, 12.0f);

    // Every level returned must show +12 dB at 16 kHz before the rate drops.
    for (auto level : tarv::test::responseDb (*p, sampleRate, 16000.0))
        ASSERT_NEAR (level, 12.0, 0.2);

    // The rate is set on the processor, then prepared, in that order.
    p->setRateAndBufferSizeDetails (22050.0, 512);
    p->prepareToPlay (22050.0, 512);
    target (2.0f, 0.0f);

    // At 22050 Hz, 16 kHz lies above half the rate, and the flat target must leave all four
    // frequencies at 0 dB.
    for (auto frequency : { 1000.0, 5000.0, 7350.0, 10000.0 })
        for (auto level : tarv::test::responseDb (*p, 22050.0, frequency))
            EXPECT_NEAR (level, 0.0, 0.05) << frequency << " Hz";
}

TEST (MessageHandler, TheTargetFollowsAChangeOfRateWithoutANewMessage)
{
    // A target received at 48 kHz, then the host changes the rate and sends
    // nothing new: "Target EQ" must sound the peaks that were sent, at the new rate.
    using tarv::test::Peak;
    // The graphic peaks are bands 3, 6 and 10 at -6, +12 and +12 dB, all with the graphic Q.
    const std::vector<Peak> graphic { { 125.0, TarvproAudioProcessor::graphicQ, -6.0 },
                                      { 1000.0, TarvproAudioProcessor::graphicQ, 12.0 },
                                      { 16000.0, TarvproAudioProcessor::graphicQ, 12.0 } };

    struct Case
    {
        const char* what;
        bool parametricScheme;
        std::vector<double> rates; // after the first
        bool preparedFirst = true; // false: the target arrives before the host first prepares
        double firstRate = sampleRate;
        Peak parametric { 9000.0, 2.0, 12.0 };
    };

    const Case cases[] = {
        { "graphic, 48 to 22.05 kHz", false, { 22050.0 } },
        { "graphic, 48 to 96 kHz", false, { 96000.0 } },
        { "graphic, 48 to 22.05 and back to 48 kHz", false, { 22050.0, 48000.0 } },
        { "parametric, 48 to 16 and back to 48 kHz", true, { 16000.0, 48000.0 } },
        { "graphic, received before the first prepare", false, {}, false },
        // A hair below half of 48 kHz no stable peak can be made: the band passes.
        { "parametric at 23999 Hz, 96 to 48 and back to 96 kHz", true, { 48000.0, 96000.0 }, true, 96000.0, { 23999.0, 2.0, 3.0 } },
        { "parametric at 22049 Hz, 96 to 44.1 kHz", true, { 44100.0 }, true, 96000.0, { 22049.0, 1.0, 12.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The instance starts unprepared, so a case can send its target before any rate exists.
        auto p = makeProcessor (false);

        // Cases that prepare first do so at firstRate, before the target arrives.
        if (c.preparedFirst)
        {
            p->setRateAndBufferSizeDetails (c.firstRate, 512);
            p->prepareToPlay (c.firstRate, 512);
        }

        setRole (*p, 8); // a master without slaves loads its own target
        set (*p, "scheme", c.parametricScheme ? 1.0f : 0.0f);
        set (*p, "target", 1.0f);

        // A reset with channel 1 under exercise, followed by the target in the current scheme's
        // form.
        handle (*p, { { LM::resetSeq, 1.0f }, { LM::newExerciseChannel, 1.0f } });

        if (c.parametricScheme)
            handle (*p, { { LM::paramFc, (float) c.parametric.centre }, { LM::paramGain, (float) c.parametric.decibels },
                          { LM::paramQ, (float) c.parametric.q }, { LM::parametricKind, 0.0f }, { LM::parametricSeq, 1.0f } });
        else
            handle (*p, { { LM::bandGains + 2, -6.0f }, { LM::bandGains + 5, 12.0f }, { LM::bandGains + 9, 12.0f }, { LM::gainsKind, 0.0f }, { LM::gainsSeq, 1.0f } });

        const auto peaks = c.parametricScheme ? std::vector<Peak> { c.parametric } : graphic;
        // rates starts with firstRate, followed by each later rate in order.
        std::vector<double> rates { c.firstRate };
        rates.insert (rates.end(), c.rates.begin(), c.rates.end());

        for (size_t r = 0; r < rates.size(); ++r)
        {
            const auto rate = rates[r];

            // A case that was not prepared first gets its first prepare here, at firstRate, after
            // the target is loaded.
            if (r > 0 || ! c.preparedFirst)
            {
                // Resources are released before each new prepare and no new message is sent, so
                // the target filters must be rebuilt from what was stored.
                p->releaseResources();
                p->setRateAndBufferSizeDetails (rate, 512);
                p->prepareToPlay (rate, 512);
            }

            for (auto frequency : { 125.0, 460.0, 1000.0, 5000.0, 7350.0, 9000.0, 12000.0, 16000.0, 20000.0 })
            {
                // Frequencies above 0.45 of the rate are skipped. At 22050 Hz that means anything
                // above 9922.5 Hz, so 12, 16 and 20 kHz.
                if (frequency > 0.45 * rate)
                    continue;

                // cascadeDb gives the expected level of the whole set of peaks at this rate.
                const auto expected = tarv::test::cascadeDb (peaks, rate, frequency);

                for (auto level : tarv::test::responseDb (*p, rate, frequency))
                    EXPECT_NEAR (level, expected, 0.1) << rate << " Hz rate, " << frequency << " Hz";
            }
        }
    }
}

// Centres and Qs as received; gains held to the format's -12..+12 dB, in the
// stored target as in every filter they load.
TEST (MessageHandler, LoadsEveryPeakAFilterCanTakeWithItsGainHeldToTheFormat)
{
    using Slots = std::vector<std::pair<int, float>>;
    const float nan = std::nanf (""), inf = std::numeric_limits<float>::infinity();

    // Band 6 (1 kHz) of the band gains, and the parametric band, by kind.
    auto gains = [] (float kind, float decibels) { return Slots { { LM::bandGains + 5, decibels }, { LM::gainsKind, kind }, { LM::gainsSeq, 2.0f } }; };
    auto peak = [] (float kind, float centre, float decibels, float q)
    {
        return Slots { { LM::paramFc, centre }, { LM::paramGain, decibels }, { LM::paramQ, q }, { LM::parametricKind, kind }, { LM::parametricSeq, 2.0f } };
    };

    struct Case
    {
        const char* what;
        Slots slots;
        bool parametricScheme, target;
        int element;
        double frequency, expectedDb;
        const char* parameter; // when set, the real value it holds afterwards
        float expectedReal;
        std::optional<float> stored = {}; // the target value kept for grading
    };

    // Target gains are held to ±12 dB and loaded in whole decibels. -6.5 plays as -6 but is stored
    // as -6.5, while 18 is stored as 12. Kind 1 values move Fc06 or boostcut within the same
    // range. Q 0.05, Q 200 and an 8 Hz centre load as received. A master's infinite centre puts fc
    // at 1 or 101, and a NaN gain leaves fc at 10 with filter 0 flat.
    const Case cases[] = {
        { "target gain -6.5 dB, whole dB", gains (0, -6.5f), false, true, 5, 1000.0, -6.0, nullptr, 0, -6.5f },
        { "target gain 18 dB", gains (0, 18.0f), false, true, 5, 1000.0, 12.0, nullptr, 0, 12.0f },
        { "target gain -20.9 dB", gains (0, -20.9f), false, true, 5, 1000.0, -12.0, nullptr, 0, -12.0f },
        { "target gain 1000 dB", gains (0, 1000.0f), false, true, 5, 1000.0, 12.0, nullptr, 0, 12.0f },
        { "target gain +inf", gains (0, inf), false, true, 5, 1000.0, 12.0, nullptr, 0, 12.0f },
        { "target gain -inf", gains (0, -inf), false, true, 5, 1000.0, -12.0, nullptr, 0, -12.0f },
        { "master's band at 15 dB", gains (1, 15.0f), false, false, 5, 1000.0, 12.0, "Fc06", 12.0f },
        { "master's band at -60 dB", gains (1, -60.0f), false, false, 5, 1000.0, -12.0, "Fc06", -12.0f },
        { "target peak at 60 dB", peak (0, 1000.0f, 60.0f, 1.0f), true, true, 0, 1000.0, 12.0, nullptr, 0, 12.0f },
        { "target peak at -13 dB", peak (0, 1000.0f, -13.0f, 1.0f), true, true, 0, 1000.0, -12.0, nullptr, 0, -12.0f },
        { "master's gain +inf", peak (1, 10.0f, inf, 10.0f), true, false, 0, 1000.0, 12.0, "boostcut", 12.0f },
        { "master's gain -60 dB", peak (1, 10.0f, -60.0f, 10.0f), true, false, 0, 1000.0, -12.0, "boostcut", -12.0f },
        { "target Q 0.05", peak (0, 1000.0f, 6.0f, 0.05f), false, true, 0, 1000.0, 6.0, nullptr, 0 },
        { "target Q 200", peak (0, 1000.0f, 6.0f, 200.0f), false, true, 0, 1000.0, 6.0, nullptr, 0 },
        { "target centre 8 Hz", peak (0, 8.0f, 6.0f, 1.0f), false, true, 0, 8.0, 6.0, nullptr, 0 },
        { "master's gain -6.5 dB, whole dB", peak (1, 8.0f, -6.5f, 10.0f), true, false, 0, 800.0, -6.0, "boostcut", -6.0f },
        { "master's centre -inf is 100 Hz", peak (1, -inf, 6.0f, 10.0f), true, false, 0, 100.0, 6.0, "fc", 1.0f },
        { "master's centre +inf holds fc at its top", peak (1, inf, 6.0f, 10.0f), true, false, 0, 10100.0, 6.0, "fc", 101.0f },
        { "master's gain NaN changes nothing", peak (1, 8.0f, nan, 10.0f), true, false, 0, 800.0, 0.0, "fc", 10.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = makeProcessor();
        setRole (*p, 1); // channel 2, under exercise
        // The reset puts channel 2 under exercise, so both kinds are applied here.
        handle (*p, { { LM::resetSeq, 1.0f }, { LM::newExerciseChannel, 2.0f } });
        set (*p, "scheme", c.parametricScheme ? 1.0f : 0.0f);
        set (*p, "difficulty", 1.0f); // "Crazy": every whole dB is a step
        // t06 puts band 6 in play so its gain is heard.
        set (*p, "t06", 1.0f);

        // message({}) gives a tagged message with default values, which the case's slots then
        // overwrite.
        auto m = message ({});
        for (auto [slot, value] : c.slots)
            m[(size_t) slot] = value;
        p->handleMessage (m.data(), m.size());

        // Kind 0 lands in the target banks, and kind 1 in "Your EQ".
        auto* left = c.target ? p->targetLeft : p->yoursLeft;
        auto* right = c.target ? p->targetRight : p->yoursRight;

        for (auto* bank : { left, right })
            EXPECT_NEAR (gainDb (*bank[c.element], c.frequency), c.expectedDb, 0.1);

        if (c.stored)
        {
            // Index 11 holds the stored parametric gain; in the graphic scheme, the band's own
            // index holds its gain.
            EXPECT_EQ (p->targetValues[c.parametricScheme ? 11 : c.element], *c.stored);
        }

        if (c.parameter != nullptr)
        {
            EXPECT_EQ (real (*p, c.parameter), c.expectedReal) << c.parameter;
        }
    }
}
