#include "MpegFrames.h"

#include <cstring>

namespace
{
    /** The stream's bytes, through a window that moves along with the walk. */
    class ByteWindow
    {
    public:
        static constexpr int size = 1 << 16;

        explicit ByteWindow (juce::InputStream& source) : in (source) {}

        /** Up to `count` bytes from `position` (`count` at most the window's
            size); `available` says how many there are before the stream ends. */
        const juce::uint8* bytes (juce::int64 position, int count, int& available)
        {
            jassert (count <= size);
            const bool inside = position >= start && position + count <= start + filled;

            if (! inside && ! (reachedEnd && position >= start))
            {
                start = position;
                filled = in.setPosition (position) ? juce::jmax (0, in.read (buffer, size)) : 0;
                reachedEnd = filled < size;
            }

            available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, start + filled - position);
            return buffer + juce::jlimit ((juce::int64) 0, (juce::int64) filled, position - start);
        }

        /** The `count` bytes from `position` into `dest`, as 0 past the stream's end. */
        void copy (juce::int64 position, juce::uint8* dest, int count)
        {
            int available = 0;
            const auto* from = bytes (position, count, available);
            std::memcpy (dest, from, (size_t) available);
            std::memset (dest + available, 0, (size_t) (count - available));
        }

        juce::uint32 bigEndianInt (juce::int64 position)
        {
            juce::uint8 word[4];
            copy (position, word, 4);
            return juce::ByteOrder::bigEndianInt (word);
        }

        bool exhausted (juce::int64 position)
        {
            int available = 0;
            bytes (position, 1, available);
            return available == 0;
        }

    private:
        juce::InputStream& in;
        juce::HeapBlock<juce::uint8> buffer { (size_t) size };
        juce::int64 start = 0;
        int filled = 0;
        bool reachedEnd = false;
    };

    /** Where the reader starts to look for frames: behind an ID3v2 tag whose size
        is well-formed, or at the start. */
    juce::int64 afterId3Tag (ByteWindow& window)
    {
        int available = 0;
        const auto* tag = window.bytes (0, 10, available);

        if (available == 10 && std::memcmp (tag, "ID3", 3) == 0 && tag[4] != 0xff
            && ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) == 0)
            return 10 + (tag[6] << 21 | tag[7] << 14 | tag[8] << 7 | tag[9]);

        return 0;
    }

    int layerOf (juce::uint32 header) { return 4 - (int) ((header >> 17) & 3); }
    bool isMpeg25 (juce::uint32 header) { return (header & (1 << 20)) == 0; }
    bool isLowSamplingFrequency (juce::uint32 header) { return isMpeg25 (header) || (header & (1 << 19)) == 0; }

    /** The samples a frame of this layer holds: MPEG-2 and 2.5 halve layer III's. */
    int samplesPerFrame (int layer, bool lsf) { return layer == 1 ? 384 : (layer == 3 && lsf ? 576 : 1152); }

    int sampleRateOf (juce::uint32 header)
    {
        static constexpr int frequencies[] = { 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000 };
        return frequencies[(int) ((header >> 10) & 3) + (isMpeg25 (header) ? 6 : (isLowSamplingFrequency (header) ? 3 : 0))];
    }

    /** Whether the reader takes four bytes for a frame header: once it has read
        one, only of the same layer (0: none yet). */
    bool isFrameHeader (juce::uint32 header, int layer)
    {
        const auto newLayer = layerOf (header);

        return (header & 0xffe00000) == 0xffe00000 && newLayer != 4 && (layer == 0 || newLayer == layer)
            && ((header >> 12) & 15) != 15 && ((header >> 10) & 3) != 3 && (header & 3) != 2;
    }

    /** The offset from `position` of the next frame header, looked for no
        further than the reader looks (32 KiB on), or -1. */
    int findFrameHeader (ByteWindow& window, juce::int64 position, int layer)
    {
        int available = 0;
        const auto* bytes = window.bytes (position, 32768 + 1, available);

        for (int i = 0; i + 4 <= available; ++i)
            if (isFrameHeader (juce::ByteOrder::bigEndianInt (bytes + i), layer))
                return i;

        return -1;
    }

    struct Frame
    {
        int layer = 0;       // 0: free format, which the reader cannot read
        bool lsf = false;    // MPEG-2 or 2.5
        bool crc = false;
        int bytes = 0;       // behind the header, as the reader reckons them

        int samples() const noexcept { return samplesPerFrame (layer, lsf); }
    };

    /** A frame header the reader found, read with its arithmetic. A layer III
        frame is never smaller than its side info, so the reader steps over
        exactly these bytes whatever the side info says. */
    Frame readFrame (juce::uint32 header)
    {
        static constexpr int kbps[2][3][16] = {
            { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
              { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
              { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
            { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } }
        };
        Frame frame;
        const auto bitrateIndex = (int) ((header >> 12) & 15);

        if (bitrateIndex == 0)
            return frame;

        frame.lsf = isLowSamplingFrequency (header);
        frame.layer = layerOf (header);
        frame.crc = ((header >> 16) & 1) == 0;

        const auto lsf = frame.lsf ? 1 : 0;
        const auto frequency = sampleRateOf (header);
        const auto padding = (int) ((header >> 9) & 1);
        const auto rate = kbps[lsf][frame.layer - 1][bitrateIndex];

        switch (frame.layer)
        {
            case 1:  frame.bytes = ((rate * 12000) / frequency + padding) * 4 - 4; break;
            case 2:  frame.bytes = (rate * 144000) / frequency + padding - 4; break;
            default: frame.bytes = (rate * 144000) / (frequency << lsf) + padding - 4; break;
        }

        return frame;
    }

    /** A Xing or Info tag as the reader reads it where it next looks for a frame:
        from the bytes there, whether they begin a frame or not. */
    struct VbrTag
    {
        bool found = false;
        bool countsFrames = false;
        juce::uint32 frames = 0;
        int bytes = 0; // what the reader steps over
    };

    VbrTag readVbrTag (ByteWindow& window, juce::int64 position)
    {
        juce::uint8 data[194];
        window.copy (position, data, (int) sizeof (data));

        VbrTag tag;

        if (((data[1] >> 1) & 3) != 1)
            return tag;

        static constexpr int bitRates[2][16] = {
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1 },
            { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1 },
        };
        static constexpr int sampleRates[3][4] = {
            { 22050, 24000, 16000, -1 },
            { 44100, 48000, 32000, -1 },
            { 11025, 12000, 8000, -1 },
        };

        const int type = (data[1] >> 3) & 1;
        const int mode = (data[3] >> 6) & 3;
        const int bitrate = bitRates[type][(data[2] >> 4) & 15];
        const int sampleRate = sampleRates[(data[1] >> 4) == 0xe ? 2 : type][(data[2] >> 2) & 3];
        const auto* at = data + (type != 0 ? (mode != 3 ? 36 : 21) : (mode != 3 ? 21 : 13));

        if (std::memcmp (at, "Xing", 4) != 0 && std::memcmp (at, "Info", 4) != 0)
            return tag;

        tag.found = true;
        tag.countsFrames = (juce::ByteOrder::bigEndianInt (at + 4) & 1) != 0;
        tag.frames = tag.countsFrames ? juce::ByteOrder::bigEndianInt (at + 8) : 0;
        tag.bytes = juce::jmax (((type + 1) * 72000 * bitrate) / sampleRate, 1);
        return tag;
    }

    /** How far back in earlier frames a layer III frame's main data begins. */
    int mainDataBegin (ByteWindow& window, juce::int64 sideInfo, const Frame& frame)
    {
        juce::uint8 bits[2];
        window.copy (sideInfo + (frame.crc ? 2 : 0), bits, 2);
        const auto word = bits[0] << 8 | bits[1];
        return frame.lsf ? word >> 8 : word >> 7;
    }
}

//==============================================================================
MpegFormat readFirstMpegFrame (juce::InputStream& in)
{
    const auto original = in.getPosition();
    ByteWindow window (in);
    const auto position = afterId3Tag (window);
    const auto offset = findFrameHeader (window, position, 0);
    MpegFormat format;

    if (offset >= 0)
    {
        const auto header = window.bigEndianInt (position + offset);
        format.frameSamples = samplesPerFrame (layerOf (header), isLowSamplingFrequency (header));
        format.sampleRate = sampleRateOf (header);
    }

    in.setPosition (original);
    return format;
}

MpegFrames walkMpegFrames (juce::InputStream& in)
{
    const auto original = in.getPosition();
    ByteWindow window (in);
    juce::int64 samples = 0;
    int statedFrames = 0;

    // The reader's state, as its decoder steps on. It decodes a frame in one
    // call and reads the rest of it at the start of the next block, which it
    // gives up on after ten calls that decode nothing; a call that leaves the
    // stream at its end fills the block with silence of its own.
    auto position = afterId3Tag (window);
    int layer = 0;
    bool started = false;  // a frame was read, or bytes before one skipped
    bool resynced = true;  // looks for a tag, once, where it next looks for a frame
    int calls = 0;

    for (;;)
    {
        const auto offset = findFrameHeader (window, position, layer);

        if (! started || resynced)
        {
            resynced = false;
            const auto tag = readVbrTag (window, position);

            if (tag.found)
            {
                if (tag.countsFrames)
                    statedFrames = (int) tag.frames;

                position += tag.bytes;

                if (++calls == 10 || window.exhausted (position))
                    break;

                continue;
            }
        }

        if (offset < 0)
            break;

        if (offset > 0)
        {
            position += offset;
            resynced = true;
            started = true;
        }

        const auto frame = readFrame (window.bigEndianInt (position));

        if (frame.layer == 0)
            break;

        layer = frame.layer;
        position += 4;
        bool decodesNothing = false;

        if (! started)
        {
            // Its first frame it decodes in a call of its own, and with nothing
            // before it, a layer III frame whose main data begins in an earlier
            // frame decodes to nothing.
            if (++calls == 10 || window.exhausted (position))
                break;

            decodesNothing = frame.layer == 3 && mainDataBegin (window, position, frame) > 0;
        }

        samples += decodesNothing ? 0 : frame.samples();
        started = true;
        position += frame.bytes;
        calls = 1;

        if (window.exhausted (position))
            break;
    }

    in.setPosition (original);
    return { statedFrames > 0, samples };
}
