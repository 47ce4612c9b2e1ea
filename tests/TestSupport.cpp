#include "TestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace tarv::test
{
    void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // Polls `done` between 5 ms pumps. At the deadline it asks once more, so a condition that
    // became true during the last pump still counts as met.
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return done();

            pump (5);
        }

        return true;
    }

    // The callAsync message is queued behind those already posted, so once it has run the earlier
    // ones have been handled. The flag is shared so that it outlives this call when the timeout
    // passes first.
    bool runPendingMessages (int timeoutMs)
    {
        auto handled = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([handled] { *handled = true; });
        return pumpUntil ([handled] { return handled->load(); }, timeoutMs);
    }

    // Parameters that are not RangedAudioParameter are skipped. Gives nullptr when none has that
    // ID.
    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (ranged->paramID == id)
                    return ranged;

        return nullptr;
    }

    // The ID must name an existing parameter: the jassert only checks this in debug builds.
    void setParameter (juce::AudioProcessor& processor, const juce::String& id, float normalisedValue)
    {
        auto* p = findParameter (processor, id);
        jassert (p != nullptr);
        p->setValue (normalisedValue);
        // setValue alone does not notify listeners. This call makes attachments and listeners
        // react as they would to a host change.
        p->sendValueChangedMessageToListeners (normalisedValue);
    }

    // Works on a copy, so the caller's filter keeps its state. A unit-amplitude sine's RMS times
    // sqrt 2 is its output amplitude, i.e. the gain. At 48000 Hz this settles for 48000 samples
    // and measures 24000. A gain of 0.5 gives an RMS of 0.354, which becomes 0.5, or -6.02 dB.
    // Silence reads -200 dB.
    double measureGainDb (const juce::IIRFilter& filter, double sampleRate, double frequency)
    {
        // A copy holds the coefficients and whether they are in use, from rest.
        juce::IIRFilter copy (filter);

        const int settle = (int) sampleRate;       // one second to settle the state
        const int measure = (int) sampleRate / 2;
        std::vector<float> buffer ((size_t) (settle + measure));

        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / sampleRate);

        copy.processSamples (buffer.data(), (int) buffer.size());

        double sum = 0.0;
        for (int i = settle; i < settle + measure; ++i)
            sum += (double) buffer[(size_t) i] * buffer[(size_t) i];

        const double rms = std::sqrt (sum / measure);
        return juce::Decibels::gainToDecibels (rms * std::sqrt (2.0), -200.0);
    }

    ScopedWrapperType::ScopedWrapperType (juce::AudioProcessor::WrapperType type)
        : previous (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    }

    ScopedWrapperType::~ScopedWrapperType()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
    }

    //==============================================================================
    ScopedEnvironment::ScopedEnvironment (const char* n, const juce::String& value, bool unset) : name (n)
    {
        if (const char* old = std::getenv (n))
        {
            hadValue = true;
            previous = old;
        }

        // With `unset` the variable is removed and `value` is ignored.
        if (unset)
            ::unsetenv (n);
        else
            ::setenv (n, value.toRawUTF8(), 1);
    }

    ScopedEnvironment::~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv (name.c_str(), previous.c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    //==============================================================================
    LoopbackHttpServer::LoopbackHttpServer() : juce::Thread ("loopback http")
    {
        // curl would send loopback requests through a proxy named in the environment.
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv ("NO_PROXY", "127.0.0.1,localhost", 1);

        // CLOEXEC keeps child processes, such as launched programs, from inheriting the listener.
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 asks the system for a free port, which getsockname reads back. If bind or listen
        // fails, `port` keeps its initial value.
        address.sin_port = 0;

        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (listener, 8) == 0)
        {
            socklen_t size = sizeof (address);
            ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &size);
            port = ntohs (address.sin_port);
        }

        startThread();
    }

    LoopbackHttpServer::~LoopbackHttpServer()
    {
        // run() rechecks the exit flag at least every 50 ms between connections. The listener is
        // closed only once the thread has stopped using it.
        stopThread (5000);
        ::close (listener);
    }

    juce::String LoopbackHttpServer::baseUrl() const
    {
        return "http://127.0.0.1:" + juce::String (port);
    }

    // The body is copied into a std::string under the lock, so the serving thread never shares the
    // caller's MemoryBlock.
    void LoopbackHttpServer::setReply (const juce::String& path, Reply reply)
    {
        const std::lock_guard<std::mutex> guard (lock);
        replies[path] = { reply.status, std::string (static_cast<const char*> (reply.body.getData()), reply.body.getSize()),
                          reply.declaredLength };
    }

    void LoopbackHttpServer::setReply (const juce::String& path, int status, const juce::String& body)
    {
        setReply (path, { status, juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()) });
    }

    // Returns every request recorded since the last call and empties the list.
    std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::takeRequests()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::exchange (requests, {});
    }

    // Connections are served one at a time, in full, on this thread. The 50 ms poll bounds how
    // long a stop request waits while idle.
    void LoopbackHttpServer::run()
    {
        while (! threadShouldExit())
        {
            pollfd waiting { listener, POLLIN, 0 };

            if (::poll (&waiting, 1, 50) <= 0)
                continue;

            const int connection = ::accept (listener, nullptr, nullptr);

            if (connection >= 0)
            {
                serve (connection);
                ::close (connection);
            }
        }
    }

    void LoopbackHttpServer::serve (int connection)
    {
        // A receive timeout of 5 s keeps a client that stops sending from blocking the thread for
        // good.
        timeval timeout { 5, 0 };
        ::setsockopt (connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

        std::string received;
        char buffer[4096];

        auto receiveMore = [&]
        {
            const auto n = ::recv (connection, buffer, sizeof (buffer), 0);

            if (n > 0)
                received.append (buffer, (size_t) n);

            return n > 0;
        };

        // Reads until the blank line that ends the headers. More than 1 MiB without it, a closed
        // connection or a timeout drops the connection with no reply.
        while (received.find ("\r\n\r\n") == std::string::npos)
            if (received.size() > (1 << 20) || ! receiveMore())
                return;

        const auto headerEnd = received.find ("\r\n\r\n");
        auto lines = juce::StringArray::fromLines (juce::String (received.substr (0, headerEnd)));

        Request request;
        // A request line such as "GET /update HTTP/1.1" gives the method and the path, query
        // included, which is matched exactly against the replies.
        const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
        request.method = requestLine[0];
        request.path = requestLine[1];

        // Header names are lowercased so that lookups ignore case. Each value is what follows the
        // first colon, trimmed.
        for (int i = 1; i < lines.size(); ++i)
            request.headers[lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase()]
                = lines[i].fromFirstOccurrenceOf (":", false, false).trim();

        // No Content-Length header reads as a body of 0 bytes.
        const auto bodyLength = (size_t) request.headers["content-length"].getLargeIntValue();

        // Stops early if the client closes or times out. substr then keeps only the bytes that did
        // arrive.
        while (received.size() < headerEnd + 4 + bodyLength)
            if (! receiveMore())
                break;

        request.body = juce::String (received.substr (headerEnd + 4, bodyLength));

        Stored reply;

        {
            const std::lock_guard<std::mutex> guard (lock);
            requests.push_back (request);

            if (auto found = replies.find (request.path); found != replies.end())
                reply = found->second;
        }

        // A negative declaredLength announces the real size. Otherwise the stated length is sent
        // as is, e.g. 100 with a 10-byte body, so a test can fake a truncated download.
        const auto declared = reply.declaredLength >= 0 ? reply.declaredLength : (juce::int64) reply.body.size();
        const auto head = "HTTP/1.1 " + juce::String (reply.status) + (reply.status == 200 ? " OK" : " Error")
                        + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + juce::String (declared)
                        + "\r\nConnection: close\r\n\r\n";

        ::send (connection, head.toRawUTF8(), head.getNumBytesAsUTF8(), MSG_NOSIGNAL);

        // MSG_NOSIGNAL turns a write to a client that already closed into an error return instead
        // of SIGPIPE.
        if (! reply.body.empty())
            ::send (connection, reply.body.data(), reply.body.size(), MSG_NOSIGNAL);
    }

    // Binding to port 0 and closing again yields a loopback port the system just handed out, on
    // which no socket now listens.
    int closedLoopbackPort()
    {
        const int s = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        socklen_t size = sizeof (address);
        ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &size);
        ::close (s);
        return ntohs (address.sin_port);
    }

    //==============================================================================
    BrowserStandIn::BrowserStandIn()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarv-browser", {}, false))
    {
        folder.createDirectory();
        // Single-quoted so that the path can sit in the shell script unchanged.
        const auto quoted = folder.getFullPathName().quoted ('\'');

        // Each call writes its record under a temporary name first, so a record
        // that can be seen is complete.
        program().replaceWithText ("#!/bin/sh\n"
                                   "{\n"
                                   "    printf '%s\\n' \"$1\"\n"
                                   "    for f in /proc/$$/fd/*; do readlink \"$f\"; done\n"
                                   "} > " + quoted + "/writing.$$\n"
                                   "mv " + quoted + "/writing.$$ " + quoted + "/call.$$\n",
                                   false, false, "\n");
        program().setExecutePermission (true);

        // An optional, so that a PATH that was unset is unset again rather than set empty.
        if (const char* path = std::getenv ("PATH"))
            previousPath = path;

        // Put first on PATH, so a lookup of xdg-open finds the script before any installed one.
        const auto path = folder.getFullPathName().toStdString() + (previousPath ? ":" + *previousPath : std::string());
        ::setenv ("PATH", path.c_str(), 1);
    }

    BrowserStandIn::~BrowserStandIn()
    {
        if (previousPath)
            ::setenv ("PATH", previousPath->c_str(), 1);
        else
            ::unsetenv ("PATH");

        folder.deleteRecursively();
    }

    juce::File BrowserStandIn::program() const
    {
        return folder.getChildFile ("xdg-open");
    }

    // Waits for a finished record from the script. Its first line is the argument. The rest are
    // the targets of the descriptors the script had open, i.e. what the launched program
    // inherited. The record is deleted, so the next call finds a later launch.
    std::optional<BrowserStandIn::Call> BrowserStandIn::nextCall (int timeoutMs)
    {
        juce::File record;

        pumpUntil ([&]
        {
            const auto found = folder.findChildFiles (juce::File::findFiles, false, "call.*");

            if (! found.isEmpty())
                record = found.getFirst();

            return record != juce::File();
        }, timeoutMs);

        if (record == juce::File())
            return std::nullopt;

        juce::StringArray lines;
        lines.addLines (record.loadFileAsString());
        record.deleteFile();

        Call call;
        call.argument = lines[0];
        lines.remove (0);
        lines.removeEmptyStrings();
        call.descriptors = lines;
        return call;
    }

    //==============================================================================
    namespace
    {
        Display* asDisplay (void* d) { return static_cast<Display*> (d); }
    }

    // Without the XTest extension the display is closed and left null, so the rest of the class
    // has no connection to use.
    XInput::XInput() : display (XOpenDisplay (nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;

        if (display != nullptr && ! XTestQueryExtension (asDisplay (display), &event, &error, &major, &minor))
        {
            XCloseDisplay (asDisplay (display));
            display = nullptr;
        }

        if (display != nullptr)
        {
            XKeyboardState keyboard {};
            XGetKeyboardControl (asDisplay (display), &keyboard);
            // Auto-repeat is turned off so that a held key sends no extra presses. The earlier
            // setting is kept so the destructor can restore it.
            keysRepeated = keyboard.global_auto_repeat == AutoRepeatModeOn;
            XAutoRepeatOff (asDisplay (display));
            flush();
        }
    }

    XInput::~XInput()
    {
        if (display == nullptr)
            return;

        // Iterates over a copy, because key() edits keysHeld. Keys and the button still held are
        // released, so that the next test starts clean.
        for (auto keysym : std::vector<unsigned long> (keysHeld))
            key (keysym, false);

        if (buttonHeld)
            mouseButton (false);

        if (keysRepeated)
            XAutoRepeatOn (asDisplay (display));

        XCloseDisplay (asDisplay (display));
    }

    void XInput::flush()
    {
        XSync (asDisplay (display), False);
    }

    void XInput::moveTo (juce::Point<int> screenPosition)
    {
        // Screen -1 means the screen the pointer is on now.
        XTestFakeMotionEvent (asDisplay (display), -1, screenPosition.x, screenPosition.y, CurrentTime);
        flush();
    }

    void XInput::mouseButton (bool down)
    {
        XTestFakeButtonEvent (asDisplay (display), Button1, down ? True : False, CurrentTime);
        buttonHeld = down;
        flush();
    }

    void XInput::key (unsigned long keysym, bool down)
    {
        const auto keycode = XKeysymToKeycode (asDisplay (display), (KeySym) keysym);
        XTestFakeKeyEvent (asDisplay (display), keycode, down ? True : False, CurrentTime);

        // keysHeld holds each keysym once: it is erased first and added back only on a press.
        keysHeld.erase (std::remove (keysHeld.begin(), keysHeld.end(), keysym), keysHeld.end());

        if (down)
            keysHeld.push_back (keysym);

        flush();
    }

    // Sends a ClientMessage whose atom means nothing to the window, only to wake its event loop.
    // NoEventMask delivers it to the client that created the window.
    void XInput::wake (unsigned long window)
    {
        if (display == nullptr || window == 0)
            return;

        const auto ignored = XInternAtom (asDisplay (display), "TARV_TEST_WAKE", False);

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (Window) window;
        event.xclient.message_type = ignored;
        event.xclient.format = 32;

        // The window may be gone by now (a menu closing, an application quitting):
        // Xlib's own handler would end the test for that.
        const auto previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        XSendEvent (asDisplay (display), (Window) window, False, NoEventMask, &event);
        flush();
        // The previous handler is restored so that later X errors are handled as before.
        XSetErrorHandler (previous);
    }

    bool XInput::isViewable (unsigned long window)
    {
        XWindowAttributes attributes {};
        // A failed attribute query, e.g. for a destroyed window, also counts as not viewable.
        return XGetWindowAttributes (asDisplay (display), (Window) window, &attributes) != 0
            && attributes.map_state == IsViewable;
    }
}
