#include "Mpg123AudioFormat.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    constexpr int mpegRates[] = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };

    bool isMpegRate (long rate)
    {
        return std::find (std::begin (mpegRates), std::end (mpegRates), rate) != std::end (mpegRates);
    }

    /** Float samples of the given channel counts at every MPEG rate: the rate
        stays the file's, as nothing resamples what the drawer plays. */
    bool allowFloatOutput (mpg123_handle* handle, int channels)
    {
        mpg123_format_none (handle);

        for (auto rate : mpegRates)
            if (mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
                return false;

        return true;
    }

    // mpg123's replaceable reader, over a juce::InputStream. The offsets are
    // the header's own off_t, whichever width it names on this system.
    mpg123_ssize_t readStream (void* stream, void* destination, size_t bytes)
    {
        const auto count = (int) std::min (bytes, (size_t) std::numeric_limits<int>::max());
        return static_cast<juce::InputStream*> (stream)->read (destination, count);
    }

    off_t seekStream (void* stream, off_t offset, int whence)
    {
        auto& in = *static_cast<juce::InputStream*> (stream);
        juce::int64 base = 0;

        if (whence == SEEK_CUR)
            base = in.getPosition();
        else if (whence == SEEK_END)
            base = in.getTotalLength();
        else if (whence != SEEK_SET)
            return -1;

        if (base < 0 || (offset > 0 && base > std::numeric_limits<juce::int64>::max() - (juce::int64) offset))
            return -1;

        const auto target = base + (juce::int64) offset;

        if (target < 0 || target > (juce::int64) std::numeric_limits<off_t>::max()
            || ! in.setPosition (target) || in.getPosition() != target)
            return -1;

        return (off_t) target;
    }
}

//==============================================================================
const char* const Mpg123AudioFormat::formatName = "MP3 file";

Mpg123AudioFormat::Mpg123AudioFormat()
    : juce::AudioFormat (formatName, ".mp3")
{
}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    return { mpegRates, (int) std::size (mpegRates) };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return { 32 };
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<Mpg123Reader> reader (new Mpg123Reader (sourceStream));

    if (reader->open())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

//==============================================================================
/** A decoder handle reading through a buffer over the reader's stream: mpg123
    reads a frame's header and its body apart, and the scan reads them all. */
struct Mpg123Reader::Decoder
{
    explicit Decoder (juce::InputStream& source)
        : stream (&source, 1 << 16, false),
          handle (mpg123_new (nullptr, nullptr))
    {
    }

    ~Decoder()
    {
        if (handle != nullptr)
            mpg123_delete (handle);
    }

    juce::BufferedInputStream stream;
    mpg123_handle* const handle;

    JUCE_DECLARE_NON_COPYABLE (Decoder)
};

Mpg123Reader::Mpg123Reader (juce::InputStream* source)
    : juce::AudioFormatReader (source, Mpg123AudioFormat::formatName)
{
}

Mpg123Reader::~Mpg123Reader() = default;

bool Mpg123Reader::openDecoder (bool gapless, long& rate, int& channels)
{
    decoder.reset();
    decoder = std::make_unique<Decoder> (*input);
    auto* const handle = decoder->handle;
    int encoding = 0;

    // Gapless: the encoder's delay and padding that a LAME tag states are
    // trimmed. No resync limit: junk or zeros between frames are skipped
    // however long. ID3v2 tags are skipped unread, as their stated sizes
    // would be allocated before anything checked them against the file.
    // Where no frame is found, there is no MPEG audio at all.
    if (handle == nullptr
        || mpg123_param (handle, MPG123_FLAGS, (gapless ? MPG123_GAPLESS : 0) | MPG123_QUIET | MPG123_SKIP_ID3V2, 0) != MPG123_OK
        || mpg123_param (handle, MPG123_RESYNC_LIMIT, -1, 0) != MPG123_OK
        || ! allowFloatOutput (handle, MPG123_MONO | MPG123_STEREO)
        || mpg123_replace_reader_handle (handle, readStream, seekStream, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, &decoder->stream) != MPG123_OK
        || mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
        || ! isMpegRate (rate) || (channels != 1 && channels != 2) || encoding != MPG123_ENC_FLOAT_32)
        return false;

    // Frames of the other channel count later on (damage, or streams joined)
    // are converted to the first frame's. Counting the frames goes through the
    // whole file, joined streams too: a tag's count is only the first stream's.
    return allowFloatOutput (handle, channels) && mpg123_scan (handle) == MPG123_OK;
}

bool Mpg123Reader::open()
{
    if (input == nullptr)
        return false;

    const auto start = input->getPosition();
    long rate = 0;
    int channels = 0;

    if (! openDecoder (true, rate, channels))
        return false;

    auto length = (juce::int64) mpg123_length (decoder->handle);

    // The trimming finds the end by frames of the first frame's size: in a
    // stream whose frames change size (another MPEG version joined on, or
    // damage) it would cut elsewhere than it counted, so such a stream loads
    // whole, untrimmed.
    auto* const handle = decoder->handle;
    mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    const auto untrimmed = (juce::int64) mpg123_length (handle);
    mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0);

    if (length != untrimmed && untrimmed != (juce::int64) mpg123_framelength (handle) * mpg123_spf (handle))
    {
        if (! input->setPosition (start) || ! openDecoder (false, rate, channels))
            return false;

        length = (juce::int64) mpg123_length (decoder->handle);
    }

    if (length < 0 || length > mostSamplesIn (input->getTotalLength()))
        return false;

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = length;
    return true;
}

bool Mpg123Reader::decodeNextFrame()
{
    while (! finished)
    {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const auto result = mpg123_decode_frame (decoder->handle, &frame, &audio, &bytes);

        if (result == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int channels = 0, encoding = 0;

            // The output's format was fixed at the start; only the rate may change.
            if (mpg123_getformat (decoder->handle, &rate, &channels, &encoding) == MPG123_OK
                && channels == (int) numChannels && encoding == MPG123_ENC_FLOAT_32)
                continue;
        }
        else if (result == MPG123_OK)
        {
            pending = reinterpret_cast<const float*> (audio);
            pendingFrames = audio != nullptr ? bytes / (sizeof (float) * numChannels) : 0;

            if (pendingFrames > 0)
                return true;

            continue; // a frame the encoder's delay or padding takes whole
        }

        finished = true;
        failed = result != MPG123_DONE;
    }

    return false;
}

bool Mpg123Reader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    const auto channels = (int) numChannels;
    auto* const* dest = reinterpret_cast<float* const*> (destChannels);

    if (startSampleInFile != nextSample)
    {
        pending = nullptr;
        pendingFrames = 0;
        const auto reached = startSampleInFile <= std::numeric_limits<off_t>::max()
                                 ? (juce::int64) mpg123_seek (decoder->handle, (off_t) startSampleInFile, SEEK_SET)
                                 : -1;
        finished = failed = reached != startSampleInFile;
        nextSample = failed ? -1 : reached;
    }

    int done = 0;

    while (done < numSamples && (pendingFrames > 0 || decodeNextFrame()))
    {
        const auto n = (int) std::min ((size_t) (numSamples - done), pendingFrames);

        for (int c = 0; c < juce::jmin (numDestChannels, channels); ++c)
        {
            if (dest[c] == nullptr)
                continue;

            auto* out = dest[c] + startOffsetInDestBuffer + done;
            const auto* in = pending + c;

            for (int i = 0; i < n; ++i)
                out[i] = in[i * channels];
        }

        pending += (size_t) n * (size_t) channels;
        pendingFrames -= (size_t) n;
        nextSample += n;
        done += n;
    }

    // Past the last frame there is only silence.
    for (int c = 0; c < numDestChannels; ++c)
        if (dest[c] != nullptr)
            std::fill (dest[c] + startOffsetInDestBuffer + done, dest[c] + startOffsetInDestBuffer + numSamples, 0.0f);

    if (done < numSamples && ! failed)
        nextSample = startSampleInFile + numSamples; // reads on from here are silence too

    return ! failed;
}
