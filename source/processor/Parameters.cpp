/*
 * Builds the plugin's parameter set: the fixed ID and display-name tables, the ten band centre
 * frequencies, and the layout that creates every parameter in one fixed order. The header's
 * private index constants (difficultyIndex 23 through qIndex 32) and numParameters 34 rely on that
 * order: 10 band gains, 13 toggles, the four window parameters, channel, slaves, scheme, centre,
 * boost/cut, Q, then gain.
 */
#include "PluginProcessor.h"

const juce::String TarvproAudioProcessor::sliderIDArray[13] = { "Fc01", "Fc02", "Fc03", "Fc04", "Fc05", "Fc06", "Fc07", "Fc08", "Fc09", "Fc10", "fc", "boostcut", "q" };
const juce::String TarvproAudioProcessor::sliderNameArray[10] = { "Fc 01", "Fc 02", "Fc 03", "Fc 04", "Fc 05", "Fc 06", "Fc 07", "Fc 08", "Fc 09", "Fc 10" };
const juce::String TarvproAudioProcessor::toggleIDArray[13] = { "t01", "t02", "t03", "t04", "t05", "t06", "t07", "t08", "t09", "t10", "t11", "t12", "t13" };
const juce::String TarvproAudioProcessor::toggleNameArray[13] = { "T 01", "T 02", "T 03", "T 04", "T 05", "T 06", "T 07", "T 08", "T 09", "T 10", "Fc", "Boost/Cut", "Q" };
const juce::String TarvproAudioProcessor::guiIDArray[4] = { "difficulty", "yours", "target", "source" };
const juce::String TarvproAudioProcessor::guiNameArray[4] = { "Difficulty", "Your EQ", "Target EQ", "Source" };
const juce::String TarvproAudioProcessor::guiNameArray_iPhone[4] = { "Difficulty", "|", "O", "X" };

// One centre frequency per band, in Hz, matched by index to the ten band-gain parameters.
const float TarvproAudioProcessor::bandFrequencies[10] = { 31.75f, 62.5f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f };

juce::AudioProcessorValueTreeState::ParameterLayout TarvproAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto add = [&layout] (const juce::String& id, const juce::String& name, float start, float end, float interval, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (id, name, juce::NormalisableRange<float> (start, end, interval), defaultValue));
    };

    // Gives a slider control its range from controlRange and a whole-unit step, so the stored
    // value is always an integer in the control's own units.
    auto addControl = [&add] (int control, const juce::String& name, float defaultValue)
    {
        const auto range = controlRange (control);
        add (sliderIDArray[control], name, range.start, range.end, 1.0f, defaultValue);
    };

    // Indices 0..9: band gains from -12 to 12, starting flat at 0.
    for (int i = 0; i < 10; ++i)
        addControl (i, sliderNameArray[i], 0.0f);

    // Indices 10..22: on/off switches, where 0 is off and 1 is on.
    for (int i = 0; i < 13; ++i)
        add (toggleIDArray[i], toggleNameArray[i], 0.0f, 1.0f, 1.0f, 0.0f);

    // Difficulty has four levels, 0..3.
    add (guiIDArray[0], guiNameArray[0], 0.0f, 3.0f, 1.0f, 0.0f);

    for (int i = 1; i < 4; ++i)
        add (guiIDArray[i], guiNameArray[i], 0.0f, 1.0f, 1.0f, 0.0f);

    add ("channelid", "ChannelID", 0.0f, 8.0f, 1.0f, 0.0f);
    add ("numslaves", "NumSlaves", 0.0f, 8.0f, 1.0f, 0.0f);
    add ("scheme", "Scheme", 0.0f, 1.0f, 1.0f, 0.0f);
    // Created after the link parameters so they land at indices 30..32. Defaults are a centre of
    // 10 (hundreds of Hz), 0 boost/cut, and a Q of 5 tenths.
    addControl (10, "Fc", 10.0f);
    addControl (11, "BoostCut", 0.0f);
    addControl (12, "Q", 5.0f);
    // An interval of 0 makes gain continuous over 0..1, unlike every other parameter here.
    add ("gain", "Gain", 0.0f, 1.0f, 0.0f, 0.9f);

    return layout;
}
