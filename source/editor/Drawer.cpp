#include "PluginEditor.h"
#include "BinaryData.h"
#include "material/FileStructure.h"
#include "material/LoadPolicy.h"
#include "material/NarrowSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdlib>

namespace
{
    constexpr int fadeMilliseconds = 500;

    /** The two sample arrays of a file on its way to the processor; frees them unless handed over. */
    struct SampleArrays
    {
        explicit SampleArrays (size_t length)
            : left (static_cast<float*> (std::calloc (juce::jmax ((size_t) 1, length), sizeof (float)))),
              right (static_cast<float*> (std::calloc (juce::jmax ((size_t) 1, length), sizeof (float))))
        {
        }

        ~SampleArrays()
        {
            std::free (left);
            std::free (right);
        }

        bool allocated() const noexcept { return left != nullptr && right != nullptr; }

        float* left;
        float* right;

        JUCE_DECLARE_NON_COPYABLE (SampleArrays)
    };

    /** A reader, and what the structure of its file states. */
    struct OpenedFile
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        FileStructure structure;
    };

    /** A reader for the chosen URL, tried by each format in turn; none for a
        file whose structure states sizes that do not fit it. */
    OpenedFile openAudioSource (juce::AudioFormatManager& formats, const juce::URL& url)
    {
        OpenedFile opened;

        if (url.isLocalFile())
        {
            const auto file = url.getLocalFile();

            for (int i = 0; i < formats.getNumKnownFormats() && opened.reader == nullptr; ++i)
            {
                auto* format = formats.getKnownFormat (i);

                if (! format->canHandleFile (file))
                    continue;

                std::unique_ptr<juce::InputStream> in = file.createInputStream();

                if (in == nullptr)
                    return opened;

                opened.structure = readFileStructure (*in);

                if (! opened.structure.statedSizesFit)
                    return opened;

                in = statingWholeBytes (std::move (in), opened.structure);
                opened.reader.reset (format->createReaderFor (in.release(), true));
            }

            return opened;
        }

        // Anything else is fetched whole, so that every format can try it from its start.
        int status = 0;
        auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                 .withStatusCode (&status));

        if (stream == nullptr || (status != 0 && (status < 200 || status > 299)))
            return opened;

        juce::MemoryBlock data;
        stream->readIntoMemoryBlock (data);
        std::unique_ptr<juce::InputStream> in = std::make_unique<juce::MemoryInputStream> (std::move (data));

        opened.structure = readFileStructure (*in);

        if (! opened.structure.statedSizesFit)
            return opened;

        in = statingWholeBytes (std::move (in), opened.structure);

        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        {
            auto* format = formats.getKnownFormat (i);
            in->setPosition (0);

            if (auto* reader = format->createReaderFor (in.get(), false))
            {
                in.release();
                opened.reader.reset (reader);
                break;
            }
        }

        return opened;
    }

    bool isSilent (const float* samples, int count)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
        return range.getStart() == 0.0f && range.getEnd() == 0.0f;
    }

    /** Decodes the first `length` frames of the file into the arrays, as floats;
        false when the file turned out to hold no audio at all. */
    bool decode (juce::AudioFormatReader& reader, const FileStructure& structure, SampleArrays& samples, int length)
    {
        if (length == 0)
            return true;

        float* const channels[] = { samples.left, samples.right };
        const auto numChannels = juce::jmin ((int) reader.numChannels, 2);
        const auto ints = reinterpret_cast<int* const*> (channels);

        // A compressed file cut short (a recording stopped by a crash) states
        // more frames than it holds. The readers leave what is missing silent
        // (or untouched in the silent arrays), and some then report failure: the
        // frames that were read play and the rest stays quiet. The integer read
        // hands back whatever it got, so it is converted even after a failure.
        const bool read = reader.read (ints, numChannels, 0, length, false);

        if (reader.usesFloatingPointData)
        {
            for (int c = 0; c < numChannels; ++c)
                TarvproAudioProcessor::clearNonFinite (channels[c], length);
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
            {
                keepStatedBits (ints[c], length, structure.frames.narrow);
                juce::FloatVectorOperations::convertFixedToFloat (channels[c], ints[c], 1.0f / (float) 0x7fffffff, length);
            }
        }

        holdWithinLoudest (reader, channels, numChannels, length);

        // A file whose read failed and that gave not a single sound was no audio at all.
        const auto silent = [length] (const float* channel) { return isSilent (channel, length); };

        if (! read && std::all_of (channels, channels + numChannels, silent))
            return false;

        if (reader.numChannels == 1)
            std::copy_n (samples.left, (size_t) length, samples.right);

        return true;
    }
}

//==============================================================================
TarvproAudioProcessorEditor::drawerComponent::drawerComponent (TarvproAudioProcessorEditor* editor)
    : ownerEditor (editor),
      openButton ("Open an Audio File..."),
      playButton ("Play", juce::DrawableButton::ImageFitted),
      stopButton ("Stop", juce::DrawableButton::ImageFitted),
      hideButton ("Hide", juce::DrawableButton::ImageFitted),
      fileNameLabel ({}, "No File Selected"),
      fileInfoLabel ({}, "No Info to Display")
{
    openButton.addListener (this);
    addAndMakeVisible (openButton);

    setButtonImages (playButton, BinaryData::temp_binary_data_7, BinaryData::temp_binary_data_7Size,
                     juce::Colours::grey, 0x33, 0x99);
    setButtonImages (stopButton, BinaryData::temp_binary_data_9, BinaryData::temp_binary_data_9Size,
                     juce::Colours::grey, 0x33, 0x99);
    setButtonImages (hideButton, BinaryData::temp_binary_data_8, BinaryData::temp_binary_data_8Size,
                     juce::Colours::grey, 0x33, 0x99);

    for (auto* button : { &playButton, &stopButton, &hideButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    fileNameLabel.setFont (juce::Font (20.0f));
    fileInfoLabel.setFont (juce::Font (14.0f));
    addAndMakeVisible (fileNameLabel);
    addAndMakeVisible (fileInfoLabel);
}

TarvproAudioProcessorEditor::drawerComponent::~drawerComponent()
{
    for (auto* button : std::initializer_list<juce::Button*> { &openButton, &playButton, &stopButton, &hideButton })
        button->removeListener (this);
}

void TarvproAudioProcessorEditor::drawerComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto third = w / 3;

    fileNameLabel.setBounds (15, 20, w - 30, 20);
    fileInfoLabel.setBounds (30, 40, w - 60, 20);
    openButton.setBounds (20, h - 80, w - 40, 28);
    playButton.setBounds (20, h - 50, third - 20, 48);
    stopButton.setBounds (third + 10, h - 50, third - 20, 48);
    hideButton.setBounds (2 * third, h - 50, third - 20, 48);

    g.fillAll (juce::Colours::darkgrey);
    g.setColour (juce::Colours::white);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 1.0f);
}

void TarvproAudioProcessorEditor::drawerComponent::buttonClicked (juce::Button* button)
{
    if (button == &hideButton)
    {
        fadeOut();
        return;
    }

    juce::Component::SafePointer<TarvproAudioProcessorEditor> editor (ownerEditor);

    if (editor == nullptr)
        return;

    if (button == &openButton)
        editor->buttonClicked (&editor->chooseFileButton);
    else if (button == &playButton)
        editor->ownerProcessor.playFile = 1;
    else if (button == &stopButton)
        editor->ownerProcessor.playFile = 0;
}

void TarvproAudioProcessorEditor::drawerComponent::fadeIn()
{
    juce::Desktop::getInstance().getAnimator().fadeIn (this, fadeMilliseconds);
    setVisible (true);
}

void TarvproAudioProcessorEditor::drawerComponent::fadeOut()
{
    juce::Desktop::getInstance().getAnimator().fadeOut (this, fadeMilliseconds);
}

//==============================================================================
void TarvproAudioProcessorEditor::togglePinkNoise()
{
    const bool wasOn = ownerProcessor.playPinkNoise.load();
    ownerProcessor.playPinkNoise = ! wasOn;
    pankButton.setEdgeIndent (wasOn ? 6 : 0);
}

void TarvproAudioProcessorEditor::showDrawer()
{
    if (drawer != nullptr)
        drawer->fadeIn();
}

void TarvproAudioProcessorEditor::openAudioFileChooser()
{
    if (fileChooser != nullptr)
        return;

    fileChooser = std::make_unique<juce::FileChooser> ("Select an audio file...", juce::File(), "*.wav;*.mp3;*.aif",
                                                       true, false, nullptr);

    juce::Component::SafePointer<TarvproAudioProcessorEditor> editor (this);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [editor] (const juce::FileChooser& chooser)
                              {
                                  if (editor != nullptr)
                                      editor->loadChosenFile (chooser);
                              });
}

void TarvproAudioProcessorEditor::loadChosenFile (const juce::FileChooser& chooser)
{
    const auto results = chooser.getURLResults();

    if (! results.isEmpty())
        loadAudioFile (results.getReference (0));

    // The chooser may be the one being released here: nothing touches it after this.
    fileChooser.reset();
}

bool TarvproAudioProcessorEditor::loadAudioFile (const juce::URL& url)
{
    const auto text = url.toString (false);

    if (text.isEmpty())
        return false;

    juce::AudioFormatManager formats;
    registerDrawerFormats (formats);

    const auto opened = openAudioSource (formats, url);
    auto* reader = opened.reader.get();

    if (reader == nullptr || reader->numChannels == 0)
        return false;

    // Everything that can fail happens before the processor is touched, so a
    // file that cannot be loaded leaves the one that plays alone.
    const auto loadable = lengthToLoad (*reader, opened.structure);

    if (loadable < 0)
        return false;

    // The reader reads up to the length it is given, and no further.
    const auto length = (int) loadable;
    reader->lengthInSamples = length;
    SampleArrays samples ((size_t) length);

    if (! samples.allocated() || ! decode (*reader, opened.structure, samples, length))
        return false;

    // The processor owns the pair from here on.
    ownerProcessor.installFile (std::exchange (samples.left, nullptr), std::exchange (samples.right, nullptr),
                                (juce::uint64) length);

    if (drawer != nullptr)
    {
        drawer->fileNameLabel.setText (text.fromLastOccurrenceOf ("/", false, false), juce::dontSendNotification);
        drawer->fileInfoLabel.setText (juce::String::formatted ("Length: %d; Ch: %d", length, (int) reader->numChannels),
                                       juce::dontSendNotification);
    }

    return true;
}
