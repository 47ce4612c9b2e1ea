/*
 * Shared helpers for the link tests. They build a processor prepared at 48 kHz with 512-sample
 * blocks, set and read parameters by id, and build 40-slot messages with -54321 in slot 0 and 1 in
 * slots 1 to 9, which go through handleMessage. They also check processor state. isSane looks at
 * every parameter and at the ten filters of each of the four banks. largestGain bounds one
 * biquad's peak lift; outputWithinWhatItsFiltersAllow multiplies these bounds along the bank in
 * play and compares the product with the measured noise gain.
 */
#pragma once

#include <gtest/gtest.h>

#include "ResponseDb.h"
#include "TestSupport.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace linktest
{
    /* Used both to prepare the processor and to measure filter gain, so the two always agree. */
    constexpr double sampleRate = 48000.0;

    template <typename Processor = TarvproAudioProcessor>
    std::unique_ptr<Processor> makeProcessor (bool prepared = true)
    {
        auto p = std::make_unique<Processor>();

        if (prepared)
        {
            /* The rate and buffer size are set before prepareToPlay, with blocks of 512 to match
               the buffers the helpers below process. Passing false returns the processor without
               either call. */
            p->setRateAndBufferSizeDetails (sampleRate, 512);
            p->prepareToPlay (sampleRate, 512);
        }

        return p;
    }

    inline void set (TarvproAudioProcessor& p, const juce::String& id, float normalised)
    {
        tarv::test::setParameter (p, id, normalised);
    }

    inline float real (TarvproAudioProcessor& p, const juce::String& id)
    {
        /* Reads the value in the parameter's own range. The id must name an existing parameter,
           because the returned pointer is used without a check. */
        return p.parameters.getRawParameterValue (id)->load();
    }

    inline float normalised (TarvproAudioProcessor& p, const juce::String& id)
    {
        return p.parameters.getParameter (id)->getValue();
    }

    /** channelid 0..7 for a slave (channel number channelId + 1), 8 for the master. */
    inline void setRole (TarvproAudioProcessor& p, int channelId, int numSlaves = 0)
    {
        /* Maps 0..8 onto 0..1 by dividing by 8. For example, the master, channelId 8, is written
           as 1.0. */
        set (p, "numslaves", (float) numSlaves / 8.0f);
        set (p, "channelid", (float) channelId / 8.0f);
    }

    /* Maps -12..+12 dB onto 0..1. For example, 0 dB gives 0.5 and +6 dB gives 0.75. */
    inline float bandGainNormalised (float decibels) { return (decibels + 12.0f) / 24.0f; }

    /** A message with the tag and the channel mask, and the given slots set. */
    inline std::vector<float> message (std::initializer_list<std::pair<int, float>> slots)
    {
        std::vector<float> m (40, 0.0f);
        m[0] = -54321.0f;

        for (int i = 1; i <= 9; ++i)
            m[(size_t) i] = 1.0f;

        /* Applied after the defaults, so a caller can also overwrite slots 0 to 9. */
        for (auto [slot, value] : slots)
            m[(size_t) slot] = value;

        return m;
    }

    inline void handle (TarvproAudioProcessor& p, std::initializer_list<std::pair<int, float>> slots)
    {
        const auto m = message (slots);
        p.handleMessage (m.data(), m.size());
    }

    inline double gainDb (const juce::IIRFilter& f, double frequency)
    {
        return tarv::test::measureGainDb (f, sampleRate, frequency);
    }

    inline bool coefficientsAreZero (const juce::IIRFilter& f)
    {
        /* An all-zero set is what largestGain treats as a filter that was never given
           coefficients. */
        for (auto c : f.getCoefficients().coefficients)
            if (c != 0.0f)
                return false;

        return true;
    }

    inline bool coefficientsEqual (const juce::IIRFilter& a, const juce::IIRCoefficients& b)
    {
        /* All five coefficients are compared exactly, with no tolerance. */
        for (int i = 0; i < 5; ++i)
            if (a.getCoefficients().coefficients[i] != b.coefficients[i])
                return false;

        return true;
    }

    /** Every parameter a finite value in 0..1; every filter finite coefficients,
        with its poles inside the unit circle unless its zeros cancel them exactly. */
    inline ::testing::AssertionResult isSane (TarvproAudioProcessor& p)
    {
        for (auto* parameter : p.getParameters())
        {
            const auto v = parameter->getValue();

            if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
                return ::testing::AssertionFailure() << parameter->getName (32) << " = " << v;
        }

        for (auto* bank : { p.yoursLeft, p.yoursRight, p.targetLeft, p.targetRight })
            for (int i = 0; i < 10; ++i)
            {
                const auto coefficients = bank[i]->getCoefficients();
                const auto* c = coefficients.coefficients;

                for (int k = 0; k < 5; ++k)
                    if (! std::isfinite (c[k]))
                        return ::testing::AssertionFailure() << "filter " << i << " coefficient " << c[k];

                /* JUCE keeps b0, b1, b2, a1, a2 normalised by a0. When b0 is 1 and the other
                   numerator terms equal the denominator's, the response is 1 at every frequency,
                   whatever the poles. */
                const bool transparent = c[0] == 1.0f && c[1] == c[3] && c[2] == c[4];

                /* The stability triangle for a2 and a1. For example, a1 = -1.9 and a2 = 0.95
                   passes, because 0.95 < 1 and 1.9 < 1.95. */
                if (! transparent && ! (std::abs (c[4]) < 1.0f && std::abs (c[3]) < 1.0f + c[4]))
                    return ::testing::AssertionFailure() << "filter " << i << " rings for ever or runs away: a1 " << c[3] << ", a2 " << c[4];
            }

        for (auto v : p.targetValues)
            if (! std::isfinite (v))
                return ::testing::AssertionFailure() << "target value " << v;

        return ::testing::AssertionSuccess();
    }

    /** The most a filter lifts any frequency: over a fine grid, and at the angle
        of its poles, where a narrow peak has its top. A filter that was never
        given coefficients passes its input. */
    inline double largestGain (const juce::IIRFilter& f)
    {
        const auto coefficients = f.getCoefficients();
        const auto* c = coefficients.coefficients;

        if (std::all_of (c, c + 5, [] (float v) { return v == 0.0f; }))
            return 1.0;

        auto gainAt = [&coefficients] (double w) { return tarv::test::biquadGain (coefficients, w); };

        double largest = 0.0;

        /* 4097 evenly spaced angles from 0 to pi, both ends included. */
        for (int k = 0; k <= 4096; ++k)
            largest = std::max (largest, gainAt (juce::MathConstants<double>::pi * k / 4096.0));

        if (c[4] > 0.0f)
        {
            /* For poles of radius sqrt(a2), the pole angle has cosine -a1 / (2 sqrt(a2)). For
               example, a1 = -1.0 and a2 = 0.81 gives 1/1.8, about 0.556. A magnitude above 1 means
               real poles, so no angle is added. */
            const auto cosine = -(double) c[3] / (2.0 * std::sqrt ((double) c[4]));

            if (std::abs (cosine) <= 1.0)
                largest = std::max (largest, gainAt (std::acos (cosine)));
        }

        return largest;
    }

    /** Noise at -12 dBFS through the instance, its filters started from rest: the
        output stays finite and, on each channel, no louder than the filters in
        play allow, the product of what each lifts most. */
    inline ::testing::AssertionResult outputWithinWhatItsFiltersAllow (TarvproAudioProcessor& p)
    {
        const bool yours = normalised (p, "yours") > 0.0f;
        /* A scheme value of 1 uses only the first filter of each bank; any other value uses all
           ten. */
        const int elements = (int) real (p, "scheme") == 1 ? 1 : 10;
        double allowed[2] = { 1.0, 1.0 };

        for (int c = 0; c < 2; ++c)
        {
            auto& bank = yours ? (c == 0 ? p.yoursLeft : p.yoursRight) : (c == 0 ? p.targetLeft : p.targetRight);

            for (int i = 0; i < elements; ++i)
            {
                /* Reset so the measurement starts from rest. The product of the peak lifts bounds
                   what the cascade can do at any frequency. */
                bank[i]->reset();
                allowed[c] *= largestGain (*bank[i]);
            }
        }

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        /* The fixed seed makes the noise the same on every run. The samples are uniform in ±0.25,
           a peak of about -12 dBFS. */
        juce::Random random (42);
        double in[2] {}, out[2] {};

        for (int block = 0; block < 100; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

            /* Squared block RMS levels are summed, so the square root of out over in is the RMS
               gain across all 100 blocks. */
            for (int c = 0; c < 2; ++c)
                in[c] += juce::square ((double) buffer.getRMSLevel (c, 0, 512));

            p.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        return ::testing::AssertionFailure() << "channel " << c << " block " << block << ": " << buffer.getSample (c, i);

            for (int c = 0; c < 2; ++c)
                out[c] += juce::square ((double) buffer.getRMSLevel (c, 0, 512));
        }

        for (int c = 0; c < 2; ++c)
            if (std::sqrt (out[c] / in[c]) > 1.25 * allowed[c])
                return ::testing::AssertionFailure() << "channel " << c << " at " << std::sqrt (out[c] / in[c]) << " times its input, its filters allow " << allowed[c];

        return ::testing::AssertionSuccess();
    }

    /** The loudest sample after a few blocks of noise at -12 dBFS. */
    inline float loudestOutput (TarvproAudioProcessor& p)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (42);
        float loudest = 0.0f;

        /* Runs 200 blocks with the same seeded noise as above. The first non-finite sample returns
           infinity, so any bound the caller checks fails. */
        for (int block = 0; block < 200; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

            p.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    const auto s = buffer.getSample (c, i);

                    if (! std::isfinite (s))
                        return std::numeric_limits<float>::infinity();

                    loudest = std::max (loudest, std::abs (s));
                }
        }

        return loudest;
    }
}
