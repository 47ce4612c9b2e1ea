/*
 * Lets JUCE's WAV and AIFF readers load samples narrower than their bytes (12 bits in 2, 20 in 3).
 * statingWholeBytes wraps the stream so that every read patches the header's two-byte width field
 * to the whole-byte width, then reads the structure anew through the wrapper. keepStatedBits then
 * clears the padding bits from what the reader converted.
 */
#include "NarrowSamples.h"

namespace
{
    /** A stream's bytes with the two bytes of a width field replaced. */
    class RestatedWidth : public juce::InputStream
    {
    public:
        RestatedWidth (std::unique_ptr<juce::InputStream> source, const NarrowSamples& narrow)
            : in (std::move (source)), at (narrow.widthAt)
        {
            // Example: wholeBits 24 gives 0x0018, stored as 00 18 when big-endian and 18 00
            // otherwise.
            const auto width = (juce::uint16) narrow.wholeBits;
            field[narrow.bigEndian ? 0 : 1] = (juce::uint8) (width >> 8);
            field[narrow.bigEndian ? 1 : 0] = (juce::uint8) width;
        }

        juce::int64 getTotalLength() override { return in->getTotalLength(); }
        bool isExhausted() override { return in->isExhausted(); }
        juce::int64 getPosition() override { return in->getPosition(); }
        bool setPosition (juce::int64 position) override { return in->setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            const auto from = in->getPosition();
            const auto got = in->read (destination, maxBytes);

            // k is the field byte's offset within this read, so a read that covers only one of the
            // two bytes patches just that one: from 100, 10 bytes, at 104 patches destination[4]
            // and [5].
            for (int i = 0; i < 2; ++i)
                if (const auto k = at + i - from; k >= 0 && k < got)
                    static_cast<juce::uint8*> (destination)[k] = field[i];

            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> in;
        const juce::int64 at;
        juce::uint8 field[2] {};
    };
}

std::unique_ptr<juce::InputStream> statingWholeBytes (std::unique_ptr<juce::InputStream> in, FileStructure& structure)
{
    const auto narrow = structure.frames.narrow;

    if (narrow.widthAt < 0)
        return in;

    auto restated = std::make_unique<RestatedWidth> (std::move (in), narrow);
    structure = readFileStructure (*restated);
    // The narrow description from before the re-read is put back, so keepStatedBits still knows
    // the stated width.
    structure.frames.narrow = narrow;
    return restated;
}

void keepStatedBits (int* samples, int count, const NarrowSamples& narrow)
{
    if (narrow.widthAt < 0)
        return;

    // Example: 20 bits gives 0xFFFFF000, keeping the top 20 bits of each left-justified sample.
    const auto mask = (int) (~0u << (32 - narrow.bits));

    for (int i = 0; i < count; ++i)
        samples[i] &= mask;
}
