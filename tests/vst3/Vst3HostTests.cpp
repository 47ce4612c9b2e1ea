// The built VST3 bundle, loaded through JUCE's VST3 hosting code as a host would.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <dlfcn.h>
#include <map>

#include <pluginterfaces/base/ipluginbase.h>

#include "../ResponseDb.h"
#include "../link/RawPeer.h"

namespace
{
    const juce::File bundle { TARV_VST3_BUNDLE };

    struct Vst3Host : ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_TRUE (bundle.isDirectory()) << "build the release deliverables first: " << bundle.getFullPathName();

            format.findAllTypesForFile (descriptions, bundle.getFullPathName());
            ASSERT_EQ (descriptions.size(), 1);

            juce::String error;
            instance = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
            ASSERT_NE (instance, nullptr) << error;
        }

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> descriptions;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    /** The VST3 component state inside the host's saved block. */
    juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        juce::MemoryBlock component;

        if (xml != nullptr)
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());

        return component;
    }

    juce::uint32 bigEndianAt (const juce::MemoryBlock& b, size_t offset)
    {
        return juce::ByteOrder::bigEndianInt (static_cast<const char*> (b.getData()) + offset);
    }

    constexpr int firstLinkPort = 28301, lastLinkPort = 28310;

    /** Whether some program listens on a link port, as an instance does. */
    bool isHeld (int port)
    {
        rawpeer::Listener probe;
        return probe.listenOnFirstFree (port, port) < 0;
    }

    /** A message as another instance's master sends it: the given slots set. */
    std::string linkFrame (std::initializer_list<std::pair<int, float>> slots)
    {
        auto values = rawpeer::blankMessage();

        for (auto [slot, value] : slots)
            values[(size_t) slot] = value;

        return rawpeer::frame (rawpeer::text (values));
    }
}

TEST_F (Vst3Host, DescribesThePlugIn)
{
    const auto& d = *descriptions[0];

    EXPECT_EQ (d.name, "TARV Pro");
    EXPECT_EQ (d.manufacturerName, "Velmacor");
    EXPECT_EQ (d.version, "1.3.1");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_EQ (instance->getName(), "TARV Pro");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
}

TEST_F (Vst3Host, PublishesTheParameters)
{
    // Name, default (normalised), and the range's ends as the host shows them.
    struct Expected
    {
        juce::String name;
        float defaultValue;
        juce::String start, end;
    };

    std::vector<Expected> expected;

    for (int i = 1; i <= 10; ++i)
        expected.push_back ({ "Fc " + juce::String (i).paddedLeft ('0', 2), 0.5f, "-12", "12" });
    for (int i = 1; i <= 10; ++i)
        expected.push_back ({ "T " + juce::String (i).paddedLeft ('0', 2), 0.0f, "0", "1" });

    const Expected rest[] = {
        { "Fc", 0.0f, "0", "1" }, { "Boost/Cut", 0.0f, "0", "1" }, { "Q", 0.0f, "0", "1" },
        { "Difficulty", 0.0f, "0", "3" }, { "Your EQ", 0.0f, "0", "1" }, { "Target EQ", 0.0f, "0", "1" }, { "Source", 0.0f, "0", "1" },
        { "ChannelID", 0.0f, "0", "8" }, { "NumSlaves", 0.0f, "0", "8" }, { "Scheme", 0.0f, "0", "1" },
        { "Fc", 0.09f, "1", "101" }, { "BoostCut", 0.5f, "-12", "12" }, { "Q", 3.0f / 36.0f, "2", "38" },
        { "Gain", 0.9f, "0.0000000", "1.0000000" },
    };
    expected.insert (expected.end(), std::begin (rest), std::end (rest));

    const auto& params = instance->getParameters();

    // The VST3 wrapper adds its own bypass switch after ours.
    ASSERT_GE (params.size(), 34);

    for (int i = 0; i < 34; ++i)
    {
        const auto& e = expected[(size_t) i];
        SCOPED_TRACE (i);
        EXPECT_EQ (params[i]->getName (100), e.name);
        EXPECT_NEAR (params[i]->getDefaultValue(), e.defaultValue, 1e-5);
        EXPECT_NEAR (params[i]->getValue(), e.defaultValue, 1e-5);
        EXPECT_EQ (params[i]->getText (0.0f, 20), e.start);
        EXPECT_EQ (params[i]->getText (1.0f, 20), e.end);
        EXPECT_TRUE (params[i]->isAutomatable());
    }

    // The step: a value between two whole dB shows the one it snaps to.
    EXPECT_EQ (params[0]->getText (0.51f, 20), "0");
    EXPECT_EQ (params[0]->getText (0.5625f, 20), "2");
}

TEST_F (Vst3Host, ProcessesAudioWithFiniteOutput)
{
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 512);

    // Hear the user's equaliser with a band boosted, as automation would set it.
    auto& params = instance->getParameters();
    params[24]->setValueNotifyingHost (1.0f); // "yours"
    params[13]->setValueNotifyingHost (1.0f); // "t04"
    params[3]->setValueNotifyingHost (1.0f);  // "Fc04" +12 dB

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;

    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 250.0 * (block * 512 + i) / 48000.0));

        if (block == 20)
            buffer.setSample (0, 7, std::numeric_limits<float>::quiet_NaN());

        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << block;
                energy += buffer.getSample (c, i) * buffer.getSample (c, i);
            }
    }

    EXPECT_GT (energy, 0.0);
    instance->releaseResources();
}

TEST_F (Vst3Host, RoundTripsItsStateInTheVst2CompatibleLayout)
{
    auto& params = instance->getParameters();
    params[4]->setValueNotifyingHost (0.75f);  // "Fc05" +6 dB
    params[29]->setValueNotifyingHost (1.0f);  // "scheme"
    params[33]->setValueNotifyingHost (0.25f); // "gain"

    juce::MemoryBlock saved;
    instance->getStateInformation (saved);

    // VstW header, then a CcnK/FBCh bank for 'TRVQ' around the processor's own block.
    const auto component = componentState (saved);
    ASSERT_GT (component.getSize(), 16u + 160u + 9u);
    EXPECT_EQ (bigEndianAt (component, 0), juce::ByteOrder::bigEndianInt ("VstW"));
    EXPECT_EQ (bigEndianAt (component, 16 + 0), juce::ByteOrder::bigEndianInt ("CcnK"));
    EXPECT_EQ (bigEndianAt (component, 16 + 8), juce::ByteOrder::bigEndianInt ("FBCh"));
    EXPECT_EQ (bigEndianAt (component, 16 + 16), juce::ByteOrder::bigEndianInt ("TRVQ"));
    EXPECT_EQ (bigEndianAt (component, 16 + 20), (juce::uint32) 0x010301); // version 1.3.1
    EXPECT_EQ (bigEndianAt (component, 16 + 156), (juce::uint32) (component.getSize() - 176));
    EXPECT_EQ (juce::String (static_cast<const char*> (component.getData()) + 176, 4), "VC2!");

    // A second instance restores it all.
    juce::String error;
    auto other = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
    ASSERT_NE (other, nullptr) << error;
    other->setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_NEAR (other->getParameters()[4]->getValue(), 0.75f, 1e-6);
    EXPECT_NEAR (other->getParameters()[29]->getValue(), 1.0f, 1e-6);
    EXPECT_NEAR (other->getParameters()[33]->getValue(), 0.25f, 1e-6);

    juce::MemoryBlock again;
    other->getStateInformation (again);
    EXPECT_EQ (componentState (again), component);
}

TEST (Vst3Module, KeepsTheVst2CompatibleClassIds)
{
    // Straight through the module's own entry points: the ids that projects
    // saved with the VST2 build rely on. "VST" or "VSE", the unique id 'TRVQ',
    // then the product name in lower case, padded with zeros to 16 bytes.
    const auto library = bundle.getChildFile ("Contents/x86_64-linux/TARV Pro.so");
    auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();

    auto entry = reinterpret_cast<ModuleEntry> (dlsym (handle, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExit> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
    ASSERT_TRUE (entry != nullptr && exit != nullptr && getFactory != nullptr);
    ASSERT_TRUE (entry (handle));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo factoryInfo;
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Velmacor");

    auto expectedId = [] (char kind)
    {
        std::string id { 'V', 'S', kind, 'T', 'R', 'V', 'Q', 't', 'a', 'r', 'v', ' ', 'p', 'r', 'o', '\0' };
        return id;
    };

    std::map<std::string, std::string> idsByCategory;

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info;
        ASSERT_EQ (factory->getClassInfo (i, &info), Steinberg::kResultOk);
        EXPECT_STREQ (info.name, "TARV Pro");
        idsByCategory[info.category] = std::string (info.cid, info.cid + 16);
    }

    EXPECT_EQ (idsByCategory["Audio Module Class"], expectedId ('T'));
    EXPECT_EQ (idsByCategory["Component Controller Class"], expectedId ('E'));

    factory->release();
    exit();
    dlclose (handle);
}

TEST_F (Vst3Host, AReopenedProjectSoundsTheParametricAnswer)
{
    // "Your EQ" in the parametric scheme at 800 Hz, +9 dB, Q 1, as the user left it at "Crazy".
    auto& params = instance->getParameters();
    params[23]->setValueNotifyingHost (1.0f);          // "difficulty" "Crazy"
    params[29]->setValueNotifyingHost (1.0f);          // "scheme"
    params[30]->setValueNotifyingHost (7.0f / 100.0f); // "fc" 8
    params[31]->setValueNotifyingHost (21.0f / 24.0f); // "boostcut" +9
    params[32]->setValueNotifyingHost (8.0f / 36.0f);  // "q" 10
    params[24]->setValueNotifyingHost (1.0f);          // "yours"

    juce::MemoryBlock saved;
    instance->getStateInformation (saved);

    // The host reopens the project: a fresh instance restores, then prepares, then plays.
    juce::String error;
    auto reopened = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
    ASSERT_NE (reopened, nullptr) << error;
    reopened->setStateInformation (saved.getData(), (int) saved.getSize());
    reopened->enableAllBuses();
    reopened->prepareToPlay (48000.0, 512);

    // A second of an 800 Hz sine, per channel.
    const auto levels = tarv::test::responseDb (*reopened, 48000.0, 800.0);

    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (levels[(size_t) c], 9.0, 0.2) << "channel " << c;

    reopened->releaseResources();
}

TEST_F (Vst3Host, TheTargetFollowsTheHostsChangeOfRate)
{
    // A slave on channel "1" (a new instance's channel) under exercise receives a
    // target at 48 kHz; the host then changes the rate and nothing new arrives.
    instance.reset();
    const auto port = rawpeer::Listener().listenOnFirstFree (firstLinkPort, lastLinkPort);

    if (port < 0)
        GTEST_SKIP() << "every link port is held by another program";

    juce::String error;
    instance = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    if (! isHeld (port))
        GTEST_SKIP() << "the instance did not take link port " << port << ": another program holds ports around it";

    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 512);

    rawpeer::Stream master;
    ASSERT_TRUE (master.connectTo (port));

    // A new exercise on channel 1, "Target EQ", then the target: 125 Hz -6 dB,
    // 1 kHz +12 dB, 16 kHz +12 dB.
    ASSERT_TRUE (master.writeAll (linkFrame ({ { 31, 1.0f }, { 39, 1.0f } })));
    ASSERT_TRUE (master.writeAll (linkFrame ({ { 14, 2.0f }, { 15, 1.0f } })));
    ASSERT_TRUE (master.writeAll (linkFrame ({ { 20, -6.0f }, { 23, 12.0f }, { 27, 12.0f }, { 28, 0.0f }, { 29, 1.0f } })));

    const double q = 1.414213562373095;
    const std::vector<tarv::test::Peak> target { { 125.0, q, -6.0 }, { 1000.0, q, 12.0 }, { 16000.0, q, 12.0 } };

    // The messages arrive on the message thread, in their own time.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    while (tarv::test::responseDb (*instance, 48000.0, 1000.0)[0] < 11.0 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    for (auto rate : { 48000.0, 22050.0, 96000.0, 48000.0 })
    {
        instance->releaseResources();
        instance->prepareToPlay (rate, 512);

        for (auto frequency : { 125.0, 1000.0, 7350.0, 16000.0 })
        {
            if (frequency > 0.45 * rate)
                continue;

            const auto expected = tarv::test::cascadeDb (target, rate, frequency);

            for (auto level : tarv::test::responseDb (*instance, rate, frequency))
                EXPECT_NEAR (level, expected, 0.1) << rate << " Hz rate, " << frequency << " Hz";
        }
    }

    instance->releaseResources();
}
