#pragma once

#include "FileStructure.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** How the drawer loads a file: how much of it, and how it reads it. */

/** Registers the formats the drawer reads, in the order it tries them: the
    framework's basic formats and, where the framework has no reader of the
    operating system's for MP3 (Linux), the libmpg123 reader in its place. */
void registerDrawerFormats (juce::AudioFormatManager& formats);

/** The length to load from `reader`, opened on a file of the given structure, or
    -1 when the file cannot be loaded. A WAV, RF64 or AIFF file loads the frames
    it states and its bytes hold; a compressed file what it states, unless its
    bytes could not code that much; either only while both sample arrays fit in
    memory and the reader can read and convert its frames. */
juce::int64 lengthToLoad (const juce::AudioFormatReader& reader, const FileStructure& structure);

/** No sample louder than this (+6 dBFS) reaches the player: a float file, or
    a decoder's output, can hold anything. */
constexpr float loudestSample = 2.0f;

/** Holds the decoded samples of `reader`'s file, as floats, within
    +-loudestSample: each sample beyond is held at it. */
void holdWithinLoudest (const juce::AudioFormatReader& reader, float* const* channels, int numChannels, int length);
