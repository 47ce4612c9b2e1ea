#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** What an audio file's own structure states, read before any reader sees it:
    its chunks, metadata blocks or first frame header, walked as JUCE's reader
    for the format walks them. */

/** Where the frames of a WAV, RF64 or AIFF file lie. */
struct UncompressedFrames
{
    juce::int64 start = -1;        // the first frame's byte in the file; -1 when there is none
    int bytesPerFrame = 0;         // as the reader reads them
    juce::uint64 statedFrames = 0; // as the header states them, its sizes read unsigned as the formats define them
};

struct FileStructure
{
    /** Whether the sizes that the readers allocate or reckon with before reading
        a sample (WAV, RF64 and AIFF chunks, FLAC metadata blocks) fit the file. */
    bool statedSizesFit = true;
    UncompressedFrames frames;

    /** The samples each frame of an MPEG audio file holds, and its rate, from
        the first frame header as JUCE's MP3 reader finds it; 0 when there is none. */
    int mpegFrameSamples = 0;
    int mpegSampleRate = 0;
};

/** Reads the structure of the file in `in`, and leaves the stream where it found it. */
FileStructure readFileStructure (juce::InputStream& in);
