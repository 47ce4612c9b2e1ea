#pragma once

#include <juce_core/juce_core.h>

/** What JUCE 7.0.5's MP3 reader decodes from a file of MPEG audio frames, found
    from the frame headers alone, stepping from frame to frame as its decoder
    does. The reader states the length a Xing or Info tag counts; without such a
    count it guesses one from the file's size over its first frame's, which is
    wrong wherever the frames vary in size. */
struct MpegFrames
{
    /** Whether a tag at the start counts the frames, as the reader reads it. */
    bool statesFrameCount = false;

    /** The samples a channel that the frames the reader decodes hold: each frame
        it finds, to the first it cannot read (a free-format frame), the first
        not found within 32 KiB of where the last one ended, or the end of the
        stream. 0 when there is no such frame. */
    juce::int64 samples = 0;
};

/** What the first frame header of an MPEG audio file states of all its frames. */
struct MpegFormat
{
    int frameSamples = 0; // the samples a frame holds; 0 when there is no frame
    int sampleRate = 0;
};

/** The first frame header from the stream's start, found as the reader finds
    it: behind an ID3v2 tag whose size is well-formed, within 32 KiB. Leaves the
    stream where it found it. */
MpegFormat readFirstMpegFrame (juce::InputStream& in);

/** Walks the frames of the stream from its start, as the reader does. Leaves the
    stream where it found it, and holds no more than a window of 64 KiB of it. */
MpegFrames walkMpegFrames (juce::InputStream& in);
