#include "PluginProcessor.h"

void TarvproAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

/** A parameter the restored state does not name keeps its current value, also in
    the next save: without a value of its own it would fall back to its default. */
void TarvproAudioProcessor::keepParametersTheStateLacks (juce::ValueTree& state)
{
    juce::StringArray named;

    for (const auto& child : state)
        named.add (child.getProperty ("id").toString());

    juce::Array<juce::RangedAudioParameter*> lacking;

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! named.contains (ranged->paramID))
                lacking.add (ranged);

    std::sort (lacking.begin(), lacking.end(), [] (auto* a, auto* b) { return a->paramID.compare (b->paramID) < 0; });

    for (auto* p : lacking)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", p->paramID, nullptr);
        child.setProperty ("value", p->convertFrom0to1 (p->getValue()), nullptr);
        state.appendChild (child, nullptr);
    }
}

void TarvproAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // Any root is taken as it stands: its PARAM children restore the values,
    // and the next save writes the tree back out unchanged.
    auto state = juce::ValueTree::fromXml (*xml);
    keepParametersTheStateLacks (state);
    parameters.replaceState (state);

    // The values arrive in the state's order, some before the scheme they belong
    // to: derive the equaliser once they are all in.
    deriveUserEqualiser();
}
