// The instance link: the time from a master's sendMesssages to the end of the
// slave's handleMessage over real loopback TCP (median and 99th percentile), and
// the cost of writing and reading the text of one message.
// Target: a median below 1 ms on an idle machine (the "median_us" counter).

#include <benchmark/benchmark.h>

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace juce
{
    // JUCE's own blocking dispatch step, the one runDispatchLoop is made of. The
    // public runDispatchLoopUntil sleeps a whole millisecond whenever the queue
    // is empty, which would swamp what is measured here.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    std::vector<float> typicalMessage()
    {
        std::vector<float> m (LinkMessage::size, 0.0f);
        m[0] = LinkMessage::tag;
        std::fill (m.begin() + 1, m.begin() + 10, 1.0f);

        for (int i = 0; i < 10; ++i)
            m[(size_t) (LinkMessage::bandGains + i)] = (float) (i - 5);

        m[LinkMessage::gainsKind] = 1.0f;
        m[LinkMessage::gainsSeq] = 3401.0f;
        return m;
    }

    void linkFormat (benchmark::State& state)
    {
        const auto m = typicalMessage();
        char text[LinkMessage::maxTextLength];

        for (auto _ : state)
            benchmark::DoNotOptimize (LinkMessage::format (m.data(), text));
    }

    void linkParse (benchmark::State& state)
    {
        const auto block = LinkMessage::toMemoryBlock (typicalMessage().data());
        float values[LinkMessage::size];

        for (auto _ : state)
        {
            benchmark::DoNotOptimize (LinkMessage::parse (block.getData(), block.getSize(), values));
            benchmark::ClobberMemory();
        }
    }

    /** Notes when a received message has set the slave's difficulty. */
    struct Arrival : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { arrived = true; }
        void parameterGestureChanged (int, bool) override {}
        bool arrived = false;
    };

    bool waitFor (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        return done();
    }

    void linkRoundTrip (benchmark::State& state)
    {
        // The slave first, so that it holds the lowest port the master reaches.
        auto slave = std::make_unique<TarvproAudioProcessor>();
        auto master = std::make_unique<TarvproAudioProcessor>();
        const auto slot = slave->getLinkPort() - TarvproAudioProcessor::firstLinkPort;

        if (slot < 0 || slot > 8 || master->getLinkPort() < 0)
        {
            state.SkipWithError ("the link ports are held by other programs");
            return;
        }

        auto setParameter = [] (TarvproAudioProcessor& p, const char* id, float v) { TarvproAudioProcessor::setAndNotify (*p.parameters.getParameter (id), v); };
        setParameter (*master, "numslaves", (float) slot / 8.0f);
        setParameter (*master, "channelid", 1.0f);

        if (! waitFor ([&] { return master->slaveConnections[slot]->isConnected(); }, 3000))
        {
            state.SkipWithError ("the master could not reach the slave");
            return;
        }

        waitFor ([] { return false; }, 200); // let the whole-state push arrive

        Arrival arrival;
        auto& difficulty = *slave->parameters.getParameter ("difficulty");
        difficulty.addListener (&arrival);

        std::vector<double> micros;
        float value = 1.0f;

        for (auto _ : state)
        {
            arrival.arrived = false;
            value = value == 1.0f ? 2.0f : 1.0f;
            const auto start = std::chrono::steady_clock::now();

            {
                const juce::ScopedLock lock (master->messageLock);
                master->prepareMessage();
                master->messages[LinkMessage::difficultyValue] = value;
                master->finishMessage (LinkMessage::difficultySeq);
            }

            // The processors' own timers wake the loop too, so a lost message
            // cannot hang the benchmark.
            while (! arrival.arrived && std::chrono::steady_clock::now() - start < std::chrono::seconds (2))
                juce::dispatchNextMessageOnSystemQueue (false);

            if (! arrival.arrived)
            {
                state.SkipWithError ("a message did not arrive");
                break;
            }

            const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
            micros.push_back (elapsed.count());
            state.SetIterationTime (elapsed.count() * 1.0e-6);
        }

        difficulty.removeListener (&arrival);

        if (micros.empty())
            return;

        std::sort (micros.begin(), micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min (micros.size() - 1, micros.size() * 99 / 100)];
    }
}

BENCHMARK (linkFormat);
BENCHMARK (linkParse);
BENCHMARK (linkRoundTrip)->UseManualTime()->Iterations (2000)->Unit (benchmark::kMicrosecond);
