#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** The 40 numbers that instances exchange over the link: the names of their
    slots, the message kinds, and the text form in which they travel.

    Every message has the same slots; which instruction it carries is told by
    which kind's sequence slot holds a new number.
*/
struct LinkMessage
{
    static constexpr int size = 40;
    static constexpr float tag = -54321.0f;

    // Slots.
    static constexpr int linkTag = 0;
    static constexpr int channelMask = 1; // 1..9, one per channel number
    static constexpr int schemeValue = 10;
    static constexpr int schemeSeq = 11;
    static constexpr int difficultyValue = 12;
    static constexpr int difficultySeq = 13;
    static constexpr int listenMode = 14;
    static constexpr int listenSeq = 15;
    static constexpr int toggleMask = 16;
    static constexpr int toggleSeq = 17;
    static constexpr int bandGains = 18; // 18..27
    static constexpr int gainsKind = 28;
    static constexpr int gainsSeq = 29;
    static constexpr int resetFlag = 30;
    static constexpr int resetSeq = 31;
    static constexpr int paramFc = 32;
    static constexpr int paramGain = 33;
    static constexpr int paramQ = 34;
    static constexpr int parametricKind = 35;
    static constexpr int parametricSeq = 36;
    static constexpr int soloTarget = 37;
    static constexpr int soloSeq = 38;
    static constexpr int newExerciseChannel = 39;

    /** The message kinds, numbered as the receiver's `lastSeq` record of each. */
    enum class Kind
    {
        scheme = 0,
        reset = 1,
        difficulty = 2,
        toggle = 3,
        gains = 4,
        listen = 5,
        parametric = 6,
        solo = 7
    };

    /** Longest text `format` can produce: 40 values of at most 47 characters
        ("-" and 39 digits of the largest float, "." and six decimals), 40 commas, "null". */
    static constexpr size_t maxTextLength = 40 * 48 + 4;

    /** Writes each value as C's "%f" would, each followed by ",", then "null".
        No terminator is written. `destination` must hold maxTextLength bytes.
        Independent of the process's locale. Returns the number of bytes written. */
    static size_t format (const float* values, char* destination) noexcept;

    /** The text form in a fresh memory block, as it goes on the wire. */
    static juce::MemoryBlock toMemoryBlock (const float* values);

    /** Reads a received text into 40 values: the text ends at its first NUL or
        after `numBytes`; it is split at every ","; each of the first 40 pieces is
        read as a decimal number (leading white space skipped, "nan" and "inf"
        understood, anything else that is not a number gives 0) and missing
        pieces give 0. Never reads past `numBytes`.
        Returns true when the first value is exactly the tag. */
    static bool parse (const void* data, size_t numBytes, float* values) noexcept;

    /** Reads one number from the start of [begin, end) the way the parser does. */
    static float parseNumber (const char* begin, const char* end) noexcept;

    /** A received whole number (channel, kind, mask), or a parameter's value,
        which a host may have set to anything, truncated toward zero; NaN gives 0
        and values beyond the int range are held at its ends. */
    static int toInt (float value) noexcept;
};
