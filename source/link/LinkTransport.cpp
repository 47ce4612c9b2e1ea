#include "../processor/PluginProcessor.h"

#if JUCE_WINDOWS
 #include <winsock2.h>
#else
 #include <arpa/inet.h>
 #include <csignal>
 #include <cstdlib>
 #include <ctime>
 #include <dirent.h>
 #include <fcntl.h>
 #include <netinet/in.h>
 #include <pthread.h>
 #include <sys/socket.h>
 #include <sys/time.h>
#endif

namespace
{
    /** While it lives, a write to a connection whose peer has gone cannot raise
        SIGPIPE, whose default action would end the host. Only this thread's
        signal mask changes, so the host's own handling of the signal is untouched. */
    struct ScopedBrokenPipeGuard
    {
       #if JUCE_LINUX || JUCE_BSD
        ScopedBrokenPipeGuard()
        {
            sigemptyset (&brokenPipe);
            sigaddset (&brokenPipe, SIGPIPE);

            sigset_t pending;
            sigemptyset (&pending);
            sigpending (&pending);
            alreadyPending = sigismember (&pending, SIGPIPE) == 1;

            pthread_sigmask (SIG_BLOCK, &brokenPipe, &previousMask);
        }

        ~ScopedBrokenPipeGuard()
        {
            // Take back the signals our writes raised, then restore the mask.
            if (! alreadyPending)
            {
                const timespec noWait { 0, 0 };

                while (sigtimedwait (&brokenPipe, nullptr, &noWait) > 0)
                {
                }
            }

            pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
        }

        sigset_t brokenPipe, previousMask;
        bool alreadyPending = false;
       #endif
    };

    /** Keeps a link socket out of the programs this process starts: a browser
        opened from the window, or a host's helper, would otherwise hold it, and
        an inherited listening socket keeps the port taken after we quit. */
    void closeOnExec (int handle)
    {
       #if ! JUCE_WINDOWS
        if (handle < 0)
            return;

        const auto flags = fcntl (handle, F_GETFD);

        if (flags != -1 && (flags & FD_CLOEXEC) == 0)
            fcntl (handle, F_SETFD, flags | FD_CLOEXEC);
       #else
        juce::ignoreUnused (handle);
       #endif
    }

    /** Calls `use (handle, isListening)` for every stream socket of this process
        whose own address is 127.0.0.1 and this port. The framework keeps the
        server's listening socket and the sockets it accepts to itself, so this is
        how they are reached. */
    template <typename Use>
    void forEachSocketOn (int port, Use&& use)
    {
       #if JUCE_LINUX || JUCE_MAC
        if (port <= 0)
            return;

        auto* folder = opendir (JUCE_LINUX ? "/proc/self/fd" : "/dev/fd");

        if (folder == nullptr)
            return;

        const auto folderHandle = dirfd (folder);

        while (auto* entry = readdir (folder))
        {
            char* end = nullptr;
            const auto handle = (int) std::strtol (entry->d_name, &end, 10);

            if (end == entry->d_name || *end != 0 || handle == folderHandle)
                continue;

            sockaddr_storage address {};
            auto length = (socklen_t) sizeof (address);
            int type = 0, listening = 0;
            auto typeLength = (socklen_t) sizeof (type);
            auto listeningLength = (socklen_t) sizeof (listening);

            if (getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length) != 0
                || address.ss_family != AF_INET
                || getsockopt (handle, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0
                || type != SOCK_STREAM
                || getsockopt (handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listeningLength) != 0)
                continue;

            const auto& inet = reinterpret_cast<const sockaddr_in&> (address);

            if (ntohs (inet.sin_port) == port && ntohl (inet.sin_addr.s_addr) == INADDR_LOOPBACK)
                use (handle, listening != 0);
        }

        closedir (folder);
       #else
        juce::ignoreUnused (port, use);
       #endif
    }

    void closeOnExecEverySocketOn (int port)
    {
        forEachSocketOn (port, [] (int handle, bool) { closeOnExec (handle); });
    }

    /** A blocking send on a socket whose peer stops reading would hang the
        message thread; give it a time limit instead. */
    void limitSendTime (juce::StreamingSocket* socket)
    {
        if (socket == nullptr)
            return;

        const auto handle = socket->getRawSocketHandle();

       #if JUCE_WINDOWS
        const DWORD timeout = TarvproAudioProcessor::linkSendTimeoutMs;
        setsockopt ((SOCKET) handle, SOL_SOCKET, SO_SNDTIMEO, (const char*) &timeout, sizeof (timeout));
       #else
        timeval timeout {};
        timeout.tv_usec = TarvproAudioProcessor::linkSendTimeoutMs * 1000;
        setsockopt (handle, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
        #if JUCE_MAC
        const int on = 1;
        setsockopt (handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
        #endif
       #endif
    }
}

//==============================================================================
TarvproAudioProcessor::MasterConnectionServer::MasterConnectionServer (TarvproAudioProcessor& ownerProcessor)
    : owner (&ownerProcessor)
{
}

TarvproAudioProcessor::MasterConnectionServer::~MasterConnectionServer()
{
   #if ! JUCE_WINDOWS
    // The framework wakes its accept thread by connecting to the port, and the
    // connection that thread then accepts is never closed: a socket lost for the
    // life of the process. Stop listening first, so that connection is refused.
    forEachSocketOn (getBoundPort(), [] (int handle, bool listening)
    {
        if (listening)
            ::shutdown (handle, SHUT_RDWR);
    });
   #endif

    stop();

    while (! connections.isEmpty())
        connections.removeLast();
}

bool TarvproAudioProcessor::MasterConnectionServer::listenOn (int port)
{
    if (! beginWaitingForSocket (port, "127.0.0.1"))
        return false;

    // The earliest moment the listening socket can be reached.
    closeOnExecEverySocketOn (port);
    return true;
}

juce::InterprocessConnection* TarvproAudioProcessor::MasterConnectionServer::createConnectionObject()
{
    // The accept thread comes here straight from accepting, while the new socket
    // is not yet handed to anything that would let us reach it.
    closeOnExecEverySocketOn (getBoundPort());

    const juce::ScopedLock lock (connectionsLock);
    return connections.add (new MasterConnection (owner));
}

void TarvproAudioProcessor::MasterConnectionServer::removeEndedConnections()
{
    const juce::ScopedLock lock (connectionsLock);

    // A connection is only touched once its connectionMade has arrived (the
    // accept thread has finished with it), and deleted one tick after it was
    // first found ended, when every message it delivered has been handled.
    for (int i = connections.size(); --i >= 0;)
    {
        auto* connection = connections.getUnchecked (i);

        if (! connection->made || connection->isConnected())
            continue;

        if (connection->endedBefore)
            connections.remove (i);
        else
            connection->endedBefore = true;
    }
}

//==============================================================================
TarvproAudioProcessor::MasterConnection::MasterConnection (TarvproAudioProcessor* ownerProcessor)
    : juce::InterprocessConnection (true, linkMagic), owner (ownerProcessor)
{
}

TarvproAudioProcessor::MasterConnection::~MasterConnection()
{
    disconnect();
}

void TarvproAudioProcessor::MasterConnection::connectionMade()
{
    made = true;
}

void TarvproAudioProcessor::MasterConnection::connectionLost() {}

void TarvproAudioProcessor::MasterConnection::messageReceived (const juce::MemoryBlock& message)
{
    float values[LinkMessage::size];

    if (LinkMessage::parse (message.getData(), message.getSize(), values))
        owner->handleMessage (values, (size_t) LinkMessage::size);
}

//==============================================================================
// The master's outgoing connections never receive anything, so their
// callbacks run on the connection's own thread: connectionMade then runs inside
// connectToSocket, before the reader thread starts, where the socket can be set up.
TarvproAudioProcessor::SlaveConnection::SlaveConnection()
    : juce::InterprocessConnection (false, linkMagic)
{
}

TarvproAudioProcessor::SlaveConnection::~SlaveConnection()
{
    disconnect();
}

void TarvproAudioProcessor::SlaveConnection::connectionMade()
{
    if (auto* connected = getSocket())
        closeOnExec (connected->getRawSocketHandle());

    limitSendTime (getSocket());
}

void TarvproAudioProcessor::SlaveConnection::connectionLost() {}
void TarvproAudioProcessor::SlaveConnection::messageReceived (const juce::MemoryBlock&) {}

//==============================================================================
void TarvproAudioProcessor::timerCallback()
{
    linkServer.removeEndedConnections();

    if (! isMaster)
        return;

    // Connection attempts share one time-out per tick, so ports that do not
    // answer cannot hold the message thread for longer than that; when the time
    // runs out, the next tick begins where this one stopped.
    const auto start = juce::Time::getMillisecondCounter();

    for (int step = 0; step < numSlaveConnections; ++step)
    {
        const auto k = (firstConnectionToTry + step) % numSlaveConnections;

        if (k > intParameter ("numslaves") || slaveConnections[k]->isConnected())
            continue;

        const auto remaining = linkTimeoutMs - (int) (juce::Time::getMillisecondCounter() - start);

        if (remaining <= 0)
        {
            firstConnectionToTry = k;
            return;
        }

        if (slaveConnections[k]->connectToSocket ("127.0.0.1", firstLinkPort + k, remaining))
            pushWholeState();
    }

    firstConnectionToTry = 0;
}

void TarvproAudioProcessor::pushWholeState()
{
    static const char* const order[] = { "Fc01", "t01", "Fc02", "t02", "Fc03", "t03", "Fc04", "t04", "Fc05", "t05",
                                         "Fc06", "t06", "Fc07", "t07", "Fc08", "t08", "Fc09", "t09", "Fc10", "t10",
                                         "difficulty", "scheme", "fc", "boostcut", "q" };

    // The window shows these values already; rebuilding it for them would
    // switch off the user's bands and, with the last port in use, start a new
    // exercise each time a slave joins.
    const juce::ScopedValueSetter<bool> pushing (pushingState, true);

    for (auto* id : order)
        if (auto* parameter = parameters.getParameter (id))
            parameterValueChanged (parameter->getParameterIndex(), parameter->getValue());
}

void TarvproAudioProcessor::sendMesssages()
{
    const juce::ScopedLock lock (messageLock);

    if (! isMaster)
        return;

    const auto payload = LinkMessage::toMemoryBlock (messages);
    const ScopedBrokenPipeGuard brokenPipeGuard;

    for (auto* connection : slaveConnections)
    {
        // A send that fails or times out may have left half a frame on the
        // stream: end the connection so the next tick starts it afresh.
        if (connection->isConnected() && ! connection->sendMessage (payload))
            connection->disconnect();
    }
}

void TarvproAudioProcessor::disconnectSlaves()
{
    for (auto* connection : slaveConnections)
        if (connection->isConnected())
            connection->disconnect();
}

void TarvproAudioProcessor::prepareMessage()
{
    const juce::ScopedLock lock (messageLock);

    messages[LinkMessage::linkTag] = LinkMessage::tag;
    std::fill (messages + 1, messages + LinkMessage::size, 0.0f);
    std::fill (messages + LinkMessage::channelMask, messages + LinkMessage::channelMask + 9, 1.0f);
}

void TarvproAudioProcessor::finishMessage (int sequenceSlot, int secondSequenceSlot)
{
    const juce::ScopedLock lock (messageLock);

    messages[sequenceSlot] = (float) ++messageSeq;

    if (secondSequenceSlot >= 0)
        messages[secondSequenceSlot] = messages[sequenceSlot];

    sendMesssages();
}
