#pragma once

#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace tarv::fuzz
{
    /** Stops the run with a message: libFuzzer keeps the input as a finding. */
    [[noreturn]] inline void fail (const char* what)
    {
        std::fprintf (stderr, "\n*** %s\n", what);
        std::abort();
    }

    /** Plays one block of noise through the processor: the output must stay finite. */
    inline void playBlockAndCheck (TarvproAudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (7);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    fail ("processBlock put out a sample that is not finite");
    }

    /** A processor whose link port is closed again at once. The tests use the
        same ports: the processor starts under their lock, so a long run holds
        neither the ports nor the lock, and no test's master reaches it. A lock
        not had within a minute (a stray holder) is not waited for further: the
        port is open for a moment only. */
    inline std::unique_ptr<TarvproAudioProcessor> makeProcessorWithoutLinkPort()
    {
        const auto lock = ::open ("/tmp/tarv-link-ports.lock", O_RDWR | O_CREAT, 0666);
        bool locked = false;

        for (int attempt = 0; lock >= 0 && attempt < 600 && ! locked; ++attempt)
        {
            locked = ::flock (lock, LOCK_EX | LOCK_NB) == 0;

            if (! locked)
                juce::Thread::sleep (100);
        }

        if (! locked)
            std::fprintf (stderr, "(link ports' lock not had: starting without it)\n");

        auto processor = std::make_unique<TarvproAudioProcessor>();
        processor->linkServer.stop();

        if (lock >= 0)
            ::close (lock);

        return processor;
    }

    /** A processor as a host keeps one: initialised, prepared for playback. */
    struct PreparedProcessor
    {
        PreparedProcessor()
        {
            processor.setRateAndBufferSizeDetails (48000.0, 512);
            processor.prepareToPlay (48000.0, 512);
        }

        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        std::unique_ptr<TarvproAudioProcessor> owned = makeProcessorWithoutLinkPort();
        TarvproAudioProcessor& processor = *owned;
    };
}
