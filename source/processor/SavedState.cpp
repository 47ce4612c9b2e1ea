#include "PluginProcessor.h"
#include "StateBlockCheck.h"

#include <algorithm>
#include <cmath>

namespace
{
    float currentValue (const juce::RangedAudioParameter& p)
    {
        return p.convertFrom0to1 (p.getValue());
    }
}

juce::String TarvproAudioProcessor::valueToStateText (double value)
{
    const auto magnitude = std::abs (value);

    if (! std::isfinite (value))
    {
        jassertfalse;
        return "0.0";
    }

    // Very large and very small magnitudes, 0 among them, take the framework's
    // own scientific form.
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return juce::var (value).toString();

    if (value == std::trunc (value))
        return juce::String (value, 1);

    // Fixed notation with a number of decimals by magnitude: 20 below 1e-4,
    // one fewer from each power of ten up, 10 from 1e5.
    static constexpr double powers[] = { 1.0e-4, 1.0e-3, 1.0e-2, 1.0e-1, 1.0, 1.0e1, 1.0e2, 1.0e3, 1.0e4, 1.0e5 };
    const auto decimals = 20 - (int) std::count_if (std::begin (powers), std::end (powers), [magnitude] (double p) { return magnitude >= p; });

    return juce::String (value, decimals);
}

void TarvproAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    // Every parameter's node holds its current value in the fixed notation of
    // our saved states, and never a value that is not a number.
    for (auto child : state)
    {
        if (auto* p = parameters.getParameter (child.getProperty ("id").toString()))
        {
            const auto value = currentValue (*p);
            const auto saved = std::isfinite (value) ? value : p->convertFrom0to1 (p->getDefaultValue());
            child.setProperty ("value", valueToStateText (saved), nullptr);
        }
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

/** A parameter the restored state does not name keeps its current value, also in
    the next save: without a value of its own it would fall back to its default.
    So does one whose value there is NaN, which has no place in any range; the
    framework holds every number, infinities too, to its parameter's range. A
    node of a parameter we do not know is kept, but not a NaN of it: no save of
    ours holds a value that is not a number. */
void TarvproAudioProcessor::keepParametersTheStateLacks (juce::ValueTree& state)
{
    juce::StringArray named;

    for (auto child : state)
    {
        const auto id = child.getProperty ("id").toString();
        named.add (id);

        if (! child.hasProperty ("value") || ! std::isnan ((double) child.getProperty ("value")))
            continue;

        if (auto* p = parameters.getParameter (id))
            child.setProperty ("value", currentValue (*p), nullptr);
        else
            child.removeProperty ("value", nullptr);
    }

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
        child.setProperty ("value", currentValue (*p), nullptr);
        state.appendChild (child, nullptr);
    }
}

void TarvproAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The framework's XML and number readers over-read, loop or overflow on some
    // malformed text: a block that is not plainly well-formed changes nothing,
    // as one that does not parse.
    if (! isReadableStateBlock (data, sizeInBytes))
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
