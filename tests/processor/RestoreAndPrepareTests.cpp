// "Your EQ" sounds as its controls read, whatever order a host restores and prepares in.

#include <gtest/gtest.h>

#include "ResponseDb.h"
#include "TestSupport.h"
#include "processor/PluginProcessor.h"

#include <utility>
#include <vector>

namespace
{
    using tarv::test::responseDb;

    using Settings = std::vector<std::pair<const char*, float>>;

    /** Sets parameters by their real values, as the controls show them. */
    void setReal (TarvproAudioProcessor& p, const Settings& settings)
    {
        // Each pair names a parameter id and a real value; convertTo0to1 maps that value into the
        // normalised range setParameter takes, so "Fc03" at 6 in a range of -12 to 12 becomes
        // 0.75.
        for (auto [id, value] : settings)
        {
            auto* parameter = p.parameters.getParameter (id);
            tarv::test::setParameter (p, id, parameter->convertTo0to1 (value));
        }
    }

    // The block comes from a separate processor, so the instance under test starts with no prepare
    // and no parameter history of its own.
    juce::MemoryBlock savedState (const Settings& settings)
    {
        TarvproAudioProcessor source;
        setReal (source, settings);
        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }

    void restore (TarvproAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // Sets the processor's rate and block size first, then prepares with the same pair; the block
    // size is always 512.
    void prepare (TarvproAudioProcessor& p, double rate)
    {
        p.setRateAndBufferSizeDetails (rate, 512);
        p.prepareToPlay (rate, 512);
    }

    // True only when every coefficient of the first ten filters in both target banks is exactly
    // zero, so restoring and preparing for "Your EQ" computed nothing into the target.
    bool targetUntouched (const TarvproAudioProcessor& p)
    {
        for (auto* bank : { p.targetLeft, p.targetRight })
            for (int i = 0; i < 10; ++i)
                for (auto c : bank[i]->getCoefficients().coefficients)
                    if (c != 0.0f)
                        return false;

        return true;
    }

    struct Answer
    {
        const char* scheme;
        Settings settings;
        double frequency, expectedDb;
    };

    // At "Crazy", whose steps hold every value here.
    const Answer graphic { "graphic", { { "difficulty", 3.0f }, { "t03", 1.0f }, { "Fc03", 6.0f }, { "yours", 1.0f } }, 125.0, 6.0 };
    // In each answer the expected level is the boost of the one band the settings turn on: +6 dB
    // heard at 125 Hz, +9 dB at 800 Hz.
    const Answer parametric { "parametric", { { "difficulty", 3.0f }, { "scheme", 1.0f }, { "fc", 8.0f }, { "boostcut", 9.0f }, { "q", 10.0f }, { "yours", 1.0f } }, 800.0, 9.0 };
}

TEST (RestoreAndPrepare, YourEqSoundsAsItsControlsReadInEveryOrder)
{
    struct Order
    {
        const char* what;
        std::vector<double> ratesBefore; // prepared before the restore
        std::vector<double> ratesAfter;  // prepared after it; the last rate is heard
    };

    const Order orders[] = {
        { "restore, then prepare", {}, { 48000.0 } },
        { "prepare, then restore", { 48000.0 }, {} },
        { "prepare, restore, prepare again at another rate", { 44100.0 }, { 96000.0 } },
    };

    for (const auto* answer : { &graphic, &parametric })
    {
        const auto state = savedState (answer->settings);

        for (const auto& order : orders)
        {
            SCOPED_TRACE (juce::String (answer->scheme) + ": " + order.what);
            TarvproAudioProcessor p;
            // Every order prepares at least once, so rate ends as the last prepared rate: 48000,
            // 48000 and 96000 for the three orders.
            double rate = 0.0;

            for (auto r : order.ratesBefore)
                prepare (p, rate = r);

            restore (p, state);

            for (auto r : order.ratesAfter)
                prepare (p, rate = r);

            // Each level responseDb returns must lie within 0.2 dB of the answer, measured at the
            // last prepared rate.
            for (auto level : responseDb (p, rate, answer->frequency))
                EXPECT_NEAR (level, answer->expectedDb, 0.2);

            EXPECT_TRUE (targetUntouched (p));
        }
    }
}

TEST (RestoreAndPrepare, ABandANewRateCannotCarryLetsTheAudioThrough)
{
    // Prepared at 48 kHz the band sounds; at the lower rate its centre lies at or
    // above half the rate, and the peak computed before must not sound lower down,
    // nor what it left in the filter grow.
    struct Case
    {
        const char* what;
        Settings settings;
        // whereTheOldPeakWouldSound is the centre scaled by lowerRate / 48000, where coefficients
        // designed at 48 kHz would put the peak: 16000 × 22050 / 48000 = 7350 Hz.
        double centre, lowerRate, whereTheOldPeakWouldSound;
    };

    const Case cases[] = {
        { "graphic 16 kHz band at 22050 Hz", { { "difficulty", 1.0f }, { "t10", 1.0f }, { "Fc10", 6.0f }, { "yours", 1.0f } }, 16000.0, 22050.0, 7350.0 },
        { "graphic 16 kHz band at 32000 Hz, exactly half", { { "difficulty", 1.0f }, { "t10", 1.0f }, { "Fc10", 6.0f }, { "yours", 1.0f } }, 16000.0, 32000.0, 10666.7 },
        { "parametric 10100 Hz at 16000 Hz", { { "difficulty", 3.0f }, { "scheme", 1.0f }, { "fc", 101.0f }, { "boostcut", 6.0f }, { "q", 10.0f }, { "yours", 1.0f } }, 10100.0, 16000.0, 3366.7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TarvproAudioProcessor p;
        prepare (p, 48000.0);
        // Parameters are set after preparing, so the band is computed while the processor already
        // runs at 48 kHz.
        setReal (p, c.settings);

        // ASSERT_NEAR ends the whole test if the band does not sound at 48 kHz, since the check at
        // the lower rate would then prove nothing.
        for (auto level : responseDb (p, 48000.0, c.centre))
            ASSERT_NEAR (level, 6.0, 0.2);

        // Prepares again with no release in between; the centre now lies at or above half the new
        // rate: 16000 against 11025, 16000 against 16000, 10100 against 8000.
        prepare (p, c.lowerRate);

        // A flat 0 dB within 0.05 dB at the old peak's place shows the band passes audio through
        // instead of sounding coefficients made for 48 kHz.
        for (auto level : responseDb (p, c.lowerRate, c.whereTheOldPeakWouldSound))
            EXPECT_NEAR (level, 0.0, 0.05);
    }
}
