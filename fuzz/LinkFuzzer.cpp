// Fuzzes what an instance receives over the link, along the receiver's own
// path (MasterConnection::messageReceived: parse, then handle). The first byte
// of an input chooses the receiving instance's role, the rest is the payload.
// After it, a block of audio must come out finite.

#include "FuzzSupport.h"

namespace
{
    struct Instances
    {
        Instances()
        {
            host.processor.getStateInformation (start);
        }

        /** The same instance for every input, set back to one of the roles. */
        void setUp (juce::uint8 role)
        {
            auto& p = host.processor;
            p.setStateInformation (start.getData(), (int) start.getSize());

            const auto channel = role % 9;                   // 0..7 a slave's channel, 8 the master
            const auto slaves = (role / 9) % 9;
            TarvproAudioProcessor::setAndNotify (*p.parameters.getParameter ("channelid"), (float) channel / 8.0f);
            TarvproAudioProcessor::setAndNotify (*p.parameters.getParameter ("numslaves"), (float) slaves / 8.0f);
            TarvproAudioProcessor::setAndNotify (*p.parameters.getParameter ("scheme"), (role / 81) % 2 == 0 ? 0.0f : 1.0f);
            p.exerciseChannel = (role / 162) == 0 ? (int) channel + 1 : 0; // under exercise, or not

            std::fill (std::begin (p.lastSeq), std::end (p.lastSeq), 0.0f);
            std::fill (std::begin (p.targetValues), std::end (p.targetValues), 0.0f);
            p.soloChannel = -1;
            p.resetting = 0;

            for (auto* bank : { p.yoursLeft, p.yoursRight, p.targetLeft, p.targetRight })
                for (int i = 0; i < 10; ++i)
                    bank[i]->makeInactive();

            p.prepareToPlay (48000.0, 512);
        }

        tarv::fuzz::PreparedProcessor host;
        TarvproAudioProcessor::MasterConnection connection { &host.processor };
        juce::MemoryBlock start;
    };

    Instances& instance()
    {
        static Instances instances;
        return instances;
    }
}

// Made before the first input, so that waiting for the link ports' lock is not
// taken for a slow input.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& instances = instance();

    if (size == 0)
        return 0;

    instances.setUp (data[0]);
    instances.connection.messageReceived (juce::MemoryBlock (data + 1, size - 1));
    tarv::fuzz::playBlockAndCheck (instances.host.processor);
    return 0;
}
