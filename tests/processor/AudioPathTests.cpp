// What each block goes through: programme material, role, listening choice, solo, scheme.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdlib>

using tarv::test::setParameter;

namespace
{
    // The rate used for preparing, for the test sines and for every gain measurement.
    constexpr double sampleRate = 48000.0;

    // A processor with one input and one output bus of the given channel counts, prepared at 48
    // kHz with blocks of 512.
    struct Prepared : TarvproAudioProcessor
    {
        explicit Prepared (int ins = 2, int outs = 2)
        {
            BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (ins));
            layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outs));
            setBusesLayout (layout);
            setRateAndBufferSizeDetails (sampleRate, 512);
            prepareToPlay (sampleRate, 512);
        }

        // Takes the buffer by value and processes that copy, so the caller's buffer stays
        // untouched for comparison.
        juce::AudioBuffer<float> run (juce::AudioBuffer<float> buffer)
        {
            juce::MidiBuffer midi;
            processBlock (buffer, midi);
            return buffer;
        }

        /** A file whose left frame i holds i + 1 and right frame i holds rightScale x (i + 1). */
        void loadRamp (int frames, float rightScale = -1.0f)
        {
            // Allocated with calloc and handed over to installFile; the test never frees them
            // itself.
            auto* left = static_cast<float*> (std::calloc ((size_t) frames, sizeof (float)));
            auto* right = static_cast<float*> (std::calloc ((size_t) frames, sizeof (float)));

            for (int i = 0; i < frames; ++i)
                left[i] = (float) (i + 1), right[i] = rightScale * (float) (i + 1);

            installFile (left, right, (juce::uint64) frames);
        }
    };

    // Every channel gets the same sine of amplitude 0.5 starting at phase 0, so two calls give
    // identical buffers, which equal relies on.
    juce::AudioBuffer<float> sine (int channels, int frames, double frequency = 250.0)
    {
        juce::AudioBuffer<float> b (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));

        return b;
    }

    // Exact comparison of one channel, over the length of a.
    bool equal (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
    {
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (channel, i) != b.getSample (channel, i))
                return false;

        return true;
    }

    // A magnitude of 0 means every sample is exactly zero.
    bool silent (const juce::AudioBuffer<float>& a, int channel)
    {
        return a.getMagnitude (channel, 0, a.getNumSamples()) == 0.0f;
    }

    /** The level of a settled 4800-sample block against the same sine unprocessed, in dB. */
    double gainDb (const juce::AudioBuffer<float>& out, int channel, double frequency)
    {
        // Only the second half, samples 2400 to 4799, is measured, so filter settling at the start
        // does not count. For example, an output RMS four times the dry one gives about +12 dB.
        const auto dry = sine (1, 4800, frequency).getRMSLevel (0, 2400, 2400);
        return juce::Decibels::gainToDecibels (out.getRMSLevel (channel, 2400, 2400) / dry);
    }

    /** +12 dB at 250 Hz in the user's equaliser, band 3 switched in. */
    void boostYours (TarvproAudioProcessor& p)
    {
        setParameter (p, "t04", 1.0f);
        setParameter (p, "Fc04", 1.0f);
    }
}

TEST (AudioPath, AFileLoopsFromItsSecondFrame)
{
    Prepared p;
    p.loadRamp (3);
    setParameter (p, "source", 1.0f);

    // Silent input; the expected values show the position advancing before each read, so a 3-frame
    // ramp 1, 2, 3 plays 2, 3, 1 and repeats. The right channel is the negated left, as rightScale
    // defaults to -1.
    const auto out = p.run (juce::AudioBuffer<float> (2, 6));
    const float expected[] = { 2, 3, 1, 2, 3, 1 };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (out.getSample (0, i), expected[i]) << i;
        EXPECT_EQ (out.getSample (1, i), -expected[i]) << i;
    }

    // Six frames on a 3-frame file: 0 + 6 wraps to 0.
    EXPECT_EQ (p.filePosition.load(), 0u);
}

TEST (AudioPath, ABlockLongerThanTheFileWrapsAndKeepsItsPosition)
{
    Prepared p;
    p.loadRamp (100);
    // From position 99, the last frame, the first read wraps to frame 0 (value 1); the end
    // position is (99 + 512) mod 100 = 11.
    p.filePosition = 99;

    const auto out = p.run (juce::AudioBuffer<float> (2, 512));

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (out.getSample (0, i), (float) (i % 100 + 1)) << i;

    EXPECT_EQ (p.filePosition.load(), 11u);
}

TEST (AudioPath, StopPausesAndPlayResumesWhereItWas)
{
    Prepared p;
    p.loadRamp (10);
    p.run (juce::AudioBuffer<float> (2, 4));

    // Stopped, the file adds nothing and its position stays at 4, where the first block left it.
    p.playFile = 0;
    const auto paused = p.run (sine (2, 4));
    EXPECT_TRUE (equal (paused, sine (2, 4), 0)) << "the input passes while the file is stopped";
    EXPECT_EQ (p.filePosition.load(), 4u);

    p.playFile = 1;
    // Resuming advances 4 to 5, and frame 5 holds 6.
    EXPECT_EQ (p.run (juce::AudioBuffer<float> (2, 1)).getSample (0, 0), 6.0f);
}

TEST (AudioPath, AFileWinsOverPinkNoiseWhileBothGeneratorsAdvance)
{
    Prepared p;
    p.loadRamp (1000);
    p.playPinkNoise = true;

    // Copies of both generators, taken before the block, are replayed below to predict their
    // states.
    const Pink left = *p.pinkLeft, right = *p.pinkRight;
    // Seeded, because the generators draw from std::rand; the same seed is replayed below.
    std::srand (42);
    const auto out = p.run (juce::AudioBuffer<float> (2, 64));

    // The file's ramp from position 0 gives i + 2, with no noise added.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (out.getSample (0, i), (float) (i + 2));

    // Channel 0 draws all its samples before channel 1.
    Pink expectedLeft = left, expectedRight = right;
    std::srand (42);
    for (int i = 0; i < 64; ++i)
        expectedLeft.process();
    for (int i = 0; i < 64; ++i)
        expectedRight.process();

    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (p.pinkLeft->noiseState[k], expectedLeft.noiseState[k]);
        EXPECT_EQ (p.pinkRight->noiseState[k], expectedRight.noiseState[k]);
    }
}

TEST (AudioPath, MonoOutputMixesTheFileAndFiltersAndSolosOnlyChannelZero)
{
    // The file arrives as (left + right) / 2: frames 1, 2, 3, 0, 1 of a file
    // whose right channel is three times its left.
    Prepared p (1, 1);
    p.loadRamp (4, 3.0f);
    setParameter (p, "source", 1.0f);
    const auto out = p.run (juce::AudioBuffer<float> (1, 5));
    // Mono is (l + 3l) / 2 = 2l; frames 1, 2, 3, 0, 1 hold 2, 3, 4, 1, 2, which doubled give these
    // values.
    const float expected[] = { 4, 6, 8, 2, 4 };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (out.getSample (0, i), expected[i]) << i;

    Prepared noise (1, 1);
    noise.playPinkNoise = true;
    const Pink rightBefore = *noise.pinkRight;
    const auto noisy = noise.run (juce::AudioBuffer<float> (1, 32));
    EXPECT_FALSE (silent (noisy, 0));
    // Only the left generator's state may change with one output channel.
    EXPECT_EQ (noise.pinkRight->noiseState[0], rightBefore.noiseState[0]) << "only the left generator runs";

    // The user's +12 dB at 250 Hz on channel 0; a solo of another channel silences it.
    struct Case
    {
        int solo;
        bool heard;
    };

    // -1 is no solo, 0 solos channel zero, and 2 solos another channel.
    for (const auto& c : { Case { -1, true }, Case { 0, true }, Case { 2, false } })
    {
        SCOPED_TRACE ("solo " + std::to_string (c.solo));
        Prepared filtered (1, 1);
        setParameter (filtered, "yours", 1.0f);
        boostYours (filtered);
        filtered.soloChannel = c.solo;
        const auto result = filtered.run (sine (1, 4800));

        if (c.heard)
            EXPECT_NEAR (gainDb (result, 0, 250.0), 12.0, 0.5);
        else
            EXPECT_TRUE (silent (result, 0));
    }
}

TEST (AudioPath, OutputsWithoutAnInputStartSilent)
{
    // The second output has no input behind it and must come out zero, even though the buffer held
    // a sine there.
    Prepared p (1, 2);
    auto buffer = sine (2, 256);
    const auto out = p.run (buffer);

    EXPECT_TRUE (silent (out, 1));
    EXPECT_TRUE (equal (out, sine (2, 256), 0));
}

TEST (AudioPath, RoleListeningChoiceAndSoloDecideWhatIsHeard)
{
    enum Heard { input, yours, target, silence };

    struct Case
    {
        const char* what;
        int channelId, numSlaves;
        bool yoursOn, sourceOn;
        int solo;
        Heard heard;
    };

    // channelid and numslaves are set normalised by dividing by 8. "target" is heard only when
    // yours and source are both off.
    const Case cases[] = {
        { "master serving slaves passes its input", 8, 2, true, false, 3, input },
        { "master without slaves filters like a slave", 8, 0, true, false, -1, yours },
        { "source passes unfiltered, even with yours on", 0, 0, true, true, -1, input },
        { "source is not muted by a solo", 0, 0, false, true, 5, input },
        { "everything off: the target", 0, 0, false, false, -1, target },
        { "yours on", 0, 0, true, false, -1, yours },
        { "the soloed channel sounds", 2, 0, true, false, 2, yours },
        { "other channels are muted", 3, 0, true, false, 2, silence },
        { "channel 0 is muted by solo 2", 0, 0, false, false, 2, silence },
    };

    for (const auto& c : cases)
    {
        Prepared p;
        boostYours (p);
        // Band 5 of the target filters cuts 12 dB at 1 kHz, so the target path can be told apart
        // from yours (+12 dB at 250 Hz) and from the input.
        p.setPeakFilter (*p.targetLeft[5], 1000.0, 1.0, 0.25f); // -12 dB at 1 kHz
        p.setPeakFilter (*p.targetRight[5], 1000.0, 1.0, 0.25f);

        setParameter (p, "channelid", (float) c.channelId / 8.0f);
        setParameter (p, "numslaves", (float) c.numSlaves / 8.0f);
        setParameter (p, "yours", c.yoursOn ? 1.0f : 0.0f);
        setParameter (p, "source", c.sourceOn ? 1.0f : 0.0f);
        p.soloChannel = c.solo;

        SCOPED_TRACE (c.what);
        const auto at250 = p.run (sine (2, 4800, 250.0));
        const auto at1k = p.run (sine (2, 4800, 1000.0));
        const auto level = [] (const juce::AudioBuffer<float>& b, int ch) { return b.getRMSLevel (ch, 2400, 2400); };
        const auto dry = level (sine (2, 4800), 0);

        for (int ch = 0; ch < 2; ++ch)
        {
            switch (c.heard)
            {
                case input:
                    EXPECT_TRUE (equal (at250, sine (2, 4800, 250.0), ch));
                    break;
                case yours:
                    EXPECT_NEAR (juce::Decibels::gainToDecibels (level (at250, ch) / dry), 12.0, 0.5);
                    break;
                case target:
                    EXPECT_NEAR (juce::Decibels::gainToDecibels (level (at1k, ch) / dry), -12.0, 0.5);
                    // The wide tolerance allows for the skirt of the 1 kHz cut near 250 Hz.
                    EXPECT_NEAR (juce::Decibels::gainToDecibels (level (at250, ch) / dry), 0.0, 3.0);
                    break;
                case silence:
                    EXPECT_TRUE (silent (at250, ch));
                    break;
            }
        }
    }
}

TEST (AudioPath, TheParametricSchemeRunsOnlyTheFirstFilterOnBothChannels)
{
    Prepared p;
    setParameter (p, "yours", 1.0f);

    // Graphic band 3 holds +12 dB at 250 Hz from before the switch; it must not run.
    boostYours (p);
    setParameter (p, "scheme", 1.0f);

    // The parametric band: +12 dB at 8000 Hz (position 80), Q 2.0 (position 20).
    setParameter (p, "fc", 79.0f / 100.0f);
    setParameter (p, "boostcut", 1.0f);
    setParameter (p, "q", 18.0f / 36.0f);

    const auto at8k = p.run (sine (2, 4800, 8000.0));
    const auto at250 = p.run (sine (2, 4800, 250.0));

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        EXPECT_NEAR (gainDb (at8k, ch, 8000.0), 12.0, 0.5);
        EXPECT_NEAR (gainDb (at250, ch, 250.0), 0.0, 0.5);
    }
}

TEST (AudioPath, NeverEmitsNonFiniteSamplesAndRecoversAfterwards)
{
    Prepared p;
    setParameter (p, "yours", 1.0f);
    boostYours (p);

    // Besides NaN and the infinities, ±3e38 lies near the float maximum of about 3.4e38, so a +12
    // dB gain (about 4x) would overflow it to infinity.
    const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f };

    for (auto bad : poison)
    {
        auto buffer = sine (2, 512);
        buffer.setSample (0, 100, bad);
        buffer.setSample (1, 200, bad);

        const auto out = p.run (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << bad;

        // The filters are not left stuck: a clean block sounds normal again.
        p.run (sine (2, 4800));
        const auto clean = p.run (sine (2, 4800));
        EXPECT_NEAR (juce::Decibels::gainToDecibels (clean.getRMSLevel (0, 2400, 2400) / sine (2, 4800).getRMSLevel (0, 2400, 2400)), 12.0, 0.5) << bad;
    }

    // Unfiltered paths are cleaned too.
    setParameter (p, "source", 1.0f);
    auto buffer = sine (2, 16);
    buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    // The source path is unfiltered, and a NaN there comes out as 0.
    EXPECT_EQ (p.run (buffer).getSample (0, 3), 0.0f);
}

TEST (PinkNoise, StartsLowThenSettlesAroundZeroWithinItsRange)
{
    // Seeded for a repeatable sequence, since Pink draws from std::rand.
    std::srand (7);
    Pink pink;

    double firstSum = 0.0;
    for (int i = 0; i < 16; ++i)
    {
        const auto v = pink.process();
        // Before it settles, the output stays below zero, and the first four values average near
        // -0.7.
        EXPECT_LT (v, 0.0f);

        if (i < 4)
            firstSum += v;
    }
    EXPECT_NEAR (firstSum / 4.0, -0.7, 0.1);

    // Skips the start-up stretch before the range and the mean are measured.
    for (int i = 0; i < 5000; ++i)
        pink.process();

    double sum = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const auto v = pink.process();
        ASSERT_GE (v, -0.7811f);
        ASSERT_LE (v, 0.7811f);
        sum += v;
    }

    EXPECT_NEAR (sum / n, 0.0, 0.05);
}

TEST (LoadedFile, ReplacingFilesWhileAudioRunsNeverReadsAStaleOrFreedPair)
{
    // Run processBlock on another thread while files of other lengths replace each
    // other; AddressSanitizer reports a read past a buffer or of a freed one, and
    // LeakSanitizer a pair never freed.
    Prepared p;
    std::atomic<bool> stop { false };

    // Runs blocks on a second thread as fast as it can while the main thread replaces files, so
    // replacements land in the middle of blocks.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        while (! stop)
            p.processBlock (buffer, midi);
    });

    // Lengths cycle from 1 to 97 frames, so a stale position or a freed pair would read past the
    // new file.
    for (int round = 0; round < 2000; ++round)
        p.loadRamp (1 + round % 97);

    stop = true;
    audio.join();

    // The last installed pair is still in place once both threads are done.
    EXPECT_NE (p.fileLeft.load(), nullptr);
}
