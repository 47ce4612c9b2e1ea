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

    /** The gain of a biquad at the angular frequency w (radians a sample). */
    inline double biquadGain (const juce::IIRCoefficients& coefficients, double w)
    {
        const auto* c = coefficients.coefficients;
        const auto z1 = std::polar (1.0, -w), z2 = z1 * z1;
        return std::abs (((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2) / (1.0 + (double) c[3] * z1 + (double) c[4] * z2));
    }

    /** The level of a cascade of peaks at a frequency, from the coefficients the
        framework designs at that rate; a centre the rate cannot carry passes, and
        so does a peak whose design at that rate is not stable. */
    inline double cascadeDb (const std::vector<Peak>& peaks, double rate, double frequency)
    {
        double level = 0.0;

        for (const auto& peak : peaks)
        {
            if (peak.centre >= rate / 2)
                continue;

            const auto c = juce::IIRCoefficients::makePeakFilter (rate, peak.centre, peak.q, (float) juce::Decibels::decibelsToGain (peak.decibels));

            if (! (std::abs (c.coefficients[4]) < 1.0f && std::abs (c.coefficients[3]) < 1.0f + c.coefficients[4]))
                continue;
            level += 20.0 * std::log10 (biquadGain (c, juce::MathConstants<double>::twoPi * frequency / rate));
        }

        return level;
    }
}
