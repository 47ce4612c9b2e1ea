#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** What an audio file's own structure states, read before any reader sees it:
    its chunks or metadata blocks, walked as JUCE's reader for the format walks
    them. */

/** Integer samples narrower than the whole bytes that hold each, left-justified
    there (12 bits in 2 bytes, 20 in 3), as the one "fmt " or "COMM" chunk of a
    WAV or AIFF file states them. JUCE's readers convert whole bytes only. */
struct NarrowSamples
{
    juce::int64 widthAt = -1; // the byte where the reader reads the width; -1: the samples are not narrow
    int bits = 0;             // the width stated
    int wholeBits = 0;        // the width of the bytes that hold each sample
    bool bigEndian = false;   // the width field's byte order
};

/** Where the frames of a WAV, RF64 or AIFF file lie. */
struct UncompressedFrames
{
    juce::int64 start = -1;        // the first frame's byte in the file; -1 when there is none
    int bytesPerFrame = 0;         // as the reader reads them
    juce::uint64 statedFrames = 0; // as the header states them, its sizes read unsigned as the formats define them
    NarrowSamples narrow;
};

struct FileStructure
{
    /** Whether the sizes that the readers allocate or reckon with before reading
        a sample (WAV, RF64 and AIFF chunks, FLAC metadata blocks) fit the file. */
    bool statedSizesFit = true;
    UncompressedFrames frames;
};

/** Reads the structure of the file in `in`, and leaves the stream where it found it. */
FileStructure readFileStructure (juce::InputStream& in);
