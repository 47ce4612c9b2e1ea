// The link over real loopback TCP: processors of this process talking to each
// other, and a raw-socket peer that checks the bytes on the wire and feeds the
// instances malformed frames.

#include "LinkTestSupport.h"
#include "RawPeer.h"
#include "ResponseDb.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace linktest;
using LM = LinkMessage;

namespace
{
    constexpr int firstPort = 28301;
    constexpr int lastMasterPort = 28309;
    constexpr int lastPort = 28310;

    using Processors = std::vector<std::unique_ptr<TarvproAudioProcessor>>;

    /** n processors, created in order; empty when any of them has no port a
        master can reach (other programs hold the link's ports). */
    template <typename Processor = TarvproAudioProcessor>
    std::vector<std::unique_ptr<Processor>> makeReachable (int n)
    {
        std::vector<std::unique_ptr<Processor>> all;

        for (int i = 0; i < n; ++i)
        {
            all.push_back (makeProcessor<Processor>());
            const auto port = all.back()->getLinkPort();

            if (port < firstPort || port > lastMasterPort)
                return {};
        }

        return all;
    }

    template <typename Processor>
    int highestSlot (const std::vector<std::unique_ptr<Processor>>& all)
    {
        int highest = 0;

        for (auto& p : all)
            highest = std::max (highest, p->getLinkPort() - firstPort);

        return highest;
    }

    TarvproAudioProcessor::SlaveConnection& connectionTo (TarvproAudioProcessor& master, int port)
    {
        return *master.slaveConnections[port - firstPort];
    }

    /** The builder the exercise flow uses, for the messages no listener builds. */
    void sendFromMaster (TarvproAudioProcessor& master, std::initializer_list<std::pair<int, float>> slots, int sequenceSlot)
    {
        const juce::ScopedLock lock (master.messageLock);
        master.prepareMessage();

        for (auto [slot, value] : slots)
            master.messages[slot] = value;

        master.finishMessage (sequenceSlot);
    }

    /** The values of a received text, read independently of the code under test. */
    std::vector<float> fields (const std::string& text)
    {
        std::vector<float> out;
        std::stringstream stream (text);
        std::string token;

        while (std::getline (stream, token, ','))
            out.push_back (std::strtof (token.c_str(), nullptr));

        return out;
    }

    /** Keeps, for every difficulty message it handles, the value the message
        carried and this instance's own difficulty right after handling it. */
    struct DifficultyWatcher : TarvproAudioProcessor
    {
        void handleMessage (const float* values, size_t count) override
        {
            TarvproAudioProcessor::handleMessage (values, count);

            if (values[LM::difficultySeq] != 0.0f)
                handled.emplace_back (values[LM::difficultyValue], real (*this, "difficulty"));
        }

        /** The difficulty right after the first message that carried this value. */
        std::optional<float> afterReceiving (float carried) const
        {
            for (auto [value, after] : handled)
                if (value == carried)
                    return after;

            return std::nullopt;
        }

        std::vector<std::pair<float, float>> handled;
    };

    /** A TCP socket of this machine, as the kernel lists it. */
    struct TcpSocket
    {
        std::string address; // hexadecimal, as listed
        int port = 0;
        int remotePort = 0;
        std::string state;   // "0A" listens
        unsigned long inode = 0;
        std::string line;    // as listed
    };

    int portOf (const std::string& listedAddress)
    {
        return std::stoi (listedAddress.substr (listedAddress.rfind (':') + 1), nullptr, 16);
    }

    std::vector<TcpSocket> tcpSockets()
    {
        std::vector<TcpSocket> sockets;

        for (auto* path : { "/proc/net/tcp", "/proc/net/tcp6" })
        {
            std::ifstream table (path);
            std::string line;
            std::getline (table, line); // the column names

            while (std::getline (table, line))
            {
                std::istringstream fieldsOfLine (line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
                unsigned long inode = 0;
                fieldsOfLine >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
                const auto colon = local.rfind (':');

                if (colon != std::string::npos && remote.find (':') != std::string::npos)
                    sockets.push_back ({ local.substr (0, colon), portOf (local), portOf (remote), state, inode, line });
            }
        }

        return sockets;
    }

    std::set<unsigned long> socketsOfThisProcess()
    {
        std::set<unsigned long> inodes;
        std::error_code error;

        for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd", error))
        {
            const auto target = std::filesystem::read_symlink (entry.path(), error).string();

            if (! error && target.rfind ("socket:[", 0) == 0)
                inodes.insert (std::stoul (target.substr (8)));
        }

        return inodes;
    }

    /** When a socket that is not this process's keeps an instance from listening
        on the port, says which; nothing when the port is free or held by us. */
    std::optional<std::string> anotherProgramHolding (int port)
    {
        // Bound as the instances bind: address reuse on, 127.0.0.1.
        const int probe = ::socket (AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt (probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((std::uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        const bool free = ::bind (probe, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
                       && ::listen (probe, 1) == 0;
        ::close (probe);

        if (free)
            return std::nullopt;

        const auto ours = socketsOfThisProcess();

        for (const auto& socket : tcpSockets())
            if (socket.port == port && socket.inode != 0 && ours.count (socket.inode) == 0)
                return "socket " + std::to_string (socket.inode) + " in state " + socket.state;

        return std::nullopt;
    }

    bool allConnected (TarvproAudioProcessor& master, int upToSlot)
    {
        for (int k = 0; k <= upToSlot; ++k)
            if (! master.slaveConnections[k]->isConnected())
                return false;

        return true;
    }

    /** A TCP socket of this process on a link port: listening, accepted (its own
        port is a link port) or outgoing (its peer's port is). */
    struct LinkSocket
    {
        std::string descriptor; // as /proc shows it: "socket:[inode]"
        std::string kind;
        int port = 0;
        std::string line; // its line in /proc/net/tcp
    };

    std::vector<LinkSocket> ownLinkSockets()
    {
        const auto own = socketsOfThisProcess();
        auto isLinkPort = [] (int port) { return port >= firstPort && port <= lastPort; };
        std::vector<LinkSocket> sockets;

        for (const auto& socket : tcpSockets())
        {
            if (own.count (socket.inode) == 0)
                continue;

            const auto descriptor = "socket:[" + std::to_string (socket.inode) + "]";

            if (socket.state == "0A" && isLinkPort (socket.port))
                sockets.push_back ({ descriptor, "listening", socket.port, socket.line });
            else if (isLinkPort (socket.port))
                sockets.push_back ({ descriptor, "accepted", socket.port, socket.line });
            else if (isLinkPort (socket.remotePort))
                sockets.push_back ({ descriptor, "outgoing", socket.remotePort, socket.line });
        }

        return sockets;
    }

    size_t countOf (const std::vector<LinkSocket>& sockets, const std::string& kind)
    {
        return (size_t) std::count_if (sockets.begin(), sockets.end(), [&] (auto& s) { return s.kind == kind; });
    }
}

#define SKIP_WITHOUT_PORTS(processors) \
    if ((processors).empty()) \
        GTEST_SKIP() << "the link ports 28301..28309 are held by other programs";

//==============================================================================
TEST (LinkTransport, InstancesListenOnConsecutiveLoopbackPortsUntilNoneIsLeft)
{
    Processors all;

    for (int i = 0; i < 11; ++i)
        all.push_back (makeProcessor (false));

    std::vector<int> ports;
    bool someFoundNone = false;

    for (auto& p : all)
    {
        if (p->getLinkPort() != -1)
            ports.push_back (p->getLinkPort());
        else if (&p != &all.back())
            someFoundNone = true;
    }

    // A port of the range that no instance took, though a later instance took a
    // higher one or found none, was passed over: only another program may hold it.
    const auto highest = ports.empty() ? 0 : *std::max_element (ports.begin(), ports.end());

    for (int port = firstPort; port <= lastPort; ++port)
    {
        if (std::find (ports.begin(), ports.end(), port) != ports.end() || (port > highest && ! someFoundNone))
            continue;

        if (const auto holder = anotherProgramHolding (port))
            GTEST_SKIP() << "port " << port << " is held by another program (" << *holder << ")";

        ADD_FAILURE() << "port " << port << " was passed over, yet nothing else holds it";
    }

    ASSERT_FALSE (ports.empty());
    EXPECT_LE (ports.size(), 10u);
    EXPECT_EQ (all.back()->getLinkPort(), -1) << "an eleventh instance finds no port";

    for (size_t i = 1; i < ports.size(); ++i)
        EXPECT_GT (ports[i], ports[i - 1]);

    for (auto port : ports)
        EXPECT_TRUE (port >= firstPort && port <= lastPort);

    // Every one listens on 127.0.0.1 alone, never on all interfaces.
    int listeners = 0;

    for (const auto& socket : tcpSockets())
    {
        if (socket.state == "0A" && std::find (ports.begin(), ports.end(), socket.port) != ports.end())
        {
            EXPECT_EQ (socket.address, "0100007F") << socket.port;
            ++listeners;
        }
    }

    EXPECT_EQ (listeners, (int) ports.size());

    // Destroying an instance gives its port back.
    const auto freed = all.front()->getLinkPort();
    all.front().reset();
    all.back() = makeProcessor (false);

    if (all.back()->getLinkPort() != freed)
        if (const auto holder = anotherProgramHolding (freed))
            GTEST_SKIP() << "port " << freed << " was taken by another program (" << *holder << ")";

    EXPECT_EQ (all.back()->getLinkPort(), freed);

    // And nothing of its link outlives it.
    while (! all.empty())
    {
        const auto port = all.back() != nullptr ? all.back()->getLinkPort() : -1;
        all.pop_back();

        for (const auto& socket : ownLinkSockets())
            EXPECT_NE (socket.port, port) << "an instance left its " << socket.kind << " socket behind:\n" << socket.line;
    }
}

TEST (LinkTransport, MasterPushesItsStateToEverySlaveAndDrivesTheExercise)
{
    auto all = makeReachable (3);
    SKIP_WITHOUT_PORTS (all);
    auto& master = *all[0];
    auto& slave1 = *all[1];
    auto& slave2 = *all[2];

    setRole (slave1, 0);
    setRole (slave2, 1);
    set (master, "difficulty", 2.0f / 3.0f);
    set (master, "t05", 1.0f);
    set (master, "t02", 1.0f);
    set (master, "Fc05", bandGainNormalised (3.0f));
    setRole (master, 8, highestSlot (all));

    ASSERT_TRUE (tarv::test::pumpUntil ([&] {
        return real (slave1, "difficulty") == 2.0f && real (slave2, "difficulty") == 2.0f && real (slave2, "t05") == 1.0f;
    })) << "the whole state reaches every slave";
    EXPECT_EQ (real (slave1, "t02"), 1.0f);
    EXPECT_EQ (real (slave1, "t01"), 0.0f);

    // A new exercise for channel 2 (slave2), then its graphic target.
    sendFromMaster (master, { { LM::resetFlag, 1.0f }, { LM::newExerciseChannel, 2.0f } }, LM::resetSeq);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return slave1.exerciseChannel == 2 && slave2.exerciseChannel == 2; }));
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (master, "Fc05") == 0.0f; })) << "the master hears its own reset";

    {
        const juce::ScopedLock lock (master.messageLock);
        for (int i = 0; i < 10; ++i)
            master.messages[LM::bandGains + i] = i == 6 ? -9.0f : 0.0f;
        std::fill (master.messages + 1, master.messages + 10, 0.0f);
        master.messages[2] = 1.0f;
        master.messages[LM::gainsKind] = 0.0f;
        master.finishMessage (LM::gainsSeq);
    }

    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return slave1.targetValues[6] == -9.0f && slave2.targetValues[6] == -9.0f; }));
    EXPECT_NEAR (gainDb (*slave2.targetLeft[6], 2000.0), -9.0, 0.1);
    EXPECT_NEAR (gainDb (*slave1.targetLeft[6], 2000.0), 0.0, 0.05);

    // The master's own adjustments follow on the exercised slave, as the
    // master's slider shows them: -5 dB on the "Hard" step of -6.
    set (master, "Fc05", bandGainNormalised (-5.0f));
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (slave2, "Fc05") == -6.0f; }));
    EXPECT_EQ (real (slave1, "Fc05"), 0.0f);
}

TEST (LinkTransport, MasterWithoutSlavesHearsItselfOnTheFirstPort)
{
    auto master = makeProcessor();

    if (master->getLinkPort() != firstPort)
        GTEST_SKIP() << "port 28301 is held by another program";

    set (*master, "t01", 1.0f);
    set (*master, "Fc01", bandGainNormalised (6.0f));
    setRole (*master, 8, 0);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return master->slaveConnections[0]->isConnected(); }));

    sendFromMaster (*master, { { LM::resetFlag, 1.0f }, { LM::newExerciseChannel, 1.0f } }, LM::resetSeq);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (*master, "Fc01") == 0.0f; }));

    {
        const juce::ScopedLock lock (master->messageLock);
        master->messages[LM::bandGains + 8] = 5.0f;
        master->messages[LM::gainsKind] = 0.0f;
        master->finishMessage (LM::gainsSeq);
    }

    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return master->targetValues[8] == 5.0f; }));
    EXPECT_NEAR (gainDb (*master->targetLeft[8], 8000.0), 5.0, 0.1);
    EXPECT_EQ (master->linkServer.connections.size(), 1);
}

TEST (LinkTransport, TwoMastersBothReachTheSameSlave)
{
    auto all = makeReachable<DifficultyWatcher> (3);
    SKIP_WITHOUT_PORTS (all);
    auto& a = *all[0];
    auto& b = *all[1];
    auto& slave = *all[2];
    const auto n = highestSlot (all);

    // Receivers tell messages apart by sequence value alone: give the two
    // masters different histories, or their counters would run in step.
    set (b, "yours", 1.0f);
    setRole (a, 8, n);
    setRole (b, 8, n);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] {
        for (auto& p : all)
            if (! connectionTo (a, p->getLinkPort()).isConnected() || ! connectionTo (b, p->getLinkPort()).isConnected())
                return false;

        return true;
    }));

    // Each master pushes its whole state ("Easy") at every new connection, and
    // frames of two connections arrive in either order: a push of one master
    // may come after the other's change. So each change is judged by what the
    // receiver did on the spot, not by the value it holds later.
    set (a, "difficulty", 1.0f / 3.0f);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return slave.afterReceiving (1.0f).has_value(); }));
    EXPECT_EQ (slave.afterReceiving (1.0f), 1.0f);

    set (b, "difficulty", 1.0f);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] {
        return slave.afterReceiving (3.0f).has_value() && a.afterReceiving (3.0f).has_value() && b.afterReceiving (1.0f).has_value();
    }));
    EXPECT_EQ (slave.afterReceiving (3.0f), 3.0f);

    // Masters do not follow each other.
    EXPECT_EQ (a.afterReceiving (3.0f), 1.0f);
    EXPECT_NE (b.afterReceiving (1.0f), 1.0f);
    EXPECT_EQ (real (a, "difficulty"), 1.0f);
    EXPECT_EQ (real (b, "difficulty"), 3.0f);
}

TEST (LinkTransport, RaisingNumSlavesConnectsTheNewPortAndPushesTheState)
{
    auto all = makeReachable (2);
    SKIP_WITHOUT_PORTS (all);
    auto& master = *all[0];
    auto& slave = *all[1];
    const auto slaveSlot = slave.getLinkPort() - firstPort;

    if (slaveSlot == 0)
        GTEST_SKIP() << "the slave holds 28301, which every master reaches";

    set (master, "scheme", 1.0f);
    setRole (master, 8, slaveSlot - 1);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return connectionTo (master, master.getLinkPort()).isConnected(); }));

    // One more tick, run here: the slave's port lies beyond "numslaves".
    master.timerCallback();
    EXPECT_FALSE (connectionTo (master, slave.getLinkPort()).isConnected());
    EXPECT_EQ (real (slave, "scheme"), 0.0f);

    set (master, "numslaves", (float) slaveSlot / 8.0f);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (slave, "scheme") == 1.0f; }));
}

TEST (LinkTransport, SlaveThatRestartsIsReconnectedAndGetsTheWholeStateAgain)
{
    auto all = makeReachable (2);
    SKIP_WITHOUT_PORTS (all);
    auto& master = *all[0];
    const auto slavePort = all[1]->getLinkPort();

    set (master, "difficulty", 1.0f);
    set (master, "t07", 1.0f);
    setRole (master, 8, highestSlot (all));
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (*all[1], "difficulty") == 3.0f; }));

    // The slave goes away; the master goes on sending before it notices. A
    // write to the closed stream must not end the process.
    all[1].reset();

    for (int i = 0; i < 50; ++i)
        set (master, "Fc03", (float) (i % 25) / 24.0f);

    all[1] = makeProcessor();
    ASSERT_EQ (all[1]->getLinkPort(), slavePort);
    auto& again = *all[1];

    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (again, "difficulty") == 3.0f && real (again, "t07") == 1.0f; }));
}

TEST (LinkTransport, LeavingTheMasterRoleDisconnectsAtOnceAndComingBackReconnects)
{
    auto all = makeReachable (3);
    SKIP_WITHOUT_PORTS (all);
    auto& master = *all[0];
    const auto n = highestSlot (all);

    setRole (master, 8, n);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return allConnected (master, n); }));

    set (master, "channelid", 7.0f / 8.0f);

    for (auto* connection : master.slaveConnections)
        EXPECT_FALSE (connection->isConnected());

    set (master, "difficulty", 1.0f);
    set (master, "channelid", 1.0f);
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (*all[1], "difficulty") == 3.0f && real (*all[2], "difficulty") == 3.0f; }));
}

TEST (LinkTransport, ProgramsStartedWhileInstancesListenOrAreLinkedHoldNoLinkSocket)
{
    auto all = makeReachable (2);
    SKIP_WITHOUT_PORTS (all);
    auto& master = *all[0];
    auto& slave = *all[1];

    // A socket left open to children, as every link socket once was: the stand-in
    // sees what a program inherits.
    const auto inheritable = ::socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_GE (inheritable, 0);
    const auto inheritableDescriptor = std::filesystem::read_symlink ("/proc/self/fd/" + std::to_string (inheritable)).string();

    // Programs started the two ways the application and the framework start them
    // (the content page and the site link open the browser through the shell)
    // must hold none of these sockets.
    tarv::test::BrowserStandIn browser;

    auto startPrograms = [&] (const std::vector<LinkSocket>& sockets)
    {
        juce::ChildProcess child;

        const std::pair<const char*, std::function<bool()>> ways[] = {
            { "juce::ChildProcess", [&] { return child.start (juce::StringArray { browser.program().getFullPathName(), "child" }, 0); } },
            { "juce::Process::openDocument", [] { return juce::Process::openDocument ("http://127.0.0.1/page", {}); } },
        };

        for (const auto& [way, start] : ways)
        {
            SCOPED_TRACE (way);
            ASSERT_TRUE (start());
            const auto call = browser.nextCall();
            ASSERT_TRUE (call.has_value()) << "the program never ran";
            EXPECT_TRUE (call->descriptors.contains (inheritableDescriptor)) << call->descriptors.joinIntoString (" ");

            for (const auto& socket : sockets)
            {
                EXPECT_FALSE (call->descriptors.contains (socket.descriptor))
                    << "the program holds the " << socket.kind << " socket of port " << socket.port << ":\n" << socket.line;
            }
        }

        child.waitForProcessToFinish (10000);
    };

    {
        SCOPED_TRACE ("listening, not yet linked");
        const auto sockets = ownLinkSockets();
        ASSERT_EQ (countOf (sockets, "listening"), 2u);
        startPrograms (sockets);
    }

    setRole (slave, 0);
    setRole (master, 8, highestSlot (all));

    // The master's connections go out and each server accepts one (the master's
    // to itself, and the one to the slave).
    ASSERT_TRUE (tarv::test::pumpUntil ([&] {
        return allConnected (master, highestSlot (all))
            && master.linkServer.connections.size() >= 1 && slave.linkServer.connections.size() >= 1;
    }));

    {
        SCOPED_TRACE ("linked");
        const auto sockets = ownLinkSockets();
        ASSERT_EQ (countOf (sockets, "listening"), 2u);
        ASSERT_GE (countOf (sockets, "accepted"), 2u);
        ASSERT_GE (countOf (sockets, "outgoing"), 2u);
        startPrograms (sockets);
    }

    ::close (inheritable);
}

//==============================================================================
/** A processor and the raw test peer listening as a slave on the next free port. */
struct LinkWireToRawSlave : ::testing::Test
{
    void SetUp() override
    {
        master = makeProcessor();
        port = listener.listenOnFirstFree (master->getLinkPort() + 1, lastMasterPort);

        if (master->getLinkPort() < firstPort || port < 0)
            GTEST_SKIP() << "no free link port for the raw slave";
    }

    /** Makes the processor the master with the raw peer among its slaves. */
    void becomeMaster() { setRole (*master, 8, port - firstPort); }

    bool waitForConnection()
    {
        return tarv::test::pumpUntil ([&] { return connectionTo (*master, port).isConnected(); });
    }

    std::unique_ptr<TarvproAudioProcessor> master;
    rawpeer::Listener listener;
    int port = -1;
};

TEST_F (LinkWireToRawSlave, FramesAndTextAreByteExactOnTheWire)
{
    set (*master, "difficulty", 1.0f); // "Crazy": every value below lies on a step
    set (*master, "Fc01", bandGainNormalised (2.0f));
    set (*master, "Fc03", bandGainNormalised (-4.0f));
    set (*master, "t03", 1.0f);
    set (*master, "q", 1.0f);
    becomeMaster();
    ASSERT_TRUE (waitForConnection());
    auto stream = listener.accept (10000);
    ASSERT_TRUE (stream.isOpen());

    // The whole state: 25 messages, in this order, with consecutive sequence values.
    std::vector<rawpeer::Stream::Frame> frames;
    for (int i = 0; i < 25; ++i)
    {
        auto f = stream.readFrame (10000);
        ASSERT_TRUE (f.has_value()) << "frame " << i;
        frames.push_back (*f);
    }

    auto gains = rawpeer::blankMessage();
    gains[18] = 2.0f;
    gains[20] = -4.0f;
    gains[28] = 1.0f;
    const auto firstSeq = fields (frames[0].payload).at (29);
    auto seq = firstSeq;

    for (int band = 0; band < 10; ++band)
    {
        auto gainsMessage = gains;
        gainsMessage[29] = seq++;
        EXPECT_EQ (frames[(size_t) (2 * band)].raw, rawpeer::frame (rawpeer::text (gainsMessage))) << "band " << band;

        auto toggleMessage = gains;
        toggleMessage[16] = 4.0f;
        toggleMessage[17] = seq++;
        EXPECT_EQ (frames[(size_t) (2 * band + 1)].raw, rawpeer::frame (rawpeer::text (toggleMessage))) << "band " << band;
    }

    // The level and the scheme carry the controls as they play, under their own sequence value.
    auto difficulty = gains;
    difficulty[12] = 3.0f;
    difficulty[13] = difficulty[29] = seq++;
    EXPECT_EQ (frames[20].payload, rawpeer::text (difficulty));

    auto scheme = gains;
    scheme[11] = scheme[29] = seq++;
    EXPECT_EQ (frames[21].payload, rawpeer::text (scheme));

    for (size_t i = 22; i < 25; ++i)
    {
        auto parametric = rawpeer::blankMessage();
        parametric[32] = 10.0f;
        parametric[33] = 0.0f;
        parametric[34] = 38.0f;
        parametric[35] = 1.0f;
        parametric[36] = seq++;
        EXPECT_EQ (frames[i].payload, rawpeer::text (parametric)) << i;
    }

    // The header: the fixed number, then the payload's size, both little-endian.
    const auto& raw = frames[0].raw;
    EXPECT_EQ (raw.substr (0, 4), std::string ("\x51\x56\x52\x54", 4));
    std::uint32_t size = 0;
    for (int i = 7; i >= 4; --i)
        size = (size << 8) | (unsigned char) raw[(size_t) i];
    EXPECT_EQ (size, raw.size() - 8);
    EXPECT_EQ (raw.substr (raw.size() - 5), ",null");

    // Later, one change gives one frame.
    set (*master, "source", 1.0f);
    auto listen = rawpeer::blankMessage();
    listen[14] = 3.0f;
    listen[15] = seq++;
    auto next = stream.readFrame (10000);
    ASSERT_TRUE (next.has_value());
    EXPECT_EQ (next->payload, rawpeer::text (listen));
}

TEST_F (LinkWireToRawSlave, SlaveThatDiesMidStreamNeverEndsTheMastersProcess)
{
    becomeMaster();

    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (waitForConnection()) << round;
        auto stream = listener.accept (10000);
        ASSERT_TRUE (stream.isOpen());

        // The peer resets; the master writes on before it hears of it. A write
        // to the dead stream would raise SIGPIPE, whose default ends a process.
        stream.abort();

        for (int i = 0; i < 200; ++i)
            set (*master, "Fc03", (float) (i % 25) / 24.0f);
    }
}

TEST_F (LinkWireToRawSlave, SlaveThatStopsReadingCannotHangTheMaster)
{
    becomeMaster();
    ASSERT_TRUE (waitForConnection());
    auto stalled = listener.accept (10000); // accepted, never read

    // Once the buffers between them are full, a send gives up after a short
    // time and ends that connection instead of blocking the message thread.
    const auto start = juce::Time::getMillisecondCounter();
    int sent = 0;

    while (connectionTo (*master, port).isConnected() && sent < 20000)
        set (*master, "difficulty", (float) (++sent % 4) / 3.0f);

    EXPECT_FALSE (connectionTo (*master, port).isConnected());
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 10000u);

    // The next tick connects afresh.
    ASSERT_TRUE (waitForConnection());
}

TEST (LinkWire, MalformedAndHostileFramesNeverHurtTheInstance)
{
    auto slave = makeProcessor();

    if (slave->getLinkPort() < 0)
        GTEST_SKIP() << "no free link port";

    rawpeer::Stream stream;
    ASSERT_TRUE (stream.connectTo (slave->getLinkPort()));

    float seq = 100.0f;
    float difficulty = 0.0f;

    // A well-formed message after each bad one shows the stream still works, in order.
    auto probe = [&] {
        difficulty = difficulty == 1.0f ? 2.0f : 1.0f;
        auto m = rawpeer::blankMessage();
        m[12] = difficulty;
        m[13] = ++seq;
        ASSERT_TRUE (stream.writeAll (rawpeer::frame (rawpeer::text (m))));
        ASSERT_TRUE (tarv::test::pumpUntil ([&] { return real (*slave, "difficulty") == difficulty; })) << "after frame " << seq;
        ASSERT_TRUE (isSane (*slave));
    };

    probe();

    std::string longText = "-54321";
    for (int i = 1; i < 2000; ++i)
        longText += ",3.5";

    auto hostile = rawpeer::blankMessage();
    for (size_t i = 10; i < 40; ++i)
        hostile[i] = 3.0e38f;

    const std::string payloads[] = {
        "garbage",
        std::string ("\0-54321,1,1,1,1,1,1,1,1,1,1,7,0,9", 33),
        "-54321",
        "-54321,1,1,1,1,1,1,1,1,1,0,0,nan,nan,nan,nan,nan",
        "nan,nan,nan",
        rawpeer::text (hostile),
        "-54321,1e99999999999,-1e99999999999,1e-99999999999,99999999999999999999999999999999999999999999999999",
        longText,
        std::string (100000, '7'),
        std::string ("-54321,1,\xf0\x9f", 11),
        std::string (64, '\0'),
    };

    for (const auto& payload : payloads)
    {
        ASSERT_TRUE (stream.writeAll (rawpeer::frame (payload)));
        probe();
    }

    // A frame that announces nothing is skipped by the framing itself.
    ASSERT_TRUE (stream.writeAll (rawpeer::frameWithSize (rawpeer::headerNumber, 0, "")));
    probe();

    // A wrong header number ends that connection; the instance soon lets it go.
    ASSERT_TRUE (stream.writeAll (rawpeer::frame ("-54321,1,1,1,1,1,1,1,1,1,0,0,3,500", 0x12345678u)));
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return stream.closedByPeer (0); }));
    EXPECT_NE (real (*slave, "difficulty"), 3.0f);

    // A frame cut short by the peer going away.
    ASSERT_TRUE (stream.connectTo (slave->getLinkPort()));
    ASSERT_TRUE (stream.writeAll (rawpeer::frameWithSize (rawpeer::headerNumber, 5000, "-54321,1,1,1,1,1,1,1,1,1,0,0,3,600")));
    stream.close();

    // Peers that come and go leave nothing behind.
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE (stream.connectTo (slave->getLinkPort()));
        stream.close();
    }

    ASSERT_TRUE (stream.connectTo (slave->getLinkPort()));
    probe();
    ASSERT_TRUE (tarv::test::pumpUntil ([&] { return slave->linkServer.connections.size() == 1; }));
    EXPECT_EQ (real (*slave, "scheme"), 0.0f) << "nothing after a NUL was read";
    EXPECT_LT (loudestOutput (*slave), 4.0f);
}

TEST (LinkWire, GainsBeyondTheFormatSoundNoFurtherThanItsRange)
{
    // A local program sends the slave under exercise gains far beyond the
    // format's -12..+12 dB: what the slave plays stays within what an exercise asks.
    auto slave = makeProcessor();

    if (slave->getLinkPort() < 0)
        GTEST_SKIP() << "no free link port";

    setRole (*slave, 1); // channel 2
    rawpeer::Stream stream;
    ASSERT_TRUE (stream.connectTo (slave->getLinkPort()));

    using Slots = std::vector<std::pair<int, float>>;
    float seq = 100.0f;

    auto messageWith = [] (const Slots& slots)
    {
        auto m = rawpeer::blankMessage();

        for (auto [slot, value] : slots)
            m[(size_t) slot] = value;

        return m;
    };

    // The stream delivers in order: once a solo sent behind the message has
    // arrived, the message has been handled. It solos this slave or nobody.
    auto send = [&] (const std::vector<float>& m)
    {
        const auto solo = slave->soloChannel.load() == -1 ? 2.0f : 0.0f;
        const auto probe = messageWith ({ { LM::soloTarget, solo }, { LM::soloSeq, ++seq } });

        ASSERT_TRUE (stream.writeAll (rawpeer::frame (rawpeer::text (m)) + rawpeer::frame (rawpeer::text (probe))));
        ASSERT_TRUE (tarv::test::pumpUntil ([&] { return slave->soloChannel.load() == (int) solo - 1; }));
    };

    struct Case
    {
        const char* what;
        float scheme, yours;
        Slots slots;
        int sequenceSlot;
        double expectedDb; // at 1 kHz
    };

    const Case cases[] = {
        { "target band at +60 dB", 0, 0, { { LM::bandGains + 5, 60.0f }, { LM::gainsKind, 0.0f } }, LM::gainsSeq, 12.0 },
        { "target band at -60 dB", 0, 0, { { LM::bandGains + 5, -60.0f }, { LM::gainsKind, 0.0f } }, LM::gainsSeq, -12.0 },
        { "the master's band at +60 dB, in Your EQ", 0, 1, { { LM::bandGains + 5, 60.0f }, { LM::gainsKind, 1.0f } }, LM::gainsSeq, 12.0 },
        { "parametric target at +60 dB", 1, 0, { { LM::paramFc, 1000.0f }, { LM::paramGain, 60.0f }, { LM::paramQ, 1.0f }, { LM::parametricKind, 0.0f } }, LM::parametricSeq, 12.0 },
        { "the master's parametric band at -60 dB, in Your EQ", 1, 1, { { LM::paramFc, 10.0f }, { LM::paramGain, -60.0f }, { LM::paramQ, 10.0f }, { LM::parametricKind, 1.0f } }, LM::parametricSeq, -12.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        set (*slave, "scheme", c.scheme);
        set (*slave, "difficulty", 1.0f); // "Crazy": every whole unit is a step
        set (*slave, "t06", 1.0f);        // band "1k" in play, as the master would have sent
        set (*slave, "yours", c.yours);
        set (*slave, "target", 1.0f - c.yours);
        send (messageWith ({ { LM::resetSeq, ++seq }, { LM::newExerciseChannel, 2.0f } }));

        auto m = messageWith (c.slots);
        m[(size_t) c.sequenceSlot] = ++seq;
        send (m);

        for (auto level : tarv::test::responseDb (*slave, sampleRate, 1000.0))
            EXPECT_NEAR (level, c.expectedDb, 0.2);
    }
}

TEST_F (LinkWireToRawSlave, MessagesBuiltOnTwoThreadsAtOnceNeverMix)
{
    becomeMaster();
    ASSERT_TRUE (waitForConnection());
    auto stream = listener.accept (10000);
    ASSERT_TRUE (stream.isOpen());

    // Drain the stream in the background while both threads build, up to a
    // reset sent last: one stream keeps its order, so all else is in by then.
    std::vector<std::string> received;
    std::thread reader ([&] {
        while (auto f = stream.readFrame (20000))
        {
            received.push_back (f->payload);
            const auto v = fields (f->payload);

            if (v.size() > (size_t) LM::resetSeq && v[(size_t) LM::resetSeq] != 0.0f)
                break;
        }
    });

    constexpr int rounds = 200;
    std::thread other ([&] {
        for (int i = 0; i < rounds; ++i)
            sendFromMaster (*master, { { LM::soloTarget, 3.0f } }, LM::soloSeq);
    });

    for (int i = 0; i < rounds; ++i)
        set (*master, "scheme", (float) (i % 2));

    other.join();
    sendFromMaster (*master, { { LM::newExerciseChannel, 1.0f } }, LM::resetSeq);
    reader.join();

    ASSERT_FALSE (received.empty());
    ASSERT_NE (fields (received.back())[(size_t) LM::resetSeq], 0.0f) << "the last message never arrived";

    const int sequenceSlots[] = { 11, 13, 15, 17, 29, 31, 36, 38 };
    int solos = 0, schemes = 0;

    for (const auto& text : received)
    {
        const auto v = fields (text);
        ASSERT_EQ (v.size(), 41u);

        // One message, one sequence value: a scheme carries its controls under its own.
        std::set<float> sequenceValues;
        for (auto s : sequenceSlots)
            if (v[(size_t) s] != 0.0f)
                sequenceValues.insert (v[(size_t) s]);

        if (v[38] != 0.0f)
        {
            EXPECT_EQ (v[37], 3.0f);
            EXPECT_EQ (v[10], 0.0f);
            ++solos;
        }

        if (v[11] != 0.0f)
        {
            EXPECT_EQ (v[37], 0.0f);
            ++schemes;
        }

        EXPECT_LE (sequenceValues.size(), 1u) << text;
    }

    EXPECT_EQ (solos, rounds);
    EXPECT_GE (schemes, rounds);
}

TEST (LinkWire, PortsThatDoNotAnswerCostOneTimeOutPerTick)
{
    auto master = makeProcessor();
    const auto masterSlot = master->getLinkPort() - firstPort;

    // Listeners whose queue of waiting connections is full: a connection
    // attempt to them goes unanswered until it times out.
    std::vector<std::unique_ptr<rawpeer::Listener>> stalled;
    std::vector<rawpeer::Stream> fillers;

    for (int i = 0; i < 3; ++i)
    {
        auto listener = std::make_unique<rawpeer::Listener>();
        const auto from = stalled.empty() ? master->getLinkPort() + 1 : stalled.back()->port() + 1;

        if (masterSlot < 0 || listener->listenOnFirstFree (from, lastMasterPort - 1, 0) < 0)
            GTEST_SKIP() << "not enough free link ports";

        rawpeer::Stream filler;
        ASSERT_TRUE (filler.connectTo (listener->port()));
        fillers.push_back (std::move (filler));
        stalled.push_back (std::move (listener));
    }

    auto slave = makeProcessor();
    if (slave->getLinkPort() <= stalled.back()->port() || slave->getLinkPort() > lastMasterPort)
        GTEST_SKIP() << "no free link port behind the stalled ones";

    setRole (*master, 8, slave->getLinkPort() - firstPort);
    master->stopTimer(); // the test runs the ticks itself

    // The ports behind the stalled ones still get their turn.
    for (int tick = 0; tick < 6 && ! connectionTo (*master, slave->getLinkPort()).isConnected(); ++tick)
    {
        const auto start = juce::Time::getMillisecondCounter();
        master->timerCallback();
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        EXPECT_LT (elapsed, 1400u) << "tick " << tick << ": three stalled ports would take 1500 ms one after another";
        tarv::test::pump (20);
    }

    if (connectionTo (*master, stalled.front()->port()).isConnected())
        GTEST_SKIP() << "this system answered a full listening queue";

    EXPECT_TRUE (connectionTo (*master, slave->getLinkPort()).isConnected());
}
