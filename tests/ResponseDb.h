#pragma once

// Header-only: the VST3 host test is a JUCE program of its own and does not link
// the other tests' support library.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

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

    struct Peak
    {
        double centre, q, decibels;
    };

    /** The level of a cascade of peaks at a frequency, from the coefficients the
        framework designs at that rate; a centre the rate cannot carry passes. */
    inline double cascadeDb (const std::vector<Peak>& peaks, double rate, double frequency)
    {
        const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / rate); // z^-1
        double level = 0.0;

        for (const auto& peak : peaks)
        {
            if (peak.centre >= rate / 2)
                continue;

            const auto c = juce::IIRCoefficients::makePeakFilter (rate, peak.centre, peak.q, (float) juce::Decibels::decibelsToGain (peak.decibels));
            const auto* k = c.coefficients;
            const auto h = ((double) k[0] + (double) k[1] * z + (double) k[2] * z * z) / (1.0 + (double) k[3] * z + (double) k[4] * z * z);
            level += 20.0 * std::log10 (std::abs (h));
        }

        return level;
    }
}
