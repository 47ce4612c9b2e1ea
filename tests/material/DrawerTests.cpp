#include "MaterialSupport.h"
#include "TestSupport.h"
#include "material/LoadPolicy.h"
#include "material/Mpg123AudioFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace tarv::test;

namespace
{
    constexpr int blockSize = 512;

    /** What loading a file may change, to show that a refused file changed none of it. */
    struct Observed
    {
        juce::String name, info;
        juce::uint64 length, position;
        juce::int64 play;
        const float* left;
        const float* right;

        bool operator== (const Observed& o) const
        {
            return name == o.name && info == o.info && length == o.length && position == o.position
                && play == o.play && left == o.left && right == o.right;
        }
    };

    void PrintTo (const Observed& o, std::ostream* os)
    {
        *os << o.name << " | " << o.info << " | length " << o.length << " position " << o.position << " play " << o.play;
    }

    class Drawer : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("tarv-material", {}, false);
            folder.createDirectory();

            processor = std::make_unique<TarvproAudioProcessor>();
            processor->setRateAndBufferSizeDetails (44100.0, blockSize);
            processor->prepareToPlay (44100.0, blockSize);
            setParameter (*processor, "source", 1.0f); // hear the material itself, unfiltered

            editor = std::make_unique<TarvproAudioProcessorEditor> (*processor);
            registerDrawerFormats (formats);
        }

        void TearDown() override
        {
            editor.reset();
            processor.reset();
            folder.deleteRecursively();
        }

        juce::File writeWav (const juce::String& name, int channels, int length, int bits = 24)
        {
            auto file = folder.getChildFile (name);
            juce::WavAudioFormat wav;
            EXPECT_TRUE (writeAudioFile (wav, file, makeSignal (channels, length), bits));
            return file;
        }

        bool load (const juce::File& file) { return editor->loadAudioFile (juce::URL (file)); }

        Observed observe() const
        {
            return { editor->drawer->fileNameLabel.getText(), editor->drawer->fileInfoLabel.getText(),
                     processor->fileLength.load(), processor->filePosition.load(), processor->playFile.load(),
                     processor->fileLeft.load(), processor->fileRight.load() };
        }

        juce::AudioBuffer<float> runBlock()
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            return buffer;
        }

        /** The next block carries the loaded file from the frame after `position`, as the audio path plays it. */
        void expectNextBlockPlaysFrom (juce::uint64 position)
        {
            const auto length = processor->fileLength.load();
            ASSERT_GT (length, 0u);
            const auto block = runBlock();

            for (int j = 0; j < blockSize; ++j)
            {
                position = (position + 1) % length;
                ASSERT_EQ (block.getSample (0, j), processor->fileLeft.load()[position]) << "frame " << j;
                ASSERT_EQ (block.getSample (1, j), processor->fileRight.load()[position]) << "frame " << j;
            }
        }

        /** The bytes as a local file and as the loopback server serves them: the two ways a file arrives. */
        std::array<juce::URL, 2> bothSources (LoopbackHttpServer& server, const juce::String& name, const juce::MemoryBlock& bytes)
        {
            const auto file = folder.getChildFile (name);
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            server.setReply ("/" + name, { 200, bytes });
            return { juce::URL (file), juce::URL (server.baseUrl() + "/" + name) };
        }

        /** Whether `source` loaded, and the largest single allocation made meanwhile. */
        std::pair<bool, size_t> loadMeasuringAllocations (const juce::URL& source)
        {
            LargestAllocation allocation;
            const bool loaded = editor->loadAudioFile (source);
            return { loaded, allocation.bytes() };
        }

        /** What the format's own reader decodes from the file, to the length it
            states or to `length`: the loader must hold exactly this. */
        juce::AudioBuffer<float> decodeDirectly (const juce::File& file, int length = -1)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

            if (reader == nullptr)
                return {};

            juce::AudioBuffer<float> buffer ((int) reader->numChannels, length >= 0 ? length : (int) reader->lengthInSamples);
            reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
            return buffer;
        }

        juce::File folder;
        juce::AudioFormatManager formats;
        std::unique_ptr<TarvproAudioProcessor> processor;
        std::unique_ptr<TarvproAudioProcessorEditor> editor;
    };

    juce::uint8* bytesOf (juce::MemoryBlock& block) { return static_cast<juce::uint8*> (block.getData()); }

    /** The offset of the first `tag` in `bytes`, or -1. */
    int find (const juce::MemoryBlock& bytes, const char* tag)
    {
        const auto text = std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize());
        const auto found = text.find (tag, 0, 4);
        return found == std::string_view::npos ? -1 : (int) found;
    }

    /** Writes `size` bytes of `value` at `offset`. */
    void put (juce::MemoryBlock& bytes, int offset, juce::uint64 value, int size, bool bigEndian)
    {
        ASSERT_GE (offset, 0);
        ASSERT_LE ((size_t) (offset + size), bytes.getSize());

        for (int i = 0; i < size; ++i)
            bytesOf (bytes)[offset + i] = (juce::uint8) (value >> (8 * (bigEndian ? size - 1 - i : i)));
    }

    /** STREAMINFO's 36-bit sample count sits in the low bits of the 8 bytes at offset 18. */
    void setFlacLength (juce::MemoryBlock& bytes, juce::uint64 samples)
    {
        const auto value = juce::ByteOrder::bigEndianInt64 (bytesOf (bytes) + 18);
        put (bytes, 18, (value & ~(juce::uint64) 0xFFFFFFFFFull) | samples, 8, true);
    }

    /** Moves the last Ogg page's granule position by `extra` samples and mends the page's checksum. */
    void lengthenOgg (juce::MemoryBlock& bytes, juce::int64 extra)
    {
        const auto text = std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize());
        const auto page = (int) text.rfind ("OggS");
        ASSERT_GE (page, 0);

        const auto granule = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytesOf (bytes) + page + 6);
        put (bytes, page + 6, (juce::uint64) (granule + extra), 8, false);
        put (bytes, page + 22, 0, 4, false);

        juce::uint32 crc = 0;

        for (auto i = (size_t) page; i < bytes.getSize(); ++i)
        {
            crc ^= (juce::uint32) bytesOf (bytes)[i] << 24;

            for (int k = 0; k < 8; ++k)
                crc = (crc << 1) ^ ((crc & 0x80000000u) != 0 ? 0x04c11db7u : 0u);
        }

        put (bytes, page + 22, crc, 4, false);
    }

    /** A WAV "fmt " chunk for 16-bit stereo at 44.1 kHz, in the given format. */
    void writeFmtChunk (juce::MemoryOutputStream& out, short formatTag)
    {
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (formatTag);
        out.writeShort (2);
        out.writeInt (44100);
        out.writeInt (44100 * 4);
        out.writeShort (4);
        out.writeShort (16);
    }

    /** An RF64 file's header, stating `dataBytes` of 16-bit stereo samples, followed by `samples`. */
    juce::MemoryBlock rf64 (juce::uint64 dataBytes, const juce::MemoryBlock& samples = {})
    {
        juce::MemoryOutputStream out;
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 ((juce::int64) (dataBytes + 36 + 8 + 16 + 8));
        out.writeInt64 ((juce::int64) dataBytes);
        out.writeInt64 ((juce::int64) (dataBytes / 4));
        out.writeInt (0);
        writeFmtChunk (out, 1); // PCM
        out.write ("data", 4);
        out.writeInt (-1);
        out << samples;
        return out.getMemoryBlock();
    }

    float rms (const float* samples, juce::uint64 count)
    {
        double sum = 0.0;

        for (juce::uint64 i = 0; i < count; ++i)
            sum += (double) samples[i] * samples[i];

        return count == 0 ? 0.0f : (float) std::sqrt (sum / (double) count);
    }

    /** Whether `count` loaded samples of both channels from `from` on are the
        reference's from `referenceFrom` on (its last channel for the right),
        scaled by `gain` and held within +-2: within a step of the 16-bit
        reference and the rounding by which two MP3 decoders differ. */
    ::testing::AssertionResult matchesReference (const Observed& loaded, int from, const juce::AudioBuffer<float>& reference,
                                                 int referenceFrom, int count, float gain = 1.0f)
    {
        constexpr float tolerance = 1.5e-4f;
        const auto last = reference.getNumChannels() - 1;

        if (from + count > (int) loaded.length || referenceFrom + count > reference.getNumSamples())
            return ::testing::AssertionFailure() << "fewer samples than compared";

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < count; ++i)
            {
                const auto expected = juce::jlimit (-2.0f, 2.0f, gain * reference.getSample (juce::jmin (c, last), referenceFrom + i));
                const auto actual = (c == 0 ? loaded.left : loaded.right)[from + i];

                if (std::abs (actual - expected) > tolerance)
                    return ::testing::AssertionFailure() << "channel " << c << " sample " << from + i << ": " << actual
                                                         << " where the reference has " << expected;
            }
        }

        return ::testing::AssertionSuccess();
    }

    /** All the MP3 reader decodes of the file, read in order from its start on,
        past the length it counted, to the last frame it finds; no channels
        when it finds none. */
    juce::AudioBuffer<float> decodeEveryMpegFrame (const juce::File& file)
    {
        Mpg123AudioFormat mp3;
        std::unique_ptr<juce::AudioFormatReader> opened (mp3.createReaderFor (file.createInputStream().release(), true));
        juce::AudioBuffer<float> decoded;

        if (auto* reader = dynamic_cast<Mpg123Reader*> (opened.get()))
        {
            constexpr int block = 4096;

            for (int done = 0; ! reader->reachedEnd(); done += block)
            {
                decoded.setSize ((int) reader->numChannels, done + block, true);
                reader->read (&decoded, done, block, done, true, true);
            }
        }

        return decoded;
    }
}

//==============================================================================
TEST_F (Drawer, EveryRegisteredFormatLoadsAndPlaysFromItsStart)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        const char* name;
        juce::AudioFormat* format; // nullptr: the committed MP3
        int bits;
        float tolerance;          // against the written signal; < 0 for lossy formats
    };

    const Case cases[] = {
        { "tone.wav", &wav, 16, 1.0f / 16384.0f },
        { "tone.aif", &aiff, 24, 1.0f / 4194304.0f },
        { "tone.flac", &flac, 24, 1.0f / 4194304.0f },
        { "tone.ogg", &ogg, 16, -1.0f },
        { "tone.mp3", nullptr, 0, -1.0f },
    };

    const int length = 44100;
    const auto signal = makeSignal (2, length);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto file = c.format != nullptr ? folder.getChildFile (c.name) : mp3Fixture();

        if (c.format != nullptr)
        {
            ASSERT_TRUE (writeAudioFile (*c.format, file, signal, c.bits, c.format == &ogg ? 8 : 0));
        }

        const auto reference = decodeDirectly (file);
        ASSERT_EQ (reference.getNumChannels(), 2);
        ASSERT_GT (reference.getNumSamples(), 0);

        ASSERT_TRUE (load (file));

        const auto loaded = observe();
        EXPECT_EQ (loaded.name, c.name);
        EXPECT_EQ (loaded.info, "Length: " + juce::String (reference.getNumSamples()) + "; Ch: 2");
        EXPECT_EQ (loaded.length, (juce::uint64) reference.getNumSamples());
        EXPECT_EQ (loaded.position, 0u);
        EXPECT_EQ (loaded.play, 1);

        for (int i = 0; i < reference.getNumSamples(); ++i)
        {
            ASSERT_EQ (loaded.left[i], reference.getSample (0, i)) << i;
            ASSERT_EQ (loaded.right[i], reference.getSample (1, i)) << i;
        }

        if (c.tolerance > 0.0f)
        {
            ASSERT_EQ (reference.getNumSamples(), length);

            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (loaded.left[i], signal.getSample (0, i), c.tolerance) << i;
        }

        // A tone, not silence, on both channels.
        EXPECT_GT (rms (loaded.left, loaded.length), 0.2f);
        EXPECT_GT (rms (loaded.right, loaded.length), 0.2f);

        expectNextBlockPlaysFrom (0);
    }
}

TEST_F (Drawer, SixChannelFilePlaysItsFirstTwoChannels)
{
    const auto file = writeWav ("six.wav", 6, 3000);
    ASSERT_TRUE (load (file));

    const auto loaded = observe();
    EXPECT_EQ (loaded.info, "Length: 3000; Ch: 6");
    ASSERT_EQ (loaded.length, 3000u);

    const auto reference = decodeDirectly (file);

    for (int i = 0; i < 3000; ++i)
    {
        ASSERT_EQ (loaded.left[i], reference.getSample (0, i));
        ASSERT_EQ (loaded.right[i], reference.getSample (1, i));
    }
}

TEST_F (Drawer, FileOfHundredsOfChannelsPlaysItsFirstTwo)
{
    // An extensible WAV file of 300 channels whose mask names none: more than
    // JUCE's channel layouts hold (the audio fuzzer's finding; tests/ubsan.supp
    // names the place in JUCE). Written by hand: JUCE's writer meets the same.
    constexpr int channels = 300, frames = 1000;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (4 + 48 + 8 + channels * 2 * frames);
    out.write ("WAVEfmt ", 8);
    out.writeInt (40);
    out.writeShort ((short) 0xfffe);
    out.writeShort (channels);
    out.writeInt (44100);
    out.writeInt (44100 * channels * 2);
    out.writeShort (channels * 2);
    out.writeShort (16);
    out.writeShort (22);
    out.writeShort (16);
    out.writeInt (0); // no speakers named
    const juce::uint8 pcm[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    out.write (pcm, sizeof (pcm));
    out.write ("data", 4);
    out.writeInt (channels * 2 * frames);

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.writeShort ((short) (c == 0 ? 16384 : c == 1 ? -16384 : 1000));

    const auto file = folder.getChildFile ("hundreds.wav");
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    ASSERT_TRUE (load (file));

    const auto loaded = observe();
    EXPECT_EQ (loaded.info, "Length: 1000; Ch: 300");
    ASSERT_EQ (loaded.length, (juce::uint64) frames);

    for (int i = 0; i < frames; ++i)
    {
        ASSERT_EQ (loaded.left[i], 0.5f) << i;
        ASSERT_EQ (loaded.right[i], -0.5f) << i;
    }
}

TEST_F (Drawer, MonoFilePlaysOnBothChannels)
{
    ASSERT_TRUE (load (writeWav ("mono.wav", 1, 5000)));

    const auto loaded = observe();
    EXPECT_EQ (loaded.info, "Length: 5000; Ch: 1");
    ASSERT_EQ (loaded.length, 5000u);
    EXPECT_GT (rms (loaded.left, 5000), 0.2f);

    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (loaded.right[i], loaded.left[i]) << i;

    const auto block = runBlock();
    EXPECT_GT (block.getRMSLevel (1, 0, blockSize), 0.2f);
}

TEST_F (Drawer, NonFiniteSamplesOfAFloatFileAreSilenced)
{
    auto samples = makeSignal (2, 1000);
    samples.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    samples.setSample (1, 20, std::numeric_limits<float>::infinity());

    juce::WavAudioFormat wav;
    const auto file = folder.getChildFile ("float.wav");
    ASSERT_TRUE (writeAudioFile (wav, file, samples, 32));
    ASSERT_TRUE (load (file));

    const auto loaded = observe();
    EXPECT_EQ (loaded.left[10], 0.0f);
    EXPECT_EQ (loaded.right[20], 0.0f);
    EXPECT_EQ (loaded.left[11], samples.getSample (0, 11));
}

TEST_F (Drawer, EmptyFileIsShownButNothingPlays)
{
    ASSERT_TRUE (load (writeWav ("first.wav", 2, 4000)));
    runBlock();

    ASSERT_TRUE (load (writeWav ("empty.wav", 2, 0)));

    const auto loaded = observe();
    EXPECT_EQ (loaded.name, "empty.wav");
    EXPECT_EQ (loaded.info, "Length: 0; Ch: 2");
    EXPECT_EQ (loaded.length, 0u);
    EXPECT_EQ (loaded.play, 1);

    // The file that played before has stopped.
    EXPECT_EQ (runBlock().getMagnitude (0, blockSize), 0.0f);
}

TEST_F (Drawer, UnreadableOrDamagedFilesChangeNothingAndTheAudioGoesOn)
{
    ASSERT_TRUE (load (writeWav ("good.wav", 2, 20000)));
    runBlock();
    runBlock();
    const auto before = observe();

    auto writeBytes = [this] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };

    juce::MemoryBlock noise (8192);
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());

    // Frames JUCE's readers cannot read: of no bytes (from the audio fuzzer: a
    // division by zero), and of more than their block of 5760 bytes (a read that
    // never ends), with the samples they state all there; and a rate the WAV
    // reader's own division cannot take.
    auto aiff = [] (int channels, int bits, int frames, bool withSound)
    {
        const auto soundBytes = channels * bits / 8 * frames;
        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        out.writeIntBigEndian (4 + 8 + 18 + (withSound ? 16 + soundBytes : 0));
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian (frames);
        out.writeShortBigEndian ((short) bits);
        const juce::uint8 rate44100[] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate44100, sizeof (rate44100));

        if (withSound)
        {
            out.write ("SSND", 4);
            out.writeIntBigEndian (8 + soundBytes);
            out.writeRepeatedByte (0, (size_t) (8 + soundBytes));
        }

        return out.getMemoryBlock();
    };

    // A negative bit depth (beyond 64 to JUCE's reader) has the reader take a
    // frame's bytes from the bytes a second over the rate.
    auto wav = [] (int channels, int bits, int frames, int rate = 44100, int bytesPerSecond = 0)
    {
        const auto frameBytes = bits >= 0 ? channels * bits / 8 : (rate > 0 ? bytesPerSecond / rate : 0);
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (4 + 24 + 8 + frameBytes * frames);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (rate);
        out.writeInt (bytesPerSecond != 0 ? bytesPerSecond : rate * frameBytes);
        out.writeShort ((short) frameBytes);
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt (frameBytes * frames);
        out.writeRepeatedByte (0, (size_t) (frameBytes * frames));
        return out.getMemoryBlock();
    };

    // ffmpeg writes an AIFF file to a pipe with every size 0: FORM, COMM's
    // frame count and SSND. JUCE's reader finds no channels in it.
    auto pipedAiff = aiff (2, 16, 1000, true);
    put (pipedAiff, 4, 0, 4, true);
    put (pipedAiff, find (pipedAiff, "COMM") + 10, 0, 4, true);
    put (pipedAiff, find (pipedAiff, "SSND") + 4, 0, 4, true);

    const juce::File files[] = {
        writeBytes ("ffmpeg-pipe.aif", pipedAiff),
        writeBytes ("no-bits.aif", aiff (2, 0, 96, false)),
        writeBytes ("negative-channels.aif", aiff (0x8126, 0, 0, true)), // an audio fuzz finding: "Ch: -32474"
        writeBytes ("wide-frame.aif", aiff (2881, 16, 4, true)),
        writeBytes ("wide-frame.wav", wav (2881, 16, 4)),
        writeBytes ("wide-frame-by-rate.wav", wav (1500, -1, 4, 1, 5761)), // 30 bits a sample, but 5761 bytes a frame
        writeBytes ("rate-minus-one.wav", wav (2, -1, 0, -1, std::numeric_limits<int>::min())), // a quotient no int holds
        writeBytes ("noise.wav", noise),
        writeBytes ("noise.mp3", noise),
        writeBytes ("noise.aif", noise),
        writeBytes ("nothing.wav", {}),
        writeBytes ("text.ogg", juce::MemoryBlock ("not an audio file", 17)),
        folder.getChildFile ("missing.wav"),
    };

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        EXPECT_FALSE (load (file));
        EXPECT_EQ (observe(), before);
    }

    EXPECT_FALSE (editor->loadAudioFile (juce::URL()));
    EXPECT_EQ (observe(), before);

    expectNextBlockPlaysFrom (before.position);
}

TEST_F (Drawer, UncompressedFileLoadsTheWholeFramesItsBytesHold)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    // Honest files of three seconds: each row below holds their samples, or the
    // first of them, under a header that states more.
    constexpr int frames = 3 * 44100;

    struct Honest
    {
        juce::MemoryBlock bytes;
        juce::AudioBuffer<float> samples; // as the format's own reader decodes them
        int bytesPerFrame;
        bool bigEndian; // AIFF
    };

    auto honest = [&] (juce::AudioFormat& format, const juce::String& name, int channels, int bits)
    {
        const auto file = folder.getChildFile ("honest-" + name);
        Honest h;
        EXPECT_TRUE (writeAudioFile (format, file, makeSignal (channels, frames), bits));
        EXPECT_TRUE (file.loadFileAsData (h.bytes));
        h.samples = decodeDirectly (file);
        h.bytesPerFrame = channels * bits / 8;
        h.bigEndian = &format == &aiff;
        EXPECT_EQ (h.samples.getNumSamples(), frames);
        return h;
    };

    const auto wav16 = honest (wav, "16.wav", 2, 16);
    const auto wav24 = honest (wav, "24.wav", 2, 24);
    const auto wavFloat = honest (wav, "float.wav", 2, 32);
    const auto wav8Mono = honest (wav, "8-mono.wav", 1, 8);
    const auto aiff16 = honest (aiff, "16.aif", 2, 16);
    const auto aiff24 = honest (aiff, "24.aif", 2, 24);
    const auto aiff8Mono = honest (aiff, "8-mono.aif", 1, 8);

    // The samples sit last in the files JUCE's writers make: keeps `kept` whole
    // frames and `extraBytes` of the next.
    auto cut = [] (const Honest& h, int kept, int extraBytes = 0)
    {
        auto bytes = h.bytes;
        const auto header = (int) bytes.getSize() - frames * h.bytesPerFrame;
        bytes.setSize ((size_t) (header + kept * h.bytesPerFrame + extraBytes));
        return bytes;
    };

    // Sizes a program writing to a pipe leaves, as it cannot go back to fill them in.
    auto wavSizes = [] (juce::MemoryBlock bytes, juce::uint32 riff, juce::uint32 data)
    {
        put (bytes, 4, riff, 4, false);
        put (bytes, find (bytes, "data") + 4, data, 4, false);
        return bytes;
    };

    auto aiffSizes = [] (juce::MemoryBlock bytes, juce::uint32 form, juce::uint32 commFrames, juce::uint32 sound)
    {
        put (bytes, 4, form, 4, true);
        put (bytes, find (bytes, "COMM") + 10, commFrames, 4, true);
        put (bytes, find (bytes, "SSND") + 4, sound, 4, true);
        return bytes;
    };

    auto samplesOf = [] (const Honest& h, int kept)
    {
        juce::MemoryBlock pcm (h.bytes);
        pcm.removeSection (0, pcm.getSize() - (size_t) (frames * h.bytesPerFrame));
        pcm.setSize ((size_t) (kept * h.bytesPerFrame));
        return pcm;
    };

    // The first `kept` frames with honest sizes, then chunks a writer puts after
    // the samples (tag and body), each odd-sized one and the samples followed by
    // a pad byte: bytes that are in the file but are no frames of it.
    using Chunk = std::pair<const char*, std::string_view>;

    auto withChunksAfter = [&] (const Honest& h, int kept, std::initializer_list<Chunk> chunks)
    {
        const auto bigEndian = h.bigEndian;
        const auto sampleBytes = (juce::uint32) (kept * h.bytesPerFrame);
        auto bytes = bigEndian ? aiffSizes (cut (h, kept), 0, (juce::uint32) kept, sampleBytes + 8)
                               : wavSizes (cut (h, kept), 0, sampleBytes);
        {
            juce::MemoryOutputStream out (bytes, true);

            if ((sampleBytes & 1) != 0)
                out.writeByte (0);

            for (const auto& [tag, body] : chunks)
            {
                out.write (tag, 4);
                bigEndian ? out.writeIntBigEndian ((int) body.size()) : out.writeInt ((int) body.size());
                out.write (body.data(), body.size());

                if ((body.size() & 1) != 0)
                    out.writeByte (0);
            }
        }

        put (bytes, 4, bytes.getSize() - 8, 4, bigEndian);
        return bytes;
    };

    // ffmpeg's list of the program that wrote the file, a broadcast extension
    // of 603 bytes (its fixed part and one character of coding history), ID3
    // and name chunks of odd sizes.
    const std::string_view list ("INFOISFT\x0e\0\0\0Lavf59.27.100\0", 26);
    const std::string bext (603, 'b');
    const std::string_view id3 ("ID3\x04\0\0\0\0\0\x07TIT2abc", 17);
    const std::string_view name ("take5", 5);

    struct Row
    {
        const char* name;
        juce::MemoryBlock bytes;
        const Honest& source;
        int length;
    };

    const Row rows[] = {
        { "ffmpeg.wav", wavSizes (wav16.bytes, 0xFFFFFFFFu, 0xFFFFFFFFu), wav16, frames },
        { "sox.wav", wavSizes (wav16.bytes, 0x7FFFF024u, 0x7FFFF000u), wav16, frames },
        { "sox.aif", aiffSizes (aiff16.bytes, 0x7F000050u, 0x1FC00000u, 0x7F000008u), aiff16, frames },
        { "terabyte-rf64.wav", rf64 (1ull << 40, samplesOf (wav16, frames)), wav16, frames },
        { "pipe-8-bit-mono.wav", wavSizes (wav8Mono.bytes, 0xFFFFFFFFu, 0xFFFFFFFFu), wav8Mono, frames },
        { "largest.wav", wavSizes (cut (wav16, 1), 0xFFFFFFFFu, 0xFFFFFFFFu), wav16, 1 },
        { "largest.aif", aiffSizes (cut (aiff16, 1), 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), aiff16, 1 },
        { "largest-rf64.wav", rf64 (~0ull, samplesOf (wav16, 1)), wav16, 1 },
        { "cut.wav", cut (wav16, frames * 4 / 5), wav16, frames * 4 / 5 },
        { "cut-mid-frame.wav", cut (wav24, 17000, 4), wav24, 17000 },
        { "cut-float.wav", cut (wavFloat, 15000, 2), wavFloat, 15000 },
        { "cut.aif", cut (aiff16, frames * 4 / 5, 1), aiff16, frames * 4 / 5 },
        { "cut-24.aif", cut (aiff24, 11030), aiff24, 11030 },
        { "list-after-data.wav", withChunksAfter (wav16, frames, { { "LIST", list } }), wav16, frames },
        { "bext-after-data.wav", withChunksAfter (wav24, frames, { { "bext", bext } }), wav24, frames },
        { "odd-chunks-8-bit-mono.wav", withChunksAfter (wav8Mono, 11025, { { "id3 ", id3 }, { "LIST", list } }), wav8Mono, 11025 },
        { "name-after-sound.aif", withChunksAfter (aiff16, frames, { { "NAME", name } }), aiff16, frames },
        { "odd-chunks-8-bit-mono.aif", withChunksAfter (aiff8Mono, 11025, { { "NAME", name }, { "ID3 ", id3 } }), aiff8Mono, 11025 },
    };

    LoopbackHttpServer server;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto channels = row.source.samples.getNumChannels();

        for (const auto& source : bothSources (server, row.name, row.bytes))
        {
            SCOPED_TRACE (source.toString (false));
            const auto [loaded, largest] = loadMeasuringAllocations (source);
            ASSERT_TRUE (loaded);
            const auto shown = observe();
            EXPECT_EQ (shown.name, row.name);
            EXPECT_EQ (shown.info, "Length: " + juce::String (row.length) + "; Ch: " + juce::String (channels));
            ASSERT_EQ (shown.length, (juce::uint64) row.length);

            for (int i = 0; i < row.length; ++i)
            {
                ASSERT_EQ (shown.left[i], row.source.samples.getSample (0, i)) << i;
                ASSERT_EQ (shown.right[i], row.source.samples.getSample (channels - 1, i)) << i;
            }

            // The sample arrays hold what the bytes hold; the fetched copy of a
            // remote file is the file itself.
            if (LargestAllocation::available())
            {
                const auto filled = juce::jmax ((size_t) row.length * sizeof (float), source.isLocalFile() ? 0 : row.bytes.getSize());
                EXPECT_LE (largest, filled + ((size_t) 64 << 10)) << "largest allocation";
            }

            expectNextBlockPlaysFrom (0);
        }
    }
}

TEST_F (Drawer, NarrowSamplesLoadTheirTrueValuesAndWidthsNoReaderConvertsAreRefused)
{
    // Mono tones of 4410 frames at 0.5 as sox and ffmpeg write them: 12 bits in
    // 2 bytes, 20 in 3, each left-justified; JUCE's readers convert whole bytes only.
    const auto widths = juce::File (TARV_MATERIAL_FIXTURES).getChildFile ("sample-widths");

    auto bytesOfFile = [&] (const char* name)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (widths.getChildFile (name).loadFileAsData (bytes));
        return bytes;
    };

    const auto wav12 = bytesOfFile ("pcm-12-bit.wav");
    const auto wav20 = bytesOfFile ("pcm-20-bit-in-3-bytes.wav");
    const auto aiff12 = bytesOfFile ("pcm-12-bit.aif");

    // The top `bits` of each `width` bytes from the first sample on, as the format defines them.
    auto samplesOf = [] (const juce::MemoryBlock& bytes, int width, int bits, bool bigEndian)
    {
        const auto first = bigEndian ? find (bytes, "SSND") + 16 : find (bytes, "data") + 8;
        const auto* data = static_cast<const juce::uint8*> (bytes.getData()) + first;
        std::vector<float> samples (4410);

        for (size_t i = 0; i < samples.size(); ++i)
        {
            juce::uint32 value = 0;

            for (int b = 0; b < width; ++b)
                value = value << 8 | data[i * (size_t) width + (size_t) (bigEndian ? b : width - 1 - b)];

            value = (value << (32 - 8 * width)) & (~0u << (32 - bits));
            samples[i] = (float) (juce::int32) value / 2147483648.0f;
        }

        return samples;
    };

    // The 12-bit file with every pad bit set: they are no part of a sample.
    auto padded = wav12;
    for (auto i = (size_t) find (padded, "data") + 8; i < padded.getSize(); i += 2)
        bytesOf (padded)[i] |= 0x0f;

    struct Loaded
    {
        const char* name;
        juce::MemoryBlock bytes;
        std::vector<float> samples;
    };

    const Loaded loadedRows[] = {
        { "pcm-12-bit.wav", wav12, samplesOf (wav12, 2, 12, false) },
        { "pcm-20-bit-in-3-bytes.wav", wav20, samplesOf (wav20, 3, 20, false) },
        { "pcm-12-bit.aif", aiff12, samplesOf (aiff12, 2, 12, true) },
        { "pad-bits-set.wav", padded, samplesOf (wav12, 2, 12, false) },
    };

    LoopbackHttpServer server;

    for (const auto& row : loadedRows)
    {
        SCOPED_TRACE (row.name);

        for (const auto& source : bothSources (server, row.name, row.bytes))
        {
            SCOPED_TRACE (source.toString (false));
            ASSERT_TRUE (editor->loadAudioFile (source));
            const auto shown = observe();
            EXPECT_EQ (shown.info, "Length: 4410; Ch: 1");
            ASSERT_EQ (shown.length, 4410u);

            for (size_t i = 0; i < row.samples.size(); ++i)
            {
                ASSERT_EQ (shown.left[i], row.samples[i]) << i;
                ASSERT_EQ (shown.right[i], row.samples[i]) << i;
            }

            const auto range = juce::FloatVectorOperations::findMinAndMax (shown.left, 4410);
            EXPECT_NEAR (range.getEnd(), 0.5f, 0.01f);
            EXPECT_NEAR (range.getStart(), -0.5f, 0.01f);
            expectNextBlockPlaysFrom (0);
        }
    }

    // Widths no reader converts: 223 bits (a fuzz input), 12 bits packed in
    // frames of 3 bytes, not the 2 that hold them, and floats of 16 bits, which
    // JUCE's reader would convert as integers.
    auto packed = wav12;
    put (packed, find (packed, "fmt ") + 8 + 12, 3, 2, false);

    juce::WavAudioFormat wav;
    const auto floatFile = folder.getChildFile ("float.wav");
    ASSERT_TRUE (writeAudioFile (wav, floatFile, makeSignal (2, 4410), 32));
    juce::MemoryBlock halfFloat;
    ASSERT_TRUE (floatFile.loadFileAsData (halfFloat));
    ASSERT_EQ (juce::ByteOrder::littleEndianShort (bytesOf (halfFloat) + find (halfFloat, "fmt ") + 8), 3);
    put (halfFloat, find (halfFloat, "fmt ") + 8 + 14, 16, 2, false);
    put (halfFloat, find (halfFloat, "fmt ") + 8 + 12, 4, 2, false);

    const std::pair<const char*, juce::MemoryBlock> refusedRows[] = {
        { "width-223-bits.aif", bytesOfFile ("width-223-bits.aif") },
        { "packed-12-bit.wav", packed },
        { "float-16-bit.wav", halfFloat },
    };

    for (const auto& [name, bytes] : refusedRows)
    {
        SCOPED_TRACE (name);

        for (const auto& source : bothSources (server, name, bytes))
        {
            SCOPED_TRACE (source.toString (false));
            const auto before = observe();
            EXPECT_FALSE (editor->loadAudioFile (source));
            EXPECT_EQ (observe(), before);
            expectNextBlockPlaysFrom (before.position);
        }
    }
}

// A FLAC file states its length; cut short, it plays the frames it holds and
// then silence to that length. (An MP3 file's length is the frames found in
// it: a cut one is a row of the MP3 tables.)
TEST_F (Drawer, CompressedFileCutShortPlaysWhatItHoldsAndThenSilence)
{
    juce::FlacAudioFormat flac;
    const auto whole = folder.getChildFile ("whole.flac");
    ASSERT_TRUE (writeAudioFile (flac, whole, makeSignal (2, 44100), 16));

    const auto reference = decodeDirectly (whole);
    ASSERT_EQ (reference.getNumChannels(), 2);
    const auto stated = reference.getNumSamples();
    ASSERT_EQ (stated, 44100);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    bytes.setSize (bytes.getSize() / 2);

    LoopbackHttpServer server;

    for (const auto& source : bothSources (server, "cut.flac", bytes))
    {
        SCOPED_TRACE (source.toString (false));
        ASSERT_TRUE (editor->loadAudioFile (source));

        const auto loaded = observe();
        EXPECT_EQ (loaded.name, "cut.flac");
        EXPECT_EQ (loaded.info, "Length: " + juce::String (stated) + "; Ch: 2");
        ASSERT_EQ (loaded.length, (juce::uint64) stated);

        // Frames as the whole file has them, then silence to the stated length.
        int held = 0;

        while (held < stated && loaded.left[held] == reference.getSample (0, held)
               && loaded.right[held] == reference.getSample (1, held))
            ++held;

        EXPECT_GE (held, stated / 4);
        EXPECT_LT (held, stated);

        for (int i = held; i < stated; ++i)
        {
            ASSERT_EQ (loaded.left[i], 0.0f) << i;
            ASSERT_EQ (loaded.right[i], 0.0f) << i;
        }

        EXPECT_GT (rms (loaded.left, (juce::uint64) held), 0.2f);
        expectNextBlockPlaysFrom (0);
    }
}

TEST_F (Drawer, FileTooLongToHoldIsRefusedBeforeAnythingIsAllocated)
{
    ASSERT_TRUE (load (writeWav ("good.wav", 2, 1000)));
    const auto before = observe();

    // Noise, so that the file's bytes could hold the lengths below and only the caps refuse them.
    juce::AudioBuffer<float> noise (2, 100000);
    juce::Random random (5);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() - 0.5f);

    juce::FlacAudioFormat flac;
    const auto source = folder.getChildFile ("noise.flac");
    ASSERT_TRUE (writeAudioFile (flac, source, noise, 24));
    ASSERT_GT (source.getSize(), 0xFFFFFFFFll / 8192);

    auto claimLength = [&] (const juce::String& name, juce::uint64 samples)
    {
        juce::MemoryBlock bytes;
        source.loadFileAsData (bytes);
        setFlacLength (bytes, samples);
        auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };

    // More frames than a 32-bit count holds.
    EXPECT_FALSE (load (claimLength ("huge.flac", 0xFFFFFFFFull)));
    EXPECT_EQ (observe(), before);

    // Within the count, but both channels would take more than half of this machine's memory.
    const auto memory = (juce::uint64) juce::SystemStats::getMemorySizeInMegabytes() << 20;
    const auto frames = memory / 2 / 8 + 1;

    if (frames <= 0x7FFFFFFFull)
    {
        EXPECT_FALSE (load (claimLength ("big.flac", frames)));
        EXPECT_EQ (observe(), before);
    }

    // The same file with an honest header loads.
    EXPECT_TRUE (load (claimLength ("honest.flac", 100000)));
    EXPECT_EQ (processor->fileLength.load(), 100000u);
}

TEST_F (Drawer, LengthBeyondWhatItsBytesCanHoldIsRefusedBeforeAnythingIsAllocated)
{
    ASSERT_TRUE (load (writeWav ("good.wav", 2, 1000)));
    const auto before = observe();

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    auto written = [this] (juce::AudioFormat& format, const juce::String& name, const juce::AudioBuffer<float>& samples)
    {
        const auto file = folder.getChildFile ("source-" + name);
        juce::MemoryBlock bytes;
        EXPECT_TRUE (writeAudioFile (format, file, samples, 16));
        EXPECT_TRUE (file.loadFileAsData (bytes));
        return bytes;
    };

    // Headers alone, 16-bit stereo (4 bytes a frame), stating what the test asks.
    const auto headerWav = written (wav, "empty.wav", juce::AudioBuffer<float> (2, 0));
    const auto headerAiff = written (aiff, "empty.aif", juce::AudioBuffer<float> (2, 0));

    auto wavStating = [&] (juce::uint32 dataBytes)
    {
        auto bytes = headerWav;
        put (bytes, find (bytes, "data") + 4, dataBytes, 4, false);
        return bytes;
    };

    auto aiffStating = [&] (juce::uint32 frames, juce::uint32 soundBytes)
    {
        auto bytes = headerAiff;
        put (bytes, find (bytes, "COMM") + 10, frames, 4, true);
        put (bytes, find (bytes, "SSND") + 4, soundBytes, 4, true);
        return bytes;
    };

    // A header stating 1 GiB over part of one frame: not a single whole frame.
    auto partFrame = wavStating (1u << 30);
    partFrame.append ("\x01\x02\x03", 3);

    // Compressed files stating more than the densest coding of their format holds.
    auto denseFlac = written (flac, "tone.flac", makeSignal (2, 4096));
    setFlacLength (denseFlac, 8192 * denseFlac.getSize() + 1);

    auto denseOgg = written (ogg, "tone.ogg", makeSignal (2, 5 * 44100)); // pages enough that the first and the last differ
    lengthenOgg (denseOgg, 4096 * (juce::int64) denseOgg.getSize());

    // A chunk the readers take whole into memory, stating 4 GiB behind the samples.
    auto withChunk = [&] (const juce::MemoryBlock& header, const char* tag, bool bigEndian)
    {
        auto bytes = header;
        juce::MemoryOutputStream chunk;
        chunk.write (tag, 4);
        bigEndian ? chunk.writeIntBigEndian (-16) : chunk.writeInt (-16);
        chunk.writeRepeatedByte (0, 16);
        bytes.append (chunk.getData(), chunk.getDataSize());
        put (bytes, 4, bytes.getSize() - 8, 4, bigEndian);
        return bytes;
    };

    // A FLAC seek table stating 15 MB right behind STREAMINFO, as the audio fuzzer found it.
    auto seekTableFlac = written (flac, "seek.flac", makeSignal (2, 4096));
    {
        const juce::uint8 header[] = { (juce::uint8) (3 | (bytesOf (seekTableFlac)[4] & 0x80)), 0xe7, 0x82, 0x63 };
        bytesOf (seekTableFlac)[4] &= 0x7f;
        seekTableFlac.insert (header, sizeof (header), 8 + 34);
    }

    // The same behind bytes that only begin the signature: libFLAC reads on to
    // the signature, as the audio fuzzer found.
    auto junkBeforeSeekTable = seekTableFlac;
    junkBeforeSeekTable.insert ("fLa\xc6", 4, 0);

    // A second STREAMINFO block, of eight channels in blocks of 65535 frames, for
    // which JUCE's reader sizes its buffer anew (4 MiB), as the audio fuzzer found it.
    auto twoStreamInfos = written (flac, "two.flac", makeSignal (2, 4096));
    {
        juce::MemoryBlock second (bytesOf (twoStreamInfos) + 4, 4 + 34);
        bytesOf (second)[4 + 2] = 0xff;
        bytesOf (second)[4 + 3] = 0xff;
        bytesOf (second)[4 + 12] |= 0x0e;
        bytesOf (twoStreamInfos)[4] &= 0x7f; // the last block now comes after it
        twoStreamInfos.insert (second.getData(), second.getSize(), 8 + 34);
    }

    struct Row
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    // The largest first: before the bound, they are the ones that allocate.
    const Row rows[] = {
        { "gib.wav", wavStating (1u << 30) },
        { "gib.aif", aiffStating (1u << 28, (1u << 30) + 8) },
        { "gib-rf64.wav", rf64 (1ull << 30) },
        { "largest.wav", wavStating (0xFFFFFFFFu) },
        { "largest.aif", aiffStating (0x7FFFFFFFu, 0xFFFFFFFFu) },   // the most frames JUCE reads from COMM
        { "negative.aif", aiffStating (0xFFFFFFFFu, 0xFFFFFFFFu) },  // which it reads as -1
        { "terabyte-rf64.wav", rf64 (1ull << 40) },
        { "part-frame.wav", partFrame },
        { "dense.flac", denseFlac },
        { "dense.ogg", denseOgg },
        { "largest-rf64.wav", rf64 (~0ull) },                      // which JUCE reads as -1
        { "overflowing-rf64.wav", rf64 (0x7FFFFFFFFFFFFFFFull) },
        { "bext.wav", withChunk (headerWav, "bext", false) },
        { "smpl.wav", withChunk (headerWav, "smpl", false) },
        { "cue.wav", withChunk (headerWav, "cue ", false) },
        { "inst.wav", withChunk (headerWav, "inst", false) },
        { "inst.aif", withChunk (headerAiff, "INST", true) },
        { "seek-table.flac", seekTableFlac },
        { "junk-before-signature.flac", junkBeforeSeekTable },
        { "two-streaminfo.flac", twoStreamInfos },
    };

    LoopbackHttpServer server;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        for (const auto& source : bothSources (server, row.name, row.bytes))
        {
            SCOPED_TRACE (source.toString (false));
            const auto [loaded, largest] = loadMeasuringAllocations (source);
            ASSERT_FALSE (loaded);
            EXPECT_EQ (observe(), before);

            if (LargestAllocation::available())
            {
                EXPECT_LT (largest, (size_t) 1 << 20);
            }
        }
    }

    expectNextBlockPlaysFrom (before.position);
}

TEST_F (Drawer, DigitalSilenceLoadsInEveryFormat)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    const int length = 10 * 60 * 44100;
    juce::AudioBuffer<float> silence (2, length);
    silence.clear();

    const auto silentFlac = folder.getChildFile ("silence.flac");
    const auto silentOgg = folder.getChildFile ("silence.ogg");
    const auto silentWav = folder.getChildFile ("silence.wav");
    const auto silentAiff = folder.getChildFile ("silence.aif");
    ASSERT_TRUE (writeAudioFile (flac, silentFlac, silence, 16));
    ASSERT_TRUE (writeAudioFile (ogg, silentOgg, silence, 16));
    ASSERT_TRUE (writeAudioFile (wav, silentWav, juce::AudioBuffer<float> (silence.getArrayOfWritePointers(), 2, 44100), 16));
    ASSERT_TRUE (writeAudioFile (aiff, silentAiff, juce::AudioBuffer<float> (silence.getArrayOfWritePointers(), 2, 44100), 24));

    // The same Ogg Vorbis stream inside a WAV file: the reader, not the name, decides the bound.
    juce::MemoryBlock oggBytes;
    ASSERT_TRUE (silentOgg.loadFileAsData (oggBytes));
    juce::MemoryOutputStream wrapped;
    wrapped.write ("RIFF", 4);
    wrapped.writeInt ((int) (4 + 8 + 16 + 8 + oggBytes.getSize()));
    wrapped.write ("WAVE", 4);
    writeFmtChunk (wrapped, 0x6750); // Ogg Vorbis, mode 2
    wrapped.write ("data", 4);
    wrapped.writeInt ((int) oggBytes.getSize());
    wrapped << oggBytes;
    const auto oggInWav = folder.getChildFile ("silence-ogg.wav");
    ASSERT_TRUE (oggInWav.replaceWithData (wrapped.getData(), wrapped.getDataSize()));

    // MP3 silence as lame codes it by default, in the densest frames the format
    // has (24 bytes for 576 samples), and with no tag that counts the frames;
    // each loads the length ffmpeg decodes from it: lame's delay and padding
    // trimmed where its tag states them, and kept where there is no tag.
    const auto fixtures = juce::File (TARV_MATERIAL_FIXTURES);

    struct Row
    {
        juce::File file;
        int length;
        bool compressed;
    };

    const Row rows[] = {
        { silentFlac, length, true },
        { silentOgg, length, true },
        { oggInWav, length, true },
        { fixtures.getChildFile ("silence.mp3"), 10 * 22050, true },
        { fixtures.getChildFile ("densest.mp3"), 419 * 576, true },
        { fixtures.getChildFile ("silence-untagged-vbr.mp3"), 193 * 1152, true },
        { silentWav, 44100, false },
        { silentAiff, 44100, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file.getFileName());

        // Far more frames than an uncompressed file of its size could hold.
        if (row.compressed)
        {
            EXPECT_LT (row.file.getSize() * 4, row.length);
        }

        ASSERT_TRUE (load (row.file));
        const auto loaded = observe();
        EXPECT_EQ (loaded.name, row.file.getFileName());
        EXPECT_EQ (loaded.info, "Length: " + juce::String (row.length) + "; Ch: 2");
        ASSERT_EQ (loaded.length, (juce::uint64) row.length);
        const auto n = (int) loaded.length;
        EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (loaded.left, n), juce::Range<float>());
        EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (loaded.right, n), juce::Range<float>());
    }
}

// MP3 files as they are found, and those of the coder's own: each loads what
// ffmpeg decodes from it (scripts/make-mp3-references.sh wrote ffmpeg 5.1's
// decode of each, and prints its length), behind two ID3v2 tags, an ID3v2.4
// tag with a footer or random bytes, over zeros between frames, two files
// joined whole (the first one's padding plays at the join), the encoder's
// delay and padding left out where a LAME tag states them, and kept where
// there is none; MPEG-1, 2 and 2.5, of constant and varying bit rate.
TEST_F (Drawer, MpegFileLoadsAsFfmpegDecodesIt)
{
    struct Row
    {
        const char* name;
        int length; // as ffmpeg decodes it, samples a channel
        int channels;
    };

    const Row rows[] = {
        { "two-id3v2-tags.mp3", 133632, 2 },
        { "junk-before-frames.mp3", 145152, 1 },
        { "zeros-40k-between-frames.mp3", 39168, 2 },
        { "id3v24-footer.mp3", 132300, 2 },
        { "two-files-joined.mp3", 267311, 2 },
        { "tone.mp3", 22050, 2 },
        { "tone-untagged.mp3", 21 * 1152, 2 },
        { "tone-mpeg2.mp3", 23 * 576, 2 }, // lame leaves its tag out of frames this small
        { "tone-mpeg2-64k.mp3", 12000, 2 },
        { "tone-mpeg2-64k-untagged.mp3", 23 * 576, 2 },
        { "vbr.mp3", 22050, 2 },
        { "vbr-untagged.mp3", 21 * 1152, 2 },
        { "vbr-mpeg2.mp3", 11025, 2 },
        { "vbr-mpeg2-untagged.mp3", 22 * 576, 2 },
        { "vbr-mpeg25.mp3", 4000, 2 },
        { "vbr-mpeg25-untagged.mp3", 9 * 576, 2 },
    };

    const auto fixtures = juce::File (TARV_MATERIAL_FIXTURES);
    LoopbackHttpServer server;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto file = fixtures.getChildFile (row.name);
        const auto reference = decodeDirectly (fixtures.getChildFile ("ffmpeg").getChildFile (file.getFileNameWithoutExtension() + ".flac"));
        ASSERT_EQ (reference.getNumSamples(), row.length);
        ASSERT_EQ (reference.getNumChannels(), row.channels);
        const auto length = row.length;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));

        for (const auto& source : bothSources (server, row.name, bytes))
        {
            SCOPED_TRACE (source.toString (false));
            const auto [loadedOk, largest] = loadMeasuringAllocations (source);
            ASSERT_TRUE (loadedOk);

            const auto loaded = observe();
            EXPECT_EQ (loaded.info, "Length: " + juce::String (length) + "; Ch: " + juce::String (row.channels));
            ASSERT_EQ (loaded.length, (juce::uint64) length);
            EXPECT_TRUE (matchesReference (loaded, 0, reference, 0, length));

            // No allocation beyond a channel's samples (or the fetched copy of a
            // remote file) and the decoder's own state.
            if (LargestAllocation::available())
            {
                const auto filled = juce::jmax ((size_t) length * sizeof (float), source.isLocalFile() ? 0 : bytes.getSize());
                EXPECT_LE (largest, filled + ((size_t) 64 << 10)) << "largest allocation";
            }
            expectNextBlockPlaysFrom (0);
        }
    }
}

// Streams damaged or cut short load the frames the decoder finds, within a
// frame of what ffmpeg decodes (its length in each row's comment). Junk or
// zeros between frames, however long, and a header of another layer or of a
// free format among them are skipped; the decoder then starts its bit
// reservoir afresh, so that the frames after the junk that draw on bytes
// before it decode in part (three frames here), where ffmpeg carries the
// reservoir over. A frame cut short is left out. A file whose tag counts more
// frames than it holds (cut short, or the count damaged) leaves out the
// encoder's delay, but not its padding, which is not where the tag puts it.
TEST_F (Drawer, MpegFileWithJunkOrCutShortLoadsTheFramesTheDecoderFinds)
{
    const auto fixtures = juce::File (TARV_MATERIAL_FIXTURES);
    juce::MemoryBlock whole, tagged;
    ASSERT_TRUE (fixtures.getChildFile ("tone-untagged.mp3").loadFileAsData (whole));
    ASSERT_TRUE (mp3Fixture().loadFileAsData (tagged));
    const auto reference = decodeDirectly (fixtures.getChildFile ("ffmpeg/tone-untagged.flac"));
    ASSERT_EQ (reference.getNumSamples(), 21 * 1152);

    // Its frames, at 128 kbit/s and 44.1 kHz: 417 bytes, and one more where the header's padding bit is set.
    std::vector<int> frameStarts;

    for (int i = 0; i + 4 <= (int) whole.getSize(); i += 417 + ((bytesOf (whole)[i + 2] >> 1) & 1))
        frameStarts.push_back (i);

    ASSERT_EQ (frameStarts.size(), 21u);
    const auto eleventh = frameStarts[10];

    auto inserted = [&] (int offset, juce::MemoryBlock bytes)
    {
        auto result = whole;
        result.insert (bytes.getData(), bytes.getSize(), (size_t) offset);
        return result;
    };

    auto zeros = [] (size_t count)
    {
        juce::MemoryBlock block (count, true);
        return block;
    };

    // The eleventh frame's header with another layer and bit rate index, before
    // 200 bytes of zeros: as layer II at 32 kbit/s its frame is 104 bytes.
    auto header = [&] (int layer, int bitrateIndex)
    {
        auto bytes = zeros (4 + 200);
        std::memcpy (bytes.getData(), bytesOf (whole) + eleventh, 4);
        bytesOf (bytes)[1] = (juce::uint8) ((bytesOf (bytes)[1] & 0xf9) | (4 - layer) << 1);
        bytesOf (bytes)[2] = (juce::uint8) ((bytesOf (bytes)[2] & 0x0f) | bitrateIndex << 4);
        return bytes;
    };

    // An ID3v2 tag of 500 bytes whose text begins with a frame header, and an ID3v1 tag at the end.
    juce::MemoryOutputStream id3;
    id3.write ("ID3\x03\x00\x00\x00\x00\x03\x74", 10);
    id3.write (bytesOf (whole), 4);
    id3.writeRepeatedByte (' ', 496);
    id3 << whole;
    id3.write ("TAG", 3);
    id3.writeRepeatedByte ('a', 125);

    auto cut = [] (juce::MemoryBlock bytes, size_t size)
    {
        bytes.setSize (size);
        return bytes;
    };

    auto overcounted = tagged;
    put (overcounted, find (overcounted, "Info") + 8, 1000, 4, true); // the tag's frame count

    struct Row
    {
        const char* name;
        juce::MemoryBlock bytes;
        int length;
        bool junkAfterTenthFrame;
        int silentFrame;  // samples of a frame the junk holds, which decodes to silence
        int delayLeftOut; // samples of the untagged file's decode before the first loaded
    };

    const Row rows[] = {
        { "junk-between-frames.mp3", inserted (eleventh, zeros (1000)), 21 * 1152, true, 0, 0 },        // ffmpeg: the same
        { "gap-of-32-kib.mp3", inserted (eleventh, zeros (32765)), 21 * 1152, true, 0, 0 },             // the same
        { "gap-beyond-32-kib.mp3", inserted (eleventh, zeros (32766)), 21 * 1152, true, 0, 0 },         // the same
        { "free-format-frame.mp3", inserted (eleventh, header (3, 0)), 21 * 1152, true, 0, 0 },         // 20 frames: it loses the next
        { "layer-2-header-between.mp3", inserted (eleventh, header (2, 1)), 22 * 1152, true, 1152, 0 }, // the same
        { "cut-in-last-frame.mp3", cut (whole, whole.getSize() - 200), 20 * 1152, false, 0, 0 },        // 21 frames: the cut one in part
        { "id3-tags.mp3", id3.getMemoryBlock(), 21 * 1152, false, 0, 0 },                               // the same
        { "cut-tagged.mp3", cut (tagged, tagged.getSize() / 2), 10 * 1152 - 1105, false, 0, 1105 },     // the same
        { "tag-counts-more.mp3", overcounted, 21 * 1152 - 1105, false, 0, 1105 },                       // the same
    };

    const auto junkAt = 10 * 1152;
    const auto reservoirLost = 3 * 1152;
    LoopbackHttpServer server;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        for (const auto& source : bothSources (server, row.name, row.bytes))
        {
            SCOPED_TRACE (source.toString (false));
            ASSERT_TRUE (editor->loadAudioFile (source));

            const auto loaded = observe();
            EXPECT_EQ (loaded.info, "Length: " + juce::String (row.length) + "; Ch: 2");
            ASSERT_EQ (loaded.length, (juce::uint64) row.length);

            if (! row.junkAfterTenthFrame)
            {
                EXPECT_TRUE (matchesReference (loaded, 0, reference, row.delayLeftOut, row.length));
                continue;
            }

            EXPECT_TRUE (matchesReference (loaded, 0, reference, 0, junkAt));

            for (auto i = junkAt; i < junkAt + row.silentFrame + reservoirLost; ++i)
                ASSERT_TRUE (std::abs (loaded.left[i]) <= 1.0f && std::abs (loaded.right[i]) <= 1.0f) << i;

            const auto resumed = junkAt + reservoirLost;
            EXPECT_TRUE (matchesReference (loaded, resumed + row.silentFrame, reference, resumed, row.length - resumed - row.silentFrame));
        }
    }
}

// The MP3 reader, read as any other reader may be read, from anywhere: the
// same samples as read in order, the delay and padding left out alike.
TEST_F (Drawer, MpegReaderReadsTheSameSamplesFromAnyPosition)
{
    for (auto* name : { "tone.mp3", "two-files-joined.mp3" })
    {
        SCOPED_TRACE (name);
        const auto file = juce::File (TARV_MATERIAL_FIXTURES).getChildFile (name);
        const auto inOrder = decodeEveryMpegFrame (file);

        Mpg123AudioFormat mp3;
        std::unique_ptr<juce::AudioFormatReader> reader (mp3.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        const auto length = (int) reader->lengthInSamples;
        ASSERT_GT (inOrder.getNumSamples(), length);

        // Backwards and forwards, across the start, the join and the end.
        const std::pair<int, int> reads[] = { { length - 500, 1000 }, { 132000, 700 }, { 0, 2000 }, { length / 2, 3000 }, { 1, 10 } };

        for (const auto& [start, count] : reads)
        {
            SCOPED_TRACE (start);
            juce::AudioBuffer<float> block (2, count);
            ASSERT_TRUE (reader->read (&block, 0, count, start, true, true));

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ (block.getSample (c, i), start + i < length ? inOrder.getSample (c, start + i) : 0.0f) << i;
        }
    }
}

// A file named ".mp3" in which the decoder finds no frame, however far it
// looks, is not an MP3 file: a WAV file, text, random bytes; and the frames
// behind an ID3v2 tag that states 256 MiB are not found either (ffmpeg finds
// none there). Each is refused before anything is allocated for it, the tag
// included, and nothing changes.
TEST_F (Drawer, FileInWhichNoMpegFrameIsFoundIsRefusedAtOnce)
{
    ASSERT_TRUE (load (writeWav ("good.wav", 2, 20000)));
    runBlock();
    const auto before = observe();

    juce::MemoryBlock wav, noise (1 << 16), tone;
    ASSERT_TRUE (writeWav ("tone.wav", 2, 10 * 44100, 16).loadFileAsData (wav));
    juce::Random (11).fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (mp3Fixture().loadFileAsData (tone));

    juce::MemoryOutputStream hugeTag;
    hugeTag.write ("ID3\x03\x00\x00\x7f\x7f\x7f\x7f", 10);
    hugeTag.write ("TIT2\x00\x00\x00\x04\x00\x00\x00" "abc", 14);
    hugeTag << tone;

    const std::pair<const char*, juce::MemoryBlock> rows[] = {
        { "wav.mp3", wav },
        { "text.mp3", juce::MemoryBlock ("not an audio file\n", 18) },
        { "noise.mp3", noise },
        { "tag-of-256-mib.mp3", hugeTag.getMemoryBlock() },
    };

    for (const auto& [name, bytes] : rows)
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto [loaded, largest] = loadMeasuringAllocations (juce::URL (file));
        EXPECT_FALSE (loaded);
        EXPECT_EQ (observe(), before);

        if (LargestAllocation::available())
        {
            EXPECT_LT (largest, (size_t) 1 << 20);
        }
    }

    expectNextBlockPlaysFrom (before.position);
}

// Files the audio fuzzer made, which decoders make odd things of: MP3 frames
// in intensity stereo, MPEG-2 frames of varying size, mono layer I frames
// behind junk and of varying rates, frames that JUCE's former decoder decoded
// to 1e10 (beyond-full-scale), MPEG-2 frames under a LAME tag with frames of
// another MPEG version or rate among them, on which libmpg123's own gapless
// mode cuts elsewhere than it counts (frame-sizes-change, tag-counts-fewer);
// and FLAC frames of fewer channels than the
// stream states, for which JUCE's reader takes a channel's samples from a
// pointer libFLAC never set, once a read makes it seek. Whatever the decoders
// make of them, the drawer holds samples within +-2 or refuses the file, and
// the audio goes on; an MP3 file holds every sample its decoder decodes.
TEST_F (Drawer, FramesThatConfuseTheDecodersLoadFiniteOrNotAtAll)
{
    const auto fixtures = juce::File (TARV_MATERIAL_FIXTURES);
    auto files = fixtures.getChildFile ("damaged-mp3").findChildFiles (juce::File::findFiles, false, "*.mp3");
    files.addArray (fixtures.getChildFile ("beyond-full-scale").findChildFiles (juce::File::findFiles, false, "*.mp3"));
    files.addArray (fixtures.getChildFile ("damaged-flac").findChildFiles (juce::File::findFiles, false, "*.flac"));
    files.sort();
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto before = observe();
        const auto mp3 = file.hasFileExtension ("mp3");
        const auto decoded = mp3 ? decodeEveryMpegFrame (file) : juce::AudioBuffer<float>();

        if (load (file))
        {
            const auto loaded = observe();
            EXPECT_EQ (loaded.name, file.getFileName());

            for (juce::uint64 i = 0; i < loaded.length; ++i)
                ASSERT_TRUE (std::abs (loaded.left[i]) <= 2.0f && std::abs (loaded.right[i]) <= 2.0f) << i;

            if (mp3)
            {
                const auto length = (int) loaded.length;
                ASSERT_GE (decoded.getNumSamples(), length);
                EXPECT_TRUE (matchesReference (loaded, 0, decoded, 0, length));
                EXPECT_EQ (decoded.getMagnitude (length, decoded.getNumSamples() - length), 0.0f);
            }
        }
        else
        {
            EXPECT_EQ (observe(), before);
            EXPECT_EQ (decoded.getNumChannels(), 0);
        }

        const auto block = runBlock();

        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < blockSize; ++j)
                ASSERT_TRUE (std::isfinite (block.getSample (c, j)));
    }
}

// No sample beyond +-2 (+6 dBFS) reaches the player, in any format: each is
// held at +-2, and nothing is silenced for its level. Well-made files that peak
// at 3.0 (from ffmpeg's libmp3lame and from oggenc, of one float WAV file),
// an MP3 frame whose gains are the highest there are, and a float WAV file.
TEST_F (Drawer, LoudFilesAreHeldAtSixDecibelsOverFullScale)
{
    const auto fixtures = juce::File (TARV_MATERIAL_FIXTURES);
    LoopbackHttpServer server;

    // The left channel is the loud one in each file.
    auto expectHeldPeaks = [] (const Observed& loaded)
    {
        EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (loaded.left, (int) loaded.length), juce::Range<float> (-2.0f, 2.0f));
    };

    // ffmpeg's decode of the MP3 file is kept at a quarter of its level.
    const auto loudMp3 = decodeDirectly (fixtures.getChildFile ("ffmpeg/loud-peak-3.flac"));
    ASSERT_EQ (loudMp3.getNumSamples(), 89856);
    ASSERT_GT (loudMp3.getMagnitude (0, loudMp3.getNumSamples()) * 4.0f, 3.0f);

    const auto loudOgg = decodeDirectly (fixtures.getChildFile ("loud-peak-3.ogg"));
    ASSERT_EQ (loudOgg.getNumSamples(), 88200);
    ASSERT_GT (loudOgg.getMagnitude (0, loudOgg.getNumSamples()), 3.0f);

    const std::tuple<const char*, const juce::AudioBuffer<float>&, float> files[] = {
        { "loud-peak-3.mp3", loudMp3, 4.0f },
        { "loud-peak-3.ogg", loudOgg, 1.0f },
    };

    for (const auto& [name, reference, gain] : files)
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (fixtures.getChildFile (name).loadFileAsData (bytes));

        for (const auto& source : bothSources (server, name, bytes))
        {
            SCOPED_TRACE (source.toString (false));
            ASSERT_TRUE (editor->loadAudioFile (source));
            const auto loaded = observe();
            ASSERT_EQ (loaded.length, (juce::uint64) reference.getNumSamples());
            EXPECT_TRUE (matchesReference (loaded, 0, reference, 0, reference.getNumSamples(), gain));
            expectHeldPeaks (loaded);
            expectNextBlockPlaysFrom (0);
        }
    }

    // The committed tone (128 kbit/s at 44.1 kHz: frames of 417 bytes and a
    // padding byte, behind its Info frame) with the global gain of each granule
    // and channel of its tenth frame at the highest: the side information
    // follows the 4-byte header, 20 bits and then 59 for each, of which the
    // gain is bits 21 to 28.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mp3Fixture().loadFileAsData (bytes));
    size_t frame = 0;

    for (int k = 0; k < 10; ++k)
        frame += 417 + (size_t) ((bytesOf (bytes)[frame + 2] >> 1) & 1);

    ASSERT_EQ (bytesOf (bytes)[frame], 0xff);

    for (int g = 0; g < 4; ++g)
    {
        for (int k = 0; k < 8; ++k)
        {
            const auto bit = (size_t) (20 + g * 59 + 21 + k);
            bytesOf (bytes)[frame + 4 + bit / 8] |= (juce::uint8) (0x80 >> (bit % 8));
        }
    }

    const auto loudFrame = folder.getChildFile ("loud-frame.mp3");
    ASSERT_TRUE (loudFrame.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto decoded = decodeEveryMpegFrame (loudFrame);
    ASSERT_GT (decoded.getMagnitude (0, decoded.getNumSamples()), 2.0f);

    // That frame, and the next that it overlaps, are held; the tone plays on around them.
    ASSERT_TRUE (load (loudFrame));
    const auto loaded = observe();
    ASSERT_EQ (loaded.length, 22050u);
    EXPECT_TRUE (matchesReference (loaded, 0, decoded, 0, (int) loaded.length));
    expectHeldPeaks (loaded);
    EXPECT_GT (rms (loaded.left, loaded.length), 0.2f);

    // A float file's samples are held within +-2.
    auto loud = makeSignal (2, 3000);
    loud.applyGain (8.0f);
    loud.setSample (0, 100, 1.0e10f);
    loud.setSample (1, 200, -3.0e38f);

    juce::WavAudioFormat wav;
    const auto floatFile = folder.getChildFile ("loud-float.wav");
    ASSERT_TRUE (writeAudioFile (wav, floatFile, loud, 32));
    ASSERT_TRUE (load (floatFile));
    const auto held = observe();
    ASSERT_EQ (held.length, 3000u);

    for (int i = 0; i < 3000; ++i)
    {
        ASSERT_EQ (held.left[i], juce::jlimit (-2.0f, 2.0f, loud.getSample (0, i))) << i;
        ASSERT_EQ (held.right[i], juce::jlimit (-2.0f, 2.0f, loud.getSample (1, i))) << i;
    }

    EXPECT_EQ (runBlock().getMagnitude (0, blockSize), 2.0f);
}

TEST_F (Drawer, FileFromAStreamUrlLoads)
{
    LoopbackHttpServer server;
    juce::MemoryBlock bytes;
    writeWav ("remote.wav", 2, 2000).loadFileAsData (bytes);
    server.setReply ("/files/remote.wav", { 200, bytes });

    ASSERT_TRUE (editor->loadAudioFile (juce::URL (server.baseUrl() + "/files/remote.wav")));
    EXPECT_EQ (observe().name, "remote.wav");
    EXPECT_EQ (observe().info, "Length: 2000; Ch: 2");

    const auto requests = server.takeRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");

    // An error page is not audio.
    const auto before = observe();
    EXPECT_FALSE (editor->loadAudioFile (juce::URL (server.baseUrl() + "/files/missing.wav")));
    EXPECT_EQ (observe(), before);
}

//==============================================================================
TEST_F (Drawer, DialogOpensOnceCancelChangesNothingAndAChosenFileLoads)
{
    ASSERT_TRUE (load (writeWav ("first.wav", 2, 3000)));
    const auto before = observe();

    // A dialog that returns no result, as a cancelled one does.
    {
        editor->fileChooser = std::make_unique<juce::FileChooser> ("Select an audio file...");
        editor->loadChosenFile (*editor->fileChooser);
        EXPECT_EQ (editor->fileChooser, nullptr);
        EXPECT_EQ (observe(), before);
    }

    // "Open an Audio File..." opens the dialog through the editor's hidden chooser button.
    auto openDialog = [this]
    {
        editor->drawer->openButton.triggerClick();
        juce::FileChooserDialogBox* dialog = nullptr;
        pumpUntil ([&] { return (dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent())) != nullptr; });
        EXPECT_NE (editor->fileChooser, nullptr);
        return dialog;
    };

    // A second click while it is open does nothing.
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Select an audio file...");
    auto* first = editor->fileChooser.get();
    editor->drawer->openButton.triggerClick();
    ASSERT_TRUE (runPendingMessages());
    EXPECT_EQ (editor->fileChooser.get(), first);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    dialog->exitModalState (0);
    EXPECT_TRUE (pumpUntil ([this] { return editor->fileChooser == nullptr; }));
    EXPECT_EQ (observe(), before);

    // Open again, choose a file, confirm.
    const auto chosen = writeWav ("chosen take.wav", 2, 2500);
    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);

    juce::FileBrowserComponent* browser = nullptr;

    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (child))
                browser = b;

            find (*child);
        }
    };

    find (*dialog);
    ASSERT_NE (browser, nullptr);
    browser->setRoot (folder);
    browser->setFileName (chosen.getFileName());
    dialog->exitModalState (1);

    EXPECT_TRUE (pumpUntil ([this] { return editor->fileChooser == nullptr; }));
    EXPECT_EQ (observe().name, "chosen%20take.wav"); // the URL's own spelling
    EXPECT_EQ (observe().info, "Length: 2500; Ch: 2");
    EXPECT_EQ (processor->fileLength.load(), 2500u);
}

TEST_F (Drawer, ClosingTheWindowWithTheDialogOpenIsSafe)
{
    editor->openAudioFileChooser();
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));

    editor.reset();
    EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
}

TEST_F (Drawer, StopPausesPlayResumesAndANewFileRestarts)
{
    ASSERT_TRUE (load (writeWav ("take.wav", 2, 30000)));
    auto& drawer = *editor->drawer;

    runBlock();
    runBlock();
    const auto reached = processor->filePosition.load();
    ASSERT_EQ (reached, 2u * blockSize);

    drawer.stopButton.triggerClick();
    ASSERT_TRUE (runPendingMessages());
    EXPECT_EQ (processor->playFile.load(), 0);
    EXPECT_EQ (runBlock().getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (processor->filePosition.load(), reached);

    drawer.playButton.triggerClick();
    ASSERT_TRUE (runPendingMessages());
    EXPECT_EQ (processor->playFile.load(), 1);
    expectNextBlockPlaysFrom (reached);

    ASSERT_TRUE (load (writeWav ("next.wav", 2, 9000)));
    EXPECT_EQ (processor->filePosition.load(), 0u);
    expectNextBlockPlaysFrom (0);
}

TEST_F (Drawer, PankSwitchesTheNoiseAndTheImageSize)
{
    ASSERT_EQ (editor->pankButton.getEdgeIndent(), 6);
    ASSERT_FALSE (processor->playPinkNoise.load());

    editor->togglePinkNoise();
    EXPECT_TRUE (processor->playPinkNoise.load());
    EXPECT_EQ (editor->pankButton.getEdgeIndent(), 0);
    EXPECT_GT (runBlock().getRMSLevel (0, 0, blockSize), 0.0f);

    // A playing file is heard over the noise.
    ASSERT_TRUE (load (writeWav ("over-noise.wav", 2, 8000)));
    expectNextBlockPlaysFrom (0);

    editor->togglePinkNoise();
    EXPECT_FALSE (processor->playPinkNoise.load());
    EXPECT_EQ (editor->pankButton.getEdgeIndent(), 6);
}

TEST_F (Drawer, ShowFadesInAndHideFadesOut)
{
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& drawer = *editor->drawer;
    const auto children = editor->getNumChildComponents();

    // "Hide" while hidden only hides.
    drawer.hideButton.triggerClick();
    ASSERT_TRUE (runPendingMessages());
    EXPECT_FALSE (drawer.isVisible());
    EXPECT_EQ (editor->getNumChildComponents(), children);

    editor->showDrawer();
    EXPECT_TRUE (drawer.isVisible());
    EXPECT_LT (drawer.getAlpha(), 1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return drawer.getAlpha() == 1.0f; }));

    // "Show" while fully shown keeps it as it is.
    editor->showDrawer();
    EXPECT_TRUE (drawer.isVisible());
    EXPECT_EQ (drawer.getAlpha(), 1.0f);

    // "Hide" hides the drawer at once while a picture of it fades over 500 ms.
    drawer.hideButton.triggerClick();
    ASSERT_TRUE (runPendingMessages());
    EXPECT_FALSE (drawer.isVisible());
    EXPECT_EQ (editor->getNumChildComponents(), children + 1);
    EXPECT_TRUE (pumpUntil ([&] { return editor->getNumChildComponents() == children; }));

    editor->removeFromDesktop();
}

TEST_F (Drawer, PaintingPlacesTheChildrenAndDrawsTheFrame)
{
    auto& drawer = *editor->drawer;
    ASSERT_EQ (drawer.getWidth(), 292);
    ASSERT_EQ (drawer.getHeight(), 153);

    drawer.setVisible (true);
    const auto image = drawer.createComponentSnapshot (drawer.getLocalBounds());

    EXPECT_EQ (drawer.fileNameLabel.getBounds(), juce::Rectangle<int> (15, 20, 262, 20));
    EXPECT_EQ (drawer.fileInfoLabel.getBounds(), juce::Rectangle<int> (30, 40, 232, 20));
    EXPECT_EQ (drawer.openButton.getBounds(), juce::Rectangle<int> (20, 73, 252, 28));
    EXPECT_EQ (drawer.playButton.getBounds(), juce::Rectangle<int> (20, 103, 77, 48));
    EXPECT_EQ (drawer.stopButton.getBounds(), juce::Rectangle<int> (107, 103, 77, 48));
    EXPECT_EQ (drawer.hideButton.getBounds(), juce::Rectangle<int> (194, 103, 77, 48));

    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (291, 152), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::darkgrey);

    EXPECT_EQ (drawer.fileNameLabel.getText(), "No File Selected");
    EXPECT_EQ (drawer.fileInfoLabel.getText(), "No Info to Display");
    EXPECT_EQ (drawer.openButton.getButtonText(), "Open an Audio File...");
    EXPECT_EQ (drawer.playButton.getName(), "Play");
    EXPECT_NE (drawer.playButton.getOverImage(), nullptr);
    EXPECT_NE (drawer.playButton.getDownImage(), nullptr);
}

//==============================================================================
TEST_F (Drawer, ReloadingWhileTheAudioThreadPlaysIsSafe)
{
    // Files of very different lengths, each marked on its right channel, so that a
    // block reading one file's frames through another's length would be caught by
    // the address sanitizer, and a frame from a freed pair by its value.
    const int lengths[] = { 3, 100000, 700, 1, 25000 };
    std::vector<juce::File> files;

    for (int k = 0; k < (int) std::size (lengths); ++k)
    {
        juce::AudioBuffer<float> samples (2, lengths[k]);

        for (int i = 0; i < lengths[k]; ++i)
        {
            samples.setSample (0, i, (float) (i % 1000) / 1000.0f);
            samples.setSample (1, i, 0.1f * (float) (k + 1));
        }

        files.push_back (folder.getChildFile ("stress" + juce::String (k) + ".wav"));
        juce::WavAudioFormat wav;
        ASSERT_TRUE (writeAudioFile (wav, files.back(), samples, 32));
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, strayFrames { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            buffer.clear();
            processor->processBlock (buffer, midi);

            for (int j = 0; j < 64; ++j)
            {
                const auto marker = buffer.getSample (1, j);
                const auto k = std::lround (marker * 10.0f);

                if (marker != 0.0f && (k < 1 || k > (long) std::size (lengths) || std::abs (marker - 0.1f * (float) k) > 1.0e-6f))
                    ++strayFrames;
            }

            ++blocks;
        }
    });

    int failedLoads = 0;

    for (int round = 0; round < 300; ++round)
        if (! load (files[(size_t) round % files.size()]))
            ++failedLoads;

    stop = true;
    audio.join();

    EXPECT_EQ (failedLoads, 0);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (strayFrames.load(), 0);
}
