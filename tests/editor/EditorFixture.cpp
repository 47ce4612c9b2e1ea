/*
 * Provides the editor tests' shared machinery: a fixture that owns a processor and opens and
 * closes its editor as a host would, plus helpers that click through a native peer, paint the
 * editor into an image, save that image on failure and check the "Your EQ" filters against a
 * reference peak. Tests call open, drive parameters with set and read them back with real. Either
 * close or the destructor ends the editor.
 */
#include "EditorFixture.h"

#include <iostream>

namespace tarv::test
{
    EditorFixture::~EditorFixture()
    {
        // Closing first tells the processor its editor is gone before any of the fixture's members
        // are destroyed.
        close();
        // Let the sliders' pending updates reach the parameters while the processor lives.
        runPendingMessages();
    }

    TarvproAudioProcessorEditor& EditorFixture::open (juce::AudioProcessor::WrapperType type)
    {
        // An editor from an earlier open is released first, so each call leaves exactly one
        // editor, made under the newly chosen wrapper type.
        close();
        wrapper.reset();
        wrapper.emplace (type);
        // While the fixture owns the editor, the processor keeps it as its active one. If the
        // processor made some other editor class, the cast would yield null and the assertion
        // would catch it.
        editor.reset (dynamic_cast<TarvproAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        jassert (editor != nullptr);
        return *editor;
    }

    void EditorFixture::close()
    {
        if (editor != nullptr)
        {
            // Telling the processor first clears its record of the active editor. Without this,
            // createEditorIfNeeded would hand a later open the deleted editor instead of building
            // a fresh one.
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    void EditorFixture::set (const juce::String& id, float realValue)
    {
        auto* parameter = findParameter (processor, id);
        ASSERT_NE (parameter, nullptr) << id;
        // The value is mapped through the parameter's own range to 0..1, as a host sends it, so
        // callers pass real values such as channel 8.
        setParameter (processor, id, parameter->convertTo0to1 (realValue));
    }

    float EditorFixture::real (const juce::String& id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    void clickThroughPeer (juce::ComponentPeer& peer, juce::Component& component, juce::int64 time)
    {
        // The component's centre is taken to screen coordinates and then into the peer's own
        // coordinates, which is what handleMouseEvent expects.
        const auto where = peer.globalToLocal (component.localPointToGlobal (component.getLocalBounds().getCentre().toFloat()));

        // The button goes down at `time` and comes up 50 ms later at the same spot, making one
        // left click.
        for (auto down : { true, false })
            peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where,
                                   down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   time + (down ? 0 : 50));
    }

    juce::Image paintEditor (TarvproAudioProcessorEditor& editor)
    {
        // The image starts fully transparent. Only the editor's own paint draws into it, so its
        // child controls never appear.
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        editor.paint (g);
        return image;
    }

    void keepImageIfFailed (const juce::Image& image, const juce::String& name)
    {
        if (! ::testing::Test::HasFailure())
            return;

        auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name + ".png");
        // The old file is removed first because FileOutputStream writes on from the end of an
        // existing file.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        if (out.openedOk() && png.writeImageToStream (image, out))
            std::cout << "The painted window is in " << file.getFullPathName() << std::endl;
    }

    bool isWhite (juce::Colour c)
    {
        return c.getARGB() == 0xffffffff;
    }

    ::testing::AssertionResult yourEqPlays (TarvproAudioProcessor& p, int element, Peak peak, double sampleRate)
    {
        for (auto* bank : { p.yoursLeft, p.yoursRight })
        {
            for (auto frequency : { 100.0, 500.0, 1000.0, 2100.0, 5100.0, 10000.0 })
            {
                // Normalised angular frequency: for example, 1000 Hz at 48000 Hz gives
                // 2π·1000/48000 ≈ 0.1309 rad per sample.
                const auto w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
                const auto heard = 20.0 * std::log10 (biquadGain (bank[element]->getCoefficients(), w));
                const auto expected = cascadeDb ({ peak }, sampleRate, frequency);

                // The first frequency, on either channel, that is off by more than 0.01 dB ends
                // the check, with a message naming both values.
                if (std::abs (heard - expected) > 0.01)
                    return ::testing::AssertionFailure() << heard << " dB at " << frequency << " Hz, where the peak at " << peak.centre
                                                         << " Hz, Q " << peak.q << ", " << peak.decibels << " dB gives " << expected;
            }
        }

        return ::testing::AssertionSuccess();
    }
}
