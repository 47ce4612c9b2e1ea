// Fuzzes the audio files the standalone application's drawer opens, along its
// own path (loadAudioFile on a local file). The first byte of an input chooses
// the file's extension, and so the format that reads it; the rest is the file.
// After it: no allocation beyond what the file's bytes can fill; a loaded file
// holds finite samples only; a refused one changed nothing.

#include "FuzzSupport.h"

#include "editor/PluginEditor.h"

#include <atomic>

#include <sanitizer/allocator_interface.h>

namespace
{
    using tarv::fuzz::fail;

    /** The largest single allocation while armed, from the sanitizer's hooks. */
    std::atomic<bool> armed { false };
    std::atomic<size_t> largest { 0 };

    void onMalloc (const volatile void*, size_t size)
    {
        if (armed.load (std::memory_order_relaxed) && size > largest.load (std::memory_order_relaxed))
            largest.store (size, std::memory_order_relaxed);
    }

    void onFree (const volatile void*) {}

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
    armed = true;
    const bool loaded = instances.editor.loadAudioFile (juce::URL (file));
    armed = false;
    file.deleteFile();

    // Both sample arrays may take 4 bytes a frame for as many frames as the
    // densest format codes (8192 a byte); the readers' own buffers stay small.
    const auto allowed = juce::jmax ((size_t) 8 << 20, (size - 1) * 8192 * sizeof (float));

    if (largest.load() > allowed)
    {
        std::fprintf (stderr, "largest allocation %zu bytes for a file of %zu bytes\n", largest.load(), size - 1);
        fail ("an allocation beyond what the file can fill");
    }

    if (! loaded)
    {
        if (! (observe (instances) == before))
            fail ("a refused file changed what the drawer shows or the processor holds");

        return 0;
    }

    const auto length = p.fileLength.load();

    for (auto* channel : { p.fileLeft.load(), p.fileRight.load() })
        for (juce::uint64 i = 0; i < length; ++i)
            if (! std::isfinite (channel[i]))
                fail ("a loaded file holds a sample that is not finite");

    tarv::fuzz::playBlockAndCheck (p);
    return 0;
}
