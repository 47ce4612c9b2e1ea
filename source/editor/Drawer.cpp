#include "PluginEditor.h"
#include "BinaryData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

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

    int chunkName (const char* text) { return (int) juce::ByteOrder::littleEndianInt (text); }

    /** The chunks of a WAV file that JUCE's reader takes whole into memory, at
        the size each states, and an RF64 file's 64-bit data size, with which it
        reckons before anything else sees it. Walks the chunks as the reader does,
        from just behind "RIFF" or "RF64". */
    bool riffChunksFit (juce::InputStream& in, juce::int64 start, bool rf64, juce::int64 total)
    {
        auto end = (juce::uint64) (juce::uint32) in.readInt() + (juce::uint64) in.getPosition();
        juce::int64 dataLength = 0;

        if (in.readInt() != chunkName ("WAVE"))
            return true;

        if (rf64)
        {
            if (in.readInt() != chunkName ("ds64"))
                return true;

            const auto length = (juce::uint32) in.readInt();
            const auto chunkEnd = in.getPosition() + length + (length & 1);
            end = (juce::uint64) in.readInt64() + (juce::uint64) start + 8;
            dataLength = in.readInt64();

            // As an uncompressed length: a quarter of it must be there.
            if ((juce::uint64) dataLength / 4 > (juce::uint64) total)
                return false;

            in.setPosition (chunkEnd);
        }

        while ((juce::uint64) in.getPosition() < end && ! in.isExhausted())
        {
            const auto type = in.readInt();
            const auto length = (juce::uint32) in.readInt();
            auto chunkEnd = in.getPosition() + length + (length & 1);

            if (type == chunkName ("bext") || type == chunkName ("smpl") || type == chunkName ("inst")
                || type == chunkName ("INST") || type == chunkName ("cue "))
            {
                if (length > total)
                    return false;
            }
            else if (type == chunkName ("data") && rf64 && dataLength > 0)
            {
                chunkEnd = in.getPosition() + dataLength + (dataLength & 1);
            }

            in.setPosition (chunkEnd);
        }

        return true;
    }

    /** The "INST" chunk of an AIFF file, which JUCE's reader takes whole into
        memory; walks the chunks from just behind "FORM". */
    bool aiffChunksFit (juce::InputStream& in, juce::int64 total)
    {
        const auto end = (juce::int64) in.readIntBigEndian() + in.getPosition();
        const auto kind = in.readInt();

        if (kind != chunkName ("AIFF") && kind != chunkName ("AIFC"))
            return true;

        while (in.getPosition() < end && ! in.isExhausted())
        {
            const auto type = in.readInt();
            const auto length = (juce::uint32) in.readIntBigEndian();
            const auto chunkEnd = in.getPosition() + length;

            if (type == chunkName ("INST") && length > total)
                return false;

            in.setPosition (chunkEnd + (chunkEnd & 1));
        }

        return true;
    }

    /** The metadata blocks of a FLAC file, behind any ID3v2 tag: libFLAC sizes
        its seek table from the length its block states. */
    bool flacBlocksFit (juce::InputStream& in, juce::int64 start, juce::int64 total)
    {
        char magic[4] {};
        in.read (magic, 4);

        if (std::memcmp (magic, "ID3", 3) == 0)
        {
            juce::uint8 header[6] {};
            in.read (header, 6);
            const auto size = (header[2] & 0x7f) << 21 | (header[3] & 0x7f) << 14 | (header[4] & 0x7f) << 7 | (header[5] & 0x7f);
            const auto footer = (header[1] & 0x10) != 0 ? 10 : 0;
            in.setPosition (start + 10 + size + footer);
            in.read (magic, 4);
        }

        if (std::memcmp (magic, "fLaC", 4) != 0)
            return true;

        for (bool last = false; ! last && ! in.isExhausted();)
        {
            juce::uint8 header[4] {};
            in.read (header, 4);
            last = (header[0] & 0x80) != 0;
            const auto length = (juce::int64) (header[1] << 16 | header[2] << 8 | header[3]);

            if (length > total)
                return false;

            in.setPosition (in.getPosition() + length);
        }

        return true;
    }

    /** Whether the sizes a file's own structure states, which the readers
        allocate or reckon with before reading a sample, fit the file. */
    bool chunksFitTheirFile (juce::InputStream& in)
    {
        const auto total = in.getTotalLength();

        if (total < 0)
            return true;

        const auto start = in.getPosition();
        const auto first = in.readInt();
        bool fits = true;

        if (first == chunkName ("RIFF") || first == chunkName ("RF64"))
        {
            fits = riffChunksFit (in, start, first == chunkName ("RF64"), total);
        }
        else if (first == chunkName ("FORM"))
        {
            fits = aiffChunksFit (in, total);
        }
        else
        {
            in.setPosition (start);
            fits = flacBlocksFit (in, start, total);
        }

        in.setPosition (start);
        return fits;
    }

    /** A reader for the chosen URL, tried by each format in turn. */
    std::unique_ptr<juce::AudioFormatReader> openAudioSource (juce::AudioFormatManager& formats, const juce::URL& url)
    {
        std::unique_ptr<juce::AudioFormatReader> opened;

        if (url.isLocalFile())
        {
            const auto file = url.getLocalFile();

            for (int i = 0; i < formats.getNumKnownFormats() && opened == nullptr; ++i)
            {
                auto* format = formats.getKnownFormat (i);

                if (! format->canHandleFile (file))
                    continue;

                auto in = file.createInputStream();

                if (in == nullptr || ! chunksFitTheirFile (*in))
                    return opened;

                opened.reset (format->createReaderFor (in.release(), true));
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
        auto in = std::make_unique<juce::MemoryInputStream> (std::move (data));

        if (! chunksFitTheirFile (*in))
            return opened;

        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        {
            auto* format = formats.getKnownFormat (i);
            in->setPosition (0);

            if (auto* reader = format->createReaderFor (in.get(), false))
            {
                in.release();
                opened.reset (reader);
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

    template <typename Format>
    bool isReadBy (const juce::AudioFormatReader& reader)
    {
        return reader.getFormatName() == Format().getFormatName();
    }

    /** Read by JUCE's WAV or AIFF reader: decided by the reader, not the name,
        since a WAV file can carry Ogg Vorbis. */
    bool isUncompressed (const juce::AudioFormatReader& reader)
    {
        return isReadBy<juce::WavAudioFormat> (reader) || isReadBy<juce::AiffAudioFormat> (reader);
    }

    /** The bytes a frame takes, as JUCE's WAV and AIFF readers reckon it. */
    juce::uint64 frameBytes (const juce::AudioFormatReader& reader)
    {
        return (juce::uint64) reader.numChannels * reader.bitsPerSample / 8;
    }

    /** Whether a stated length is one that `bytes` bytes can hold, so that a
        damaged header is refused before anything is allocated for it.

        Uncompressed samples: a file cut short plays what it holds and then
        silence, as long as it holds at least a quarter of what it states.

        Compressed samples: the densest coding the format allows, since a long
        silence codes to almost nothing and must still load. A FLAC frame takes
        at least 8 bytes (its header with a CRC, and the closing CRC) for at most
        65536 samples; an Ogg Vorbis packet takes at least a byte for at most
        4096 new samples; the smallest MP3 frame JUCE's reader takes is 24 bytes
        (MPEG-2 layer III at 8 kbit/s and 24 kHz), and it counts 1152 samples a
        frame. */
    bool bytesCanHold (const juce::AudioFormatReader& reader, juce::int64 length, juce::int64 bytes)
    {
        if (length <= 0 || bytes < 0)
            return true; // an unknown size leaves only the other caps

        juce::int64 framesPerByte = 8192; // FLAC, and any other reader: the loosest of these
        juce::int64 bytesPerFrame = 1;

        if (isUncompressed (reader))
        {
            framesPerByte = 4;
            bytesPerFrame = juce::jmax ((juce::int64) 1, (juce::int64) frameBytes (reader));
        }
        else if (isReadBy<juce::OggVorbisAudioFormat> (reader))
        {
            framesPerByte = 4096;
        }
       #if JUCE_USE_MP3AUDIOFORMAT
        else if (isReadBy<juce::MP3AudioFormat> (reader))
        {
            framesPerByte = 1152 / 24;
        }
       #endif

        // Divided rather than multiplied, so that no size can overflow.
        return (length - 1) / framesPerByte < bytes / bytesPerFrame;
    }

    /** Whether JUCE's WAV and AIFF readers can read the frames of a file that has
        any: they divide by a frame's bytes, and read whole frames through a block
        of 480 x 3 x 4 bytes. A frame of no bytes ends the process; one larger
        than that block never ends the read. */
    bool framesCanBeRead (const juce::AudioFormatReader& reader, juce::int64 length)
    {
        if (length <= 0 || ! isUncompressed (reader))
            return true;

        const auto bytes = frameBytes (reader);
        return bytes > 0 && bytes <= 480 * 3 * 4;
    }

    /** The longest file the loader takes: a 32-bit sample count, and both
        channels within half of the machine's memory. */
    bool canHoldInMemory (juce::int64 length)
    {
        if (length < 0 || length > std::numeric_limits<int>::max())
            return false;

        const auto memoryBytes = (juce::uint64) juce::jmax (0, juce::SystemStats::getMemorySizeInMegabytes()) << 20;
        const auto neededBytes = (juce::uint64) length * 2 * sizeof (float);
        return memoryBytes == 0 || neededBytes <= memoryBytes / 2;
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
    formats.registerBasicFormats();

    const auto reader = openAudioSource (formats, url);

    if (reader == nullptr || reader->numChannels == 0)
        return false;

    const auto length = reader->lengthInSamples;
    const auto fileChannels = (int) reader->numChannels;

    // Everything that can fail happens before the processor is touched, so a
    // file that cannot be loaded leaves the one that plays alone.
    if (! canHoldInMemory (length) || ! framesCanBeRead (*reader, length)
        || ! bytesCanHold (*reader, length, reader->input->getTotalLength()))
        return false;

    SampleArrays samples ((size_t) length);

    if (! samples.allocated())
        return false;

    if (length > 0)
    {
        float* const channels[] = { samples.left, samples.right };
        const auto numChannels = juce::jmin (fileChannels, 2);

        // A file cut short (a recording stopped by a crash) states more frames
        // than it holds. The readers leave what is missing silent (or untouched
        // in the silent arrays), and some then report failure: the frames that
        // were read play and the rest stays quiet. The integer read hands back
        // whatever it got, so it is converted even after a failure.
        const bool complete = reader->read (reinterpret_cast<int* const*> (channels), numChannels, 0, (int) length, false);

        if (reader->usesFloatingPointData)
        {
            for (int c = 0; c < numChannels; ++c)
                TarvproAudioProcessor::clearNonFinite (channels[c], (int) length);
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::convertFixedToFloat (channels[c], reinterpret_cast<const int*> (channels[c]),
                                                                  1.0f / (float) 0x7fffffff, (int) length);
        }

        // A read that failed without a single sound was no audio at all.
        const auto silent = [length] (const float* channel) { return isSilent (channel, (int) length); };

        if (! complete && std::all_of (channels, channels + numChannels, silent))
            return false;

        if (fileChannels == 1)
            std::copy_n (samples.left, (size_t) length, samples.right);
    }

    // The processor owns the pair from here on.
    ownerProcessor.installFile (std::exchange (samples.left, nullptr), std::exchange (samples.right, nullptr),
                                (juce::uint64) length);

    if (drawer != nullptr)
    {
        drawer->fileNameLabel.setText (text.fromLastOccurrenceOf ("/", false, false), juce::dontSendNotification);
        drawer->fileInfoLabel.setText (juce::String::formatted ("Length: %d; Ch: %d", (int) length, fileChannels),
                                       juce::dontSendNotification);
    }

    return true;
}
