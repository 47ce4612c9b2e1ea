// Fuzzes the audio files the standalone application's drawer opens, along its
// own path (loadAudioFile on a local file). The first byte of an input chooses
// the file's extension, and so the format that reads it; the rest is the file.
// After it: no allocation beyond what the file's bytes can fill, and no more
// memory held at once than the loaded file's two sample arrays and its readers'
// buffers take; a loaded file holds finite samples within +-2 (+6 dBFS) only;
// a refused one changed nothing; an MP3 file holds every sample its decoder
// decodes of it, and no more.

#include "FuzzSupport.h"

#include "editor/PluginEditor.h"
#include "material/Mpg123AudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

#include <sanitizer/allocator_interface.h>

namespace
{
    using tarv::fuzz::fail;

    /** While armed, from the sanitizer's hooks: the largest single allocation,
        and the most bytes that the blocks allocated since then held at once. */
    std::atomic<bool> armed { false };
    std::atomic<size_t> largest { 0 };
    std::atomic<long long> held { 0 }, peak { 0 };

    void onMalloc (const volatile void*, size_t size)
    {
        if (! armed.load (std::memory_order_relaxed))
            return;

        if (size > largest.load (std::memory_order_relaxed))
            largest.store (size, std::memory_order_relaxed);

        const auto now = held.fetch_add ((long long) size, std::memory_order_relaxed) + (long long) size;

        if (now > peak.load (std::memory_order_relaxed))
            peak.store (now, std::memory_order_relaxed);
    }

    // A block from before arming counts too when it is freed: the peak can only come out lower.
    void onFree (const volatile void* block)
    {
        if (armed.load (std::memory_order_relaxed))
            held.fetch_sub ((long long) __sanitizer_get_allocated_size (block), std::memory_order_relaxed);
    }

    // What the loader may allocate, from JUCE 7.0.5's readers and libFLAC:
    // - each of its two sample arrays, one allocation of 4 bytes a frame, for as
    //   many frames as the densest format codes in the file's bytes (FLAC: 8192
    //   a byte);
    // - the readers' own buffers, which decode every channel of the file: FLAC's
    //   reservoir of two blocks of up to 65535 frames, one allocation for all of
    //   its up to 8 channels, and libFLAC's buffers of a block for each channel
    //   (its output, its residual, a 64-bit side channel); Ogg Vorbis's (4096
    //   frames of up to 255 channels in one block, some 40 KiB a channel besides)
    //   stay below these;
    // - the MP3 decoder's state, a small file's metadata, and the rest, within a MiB.
    constexpr size_t densestFramesPerByte = 8192;
    constexpr size_t largestReaderBlock = 8 * 2 * 65535 * sizeof (float) + (64 << 10);
    constexpr size_t readerBytesPerChannel = 2 * 65535 * sizeof (float) + 65536 * (4 + 4 + 8);
    constexpr size_t otherBytes = 1 << 20;

    struct Instances
    {
        Instances()
        {
            __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
        }

        tarv::fuzz::PreparedProcessor host;
        TarvproAudioProcessorEditor editor { host.processor };
        juce::TemporaryFile folder;
    };

    Instances& instance()
    {
        static Instances instances;
        return instances;
    }

    struct Observed
    {
        juce::String name, info;
        juce::uint64 length;
        const float* left;
        const float* right;

        bool operator== (const Observed& o) const
        {
            return name == o.name && info == o.info && length == o.length && left == o.left && right == o.right;
        }
    };

    /** Whether the drawer holds what the MP3 reader decodes of the file, read
        in order from its start on past the length it counted, to the last frame
        it finds: each sample as the drawer holds it (a sample that is not
        finite as 0, any beyond +-2 at +-2), and after `length` only silence. */
    bool holdsWhatItsReaderDecodes (const uint8_t* data, size_t size, const float* left, const float* right, juce::uint64 length)
    {
        Mpg123AudioFormat mp3;
        std::unique_ptr<juce::AudioFormatReader> opened (mp3.createReaderFor (new juce::MemoryInputStream (data, size, false), true));
        auto* reader = dynamic_cast<Mpg123Reader*> (opened.get());

        if (reader == nullptr)
            return false;

        constexpr int block = 4096;
        juce::AudioBuffer<float> decoded ((int) reader->numChannels, block);

        for (juce::uint64 start = 0; ! reader->reachedEnd(); start += block)
        {
            reader->read (&decoded, 0, block, (juce::int64) start, true, true);

            for (int c = 0; c < decoded.getNumChannels(); ++c)
            {
                const auto* held = c == 0 ? left : right;

                for (juce::uint64 i = start; i < start + block; ++i)
                {
                    const auto sample = decoded.getSample (c, (int) (i - start));
                    const auto expected = i < length ? juce::jlimit (-2.0f, 2.0f, std::isfinite (sample) ? sample : 0.0f) : 0.0f;

                    if ((i < length ? held[i] : sample) != expected)
                        return false;
                }
            }
        }

        return true;
    }

    Observed observe (Instances& instances)
    {
        auto& p = instances.host.processor;
        return { instances.editor.drawer->fileNameLabel.getText(), instances.editor.drawer->fileInfoLabel.getText(),
                 p.fileLength.load(), p.fileLeft.load(), p.fileRight.load() };
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    instance().folder.getFile().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    static const char* const extensions[] = { ".wav", ".aif", ".flac", ".ogg", ".mp3" };
    auto& instances = instance();
    auto& p = instances.host.processor;

    const auto file = instances.folder.getFile().getChildFile (juce::String ("input") + extensions[data[0] % 5]);
    file.replaceWithData (data + 1, size - 1);

    // Every input starts from no file, so a finding reproduces on its own.
    p.installFile (nullptr, nullptr, 0);
    const auto before = observe (instances);

    largest = 0;
    held = 0;
    peak = 0;
    armed = true;
    const bool loaded = instances.editor.loadAudioFile (juce::URL (file));
    armed = false;
    file.deleteFile();

    const auto fileBytes = size - 1;

    if (largest.load() > juce::jmax (largestReaderBlock, fileBytes * densestFramesPerByte * sizeof (float)))
    {
        std::fprintf (stderr, "largest allocation %zu bytes for a file of %zu bytes\n", largest.load(), fileBytes);
        fail ("an allocation beyond what the file can fill");
    }

    if (! loaded)
    {
        if (! (observe (instances) == before))
            fail ("a refused file changed what the drawer shows or the processor holds");

        return 0;
    }

    const auto length = p.fileLength.load();
    const auto shownChannels = instances.editor.drawer->fileInfoLabel.getText().fromLastOccurrenceOf ("Ch: ", false, false).getLargeIntValue();

    if (shownChannels < 1 || shownChannels > 65535)
        fail ("a loaded file shows a channel count no format has");

    const auto channels = (size_t) shownChannels;
    const auto allowedPeak = 2 * length * sizeof (float) + channels * readerBytesPerChannel + otherBytes;

    if (peak.load() > (long long) allowedPeak)
    {
        std::fprintf (stderr, "%lld bytes held at once for %llu frames of %zu channels\n", peak.load(),
                      (unsigned long long) length, channels);
        fail ("more memory held than both sample arrays and the readers' buffers take");
    }

    for (auto* channel : { p.fileLeft.load(), p.fileRight.load() })
        for (juce::uint64 i = 0; i < length; ++i)
        {
            if (! std::isfinite (channel[i]))
                fail ("a loaded file holds a sample that is not finite");

            if (std::abs (channel[i]) > 2.0f)
                fail ("a loaded file holds a sample beyond +-2 (+6 dBFS)");
        }

    if (data[0] % 5 == 4 && ! holdsWhatItsReaderDecodes (data + 1, fileBytes, p.fileLeft.load(), p.fileRight.load(), length))
        fail ("an MP3 file holds other samples than its reader decodes, or fewer");

    tarv::fuzz::playBlockAndCheck (p);
    return 0;
}
