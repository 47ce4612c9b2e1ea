#pragma once

#include "TestSupport.h"
#include "editor/PluginEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tarv::test
{
    /** A deterministic test signal: channel c is a sine of 220 x (c + 1) Hz at 44.1 kHz, amplitude 0.5. */
    juce::AudioBuffer<float> makeSignal (int numChannels, int length);

    /** Writes `samples` with JUCE's writer for `format`; returns false when no writer could be made. */
    bool writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& samples,
                         int bitsPerSample, int qualityIndex = 0);

    /** The committed MP3 fixture (half a second, 440 Hz left, 880 Hz right). */
    juce::File mp3Fixture();

    /** The largest single allocation made, by any thread, while one of these lives.
        Known only where the address sanitizer's allocator hooks are (the test
        build); elsewhere `available()` is false. */
    class LargestAllocation
    {
    public:
        LargestAllocation();
        ~LargestAllocation();

        static bool available();
        size_t bytes() const;

        JUCE_DECLARE_NON_COPYABLE (LargestAllocation)
    };

    /** One entry of a hand-made zip archive: any path, a file or a symbolic link. */
    struct ZipItem
    {
        juce::String path;
        juce::String content; // a link's target when `link` is set
        bool link = false;
        bool executable = false;
    };

    /** Writes an uncompressed zip archive byte by byte, so that a test can put into
        it what no well-behaved tool would (paths outside, links, repeated names). */
    juce::MemoryBlock makeStoredZip (const std::vector<ZipItem>& items);
}
