// The user's equaliser follows its parameters; nothing installs unusable coefficients.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "processor/PluginProcessor.h"

#include <cmath>

using tarv::test::bandCentres;
using tarv::test::graphicQ;
using tarv::test::measureGainDb;
using tarv::test::setParameter;

namespace
{
    constexpr double sampleRate = 48000.0;

    bool isInactive (const juce::IIRFilter& filter)
    {
        for (auto c : filter.getCoefficients().coefficients)
            if (c != 0.0f)
                return false;

        return true;
    }

    /** Noise through the filter as it stands, its state included: true when every
        sample comes out exactly as it went in. */
    bool passesAudio (juce::IIRFilter& filter)
    {
        juce::Random random (5);
        std::vector<float> in (4096);

        for (auto& sample : in)
            sample = random.nextFloat() - 0.5f;

        auto out = in;
        filter.processSamples (out.data(), (int) out.size());
        return out == in;
    }

    bool sameCoefficients (const juce::IIRCoefficients& a, const juce::IIRCoefficients& b)
    {
        return std::equal (std::begin (a.coefficients), std::end (a.coefficients), std::begin (b.coefficients));
    }

    /** A processor with a sample rate, as after the host prepared it. */
    struct Prepared : TarvproAudioProcessor
    {
        explicit Prepared (double rate = sampleRate)
        {
            setRateAndBufferSizeDetails (rate, 512);
            prepareToPlay (rate, 512);
        }
    };

    /** The peak the filter holds: gain at its centre and Q from the -3 dB-of-peak bandwidth are
        awkward to measure, so compare against the design the filter should hold. The tolerance
        allows for the last bit of the gain factor, and tells 31.75 Hz from 31.25 Hz. */
    bool holdsPeak (const juce::IIRFilter& filter, double rate, double frequency, double q, float gainDb)
    {
        const auto expected = juce::IIRCoefficients::makePeakFilter (rate, frequency, q, std::pow (10.0f, gainDb / 20.0f));

        for (int i = 0; i < 5; ++i)
            if (std::abs (expected.coefficients[i] - filter.getCoefficients().coefficients[i]) > 1e-6f)
                return false;

        return true;
    }
}

TEST (UserEqualiser, EveryGraphicBandIsAPeakOnItsCentreWithTheGraphicQ)
{
    const char* const bandIds[10] = { "t01", "t02", "t03", "t04", "t05", "t06", "t07", "t08", "t09", "t10" };

    for (int band = 0; band < 10; ++band)
    {
        SCOPED_TRACE ("band " + std::to_string (band) + " at " + std::to_string (bandCentres[band]) + " Hz");
        Prepared p;
        p.parameters.getParameter (bandIds[band])->setValue (1.0f);

        // Flat, the coefficients still carry the centre and the Q, exactly.
        p.updateFilterSettings (band, 0.5f);
        const auto flat = juce::IIRCoefficients::makePeakFilter (sampleRate, bandCentres[band], graphicQ, 1.0f);

        for (auto* bank : { p.yoursLeft, p.yoursRight })
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ (bank[band]->getCoefficients().coefficients[i], flat.coefficients[i]) << "coefficient " << i;

        // +12 dB on the same design, heard at the centre.
        p.updateFilterSettings (band, 1.0f);

        for (auto* bank : { p.yoursLeft, p.yoursRight })
        {
            EXPECT_TRUE (holdsPeak (*bank[band], sampleRate, bandCentres[band], graphicQ, 12.0f));
            EXPECT_NEAR (measureGainDb (*bank[band], sampleRate, bandCentres[band]), 12.0, 0.05);
        }
    }
}

TEST (UserEqualiser, GraphicBandFollowsItsGainOnlyWhileSwitchedOn)
{
    struct Case
    {
        float switchValue, gain, expectedDb;
    };

    const Case cases[] = {
        { 1.0f, 0.5f, 0.0f },
        { 1.0f, 1.0f, 12.0f },
        { 0.0f, 1.0f, 0.0f },
        { 1.0f, 0.0f, -12.0f },
        { 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        Prepared p;
        p.parameters.getParameter ("t04")->setValue (c.switchValue);
        p.updateFilterSettings (3, c.gain);

        SCOPED_TRACE ("switch " + juce::String (c.switchValue) + ", gain " + juce::String (c.gain));
        for (auto* bank : { p.yoursLeft, p.yoursRight })
        {
            EXPECT_TRUE (holdsPeak (*bank[3], sampleRate, 250.0, graphicQ, c.expectedDb));
            EXPECT_NEAR (measureGainDb (*bank[3], sampleRate, 250.0), c.expectedDb, 0.05);
        }

        if (c.expectedDb == 0.0f)
        {
            // Exactly flat (G = 1): numerator and denominator coincide.
            const auto coefficients = p.yoursLeft[3]->getCoefficients();
            const auto* k = coefficients.coefficients;
            EXPECT_EQ (k[0], 1.0f);
            EXPECT_EQ (k[1], k[3]);
            EXPECT_EQ (k[2], k[4]);
        }
    }
}

TEST (UserEqualiser, ParametricBandUsesThePassedValueAndTheOtherParameters)
{
    struct Case
    {
        int index;
        float value;
        double frequency, q;
        float gainDb;
    };

    // boostcut at +6 (0.75), q at 1.4 (0.3333), fc at 2100 Hz (0.2) unless the index replaces it.
    const Case cases[] = {
        { 10, 0.0f, 100.0, 1.4, 6.0f },
        { 10, 1.0f, 10100.0, 1.4, 6.0f },
        { 11, 0.5f, 2100.0, 1.4, 0.0f },
        { 12, 0.0f, 2100.0, 0.2, 6.0f },
    };

    for (const auto& c : cases)
    {
        Prepared p;
        setParameter (p, "difficulty", 1.0f); // "Crazy", whose steps hold every value below
        setParameter (p, "scheme", 1.0f);
        p.parameters.getParameter ("boostcut")->setValue (0.75f);
        p.parameters.getParameter ("q")->setValue (12.0f / 36.0f);
        p.parameters.getParameter ("fc")->setValue (0.2f);
        p.updateFilterSettings (c.index, c.value);

        SCOPED_TRACE (c.index);
        for (auto* bank : { p.yoursLeft, p.yoursRight })
            EXPECT_TRUE (holdsPeak (*bank[0], sampleRate, c.frequency, c.q, c.gainDb));
    }
}

TEST (UserEqualiser, IgnoresCallsThatDoNotApply)
{
    // Each case: a processor state and a call that must leave every filter as it was.
    struct Case
    {
        const char* what;
        double rate; // 0: never prepared
        float scheme;
        int index;
    };

    const Case cases[] = {
        { "band index in the parametric scheme", sampleRate, 1.0f, 5 },
        { "parametric index in the graphic scheme", sampleRate, 0.0f, 11 },
        { "before the first prepareToPlay", 0.0, 0.0f, 3 },
    };

    for (const auto& c : cases)
    {
        TarvproAudioProcessor p;

        if (c.rate > 0.0)
        {
            p.setRateAndBufferSizeDetails (c.rate, 512);
            p.prepareToPlay (c.rate, 512);
        }

        setParameter (p, "scheme", c.scheme);
        p.parameters.getParameter (TarvproAudioProcessor::toggleIDArray[juce::jlimit (0, 9, c.index)])->setValue (1.0f);

        juce::IIRCoefficients before[2][10];
        for (int i = 0; i < 10; ++i)
            before[0][i] = p.yoursLeft[i]->getCoefficients(), before[1][i] = p.yoursRight[i]->getCoefficients();

        p.updateFilterSettings (c.index, 1.0f);

        SCOPED_TRACE (c.what);
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_TRUE (sameCoefficients (before[0][i], p.yoursLeft[i]->getCoefficients())) << "band " << i;
            EXPECT_TRUE (sameCoefficients (before[1][i], p.yoursRight[i]->getCoefficients())) << "band " << i;
        }
    }

    // A band the rate cannot carry lets the audio through; at 32 kHz the 16 kHz
    // band is exactly at half the rate, where a peak would be the identity anyway.
    for (auto rate : { 22050.0, 32000.0 })
    {
        Prepared p (rate);
        p.parameters.getParameter ("t10")->setValue (1.0f);
        p.updateFilterSettings (9, 1.0f);

        for (auto* bank : { p.yoursLeft, p.yoursRight })
            EXPECT_TRUE (passesAudio (*bank[9])) << rate;
    }
}

TEST (UserEqualiser, PrepareToPlaySetsTheGraphicBandsFromTheirParameters)
{
    TarvproAudioProcessor p;
    p.setRateAndBufferSizeDetails (sampleRate, 512);
    setParameter (p, "difficulty", 1.0f / 3.0f); // "Medium", whose step holds +6 dB
    setParameter (p, "t03", 1.0f);
    setParameter (p, "Fc03", 0.75f); // +6 dB, but no sample rate yet
    setParameter (p, "Fc04", 1.0f);  // +12 dB, switched off

    p.prepareToPlay (sampleRate, 512);

    for (int i = 0; i < 10; ++i)
        for (auto* bank : { p.yoursLeft, p.yoursRight })
            EXPECT_TRUE (holdsPeak (*bank[i], sampleRate, bandCentres[i], graphicQ, i == 2 ? 6.0f : 0.0f)) << i;

    for (auto* bank : { p.targetLeft, p.targetRight })
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE (isInactive (*bank[i]));
}

TEST (PeakFilter, RefusesInputsTheDesignCannotTake)
{
    struct Case
    {
        const char* what;
        double rate, frequency, q;
        float gain;
    };

    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    const Case cases[] = {
        { "no sample rate", 0.0, 1000.0, 1.0, 2.0f },
        { "zero Q", sampleRate, 1000.0, 0.0, 2.0f },
        { "negative Q", sampleRate, 1000.0, -1.0, 2.0f },
        { "NaN Q", sampleRate, 1000.0, nan, 2.0f },
        { "NaN centre", sampleRate, nan, 1.0, 2.0f },
        { "infinite centre", sampleRate, inf, 1.0, 2.0f },
        { "zero centre", sampleRate, 0.0, 1.0, 2.0f },
        { "infinite gain", sampleRate, 1000.0, 1.0, std::numeric_limits<float>::infinity() },
        { "NaN gain", sampleRate, 1000.0, 1.0, std::numeric_limits<float>::quiet_NaN() },
        { "zero gain", sampleRate, 1000.0, 1.0, 0.0f },
    };

    for (const auto& c : cases)
    {
        TarvproAudioProcessor p;

        if (c.rate > 0.0)
            p.setRateAndBufferSizeDetails (c.rate, 512);

        // An inactive filter stays inactive; an active one keeps its coefficients.
        juce::IIRFilter untouched, active;
        if (c.rate > 0.0)
            p.setPeakFilter (active, 500.0, 1.0, 2.0f);
        const auto activeBefore = active.getCoefficients();

        p.setPeakFilter (untouched, c.frequency, c.q, c.gain);
        p.setPeakFilter (active, c.frequency, c.q, c.gain);

        SCOPED_TRACE (c.what);
        EXPECT_TRUE (isInactive (untouched));
        EXPECT_TRUE (sameCoefficients (activeBefore, active.getCoefficients()));
    }
}

TEST (PeakFilter, APeakTheRateCannotCarryLetsTheAudioThroughAtOnce)
{
    // A filter that has been playing a peak, its state far from rest, is given a
    // centre the rate cannot carry, or a peak it cannot make stable: from the
    // next sample on it passes the audio, with nothing of the earlier peak left
    // and nothing growing.
    struct Case
    {
        const char* what;
        double rate, frequency;
        float gain;
    };

    const Case cases[] = {
        { "16 kHz at 22050 Hz", 22050.0, 16000.0, 4.0f },
        { "16 kHz at 22050 Hz, flat", 22050.0, 16000.0, 1.0f },
        { "10100 Hz at 16 kHz", 16000.0, 10100.0, 4.0f },
        { "16 kHz at 32 kHz, exactly half", 32000.0, 16000.0, 4.0f },
        { "24 kHz at 48 kHz, exactly half, flat", 48000.0, 24000.0, 1.0f },
        { "flat, 2 Hz below half the rate: poles on the circle once rounded", 48000.0, 23998.0, 1.0f },
        { "+12 dB a hair below half the rate: a pole outside the circle", 48000.0, 23999.0, 3.98107f },
        { "+12 dB a hair below half of 44.1 kHz", 44100.0, 22049.0, 3.98107f },
        { "a gain of 700 dB: poles on the circle", 48000.0, 1000.0, 1.0e35f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TarvproAudioProcessor p;
        p.setRateAndBufferSizeDetails (c.rate, 512);

        juce::IIRFilter filter;
        p.setPeakFilter (filter, 500.0, 1.0, 4.0f);
        ASSERT_FALSE (passesAudio (filter));

        p.setPeakFilter (filter, c.frequency, graphicQ, c.gain);
        EXPECT_TRUE (passesAudio (filter));
    }
}
