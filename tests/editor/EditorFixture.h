#pragma once

#include <gtest/gtest.h>

#include "ResponseDb.h"
#include "TestSupport.h"
#include "editor/PluginEditor.h"

#include <memory>
#include <optional>

namespace tarv::test
{
    /** A processor whose window is opened and closed the way a host does it. */
    class EditorFixture : public ::testing::Test
    {
    protected:
        ~EditorFixture() override;

        /** Opens the window as the processor's active editor, in a plug-in unless told otherwise. */
        TarvproAudioProcessorEditor& open (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_VST3);
        void close();

        /** Sets a parameter by its real value, as a host or a restored state would. */
        void set (const juce::String& id, float realValue);
        float real (const juce::String& id);

        TarvproAudioProcessor processor;
        std::unique_ptr<TarvproAudioProcessorEditor> editor;
        std::optional<ScopedWrapperType> wrapper;
    };

    /** The steps of the band, centre, boost/cut and Q sliders by level, "Easy" to "Crazy". */
    struct Steps
    {
        int band, centre, boostCut, q;
    };

    inline constexpr Steps stepsByLevel[4] = { { 12, 10, 6, 9 }, { 6, 5, 4, 6 }, { 3, 2, 3, 4 }, { 1, 1, 1, 2 } };

    /** A left click in the middle of a component on the screen, as the pointer
        gives it to the window's peer. `time` is the click's time in ms: a second
        click within the double-click interval of the last would be a double click. */
    void clickThroughPeer (juce::ComponentPeer& peer, juce::Component& component, juce::int64 time);

    /** What the editor's own paint draws, without its controls. */
    juce::Image paintEditor (TarvproAudioProcessorEditor& editor);

    /** When the current test has failed, writes the image as a PNG and says where. */
    void keepImageIfFailed (const juce::Image& image, const juce::String& name);

    bool isWhite (juce::Colour c);

    /** Whether both filters of an element of "Your EQ" play this peak, within
        0.01 dB from 100 Hz to 10 kHz. */
    ::testing::AssertionResult yourEqPlays (TarvproAudioProcessor& p, int element, Peak peak, double sampleRate);
}
