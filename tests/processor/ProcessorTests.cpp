// The processor as a host sees it: construction, parameters, tables, buses, ports.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "processor/PluginProcessor.h"

#include <map>

using tarv::test::setParameter;

namespace
{
    // True only when every stored coefficient is exactly zero, the state of a filter that has
    // never been given a design; the construction test below uses it to require that no bank is
    // set up before a sample rate exists.
    bool isInactive (const juce::IIRFilter& filter)
    {
        for (auto c : filter.getCoefficients().coefficients)
            if (c != 0.0f)
                return false;

        return true;
    }

    /** Records what reaches the parameter listener instead of acting on it. */
    struct RecordingProcessor : TarvproAudioProcessor
    {
        // Each notification appends its parameter index and value in arrival order, and the base
        // class's reaction never runs. Tests can then count the calls caused by one change and
        // compare the delivered value bit for bit.
        void parameterValueChanged (int index, float value) override { calls.push_back ({ index, value }); }
        std::vector<std::pair<int, float>> calls;
    };
}

// Pins every field a host or editor could read before prepareToPlay: a solo channel of -1, zeroed
// counters and positions, no file buffers, a message sequence of 3333, and exactly nine entries in
// slaveConnections.
TEST (Processor, StartsInTheDocumentedState)
{
    TarvproAudioProcessor p;

    EXPECT_EQ (p.soloChannel.load(), -1);
    EXPECT_EQ (p.exerciseChannel, 0);
    EXPECT_EQ (p.resetting, 0);
    EXPECT_EQ (p.messageSeq, 3333);
    EXPECT_FALSE (p.isMaster);
    EXPECT_FALSE (p.playPinkNoise.load());
    EXPECT_EQ (p.fileLength.load(), 0u);
    EXPECT_EQ (p.filePosition.load(), 0u);
    EXPECT_EQ (p.playFile.load(), 0);
    EXPECT_EQ (p.fileLeft.load(), nullptr);
    EXPECT_EQ (p.fileRight.load(), nullptr);

    for (auto seq : p.lastSeq)
        EXPECT_EQ (seq, 0.0f);

    // Targets start flat rather than undefined: grading and painting may read them first.
    for (auto t : p.targetValues)
        EXPECT_EQ (t, 0.0f);

    ASSERT_NE (p.pinkLeft, nullptr);
    ASSERT_NE (p.pinkRight, nullptr);
    EXPECT_EQ (p.slaveConnections.size(), 9);

    // All four banks hold ten filters each, and all forty are allocated yet inactive until a
    // sample rate arrives.
    for (int i = 0; i < 10; ++i)
        for (auto* bank : { p.yoursLeft, p.yoursRight, p.targetLeft, p.targetRight })
        {
            ASSERT_NE (bank[i], nullptr);
            EXPECT_TRUE (isInactive (*bank[i]));
        }
}

// There is a single unnamed program. setCurrentProgram and changeProgramName are accepted but
// change nothing, so program 0 stays current and every index, including -1 and 7, names the empty
// string.
TEST (Processor, AnswersTheFrameworkWithConstants)
{
    TarvproAudioProcessor p;

    EXPECT_EQ (p.getName(), "TARV Pro");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    for (int index : { -1, 0, 1, 7 })
        EXPECT_EQ (p.getProgramName (index), juce::String());

    p.setCurrentProgram (3);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String());

    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (p.hasEditor());

    // The default layout is one stereo input bus and one stereo output bus, so two channels each
    // way.
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (Processor, AcceptsMonoOrStereoInputWithAtMostStereoOutput)
{
    TarvproAudioProcessor p;

    // The two flags separate an absent bus from a bus present with zero channels. The cases show
    // that both are refused on the input side and both are accepted on the output side.
    auto layout = [] (int ins, int outs, bool withInputBus = true, bool withOutputBus = true)
    {
        juce::AudioProcessor::BusesLayout l;

        if (withInputBus)
            l.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (ins));
        if (withOutputBus)
            l.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outs));

        return l;
    };

    struct Case
    {
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
        const char* what;
    };

    // Accepted layouts need one or two input channels and at most two output channels. Three on
    // either side, or no input at all, is refused.
    const Case cases[] = {
        { layout (1, 1), true, "mono in, mono out" },
        { layout (1, 2), true, "mono in, stereo out" },
        { layout (2, 1), true, "stereo in, mono out" },
        { layout (2, 2), true, "stereo in, stereo out" },
        { layout (2, 0, true, false), true, "stereo in, no output bus" },
        { layout (2, 0), true, "stereo in, zero output channels" },
        { layout (0, 2, false, true), false, "no input bus, stereo out" },
        { layout (0, 2), false, "zero input channels, stereo out" },
        { layout (3, 2), false, "three input channels" },
        { layout (2, 3), false, "three output channels" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (c.layout), c.accepted) << c.what;
}

//==============================================================================
TEST (Parameters, AreCreatedInOrderWithTheirRangesAndDefaults)
{
    struct Expected
    {
        const char* id;
        const char* name;
        float start, end, interval, defaultValue;
    };

    // Built in parameter order: ten band sliders from -12 to 12 in steps of 1, then thirteen
    // on/off switches, then eleven named parameters, for 10 + 13 + 11 = 34 in total.
    std::vector<Expected> expected;

    for (int i = 0; i < 10; ++i)
        expected.push_back ({ nullptr, nullptr, -12, 12, 1, 0 });
    for (int i = 0; i < 13; ++i)
        expected.push_back ({ nullptr, nullptr, 0, 1, 1, 0 });

    const Expected rest[] = {
        { "difficulty", "Difficulty", 0, 3, 1, 0 },
        { "yours", "Your EQ", 0, 1, 1, 0 },
        { "target", "Target EQ", 0, 1, 1, 0 },
        { "source", "Source", 0, 1, 1, 0 },
        { "channelid", "ChannelID", 0, 8, 1, 0 },
        { "numslaves", "NumSlaves", 0, 8, 1, 0 },
        { "scheme", "Scheme", 0, 1, 1, 0 },
        { "fc", "Fc", 1, 101, 1, 10 },
        { "boostcut", "BoostCut", -12, 12, 1, 0 },
        { "q", "Q", 2, 38, 1, 5 },
        { "gain", "Gain", 0, 1, 0, 0.9f },
    };
    expected.insert (expected.end(), std::begin (rest), std::end (rest));

    const char* bandNames[] = { "Fc 01", "Fc 02", "Fc 03", "Fc 04", "Fc 05", "Fc 06", "Fc 07", "Fc 08", "Fc 09", "Fc 10" };
    const char* bandIDs[] = { "Fc01", "Fc02", "Fc03", "Fc04", "Fc05", "Fc06", "Fc07", "Fc08", "Fc09", "Fc10" };
    const char* switchIDs[] = { "t01", "t02", "t03", "t04", "t05", "t06", "t07", "t08", "t09", "t10", "t11", "t12", "t13" };
    const char* switchNames[] = { "T 01", "T 02", "T 03", "T 04", "T 05", "T 06", "T 07", "T 08", "T 09", "T 10", "Fc", "Boost/Cut", "Q" };

    for (int i = 0; i < 10; ++i)
        expected[(size_t) i].id = bandIDs[i], expected[(size_t) i].name = bandNames[i];
    for (int i = 0; i < 13; ++i)
        expected[(size_t) i + 10].id = switchIDs[i], expected[(size_t) i + 10].name = switchNames[i];

    TarvproAudioProcessor p;
    const auto& params = p.getParameters();
    // Asserting the count first stops the loop below from indexing past the end when the count is
    // wrong.
    ASSERT_EQ (params.size(), 34);

    for (int i = 0; i < 34; ++i)
    {
        const auto& e = expected[(size_t) i];
        // Every parameter, the switches included, must be an AudioParameterFloat, and its index
        // must equal its position in the list.
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (param, nullptr) << "index " << i;

        SCOPED_TRACE (e.id);
        EXPECT_EQ (param->getParameterIndex(), i);
        EXPECT_EQ (param->paramID, e.id);
        // A maximum length of 100 compares the full name rather than a shortened one.
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->range.start, e.start);
        EXPECT_EQ (param->range.end, e.end);
        EXPECT_EQ (param->range.interval, e.interval);
        EXPECT_EQ (param->range.skew, 1.0f);
        EXPECT_EQ (param->get(), e.defaultValue);
        EXPECT_EQ (param->getLabel(), juce::String());
        EXPECT_TRUE (param->isAutomatable());
    }

    // Normalising the defaults: fc gives (10 - 1) / 100 = 0.09 and q gives (5 - 2) / 36 = 3/36,
    // while gain's 0.9 is already on a 0..1 range.
    EXPECT_NEAR (p.parameters.getParameter ("fc")->getValue(), 0.09f, 1e-6);
    EXPECT_NEAR (p.parameters.getParameter ("q")->getValue(), 3.0f / 36.0f, 1e-6);
    EXPECT_NEAR (p.parameters.getParameter ("gain")->getValue(), 0.9f, 1e-6);
}

TEST (Parameters, StaticTablesNameTheParameters)
{
    using P = TarvproAudioProcessor;

    // Slider IDs list the ten band sliders and then fc, boostcut and q, in the same order as the
    // thirteen switch names. Entry i of one table therefore pairs with entry i of the other.
    const juce::StringArray sliderIDs { "Fc01", "Fc02", "Fc03", "Fc04", "Fc05", "Fc06", "Fc07", "Fc08", "Fc09", "Fc10", "fc", "boostcut", "q" };
    const juce::StringArray toggleNames { "T 01", "T 02", "T 03", "T 04", "T 05", "T 06", "T 07", "T 08", "T 09", "T 10", "Fc", "Boost/Cut", "Q" };

    EXPECT_EQ (juce::StringArray (P::sliderIDArray, 13), sliderIDs);
    EXPECT_EQ (juce::StringArray (P::toggleNameArray, 13), toggleNames);
    EXPECT_EQ (juce::StringArray (P::guiIDArray, 4), (juce::StringArray { "difficulty", "yours", "target", "source" }));
    EXPECT_EQ (juce::StringArray (P::guiNameArray, 4), (juce::StringArray { "Difficulty", "Your EQ", "Target EQ", "Source" }));
    EXPECT_EQ (juce::StringArray (P::guiNameArray_iPhone, 4), (juce::StringArray { "Difficulty", "|", "O", "X" }));

    // Every identifier in a table is a parameter the editor can attach to.
    TarvproAudioProcessor p;
    // Every ID in both tables must resolve through the parameter tree, so an editor attachment
    // built from them never gets null.
    for (auto* table : { P::sliderIDArray, P::toggleIDArray })
        for (int i = 0; i < 13; ++i)
            EXPECT_NE (p.parameters.getParameter (table[i]), nullptr) << table[i];
}

TEST (Parameters, SnapToTheirStepWhileTheListenerSeesTheValueAsHandedOver)
{
    struct Case
    {
        const char* id;
        float normalised;
        float stored;
    };

    // Worked with Fc01's range of -12..12: 0.51 maps to 0.24 and snaps to 0, and 0.5625 maps to
    // 1.5 and rounds up to 2. For fc, 1.7 and -0.3 clamp to the range ends 101 and 1.
    const Case cases[] = {
        { "Fc01", 0.51f, 0.0f },
        { "Fc01", 0.5625f, 2.0f },   // +1.5 dB: an exact half goes up
        { "Fc01", 0.4375f, -1.0f },  // -1.5 dB
        { "fc", 1.7f, 101.0f },
        { "fc", -0.3f, 1.0f },
        { "gain", 0.123f, 0.123f },  // continuous: only clamped
        { "gain", 2.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        RecordingProcessor p;
        setParameter (p, c.id, c.normalised);

        SCOPED_TRACE (juce::String (c.id) + " <- " + juce::String (c.normalised));
        // The stored plain value is snapped and clamped. Yet exactly one listener call arrives,
        // and it carries the unclamped normalised value, so the listener sees fc at 1.7 while 101
        // is stored.
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (c.id)->load(), c.stored);
        ASSERT_EQ (p.calls.size(), 1u);
        EXPECT_EQ (p.calls[0].second, c.normalised);
    }
}

TEST (Parameters, TheProcessorHearsAllButTheThreeUnusedSwitches)
{
    RecordingProcessor p;
    const auto& params = p.getParameters();

    for (int i = 0; i < params.size(); ++i)
    {
        p.calls.clear();
        auto* param = params[i];
        // The new value is picked on the far side of 0.5, so every parameter really changes
        // whatever its default.
        const auto value = param->getValue() > 0.5f ? 0.0f : 1.0f;
        param->setValue (value);
        // setValue alone does not notify listeners, so the change message is sent by hand with the
        // same value.
        param->sendValueChangedMessageToListeners (value);

        // Switches t11 to t13 sit at indices 20 to 22, after ten band sliders and ten band
        // switches.
        const bool unused = i >= 20 && i <= 22; // t11, t12, t13
        SCOPED_TRACE (param->getName (20));

        if (unused)
        {
            EXPECT_TRUE (p.calls.empty());
        }
        else
        {
            ASSERT_EQ (p.calls.size(), 1u);
            EXPECT_EQ (p.calls[0].first, i);
            EXPECT_EQ (p.calls[0].second, value);
        }
    }
}

//==============================================================================
TEST (LinkPorts, EachInstanceTakesTheNextFreePortAndAnEleventhFindsNone)
{
    std::vector<std::unique_ptr<TarvproAudioProcessor>> instances;
    int previous = 0;

    // Ports held by other programs are skipped, so fewer than ten may be ours.
    while (instances.size() < 11)
    {
        instances.push_back (std::make_unique<TarvproAudioProcessor>());
        const auto port = instances.back()->getLinkPort();

        if (port < 0)
            break;

        EXPECT_GT (port, previous);
        EXPECT_GE (port, 28301);
        EXPECT_LE (port, 28310);
        previous = port;
    }

    // If all eleven instances got a port, this fails, because ten ports cannot serve eleven
    // instances.
    ASSERT_EQ (instances.back()->getLinkPort(), -1) << "an instance found a port outside 28301..28310";

    // The last instance still works: it builds, processes and saves.
    juce::MemoryBlock state;
    // An instance with no port must still save a state larger than nine bytes.
    instances.back()->getStateInformation (state);
    EXPECT_GT (state.getSize(), 9u);

    // Destruction gives the port back.
    const auto freed = instances.front()->getLinkPort();
    instances.erase (instances.begin());
    TarvproAudioProcessor later;
    EXPECT_EQ (later.getLinkPort(), freed);
}

TEST (LinkPorts, TheServerListensOnLoopbackOnly)
{
    TarvproAudioProcessor p;
    const auto port = p.getLinkPort();

    // With every port in the range taken there is nothing to test, so the test is skipped rather
    // than failed.
    if (port < 0)
        GTEST_SKIP() << "every link port is held by another program";

    juce::StreamingSocket onLoopback;
    // A connection to the loopback address must succeed within one second.
    EXPECT_TRUE (onLoopback.connect ("127.0.0.1", port, 1000));

    // Any other local address of this machine must be refused.
    for (auto& address : juce::IPAddress::getAllAddresses())
    {
        if (address.isIPv6 || address.toString().startsWith ("127."))
            continue;

        juce::StreamingSocket elsewhere;
        EXPECT_FALSE (elsewhere.connect (address.toString(), port, 500)) << address.toString();
    }
}
