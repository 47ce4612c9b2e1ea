#pragma once

#include "FileStructure.h"

#include <memory>

/** Narrow samples (12 bits in 2 bytes, 20 in 3) loaded through JUCE's WAV and
    AIFF readers, which convert samples of whole bytes only. */

/** The bytes of `in` as a reader should see them: where `structure` states
    narrow samples, a header that states the width of the whole bytes holding
    each in place of theirs, and `structure` read anew from it (still naming
    the narrow samples); otherwise `in` itself. */
std::unique_ptr<juce::InputStream> statingWholeBytes (std::unique_ptr<juce::InputStream> in, FileStructure& structure);

/** Clears, in samples a reader converted to left-justified 32-bit integers, the
    bits below the narrow samples' own width: they pad the sample, and are no
    part of it. */
void keepStatedBits (int* samples, int count, const NarrowSamples& narrow);
