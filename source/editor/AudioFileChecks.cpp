#include "AudioFileChecks.h"

#include <cstring>
#include <limits>

namespace
{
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
bool structureFitsItsFile (juce::InputStream& in)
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

bool lengthCanBeLoaded (const juce::AudioFormatReader& reader)
{
    const auto length = reader.lengthInSamples;

    return canHoldInMemory (length) && framesCanBeRead (reader, length)
        && bytesCanHold (reader, length, reader.input->getTotalLength());
}
