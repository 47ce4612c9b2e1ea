#include "ReaderLimits.h"

bool readsUncompressedFrames (const juce::AudioFormatReader& reader)
{
    return isReadBy<juce::WavAudioFormat> (reader) || isReadBy<juce::AiffAudioFormat> (reader);
}

bool hasChannelCountOfAFormat (const juce::AudioFormatReader& reader)
{
    return reader.numChannels <= 65535;
}

bool readerConvertsSampleWidth (const juce::AudioFormatReader& reader)
{
    const auto bits = reader.bitsPerSample;
    return bits == 32 || (! reader.usesFloatingPointData && (bits == 8 || bits == 16 || bits == 24));
}

bool readerCanReadFramesOf (int bytesPerFrame)
{
    return bytesPerFrame > 0 && bytesPerFrame <= 480 * 3 * 4;
}

bool lengthFitsInBytes (const juce::AudioFormatReader& reader, juce::int64 length, juce::int64 bytes)
{
    if (length <= 0 || bytes < 0)
        return true; // an unknown size leaves only the other caps

    // A FLAC frame takes at least 8 bytes (its header with a CRC, and the
    // closing CRC) for at most 65536 samples; an Ogg Vorbis packet takes at
    // least a byte for at most 4096 new samples. The MP3 reader counts the
    // frames it finds, and bounds its length itself.
    juce::int64 framesPerByte = 8192; // FLAC, and any other reader: the loosest of these

    if (isReadBy<juce::OggVorbisAudioFormat> (reader))
        framesPerByte = 4096;

    // Divided rather than multiplied, so that no size can overflow.
    return (length - 1) / framesPerByte < bytes;
}
