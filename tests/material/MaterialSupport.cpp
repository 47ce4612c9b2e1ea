/*
 * Supplies material for tests: a deterministic multichannel sine buffer, a helper that writes such
 * a buffer through a JUCE format writer, the path of an MP3 fixture, a scoped probe for the
 * largest heap allocation, and an uncompressed zip builder. The allocation probe works through two
 * file-level atomics: each LargestAllocation resets and arms them, and the sanitizer malloc hook
 * raises the maximum only while they are armed. The zip builder writes each entry's local header
 * and data, collects the matching central-directory records in a second stream, and then appends
 * that directory and the end record.
 */
#include "MaterialSupport.h"

#include <atomic>
#include <cmath>

#if defined (__has_feature)
 #if __has_feature (address_sanitizer)
  // Clang reports the address sanitizer through __has_feature and GCC through
  // __SANITIZE_ADDRESS__, so either one enables the hooks.
  #define TARV_ALLOCATOR_HOOKS 1
 #endif
#endif

#if defined (__SANITIZE_ADDRESS__)
 #define TARV_ALLOCATOR_HOOKS 1
#endif

#if TARV_ALLOCATOR_HOOKS
 #if __has_include (<sanitizer/allocator_interface.h>)
  #include <sanitizer/allocator_interface.h>
 #else
// GCC's runtime has the hooks without shipping their header.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));
 #endif
#endif

namespace tarv::test
{
    juce::AudioBuffer<float> makeSignal (int numChannels, int length)
    {
        juce::AudioBuffer<float> buffer (numChannels, length);

        // Each channel gets its own frequency, so a swapped channel shows in a comparison; for
        // example, channel 1 is 440 Hz, and sample 0 of every channel is 0.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (c + 1) * i / 44100.0));

        return buffer;
    }

    bool writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& samples,
                         int bitsPerSample, int qualityIndex)
    {
        // The old file is removed first so that the new stream starts on an empty file instead of
        // after any old bytes.
        file.deleteFile();
        auto out = file.createOutputStream();

        if (out == nullptr)
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.get(), 44100.0,
                                                                                 (unsigned int) samples.getNumChannels(),
                                                                                 bitsPerSample, {}, qualityIndex));
        if (writer == nullptr)
            return false;

        // Once a writer exists it owns the stream, so the unique_ptr must let it go. On the
        // failure path above, the unique_ptr still deletes the stream.
        out.release();
        // An empty buffer counts as success even though no samples are written.
        return samples.getNumSamples() == 0
            || writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    juce::File mp3Fixture()
    {
        return juce::File (TARV_MATERIAL_FIXTURES).getChildFile ("tone.mp3");
    }

    //==============================================================================
    namespace
    {
        std::atomic<bool> recording { false };
        std::atomic<size_t> largestSize { 0 };

       #if TARV_ALLOCATOR_HOOKS
        void onMalloc (const volatile void*, size_t size)
        {
            if (! recording.load (std::memory_order_relaxed))
                return;

            auto seen = largestSize.load (std::memory_order_relaxed);

            // If the exchange fails, `seen` is reloaded, so the loop ends once this size is not
            // larger or the store succeeds. For example, with seen 100, size 300 and another
            // thread storing 500, the retry sees 300 > 500 as false and stops.
            while (size > seen && ! largestSize.compare_exchange_weak (seen, size, std::memory_order_relaxed))
            {
            }
        }

        void onFree (const volatile void*) {}

        // Hooks cannot be removed again: installed once, and only heeded while recording.
        const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree) != 0;
       #else
        const bool hooksInstalled = false;
       #endif
    }

    // The maximum is cleared before recording starts, so an earlier instance's peak is not carried
    // over. Instances share these atomics, so a nested one resets its outer one's reading.
    LargestAllocation::LargestAllocation()
    {
        largestSize = 0;
        recording = true;
    }

    LargestAllocation::~LargestAllocation()
    {
        recording = false;
    }

    // This is false when no hooks were compiled in or when the install call returned zero.
    bool LargestAllocation::available()
    {
        return hooksInstalled;
    }

    size_t LargestAllocation::bytes() const
    {
        return largestSize.load();
    }

    //==============================================================================
    namespace
    {
        // This is the bitwise reflected CRC-32 that zip uses. `0u - (crc & 1u)` is all ones when
        // the low bit is set and zero otherwise, so the polynomial is applied without a branch.
        juce::uint32 crc32 (const void* data, size_t size)
        {
            juce::uint32 crc = 0xffffffff;
            auto* bytes = static_cast<const juce::uint8*> (data);

            for (size_t i = 0; i < size; ++i)
            {
                crc ^= bytes[i];

                for (int k = 0; k < 8; ++k)
                    crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
            }

            return ~crc;
        }
    }

    juce::MemoryBlock makeStoredZip (const std::vector<ZipItem>& items)
    {
        juce::MemoryOutputStream out;
        juce::MemoryOutputStream directory;

        for (const auto& item : items)
        {
            // The entry's local-header offset is taken before anything is written, because the
            // central-directory record points back to it.
            const auto offset = (juce::uint32) out.getPosition();
            const auto name = item.path.toStdString();
            const auto content = item.content.toStdString();
            const auto crc = crc32 (content.data(), content.size());
            // These are Unix file-type and permission bits, which end up in the high 16 bits of
            // the external attributes written below.
            const juce::uint32 mode = item.link ? 0120777u : (item.executable ? 0100755u : 0100644u);

            // The fields shared by the local header and the directory record are written in the
            // same order. Sizes are given twice as equal because entries are stored uncompressed.
            auto writeCommon = [&] (juce::MemoryOutputStream& s)
            {
                s.writeShort (10);                      // version needed
                s.writeShort (0);                       // flags
                s.writeShort (0);                       // stored
                s.writeShort (0);                       // time
                s.writeShort ((short) (1 << 5 | 1));    // date
                s.writeInt ((int) crc);
                s.writeInt ((int) content.size());
                s.writeInt ((int) content.size());
                s.writeShort ((short) name.size());
                s.writeShort (0);                       // extra
            };

            out.writeInt (0x04034b50);
            writeCommon (out);
            out.write (name.data(), name.size());
            out.write (content.data(), content.size());

            directory.writeInt (0x02014b50);
            directory.writeShort (0x0314);              // made by: Unix
            writeCommon (directory);
            directory.writeShort (0);                   // comment
            directory.writeShort (0);                   // disk
            directory.writeShort (0);                   // internal attributes
            directory.writeInt ((int) (mode << 16));
            directory.writeInt ((int) offset);
            directory.write (name.data(), name.size());
        }

        const auto directoryStart = (juce::uint32) out.getPosition();
        out << directory.getMemoryBlock();

        // This is the end-of-central-directory record: disk numbers 0, the entry count for this
        // disk and in total (cut to 16 bits), the directory size and its start, and a comment
        // length of 0.
        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort ((short) items.size());
        out.writeShort ((short) items.size());
        out.writeInt ((int) directory.getDataSize());
        out.writeInt ((int) directoryStart);
        out.writeShort (0);

        return out.getMemoryBlock();
    }
}
