#pragma once

#include "FileStructure.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** How the drawer loads a file: how much of it, and how it reads it. */

/** The length to load from `reader`, opened on a file of the given structure, or
    -1 when the file cannot be loaded. A WAV, RF64 or AIFF file loads the frames
    it states and its bytes hold; a compressed file what it states, unless its
    bytes could not code that much (an MP3 file the samples its frames really
    hold); either only while both sample arrays fit in memory and the reader can
    read and convert its frames. */
juce::int64 lengthToLoad (const juce::AudioFormatReader& reader, const FileStructure& structure);

/** How many frames to read first, on their own, to tell whether the reader can
    decode the file at all (0: read it in one go). JUCE's MP3 reader reports a
    failed read past what it can decode, and reads on without a seek: its first
    block is 1152 frames. The FLAC and Ogg Vorbis readers seek for a read that
    does not follow on from the last, and a damaged file can send a seek astray. */
int framesToReadFirst (const juce::AudioFormatReader& reader);

/** No sample louder than this (+6 dBFS) reaches the player: no file codes one,
    while damaged frames can decode to billions. */
constexpr float loudestSample = 2.0f;

/** Holds the decoded samples of `reader`'s file, as floats, within
    +-loudestSample: a block of a compressed file (the samples one MPEG frame
    decodes to, or 1024 of another decoder's) that holds a sample beyond is
    silenced, as a block that failed to decode; an uncompressed float file's
    samples are clipped. Returns how many blocks it silenced. */
int holdWithinLoudest (const juce::AudioFormatReader& reader, const FileStructure& structure,
                       float* const* channels, int numChannels, int length);
