#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** MPEG audio files (".mp3", layers I to III) read through libmpg123, the
    system's MPEG decoder on Linux, where the framework has no reader of the
    operating system's for them. */
class Mpg123AudioFormat : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();

    static const char* const formatName;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** A reader whose length is the samples of every frame the decoder finds,
        counted before anything is decoded; none for a stream with no frame. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

/** The reader of a stream of MPEG audio frames, decoding them as floats, in
    order from the start; past the frames it finds it reads silence. */
class Mpg123Reader : public juce::AudioFormatReader
{
public:
    ~Mpg123Reader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Whether the decoder has decoded the last frame there is. */
    bool reachedEnd() const noexcept { return finished && pendingFrames == 0; }

    /** At most the samples a channel that a stream of `bytes` bytes can hold:
        each frame takes a header of four bytes and holds at most 1152 samples. */
    static juce::int64 mostSamplesIn (juce::int64 bytes) { return bytes / 4 * 1152; }

private:
    friend class Mpg123AudioFormat;

    explicit Mpg123Reader (juce::InputStream* source);
    bool open();
    bool decodeMore();
    size_t dropPending (juce::int64 count);

    struct Decoder;
    std::unique_ptr<Decoder> decoder;

    // The encoder's and decoder's delay before the sound, and the encoder's
    // padding after it (at `end`), which the reader leaves out.
    juce::int64 leadingSamples = 0, trailingSamples = 0, end = 0;
    juce::int64 toSkip = 0, toLeaveOut = 0;

    std::vector<float> decoded;     // a few frames' samples, interleaved
    juce::int64 nextSample = 0;     // the sample the next decoded one is
    const float* pending = nullptr; // decoded samples not yet read
    size_t pendingFrames = 0;
    bool finished = false;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (Mpg123Reader)
};
