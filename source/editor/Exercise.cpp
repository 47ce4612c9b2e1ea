/*
 * Runs the listening exercise from the editor's buttons. doNext picks a channel and sends a reset
 * under the processor's message lock. It then waits for the processor's resetting count to clear,
 * draws a target into targetValues and sends it in a second message. grade compares what the
 * processor plays with that target and leaves each answer as 998 when right, the target when
 * wrong, or 999 when out of play. Every message is written into the processor's shared messages
 * buffer under messageLock and closed by finishMessage with its sequence slot.
 */
#include "PluginEditor.h"

#include <cstdlib>

namespace
{
    using M = LinkMessage;
    // sendTarget first clears the slots for channels 1 to 9, then sets this one to 1 only when
    // numslaves is 0 or less.
    constexpr int masterMaskSlot = M::channelMask + 8; // channel number 9

    // Blocks the calling thread, which for doNext is the thread that handles the button click.
    void waitMilliseconds (int ms)
    {
        juce::Time::waitForMillisecondCounter (juce::Time::getMillisecondCounter() + (juce::uint32) ms);
    }

    /** Draws one parametric control's target on its slider's grid: a step the
        control's table lacks, or ten draws that all land on 0, give the fallback. */
    template <typename Draw, typename Valid>
    float drawOnGrid (Draw&& draw, Valid&& valid, float fallback)
    {
        // Each pass hands draw the previous value, so a step missing from the table returns 0
        // unchanged and is redrawn. A draw of 0 also counts as a miss, so a drawn target never
        // lands on 0. On the eleventh pass the fallback replaces the value and, being nonzero,
        // ends the loop.
        float value = 0.0f;
        int passes = 0;

        do
        {
            value = draw (value);

            if (! valid (value))
                value = 0.0f;

            if (++passes > 10)
                value = fallback;
        }
        while (value == 0.0f);

        return value;
    }

    bool drawGraphicTarget (TarvproAudioProcessorEditor& e)
    {
        int multiplier = 0, count = 0;

        // Count is the number of positions from -12 to +12 at this step. For example, step 3 gives
        // (0..8) * 3 - 12, which is -12, -9, ... 12; step 12 gives -12, 0 and 12.
        switch (e.bandStep)
        {
            case 1:  multiplier = 1;  count = 25; break;
            case 3:  multiplier = 3;  count = 9;  break;
            case 6:  multiplier = 6;  count = 5;  break;
            case 12: multiplier = 12; count = 3;  break;
            default: return false; // a parametric step left by the last paint
        }

        for (int k = 0; k < 10; ++k)
        {
            const auto value = (float) ((std::rand() % count) * multiplier - 12);
            // A band out of play is given a target of 0.
            e.ownerProcessor.targetValues[k] = e.isInPlay (k) ? value : 0.0f;
        }

        return true;
    }

    void drawParametricTarget (TarvproAudioProcessorEditor& e)
    {
        auto& target = e.ownerProcessor.targetValues;

        const auto gainStep = e.sliders[11].step;
        // Each case spans -12 to +12. Step 4, for example, gives (0..6 - 3) * 4, which is -12 to
        // 12 in steps of 4.
        const auto gain = drawOnGrid ([gainStep] (float value)
                                      {
                                          switch (gainStep)
                                          {
                                              case 1: return (float) (std::rand() % 25 - 12);
                                              case 3: return (float) ((std::rand() % 9 - 4) * 3);
                                              case 4: return (float) ((std::rand() % 7 - 3) * 4);
                                              case 6: return (float) ((std::rand() % 5 - 2) * 6);
                                              default: return value;
                                          }
                                      },
                                      [] (float v) { return v >= -12.0f && v <= 12.0f; },
                                      6.0f);

        const auto centreStep = e.sliders[10].step;
        const auto centre = drawOnGrid ([centreStep] (float value)
                                        {
                                            // Positions + 1 points from 100 to 10100 Hz. For
                                            // example, onGrid (10) gives 100, 1100, ... 10100. No
                                            // point is 0, so a known step ends on the first pass.
                                            auto onGrid = [] (int positions) { return (float) (std::rand() % (positions + 1)) * 10000.0f / (float) positions + 100.0f; };

                                            switch (centreStep)
                                            {
                                                case 1:  return onGrid (100);
                                                case 2:  return onGrid (50);
                                                case 5:  return onGrid (20);
                                                case 10: return onGrid (10);
                                                default: return value;
                                            }
                                        },
                                        [] (float) { return true; },
                                        2100.0f);

        const auto qStep = e.sliders[12].step;
        const auto q = drawOnGrid ([qStep] (float value)
                                   {
                                       switch (qStep)
                                       {
                                           // Each case spans 0.2 to 3.8. Step 2 gives 19 points
                                           // 0.2 apart; step 9 gives 0.2, 1.1, 2.0, 2.9 and 3.8.
                                           // The bounds in the check leave room for float
                                           // rounding.
                                           case 2: return (float) ((std::rand() % 19) * 3.6 / 18.0 + 0.2);
                                           case 4: return (float) ((std::rand() % 10) * 3.6 / 9.0 + 0.2);
                                           case 6: return (float) ((std::rand() % 7) * 3.6 / 6.0 + 0.2);
                                           case 9: return (float) ((std::rand() % 5) * 3.6 * 0.25 + 0.2);
                                           default: return value;
                                       }
                                   },
                                   [] (float v) { return v >= 0.19999f && v <= 3.81f; },
                                   2.0f);

        // A control out of play keeps the value it plays.
        auto& p = e.ownerProcessor;
        // Toggles 0 to 2 gate controls 10 to 12. The played values are scaled into target units:
        // slider 10 counts hundreds of Hz and slider 12 counts tenths of Q.
        target[11] = e.isInPlay (1) ? gain : p.playedValue (11);
        target[10] = e.isInPlay (0) ? centre : p.playedValue (10) * 100.0f;
        target[12] = e.isInPlay (2) ? q : p.playedValue (12) / 10.0f;
    }

    /** Sends the new target over the listening message the buffer still holds. */
    void sendTarget (TarvproAudioProcessorEditor& e, int scheme)
    {
        auto& p = e.ownerProcessor;

        if (scheme != 0 && scheme != 1)
            return;

        if (e.chosenChannel < 1 || e.chosenChannel > 9)
            return;

        // Holding the lock keeps another writer from interleaving with these slots before
        // finishMessage closes them.
        const juce::ScopedLock lock (p.messageLock);
        auto* m = p.messages;

        m[M::linkTag] = M::tag;

        for (int channel = 1; channel <= 9; ++channel)
            m[M::channelMask + channel - 1] = 0.0f;

        m[M::channelMask + e.chosenChannel - 1] = 1.0f;
        m[masterMaskSlot] = p.intParameter ("numslaves") <= 0 ? 1.0f : 0.0f;

        // Bit i is set for each toggle that is on. For example, toggles 0 and 2 give a mask of 5.
        int mask = 0;
        for (int i = 0; i < 10; ++i)
            if (p.parameters.getRawParameterValue (TarvproAudioProcessor::toggleIDArray[i])->load() > 0.0f)
                mask += 1 << i;

        m[M::toggleMask] = (float) mask;

        if (scheme == 0)
        {
            for (int i = 0; i < 10; ++i)
                m[M::bandGains + i] = p.targetValues[i];

            m[M::gainsKind] = 0.0f;
            p.finishMessage (M::gainsSeq);
        }
        else
        {
            m[M::paramFc] = p.targetValues[10];
            m[M::paramGain] = p.targetValues[11];
            m[M::paramQ] = p.targetValues[12];
            m[M::parametricKind] = 0.0f;
            p.finishMessage (M::parametricSeq);
        }
    }

    /** Grades what is heard at this moment, as the processor plays it: a change
        from the host's thread may not have reached the sliders yet. */
    void grade (TarvproAudioProcessorEditor& e)
    {
        auto& p = e.ownerProcessor;
        auto& target = p.targetValues;
        auto& answers = e.answers;
        const auto scheme = p.intParameter ("scheme");

        if (scheme == 0)
        {
            for (int k = 0; k < 10; ++k)
            {
                answers[k] = 999.0f;

                if (e.isInPlay (k))
                {
                    // Both sides are truncated to int before they are compared, so a played value
                    // between grid steps counts by its whole part.
                    const auto t = (int) target[k];
                    const auto v = (int) p.playedValue (k);
                    answers[k] = v == t ? 998.0f : (float) t;
                }
            }
        }
        else if (scheme == 1)
        {
            // Put into the same units as targetValues 10 to 12 before the exact comparison below.
            const float played[] = { p.playedValue (10) * 100.0f, p.playedValue (11), p.playedValue (12) / 10.0f };

            for (int i = 0; i < 3; ++i)
            {
                answers[10 + i] = 999.0f;

                if (e.isInPlay (i))
                    answers[10 + i] = played[i] == target[10 + i] ? 998.0f : target[10 + i];
            }
        }
    }

    void sendSolo (TarvproAudioProcessorEditor& e)
    {
        auto& p = e.ownerProcessor;
        const juce::ScopedLock lock (p.messageLock);

        p.prepareMessage();
        // A solo sends the tested channel's number; releasing it sends 0.
        p.messages[M::soloTarget] = e.soloButton.getToggleState() ? (float) e.chosenChannel : 0.0f;
        p.finishMessage (M::soloSeq);
    }
}

void TarvproAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == &nextButton)
    {
        doNext();
    }
    else if (button == &submitButton)
    {
        grade (*this);
        repaint();
    }
    else if (button == &soloButton)
    {
        sendSolo (*this);
    }
    else if (button == &pankButton)
    {
        togglePinkNoise();
    }
    else if (button == &showButton)
    {
        showDrawer();
    }
    else if (button == &chooseFileButton)
    {
        if (fileChooser == nullptr)
            openAudioFileChooser();
    }
    else if (button == &menuButton)
    {
        showMenu();
    }
}

void TarvproAudioProcessorEditor::doNext()
{
    auto& p = ownerProcessor;

    // A window whose channelid is below 8 starts no exercise.
    if (p.intParameter ("channelid") < 8)
        return;

    // Picks a channel from 1 to numslaves, or 1 when numslaves is 0 or less.
    chosenChannel = std::rand() % juce::jmax (p.intParameter ("numslaves"), 1) + 1;

    {
        // The reset carries the controls as they play here: the slave now under
        // test takes up those out of play too, which the reset leaves alone.
        const juce::ScopedLock lock (p.messageLock);
        p.prepareMessage();
        p.messages[M::resetFlag] = 1.0f;
        p.messages[M::newExerciseChannel] = (float) chosenChannel;
        // The third argument carries the controls as writeShownControls writes them for this
        // scheme and level.
        p.finishMessage (M::resetSeq, p.writeShownControls (p.intParameter ("scheme"), p.currentLevel()));
    }

    // The reset is applied on this thread too, so this normally never waits.
    while (p.resetting > 0)
        waitMilliseconds (100);

    // With sendNotification, a solo that was on goes through buttonClicked again, which sends a
    // solo message with target 0.
    soloButton.setToggleState (false, juce::sendNotification);

    // Clears every answer to the "out of play" mark, so nothing from the last exercise is drawn as
    // graded.
    std::fill (std::begin (answers), std::end (answers), 999.0f);

    const auto scheme = p.intParameter ("scheme");

    // A step that is not a graphic one stops the exercise here, before any target is sent.
    if (scheme == 0 && ! drawGraphicTarget (*this))
        return;

    if (scheme == 1)
        drawParametricTarget (*this);

    p.setAndNotify (TarvproAudioProcessor::guiIDArray[1], 0.0f);
    p.setAndNotify (TarvproAudioProcessor::guiIDArray[2], 1.0f);
    p.setAndNotify (TarvproAudioProcessor::guiIDArray[3], 0.0f);

    // Let the slaves switch to the target before it arrives.
    waitMilliseconds (100);

    // The scheme is read again here; sendTarget sends nothing for a scheme other than 0 or 1.
    sendTarget (*this, p.intParameter ("scheme"));
    repaint();
}
