#include "PluginProcessor.h"

void TarvproAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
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
    parameters.replaceState (juce::ValueTree::fromXml (*xml));

    for (int i = 0; i < 10; ++i)
        updateFilterSettings (i, parameters.getParameter (sliderIDArray[i])->getValue());
}
