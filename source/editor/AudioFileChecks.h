#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** What the drawer checks in an audio file before it decodes a sample: the
    sizes its structure states, and the length its reader states, against the
    bytes the file has and the memory the loader may take. */

/** Where the frames of a WAV, RF64 or AIFF file lie, found by walking its
    chunks as JUCE's reader for it does. */
struct UncompressedFrames
{
    juce::int64 start = -1;        // the first frame's byte in the file; -1 when there is none
    int bytesPerFrame = 0;         // as the reader reads them
    juce::uint64 statedFrames = 0; // as the header states them, its sizes read unsigned as the formats define them
};

/** What a file's own structure states, read before any reader sees it. */
struct FileStructure
{
    /** Whether the sizes that the readers allocate or reckon with before reading
        a sample (WAV, RF64 and AIFF chunks, FLAC metadata blocks) fit the file. */
    bool fits = true;
    UncompressedFrames frames;

    /** The samples each frame of an MPEG audio file holds, and its rate, from
        the first frame header as JUCE's MP3 reader finds it; 0 when there is none. */
    int mpegFrameSamples = 0;
    int mpegSampleRate = 0;
};

/** Reads the structure of the file in `in`, and leaves the stream where it found it. */
FileStructure readFileStructure (juce::InputStream& in);

/** The length to load from `reader`, opened on a file of the given structure, or
    -1 when the file cannot be loaded. A WAV, RF64 or AIFF file loads the frames
    it states and its bytes hold; a compressed file what it states, unless its
    bytes could not code that much (an MP3 file the samples its frames really
    hold); either only while both sample arrays fit in memory and the reader can
    read its frames. */
juce::int64 lengthToLoad (const juce::AudioFormatReader& reader, const FileStructure& structure);

/** How many frames to read first, on their own, to tell whether the reader can
    decode the file at all (0: read it in one go). JUCE's MP3 reader reports a
    failed read past what it can decode, and reads on without a seek: its first
    block is 1152 frames. The FLAC and Ogg Vorbis readers seek for a read that
    does not follow on from the last, and a damaged file can send a seek astray. */
int framesToReadFirst (const juce::AudioFormatReader& reader);
