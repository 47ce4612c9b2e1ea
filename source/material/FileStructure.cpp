#include "FileStructure.h"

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

    /** The width in bits of the whole bytes that hold an integer sample of
        `bits`, when it is narrower than them; 0 when it is not, or when no
        reader converts samples that wide. */
    int wholeBitsHolding (unsigned int bits)
    {
        const auto whole = (bits + 7) / 8 * 8;
        return bits > 0 && bits < whole && whole <= 32 ? (int) whole : 0;
    }

    /** What JUCE's WAV reader makes of a "fmt " chunk. */
    struct WavFormat
    {
        int bytesPerFrame = 0; // 0: a sample format it cannot read
        bool oggVorbis = false;
        bool readable = true;  // false where the reader's own arithmetic fails
        NarrowSamples narrow;
    };

    WavFormat readWavFormat (juce::InputStream& in, juce::uint32 length)
    {
        WavFormat result;
        const auto format = (unsigned short) in.readShort();
        const auto numChannels = (unsigned int) in.readShort();
        const auto sampleRate = in.readInt();
        const auto bytesPerSecond = in.readInt();
        const auto blockAlign = (unsigned int) (unsigned short) in.readShort();
        const auto widthAt = in.getPosition();
        const auto bitsPerSample = (unsigned int) (int) in.readShort();
        bool integer = format == 1;

        if (bitsPerSample > 64 && sampleRate != 0)
        {
            // The reader divides one by the other: the one quotient an int cannot hold ends the process.
            if (sampleRate == -1 && bytesPerSecond == std::numeric_limits<int>::min())
                return { 0, false, false, {} };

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

            integer = ! known (readable[1]);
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

        // Narrow samples take the whole bytes of each: the frame's size says so.
        const auto wholeBits = wholeBitsHolding (bitsPerSample);

        if (integer && result.bytesPerFrame > 0 && wholeBits > 0 && blockAlign == numChannels * (unsigned int) wholeBits / 8)
            result.narrow = { widthAt, (int) bitsPerSample, wholeBits, false };

        return result;
    }

    /** Walks a WAV or RF64 file's chunks, from just behind "RIFF" or "RF64", as
        JUCE's reader does: where its frames lie, and whether the chunks the
        reader takes whole into memory, at the size each states, fit the file. */
    bool walkRiffChunks (juce::InputStream& in, juce::int64 start, bool rf64, juce::int64 total, UncompressedFrames& frames)
    {
        auto end = (juce::uint64) (juce::uint32) in.readInt() + (juce::uint64) in.getPosition();
        juce::int64 dataLength = 0;
        int bytesPerFrame = 0, formats = 0;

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
                frames.narrow = ++formats == 1 ? format.narrow : NarrowSamples();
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
        int bytesPerFrame = 0, commons = 0;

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
                const auto widthAt = in.getPosition();
                const auto bitsPerSample = (unsigned int) in.readShortBigEndian();
                bytesPerFrame = (int) ((numChannels * bitsPerSample) >> 3);

                juce::uint8 rate[2] {};
                in.read (rate, 2);

                // The reader stops at a rate beyond its reach.
                if ((rate[0] & 0x80) != 0 || rate[0] <= 0x3f || rate[0] > 0x40 || (rate[0] == 0x40 && rate[1] > 0x1c))
                    break;

                // Integer samples, unless AIFF-C names floats; each takes whole bytes.
                in.skipNextBytes (8);
                const auto compression = length > 18 ? in.readInt() : 0;
                const auto wholeBits = wholeBitsHolding (bitsPerSample);
                const bool integer = compression != chunkName ("fl32") && compression != chunkName ("FL32");

                frames.narrow = ++commons == 1 && integer && wholeBits > 0 ? NarrowSamples { widthAt, (int) bitsPerSample, wholeBits, true }
                                                                           : NarrowSamples();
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
        structure.statedSizesFit = walkRiffChunks (in, start, first == chunkName ("RF64"), total, structure.frames);
    }
    else if (first == chunkName ("FORM"))
    {
        structure.statedSizesFit = walkAiffChunks (in, total, structure.frames);
    }
    else
    {
        in.setPosition (start);
        structure.statedSizesFit = flacBlocksFit (in, total);
    }

    in.setPosition (start);
    return structure;
}
