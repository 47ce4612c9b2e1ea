#include "AudioFileChecks.h"
#include "material/MpegFrames.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <initializer_list>
#include <limits>
#include <utility>

namespace
{
    int chunkName (const char* text) { return (int) juce::ByteOrder::littleEndianInt (text); }

    bool isOneOf (int type, std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            if (type == chunkName (name))
                return true;

        return false;
    }

    /** What JUCE's WAV reader makes of a "fmt " chunk. */
    struct WavFormat
    {
        int bytesPerFrame = 0; // 0: a sample format it cannot read
        bool oggVorbis = false;
        bool readable = true;  // false where the reader's own arithmetic fails
    };

    WavFormat readWavFormat (juce::InputStream& in, juce::uint32 length)
    {
        WavFormat result;
        const auto format = (unsigned short) in.readShort();
        const auto numChannels = (unsigned int) in.readShort();
        const auto sampleRate = in.readInt();
        const auto bytesPerSecond = in.readInt();
        in.skipNextBytes (2);
        const auto bitsPerSample = (unsigned int) (int) in.readShort();

        if (bitsPerSample > 64 && sampleRate != 0)
        {
            // The reader divides one by the other: the one quotient an int cannot hold ends the process.
            if (sampleRate == -1 && bytesPerSecond == std::numeric_limits<int>::min())
                return { 0, false, false };

            result.bytesPerFrame = bytesPerSecond / sampleRate;
        }
        else
        {
            result.bytesPerFrame = (int) (numChannels * bitsPerSample / 8);
        }

        if (format == 0xfffe)
        {
            // The sub-format's GUID as the file stores it: PCM, float or ambisonic PCM.
            static const juce::uint8 readable[][16] = {
                { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 },
                { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 },
                { 1, 0, 0, 0, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0, 0, 0 },
            };

            in.skipNextBytes (8);
            juce::uint8 guid[16] {};
            in.read (guid, 16);

            const auto known = [&guid] (const juce::uint8* g) { return std::memcmp (guid, g, 16) == 0; };

            if (length < 40 || std::none_of (std::begin (readable), std::end (readable), known))
                result.bytesPerFrame = 0;
        }
        else if (format == 0x674f || format == 0x6750 || format == 0x6751
                 || format == 0x676f || format == 0x6770 || format == 0x6771)
        {
            result.oggVorbis = true;
        }
        else if (format != 1 && format != 3)
        {
            result.bytesPerFrame = 0;
        }

        return result;
    }

    /** Walks a WAV or RF64 file's chunks, from just behind "RIFF" or "RF64", as
        JUCE's reader does: where its frames lie, and whether the chunks the
        reader takes whole into memory, at the size each states, fit the file. */
    bool walkRiffChunks (juce::InputStream& in, juce::int64 start, bool rf64, juce::int64 total, UncompressedFrames& frames)
    {
        auto end = (juce::uint64) (juce::uint32) in.readInt() + (juce::uint64) in.getPosition();
        juce::int64 dataLength = 0;
        int bytesPerFrame = 0;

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
            in.setPosition (chunkEnd);
        }

        while ((juce::uint64) in.getPosition() < end && ! in.isExhausted())
        {
            const auto type = in.readInt();
            const auto length = (juce::uint32) in.readInt();
            auto chunkEnd = in.getPosition() + length + (length & 1);

            if (type == chunkName ("fmt "))
            {
                const auto format = readWavFormat (in, length);

                if (! format.readable)
                    return false;

                if (format.oggVorbis)
                    return true; // for the Ogg Vorbis reader

                bytesPerFrame = format.bytesPerFrame;
            }
            else if (type == chunkName ("data"))
            {
                if (! rf64)
                {
                    dataLength = length;
                }
                else if (dataLength > 0)
                {
                    // The reader steps over the 64-bit size: it must not overflow there.
                    if (dataLength > std::numeric_limits<juce::int64>::max() - in.getPosition() - 1)
                        return false;

                    chunkEnd = in.getPosition() + dataLength + (dataLength & 1);
                }

                frames.start = in.getPosition();
                frames.statedFrames = bytesPerFrame > 0 ? (juce::uint64) dataLength / (juce::uint64) bytesPerFrame : 0;
            }
            else if (isOneOf (type, { "bext", "smpl", "inst", "INST", "cue " }))
            {
                if (length > total)
                    return false;
            }
            else if (! isOneOf (type, { "axml", "iXML", "LIST", "acid", "Trkn" }) && chunkEnd <= in.getPosition())
            {
                break; // where the reader stops, on an empty chunk of a kind it does not know
            }

            in.setPosition (chunkEnd);
        }

        frames.bytesPerFrame = bytesPerFrame;
        return true;
    }

    /** Walks an AIFF file's chunks, from just behind "FORM", as JUCE's reader
        does: where its frames lie, and whether the "INST" chunk, which the
        reader takes whole into memory, fits the file. */
    bool walkAiffChunks (juce::InputStream& in, juce::int64 total, UncompressedFrames& frames)
    {
        const auto end = (juce::int64) in.readIntBigEndian() + in.getPosition();
        const auto kind = in.readInt();

        if (kind != chunkName ("AIFF") && kind != chunkName ("AIFC"))
            return true;

        bool hasVersion = false, hasSound = false, hasCommon = false;
        int bytesPerFrame = 0;

        while (in.getPosition() < end && ! in.isExhausted())
        {
            const auto type = in.readInt();
            const auto length = (juce::uint32) in.readIntBigEndian();
            const auto chunkEnd = in.getPosition() + length;

            if (type == chunkName ("FVER"))
            {
                hasVersion = true;
                const auto version = in.readIntBigEndian();

                if (version != 0 && version != (int) 0xa2805140)
                    break;
            }
            else if (type == chunkName ("COMM"))
            {
                hasCommon = true;
                const auto numChannels = (unsigned int) in.readShortBigEndian();
                frames.statedFrames = (juce::uint32) in.readIntBigEndian();
                const auto bitsPerSample = (unsigned int) in.readShortBigEndian();
                bytesPerFrame = (int) ((numChannels * bitsPerSample) >> 3);

                juce::uint8 rate[2] {};
                in.read (rate, 2);

                // The reader stops at a rate beyond its reach.
                if ((rate[0] & 0x80) != 0 || rate[0] <= 0x3f || rate[0] > 0x40 || (rate[0] == 0x40 && rate[1] > 0x1c))
                    break;
            }
            else if (type == chunkName ("SSND"))
            {
                hasSound = true;
                const auto offset = in.readIntBigEndian();
                frames.start = in.getPosition() + 4 + offset;
                frames.statedFrames = bytesPerFrame > 0 ? juce::jmin (frames.statedFrames, (juce::uint64) length / (juce::uint64) bytesPerFrame)
                                                        : 0;
            }
            else if (type == chunkName ("INST"))
            {
                if (length > total)
                    return false;
            }
            else if (! isOneOf (type, { "MARK", "COMT", "basc", "cate" })
                     && ((hasVersion && hasSound && hasCommon) || chunkEnd < in.getPosition()))
            {
                break;
            }

            in.setPosition (chunkEnd + (chunkEnd & 1));
        }

        frames.bytesPerFrame = bytesPerFrame;
        return true;
    }

    /** Looks for a FLAC file's "fLaC" signature as libFLAC does: on past any
        bytes before it, skipping an ID3v2 tag, until a frame's sync code (then
        the file has no metadata). Leaves the stream just behind the signature. */
    bool findFlacSignature (juce::InputStream& in)
    {
        juce::BufferedInputStream bytes (&in, 1 << 16, false);
        const auto next = [&bytes]() -> int { return bytes.isExhausted() ? -1 : (int) (juce::uint8) bytes.readByte(); };
        static const char signature[] = "fLaC", tag[] = "ID3";
        int matched = 0, tagMatched = 0, cached = -1;

        for (;;)
        {
            auto x = cached >= 0 ? std::exchange (cached, -1) : next();

            if (x < 0)
                return false;

            if (x == (juce::uint8) signature[matched])
            {
                tagMatched = 0;

                if (++matched == 4)
                    break;

                continue;
            }

            if (tagMatched >= 3)
                return false;

            if (x == (juce::uint8) tag[tagMatched])
            {
                matched = 0;

                if (++tagMatched == 3)
                {
                    // Version and flags, then a size of four 7-bit bytes; no footer.
                    bytes.skipNextBytes (3);
                    juce::int64 size = 0;

                    for (int i = 0; i < 4; ++i)
                        size = size << 7 | (next() & 0x7f);

                    bytes.skipNextBytes (size);
                }

                continue;
            }

            tagMatched = 0;

            if (x == 0xff)
            {
                x = next();

                if (x == 0xff)
                    cached = x;
                else if (x >> 1 == 0x7c)
                    return false;
            }

            matched = 0;
        }

        in.setPosition (bytes.getPosition());
        return true;
    }

    /** The metadata blocks of a FLAC file: libFLAC sizes its seek table from
        the length its block states, and JUCE's reader sizes its buffer anew for
        the channels and block size of every STREAMINFO block, of which a file
        has one, the first. */
    bool flacBlocksFit (juce::InputStream& in, juce::int64 total)
    {
        if (! findFlacSignature (in))
            return true;

        for (bool last = false, first = true; ! last && ! in.isExhausted(); first = false)
        {
            juce::uint8 header[4] {};
            in.read (header, 4);
            last = (header[0] & 0x80) != 0;
            const auto length = (juce::int64) (header[1] << 16 | header[2] << 8 | header[3]);

            if (length > total || ((header[0] & 0x7f) == 0 && ! first))
                return false;

            in.setPosition (in.getPosition() + length);
        }

        return true;
    }

    /** The first MPEG audio frame header, behind any ID3v2 tag, found as JUCE's
        MP3 reader finds it: the samples its frames hold, and its rate. */
    void readMpegFrame (juce::InputStream& in, juce::int64 start, FileStructure& structure)
    {
        juce::uint8 tag[10] {};
        in.read (tag, 10);

        // JUCE's reader skips a tag whose size is well-formed, and nothing else.
        if (std::memcmp (tag, "ID3", 3) == 0 && tag[4] != 0xff && ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) == 0)
            in.setPosition (start + 10 + (tag[6] << 21 | tag[7] << 14 | tag[8] << 7 | tag[9]));
        else
            in.setPosition (start);

        // It looks no further than 32 KiB on.
        juce::MemoryBlock scanned;
        in.readIntoMemoryBlock (scanned, 32768 + 1);
        const auto* bytes = static_cast<const juce::uint8*> (scanned.getData());

        for (size_t i = 0; i + 4 <= scanned.getSize(); ++i)
        {
            const auto header = juce::ByteOrder::bigEndianInt (bytes + i);
            const auto layer = 4 - (int) ((header >> 17) & 3);
            const auto rateIndex = (int) ((header >> 10) & 3);

            if ((header & 0xffe00000) != 0xffe00000 || layer == 4 || ((header >> 12) & 15) == 15
                || rateIndex == 3 || (header & 3) == 2)
                continue;

            const bool mpeg25 = (header & (1 << 20)) == 0;
            const bool mpeg1 = ! mpeg25 && (header & (1 << 19)) != 0;
            static const int rates[] = { 44100, 48000, 32000 };

            structure.mpegSampleRate = rates[rateIndex] / (mpeg1 ? 1 : (mpeg25 ? 4 : 2));
            structure.mpegFrameSamples = layer == 1 ? 384 : (layer == 3 && ! mpeg1 ? 576 : 1152);
            return;
        }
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

    /** The whole frames the file's bytes hold from the start of its samples,
        held to what its header states (a program writing to a pipe cannot go
        back to fill in the sizes, and leaves a placeholder of gigabytes there). */
    juce::int64 heldFrames (const UncompressedFrames& frames, juce::int64 total)
    {
        if (frames.start < 0 || frames.start > total || frames.bytesPerFrame <= 0)
            return 0;

        const auto held = (juce::uint64) (total - frames.start) / (juce::uint64) frames.bytesPerFrame;
        return (juce::int64) juce::jmin (held, frames.statedFrames);
    }

    /** Whether a stated length is one that `bytes` bytes of a compressed file can
        code, so that a damaged header is refused before anything is allocated
        for it: the densest coding the format allows, since a long silence codes
        to almost nothing and must still load. A FLAC frame takes at least 8
        bytes (its header with a CRC, and the closing CRC) for at most 65536
        samples; an Ogg Vorbis packet takes at least a byte for at most 4096 new
        samples; the smallest MP3 frame JUCE's reader takes is 24 bytes (MPEG-2
        layer III at 8 kbit/s and 24 kHz), and it counts 1152 samples a frame. */
    bool bytesCanCode (const juce::AudioFormatReader& reader, juce::int64 length, juce::int64 bytes)
    {
        if (length <= 0 || bytes < 0)
            return true; // an unknown size leaves only the other caps

        juce::int64 framesPerByte = 8192; // FLAC, and any other reader: the loosest of these

        if (isReadBy<juce::OggVorbisAudioFormat> (reader))
            framesPerByte = 4096;
       #if JUCE_USE_MP3AUDIOFORMAT
        else if (isReadBy<juce::MP3AudioFormat> (reader))
            framesPerByte = 1152 / 24;
       #endif

        // Divided rather than multiplied, so that no size can overflow.
        return (length - 1) / framesPerByte < bytes;
    }

    /** Whether JUCE's WAV and AIFF readers can read frames of this size: they
        divide by it, and read whole frames through a block of 480 x 3 x 4 bytes.
        A frame of no bytes ends the process; one larger than that block never
        ends the read. */
    bool framesCanBeRead (int bytesPerFrame)
    {
        return bytesPerFrame > 0 && bytesPerFrame <= 480 * 3 * 4;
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
FileStructure readFileStructure (juce::InputStream& in)
{
    FileStructure structure;
    const auto total = in.getTotalLength();

    if (total < 0)
        return structure;

    const auto start = in.getPosition();
    const auto first = in.readInt();

    if (first == chunkName ("RIFF") || first == chunkName ("RF64"))
    {
        structure.fits = walkRiffChunks (in, start, first == chunkName ("RF64"), total, structure.frames);
    }
    else if (first == chunkName ("FORM"))
    {
        structure.fits = walkAiffChunks (in, total, structure.frames);
    }
    else
    {
        in.setPosition (start);
        structure.fits = flacBlocksFit (in, total);
        in.setPosition (start);
        readMpegFrame (in, start, structure);
    }

    in.setPosition (start);
    return structure;
}

juce::int64 lengthToLoad (const juce::AudioFormatReader& reader, const FileStructure& structure)
{
    const auto stated = reader.lengthInSamples;
    const auto total = reader.input->getTotalLength();

    // No format has room for more channels: JUCE's WAV and AIFF readers read
    // their 16-bit count as signed, and make billions of channels of a large one.
    if (! structure.fits || reader.numChannels > 65535)
        return -1;

    if (! isUncompressed (reader))
    {
       #if JUCE_USE_MP3AUDIOFORMAT
        // Without a frame count JUCE's MP3 reader guesses the length from the
        // first frame's size, and reads on past its guess: load what the frames hold.
        if (isReadBy<juce::MP3AudioFormat> (reader))
        {
            const auto frames = walkMpegFrames (*reader.input);

            if (! frames.statesFrameCount)
                return frames.samples > 0 && canHoldInMemory (frames.samples) && bytesCanCode (reader, frames.samples, total)
                           ? frames.samples : -1;
        }
       #endif

        if (! canHoldInMemory (stated) || ! bytesCanCode (reader, stated, total))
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

    const auto& frames = structure.frames;

    if (total < 0)
        return canHoldInMemory (stated) && (stated == 0 || framesCanBeRead (frames.bytesPerFrame)) ? stated : -1;

    // A header that states frames while the file holds not one is damaged.
    const auto length = heldFrames (frames, total);

    if (length == 0)
        return frames.statedFrames == 0 ? 0 : -1;

    return canHoldInMemory (length) && framesCanBeRead (frames.bytesPerFrame) ? length : -1;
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
