#include "Mpg123AudioFormat.h"

#include <mpg123.h>

#include <algorithm>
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

bool Mpg123Reader::open()
{
    if (input == nullptr)
        return false;

    decoder = std::make_unique<Decoder> (*input);
    auto* const handle = decoder->handle;
    long rate = 0;
    int channels = 0, encoding = 0;

    // No resync limit: junk or zeros between frames are skipped however long.
    // ID3v2 tags are skipped unread, as their stated sizes would be allocated
    // before anything checked them against the file. Where no frame is found,
    // there is no MPEG audio at all.
    if (handle == nullptr
        || mpg123_param (handle, MPG123_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0) != MPG123_OK
        || mpg123_param (handle, MPG123_RESYNC_LIMIT, -1, 0) != MPG123_OK
        || ! allowFloatOutput (handle, MPG123_MONO | MPG123_STEREO)
        || mpg123_replace_reader_handle (handle, readStream, seekStream, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, &decoder->stream) != MPG123_OK
        || mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
        || ! isMpegRate (rate) || (channels != 1 && channels != 2) || encoding != MPG123_ENC_FLOAT_32)
        return false;

    // What a Xing or Info tag counts, before the decoder counts for itself.
    const auto taggedFrames = (juce::int64) mpg123_framelength (handle);

    // Frames of the other channel count later on (damage, or streams joined)
    // are converted to the first frame's. Counting the frames goes through the
    // whole file, joined streams too: a tag's count is only the first stream's.
    if (! allowFloatOutput (handle, channels) || mpg123_scan (handle) != MPG123_OK)
        return false;

    const auto total = (juce::int64) mpg123_length (handle);

    if (total < 0 || total > mostSamplesIn (input->getTotalLength()))
        return false;

    // The encoder's delay and padding that a LAME tag states, with the
    // decoder's own delay, are no part of the sound, and are left out as ffmpeg
    // leaves them out: the delay wherever there is a tag, the padding only where
    // the tag counts the very frames there are (the padding of a file cut short
    // is gone, and that of the first of two files joined is not at the end).
    // mpg123's own gapless mode is not used, as it cuts a stream whose frames
    // change format elsewhere than its length counts.
    long delay = -1, padding = -1, decoderDelay = -1;
    double unused = 0.0;
    mpg123_getstate (handle, MPG123_ENC_DELAY, &delay, &unused);
    mpg123_getstate (handle, MPG123_ENC_PADDING, &padding, &unused);
    mpg123_getstate (handle, MPG123_DEC_DELAY, &decoderDelay, &unused);

    if (delay >= 0 && decoderDelay >= 0)
    {
        leadingSamples = juce::jmin (total, (juce::int64) delay + decoderDelay);

        if (taggedFrames == (juce::int64) mpg123_framelength (handle) && padding >= decoderDelay)
            trailingSamples = juce::jmin (total - leadingSamples, (juce::int64) (padding - decoderDelay));
    }

    toLeaveOut = trailingSamples;
    toSkip = leadingSamples;
    end = total - leadingSamples - trailingSamples;

    decoded.resize ((size_t) (4 * 1152 * channels));
    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = end;
    return true;
}

size_t Mpg123Reader::dropPending (juce::int64 count)
{
    const auto dropped = (size_t) juce::jmin ((juce::int64) pendingFrames, count);
    pending += dropped * numChannels;
    pendingFrames -= dropped;
    return dropped;
}

bool Mpg123Reader::decodeMore()
{
    while (! finished && pendingFrames == 0)
    {
        size_t bytes = 0;
        const auto result = mpg123_read (decoder->handle, decoded.data(), decoded.size() * sizeof (float), &bytes);

        pending = decoded.data();
        pendingFrames = bytes / (sizeof (float) * numChannels);
        toSkip -= (juce::int64) dropPending (toSkip);

        if (result == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int channels = 0, encoding = 0;

            // The output's format was fixed at the start; only the rate may change.
            if (mpg123_getformat (decoder->handle, &rate, &channels, &encoding) == MPG123_OK
                && channels == (int) numChannels && encoding == MPG123_ENC_FLOAT_32)
                continue;
        }

        if (result != MPG123_OK)
        {
            finished = true;
            failed = result != MPG123_DONE;
        }
    }

    return pendingFrames > 0;
}

bool Mpg123Reader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    const auto channels = (int) numChannels;
    auto* const* dest = reinterpret_cast<float* const*> (destChannels);

    if (startSampleInFile != nextSample)
    {
        // Where the decoder counts the sample: behind the delay, and past the end behind the padding too.
        const auto counted = startSampleInFile + leadingSamples + (startSampleInFile > end ? trailingSamples : 0);
        const auto reached = startSampleInFile >= 0 && counted <= std::numeric_limits<off_t>::max()
                                 ? (juce::int64) mpg123_seek (decoder->handle, (off_t) counted, SEEK_SET)
                                 : -1;
        pending = nullptr;
        pendingFrames = 0;
        toSkip = 0;
        toLeaveOut = startSampleInFile > end ? 0 : trailingSamples;
        finished = failed = reached != counted;
        nextSample = failed ? -1 : startSampleInFile;
    }

    int done = 0;

    while (done < numSamples && (pendingFrames > 0 || decodeMore()))
    {
        if (nextSample == end && toLeaveOut > 0)
        {
            toLeaveOut -= (juce::int64) dropPending (toLeaveOut);
            continue;
        }

        auto n = (int) std::min ((size_t) (numSamples - done), pendingFrames);

        if (nextSample < end)
            n = (int) juce::jmin ((juce::int64) n, end - nextSample);

        for (int c = 0; c < juce::jmin (numDestChannels, channels); ++c)
        {
            if (dest[c] == nullptr)
                continue;

            auto* out = dest[c] + startOffsetInDestBuffer + done;
            const auto* in = pending + c;

            for (int i = 0; i < n; ++i)
                out[i] = in[i * channels];
        }

        dropPending (n);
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
