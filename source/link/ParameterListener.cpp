#include "../processor/PluginProcessor.h"
#include "../editor/PluginEditor.h"

void TarvproAudioProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        reactToChange (parameterIndex, newValue, true);
        return;
    }

    // Host automation arrives on the audio thread (or another thread of the
    // host's): the filters follow at once, without locks beyond their own; the
    // message, the role and the editor follow on the message thread, which
    // reads the parameter's latest value when it gets there.
    updateFiltersForChange (parameterIndex, newValue);

    if (juce::isPositiveAndBelow (parameterIndex, numParameters))
        pendingChanges.fetch_or ((juce::uint64) 1 << parameterIndex, std::memory_order_acq_rel);
}

void TarvproAudioProcessor::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (! juce::isPositiveAndBelow (parameterIndex, numParameters))
        return;

    const auto bit = (juce::uint64) 1 << parameterIndex;

    if (gestureIsStarting)
        gestures.fetch_or (bit, std::memory_order_acq_rel);
    else
        gestures.fetch_and (~bit, std::memory_order_acq_rel);
}

bool TarvproAudioProcessor::isInGesture (int parameterIndex) const noexcept
{
    return juce::isPositiveAndBelow (parameterIndex, numParameters)
        && (gestures.load (std::memory_order_acquire) & ((juce::uint64) 1 << parameterIndex)) != 0;
}

void TarvproAudioProcessor::reactToPendingChanges()
{
    auto pending = pendingChanges.exchange (0, std::memory_order_acq_rel);
    const auto& all = getParameters();

    for (int index = 0; pending != 0 && index < all.size(); ++index, pending >>= 1)
        if ((pending & 1) != 0)
            reactToChange (index, all.getUnchecked (index)->getValue(), false);
}

void TarvproAudioProcessor::updateFiltersForChange (int parameterIndex, float newValue)
{
    const auto band = parameterIndex - firstBandGainIndex;
    const auto switchedBand = parameterIndex - firstBandSwitchIndex;

    if (juce::isPositiveAndBelow (band, 10))
        updateFilterSettings (band, newValue);
    else if (juce::isPositiveAndBelow (switchedBand, 10))
        updateFilterSettings (switchedBand, getParameters().getUnchecked (firstBandGainIndex + switchedBand)->getValue());
    else if (parameterIndex == fcIndex)
        updateFilterSettings (10, newValue);
    else if (parameterIndex == boostCutIndex)
        updateFilterSettings (11, newValue);
    else if (parameterIndex == qIndex)
        updateFilterSettings (12, newValue);
    else if (parameterIndex == schemeIndex)
        deriveUserEqualiser(); // filter 0 is a graphic band in one scheme, the parametric band in the other
    else if (parameterIndex == difficultyIndex)
        deriveUserEqualiser(); // every control is played on the new level's step
}

namespace
{
    /** Where a control's value travels in a message: the band gains, then the
        parametric centre, gain and Q, in the controls' order. */
    int messageSlotOf (int control)
    {
        return control < 10 ? LinkMessage::bandGains + control : LinkMessage::paramFc + control - 10;
    }
}

int TarvproAudioProcessor::writeShownControls (int scheme, int level)
{
    using LM = LinkMessage;

    if (scheme != 0 && scheme != 1)
        return -1;

    const auto first = scheme == 0 ? 0 : 10;

    for (int k = first; k < (scheme == 0 ? 10 : numControls); ++k)
        messages[messageSlotOf (k)] = shownFromNormalised (k, controlParameters[k]->getValue(), level);

    messages[scheme == 0 ? LM::gainsKind : LM::parametricKind] = 1.0f;
    return scheme == 0 ? LM::gainsSeq : LM::parametricSeq;
}

void TarvproAudioProcessor::reactToChange (int parameterIndex, float newValue, bool updateFilters)
{
    using LM = LinkMessage;

    if (updateFilters)
        updateFiltersForChange (parameterIndex, newValue);

    auto* reported = dynamic_cast<juce::RangedAudioParameter*> (getParameters()[parameterIndex]);

    if (reported == nullptr)
        return;

    // The value as the parameter holds it: a host may report one between two
    // whole units, and a product truncated toward zero can lose a unit.
    const auto value = reported->convertFrom0to1 (newValue);
    const auto level = currentLevel();
    const auto scheme = currentScheme();

    const auto band = parameterIndex - firstBandGainIndex;
    const auto switchedBand = parameterIndex - firstBandSwitchIndex;

    if (juce::isPositiveAndBelow (band, 10) || juce::isPositiveAndBelow (switchedBand, 10))
    {
        const juce::ScopedLock lock (messageLock);
        prepareMessage();
        writeShownControls (0, level);

        if (juce::isPositiveAndBelow (band, 10))
        {
            messages[messageSlotOf (band)] = onStep (band, value, level);
            finishMessage (LM::gainsSeq);
        }
        else
        {
            int mask = 0;

            for (int j = 0; j < 10; ++j)
                if (j == switchedBand ? value > 0.0f : switchParameters[j]->getValue() > 0.0f)
                    mask += 1 << j;

            messages[LM::toggleMask] = (float) mask;
            finishMessage (LM::toggleSeq);
        }

        return;
    }

    switch (parameterIndex)
    {
        case difficultyIndex:
        {
            {
                // The controls travel with it as they now play: the slave under
                // test may hold a value the new step rounds another way.
                const juce::ScopedLock lock (messageLock);
                prepareMessage();
                messages[LM::difficultyValue] = value;
                finishMessage (LM::difficultySeq, writeShownControls (scheme, LM::toInt (value)));
            }

            if (intParameter ("channelid") == 8)
            {
                raiseEditorFlag (&TarvproAudioProcessorEditor::difficultyChanged);

                if (isInGesture (parameterIndex))
                    raiseEditorFlag (&TarvproAudioProcessorEditor::difficultyChosen);
            }

            break;
        }

        case channelIdIndex:
        {
            {
                // sendMesssages reads the role under the same lock, on whichever thread builds.
                const juce::ScopedLock lock (messageLock);
                isMaster = LM::toInt (value) == 8;
            }

            if (! isMaster)
                disconnectSlaves();

            raiseEditorFlag (&TarvproAudioProcessorEditor::channelIdChanged);
            break;
        }

        case schemeIndex:
        {
            {
                // The new scheme's controls travel with it, as they play here.
                const juce::ScopedLock lock (messageLock);
                prepareMessage();
                messages[LM::schemeValue] = value;
                finishMessage (LM::schemeSeq, writeShownControls (LM::toInt (value), level));
            }

            raiseEditorFlag (&TarvproAudioProcessorEditor::schemeChanged);

            if (isInGesture (parameterIndex))
                raiseEditorFlag (&TarvproAudioProcessorEditor::schemeChosen);

            break;
        }

        case numSlavesIndex:
            raiseEditorFlag (&TarvproAudioProcessorEditor::numSlavesChanged);
            break;

        case yoursIndex:
        case targetIndex:
        case sourceIndex:
        {
            if (value > 0.0f)
            {
                const juce::ScopedLock lock (messageLock);
                prepareMessage();
                messages[LM::listenMode] = (float) (parameterIndex - yoursIndex + 1);
                finishMessage (LM::listenSeq);
            }

            break;
        }

        case fcIndex:
        case boostCutIndex:
        case qIndex:
        {
            const juce::ScopedLock lock (messageLock);
            prepareMessage();
            writeShownControls (1, level);
            const auto control = 10 + parameterIndex - fcIndex;
            messages[messageSlotOf (control)] = onStep (control, value, level);
            finishMessage (LM::parametricSeq);
            break;
        }

        default:
            break;
    }
}

void TarvproAudioProcessor::raiseEditorFlag (std::atomic<bool> TarvproAudioProcessorEditor::*flag)
{
    if (pushingState)
        return;

    if (auto* editor = dynamic_cast<TarvproAudioProcessorEditor*> (getActiveEditor()))
        editor->*flag = true;
}
