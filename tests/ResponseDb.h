#pragma once

// Header-only: the VST3 host test is a JUCE program of its own and does not link
// the other tests' support library.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>

namespace tarv::test
{
    /** A sine through processBlock for a second: the level that leaves each channel,
        in dB against the level that went in, over the settled second half. */
    inline std::array<double, 2> responseDb (juce::AudioProcessor& p, double rate, double frequency)
    {
        constexpr int blockSize = 512;
        const int blocks = (int) rate / blockSize;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double in = 0.0, out[2] = {};

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto s = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (b * blockSize + i) / rate);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);

                if (b >= blocks / 2)
                    in += (double) s * s;
            }

            p.processBlock (buffer, midi);

            if (b >= blocks / 2)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        out[c] += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
        }

        return { 10.0 * std::log10 (out[0] / in), 10.0 * std::log10 (out[1] / in) };
    }
}
