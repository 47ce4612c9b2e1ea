#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** What JUCE 7.0.5's readers can read, and what they make of a file, from
    their own arithmetic: the bounds a file must keep for them to read it. */

template <typename Format>
bool isReadBy (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == Format().getFormatName();
}

/** Read by JUCE's WAV or AIFF reader: decided by the reader, not the name,
    since a WAV file can carry Ogg Vorbis. */
bool readsUncompressedFrames (const juce::AudioFormatReader& reader);

/** Whether the reader's channel count is one a format has room for: JUCE's WAV
    and AIFF readers read their 16-bit count as signed, and make billions of
    channels of a large one. */
bool hasChannelCountOfAFormat (const juce::AudioFormatReader& reader);

/** Whether a WAV or AIFF reader converts samples of its width: whole 8, 16, 24
    or 32-bit integers, or 32-bit floats. For any other width it writes nothing
    into the buffers it is given; a float file of another width it converts as
    integers. */
bool readerConvertsSampleWidth (const juce::AudioFormatReader& reader);

/** Whether JUCE's WAV and AIFF readers can read frames of this size: they
    divide by it, and read whole frames through a block of 480 x 3 x 4 bytes.
    A frame of no bytes ends the process; one larger than that block never
    ends the read. */
bool readerCanReadFramesOf (int bytesPerFrame);

/** Whether a stated length is one that `bytes` bytes of a compressed file can
    code, so that a damaged header is refused before anything is allocated for
    it: the densest coding the format allows, since a long silence codes to
    almost nothing and must still load. */
bool lengthFitsInBytes (const juce::AudioFormatReader& reader, juce::int64 length, juce::int64 bytes);
