// processBlock against a plain loop over the same peak biquads.
// Targets: processBlock at most 1.3 x the reference; at 48 kHz, 512 frames,
// stereo, under 0.5 % of one core (the "core_percent" counter).

#include <benchmark/benchmark.h>

#include "processor/PluginProcessor.h"

#include <cmath>
#include <ctime>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;

    void setParameter (TarvproAudioProcessor& p, const juce::String& id, float normalised)
    {
        TarvproAudioProcessor::setAndNotify (*p.parameters.getParameter (id), normalised);
    }

    void fillNoise (juce::AudioBuffer<float>& buffer)
    {
        juce::Random random (1234);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    }

    /** A processor that hears its own equaliser with every band in play. */
    std::unique_ptr<TarvproAudioProcessor> makeProcessor (int scheme, int blockSize)
    {
        auto p = std::make_unique<TarvproAudioProcessor>();
        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
        setParameter (*p, "scheme", (float) scheme);
        setParameter (*p, "yours", 1.0f);

        for (int i = 0; i < 10; ++i)
        {
            setParameter (*p, TarvproAudioProcessor::toggleIDArray[i], 1.0f);
            setParameter (*p, TarvproAudioProcessor::sliderIDArray[i], (float) ((i % 5) + 1) / 6.0f);
        }

        setParameter (*p, "fc", 0.3f);
        setParameter (*p, "boostcut", 0.75f);
        return p;
    }

    /** The share of one core the benchmark's loop takes at 48 kHz, in per cent:
        this thread's CPU time over the seconds of audio it processed. Set as a
        plain number: a rate counter would print it with a time unit ("0.27s"). */
    class CorePercent
    {
    public:
        void report (benchmark::State& state, int frames) const
        {
            const auto audioSeconds = (double) state.iterations() * frames / sampleRate;
            state.counters["core_percent"] = (threadSeconds() - start) / audioSeconds * 100.0;
        }

    private:
        static double threadSeconds()
        {
            timespec now {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
            return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
        }

        double start = threadSeconds();
    };

    void processBlockBench (benchmark::State& state, int scheme)
    {
        const auto frames = (int) state.range (0);
        auto p = makeProcessor (scheme, frames);
        juce::AudioBuffer<float> buffer (2, frames);
        juce::MidiBuffer midi;
        fillNoise (buffer);
        const CorePercent core;

        for (auto _ : state)
        {
            p->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        core.report (state, frames);
    }

    /** The graphic scheme's 20 peak biquads in a plain loop, without the processor. */
    void referenceBench (benchmark::State& state)
    {
        const auto frames = (int) state.range (0);
        auto p = makeProcessor (0, frames);
        const int numBands = 10;

        struct Biquad
        {
            float c[5];
            float v1 = 0.0f, v2 = 0.0f;
        };

        std::vector<Biquad> left, right;

        for (int i = 0; i < numBands; ++i)
        {
            Biquad l, r;
            std::copy_n (p->yoursLeft[i]->getCoefficients().coefficients, 5, l.c);
            std::copy_n (p->yoursRight[i]->getCoefficients().coefficients, 5, r.c);
            left.push_back (l);
            right.push_back (r);
        }

        juce::AudioBuffer<float> buffer (2, frames);
        fillNoise (buffer);

        auto run = [frames] (Biquad& b, float* samples)
        {
            auto v1 = b.v1, v2 = b.v2;

            for (int i = 0; i < frames; ++i)
            {
                const auto in = samples[i];
                const auto out = b.c[0] * in + v1;
                samples[i] = out;
                v1 = b.c[1] * in - b.c[3] * out + v2;
                v2 = b.c[2] * in - b.c[4] * out;
            }

            b.v1 = v1;
            b.v2 = v2;
        };

        const CorePercent core;

        for (auto _ : state)
        {
            for (int i = 0; i < numBands; ++i)
            {
                run (left[(size_t) i], buffer.getWritePointer (0));
                run (right[(size_t) i], buffer.getWritePointer (1));
            }

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        core.report (state, frames);
    }
}

BENCHMARK_CAPTURE (processBlockBench, graphic, 0)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK_CAPTURE (processBlockBench, parametric, 1)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (referenceBench)->Name ("reference_20_biquads")->Arg (64)->Arg (512)->Arg (4096);
