#include "LoadPolicy.h"
#include "ReaderLimits.h"

#if TARV_MPG123
 #include "Mpg123AudioFormat.h"
#endif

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
void registerDrawerFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();

   #if TARV_MPG123
    formats.registerFormat (new Mpg123AudioFormat(), false);
   #endif
}

juce::int64 lengthToLoad (const juce::AudioFormatReader& reader, const FileStructure& structure)
{
    const auto stated = reader.lengthInSamples;
    const auto total = reader.input->getTotalLength();

    if (! structure.statedSizesFit || ! hasChannelCountOfAFormat (reader))
        return -1;

    if (! readsUncompressedFrames (reader))
        return fitsInMemory (stated) && lengthFitsInBytes (reader, stated, total) ? stated : -1;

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

void holdWithinLoudest (const juce::AudioFormatReader& reader, float* const* channels, int numChannels, int length)
{
    // Integer samples convert to within full scale.
    if (! reader.usesFloatingPointData)
        return;

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::clip (channels[c], channels[c], -loudestSample, loudestSample, length);
}
