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

void TarvproAudioProcessor::parameterGestureChanged (int, bool) {}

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
}

void TarvproAudioProcessor::reactToChange (int parameterIndex, float newValue, bool updateFilters)
{
    using LM = LinkMessage;

    if (updateFilters)
        updateFiltersForChange (parameterIndex, newValue);

    auto realValue = [this] (juce::StringRef id) { return parameters.getRawParameterValue (id)->load(); };
    auto inUnits = [newValue] (float width) { return LM::toInt (width * newValue); };

    const auto band = parameterIndex - firstBandGainIndex;
    const auto switchedBand = parameterIndex - firstBandSwitchIndex;

    if (juce::isPositiveAndBelow (band, 10) || juce::isPositiveAndBelow (switchedBand, 10))
    {
        const juce::ScopedLock lock (messageLock);
        prepareMessage();

        for (int j = 0; j < 10; ++j)
            messages[LM::bandGains + j] = realValue (sliderIDArray[j]);

        messages[LM::gainsKind] = 1.0f;

        if (juce::isPositiveAndBelow (band, 10))
        {
            messages[LM::bandGains + band] = (float) (inUnits (24.0f) - 12);
            finishMessage (LM::gainsSeq);
        }
        else
        {
            int mask = 0;

            for (int j = 0; j < 10; ++j)
                if (j == switchedBand ? newValue > 0.0f : realValue (toggleIDArray[j]) > 0.0f)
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
                const juce::ScopedLock lock (messageLock);
                prepareMessage();
                messages[LM::difficultyValue] = (float) inUnits (3.0f);
                finishMessage (LM::difficultySeq);
            }

            if (intParameter ("channelid") == 8)
                raiseEditorFlag (&TarvproAudioProcessorEditor::difficultyChanged);

            break;
        }

        case channelIdIndex:
        {
            {
                // sendMesssages reads the role under the same lock, on whichever thread builds.
                const juce::ScopedLock lock (messageLock);
                isMaster = inUnits (8.0f) == 8;
            }

            if (! isMaster)
                disconnectSlaves();

            raiseEditorFlag (&TarvproAudioProcessorEditor::channelIdChanged);
            break;
        }

        case schemeIndex:
        {
            {
                const juce::ScopedLock lock (messageLock);
                prepareMessage();
                messages[LM::schemeValue] = (float) inUnits (1.0f);
                finishMessage (LM::schemeSeq);
            }

            raiseEditorFlag (&TarvproAudioProcessorEditor::schemeChanged);
            break;
        }

        case numSlavesIndex:
            raiseEditorFlag (&TarvproAudioProcessorEditor::numSlavesChanged);
            break;

        case yoursIndex:
        case targetIndex:
        case sourceIndex:
        {
            if (newValue > 0.0f)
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
            messages[LM::paramFc] = parameterIndex == fcIndex ? (float) (inUnits (100.0f) + 1) : realValue ("fc");
            messages[LM::paramGain] = parameterIndex == boostCutIndex ? (float) (inUnits (24.0f) - 12) : realValue ("boostcut");
            messages[LM::paramQ] = parameterIndex == qIndex ? (float) (inUnits (36.0f) + 2) : realValue ("q");
            messages[LM::parametricKind] = 1.0f;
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
