#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** What the drawer checks in an audio file before it decodes a sample: the
    sizes its structure states, and the length its reader states, against the
    bytes the file has and the memory the loader may take. */

/** Whether the sizes a file's own structure states (WAV, RF64 and AIFF chunks,
    FLAC metadata blocks), which the readers allocate or reckon with before
    reading a sample, fit the file. Leaves the stream where it found it. */
bool structureFitsItsFile (juce::InputStream& in);

/** Whether the length `reader` states may be loaded: its frames can be read,
    its stream's bytes can hold it, and both sample arrays fit in memory. */
bool lengthCanBeLoaded (const juce::AudioFormatReader& reader);
