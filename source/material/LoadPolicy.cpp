#include "LoadPolicy.h"
#include "MpegFrames.h"
#include "ReaderLimits.h"

#include <limits>

namespace
{
    /** The whole frames the file's bytes hold from the start of its samples,
        held to what its header states (a program writing to a pipe cannot go
        back to fill in the sizes, and leaves a placeholder of gigabytes there). */
    juce::int64 framesBytesHold (const UncompressedFrames& frames, juce::int64 total)
    {
        if (frames.start < 0 || frames.start > total || frames.bytesPerFrame <= 0)
            return 0;

        const auto held = (juce::uint64) (total - frames.start) / (juce::uint64) frames.bytesPerFrame;
        return (juce::int64) juce::jmin (held, frames.statedFrames);
    }

    /** The longest file the loader takes: a 32-bit sample count, and both
        channels within half of the machine's memory. */
    bool fitsInMemory (juce::int64 length)
    {
        if (length < 0 || length > std::numeric_limits<int>::max())
            return false;

        const auto memoryBytes = (juce::uint64) juce::jmax (0, juce::SystemStats::getMemorySizeInMegabytes()) << 20;
        const auto neededBytes = (juce::uint64) length * 2 * sizeof (float);
        return memoryBytes == 0 || neededBytes <= memoryBytes / 2;
    }
}

//==============================================================================
juce::int64 lengthToLoad (const juce::AudioFormatReader& reader, const FileStructure& structure)
{
    const auto stated = reader.lengthInSamples;
    const auto total = reader.input->getTotalLength();

    if (! structure.statedSizesFit || ! hasChannelCountOfAFormat (reader))
        return -1;

    if (! readsUncompressedFrames (reader))
    {
       #if JUCE_USE_MP3AUDIOFORMAT
        // Without a frame count JUCE's MP3 reader guesses the length from the
        // first frame's size, and reads on past its guess: load what the frames hold.
        if (isReadBy<juce::MP3AudioFormat> (reader))
        {
            const auto frames = walkMpegFrames (*reader.input);

            if (! frames.statesFrameCount)
                return frames.samples > 0 && fitsInMemory (frames.samples) && lengthFitsInBytes (reader, frames.samples, total)
                           ? frames.samples : -1;
        }
       #endif

        if (! fitsInMemory (stated) || ! lengthFitsInBytes (reader, stated, total))
            return -1;

       #if JUCE_USE_MP3AUDIOFORMAT
        // JUCE's MP3 reader counts 1152 samples a frame: twice what an MPEG-2
        // layer III frame holds, three times a layer I frame. Past the samples
        // there are, it reads silence.
        if (isReadBy<juce::MP3AudioFormat> (reader) && structure.mpegFrameSamples > 0
            && structure.mpegSampleRate == (int) reader.sampleRate)
            return stated / 1152 * structure.mpegFrameSamples;
       #endif

        return stated;
    }

    // A width the reader cannot convert would load as silence.
    if (! readerConvertsSampleWidth (reader))
        return -1;

    const auto& frames = structure.frames;

    if (total < 0)
        return fitsInMemory (stated) && (stated == 0 || readerCanReadFramesOf (frames.bytesPerFrame)) ? stated : -1;

    // A header that states frames while the file holds not one is damaged.
    const auto length = framesBytesHold (frames, total);

    if (length == 0)
        return frames.statedFrames == 0 ? 0 : -1;

    return fitsInMemory (length) && readerCanReadFramesOf (frames.bytesPerFrame) ? length : -1;
}

int framesToReadFirst (const juce::AudioFormatReader& reader)
{
   #if JUCE_USE_MP3AUDIOFORMAT
    if (isReadBy<juce::MP3AudioFormat> (reader))
        return 1152;
   #endif

    juce::ignoreUnused (reader);
    return 0;
}

int holdWithinLoudest (const juce::AudioFormatReader& reader, const FileStructure& structure,
                       float* const* channels, int numChannels, int length)
{
    // Integer samples convert to within full scale.
    if (! reader.usesFloatingPointData)
        return 0;

    if (readsUncompressedFrames (reader))
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clip (channels[c], channels[c], -loudestSample, loudestSample, length);

        return 0;
    }

    auto block = 1024; // what an Ogg Vorbis long block adds at its usual size

   #if JUCE_USE_MP3AUDIOFORMAT
    if (isReadBy<juce::MP3AudioFormat> (reader))
        block = structure.mpegFrameSamples > 0 ? structure.mpegFrameSamples : 1152;
   #else
    juce::ignoreUnused (structure);
   #endif

    int silenced = 0;

    for (int start = 0; start < length; start += block)
    {
        const auto n = juce::jmin (block, length - start);
        bool beyond = false;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c] + start, n);
            beyond = beyond || range.getStart() < -loudestSample || range.getEnd() > loudestSample;
        }

        if (beyond)
        {
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::clear (channels[c] + start, n);

            ++silenced;
        }
    }

    return silenced;
}
