#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarv::test
{
    /** The graphic bands' centres in Hz and their Q, written out here rather than
        read from the processor, so that a changed table in the code shows. */
    inline constexpr double bandCentres[10] = { 31.75, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };
    inline constexpr double graphicQ = 1.414213562373095;

    /** Runs the message loop for `ms` milliseconds. */
    void pump (int ms);

    /** Runs the message loop until `done` holds or `timeoutMs` passes; returns `done()`.
        The default deadline is long: it only runs out when the test fails, and a
        busy machine can hold the link's threads back for seconds. */
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 20000);

    /** Runs the message loop until every message posted before the call (clicks,
        asynchronous slider updates) has been handled: the queue keeps its order.
        False when that takes longer than the deadline. */
    bool runPendingMessages (int timeoutMs = 20000);

    /** Sets a parameter as the host would: normalised value, then the listeners. */
    void setParameter (juce::AudioProcessor& processor, const juce::String& id, float normalisedValue);

    /** The parameter with this id, or nullptr. */
    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id);

    /** Magnitude response of a filter at `frequency`, measured by running a sine through a copy. */
    double measureGainDb (const juce::IIRFilter& filter, double sampleRate, double frequency);

    /** Sets (or, with `unset`, removes) an environment variable until the end of the scope. */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* name, const juce::String& value, bool unset = false);
        ~ScopedEnvironment();

    private:
        std::string name;
        bool hadValue = false;
        std::string previous;
    };

    /** A small HTTP/1.1 server on 127.0.0.1 for the update check and the downloads:
        it answers each path with a chosen reply and records every request. */
    class LoopbackHttpServer : private juce::Thread
    {
    public:
        struct Reply
        {
            int status = 200;
            juce::MemoryBlock body;
            juce::int64 declaredLength = -1; // a Content-Length other than the body's, to cut a transfer short
        };

        struct Request
        {
            juce::String method, path, body;
            std::map<juce::String, juce::String> headers; // names in lower case
        };

        LoopbackHttpServer();
        ~LoopbackHttpServer() override;

        juce::String baseUrl() const;
        void setReply (const juce::String& path, Reply reply);
        void setReply (const juce::String& path, int status, const juce::String& body);
        std::vector<Request> takeRequests();

    private:
        void run() override;
        void serve (int connection);

        int listener = -1;
        int port = 0;
        std::mutex lock;
        struct Stored
        {
            int status = 404;
            std::string body;
            juce::int64 declaredLength = -1;
        };

        std::map<juce::String, Stored> replies; // bytes held as std::string: juce::MemoryBlock cannot copy an empty block cleanly
        std::vector<Request> requests;
    };

    /** A loopback port with nothing listening on it. */
    int closedLoopbackPort();

    /** Takes the place of the desktop's xdg-open while it lives (a script put first
        on PATH), so that nothing is opened: it records the address it was given and
        what every descriptor it inherited refers to. It can also be started directly,
        as any child process. */
    class BrowserStandIn
    {
    public:
        BrowserStandIn();
        ~BrowserStandIn();

        struct Call
        {
            juce::String argument;
            juce::StringArray descriptors; // readlink of each open descriptor, e.g. "socket:[1234]"
        };

        juce::File program() const;

        /** The next call that has finished, or nothing after the time-out. */
        std::optional<Call> nextCall (int timeoutMs = 10000);

    private:
        juce::File folder;
        std::optional<std::string> previousPath;
    };

    /** Mouse and keyboard input as the X server delivers it from real devices (the
        XTest extension): a click goes to the window under the pointer, a key to the
        window with the input focus, and from there through the framework's own
        event handling. */
    class XInput
    {
    public:
        /** Turns the X server's key repeat off while it lives: a key a test holds
            while it waits for the effect can outlast the repeat delay on a busy
            machine, and a repeated Return would reach whatever the first one opened. */
        XInput();
        ~XInput(); // lets go of anything still held, and restores key repeat

        bool isConnected() const { return display != nullptr; }

        void moveTo (juce::Point<int> screenPosition);
        void mouseButton (bool down);
        /** `keysym` is an X key symbol (X11/keysym.h). */
        void key (unsigned long keysym, bool down);

        /** Sends the window an event it ignores. JUCE 7.0.5 reads X events into
            Xlib's queue while it waits for its own paints, and looks at that queue
            again only when its connection has more to read: a click or key that
            comes during a paint waits for the next event. A person's pointer sends
            a stream of them; a test sends these while it waits for an effect. */
        void wake (unsigned long window);

        /** True once the window is mapped and can receive input. */
        bool isViewable (unsigned long window);

    private:
        void flush();

        void* display = nullptr;
        bool buttonHeld = false;
        bool keysRepeated = false;
        std::vector<unsigned long> keysHeld;
    };

    /** Temporarily sets the wrapper type that the processor and editor see. */
    struct ScopedWrapperType
    {
        explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type);
        ~ScopedWrapperType();
        juce::AudioProcessor::WrapperType previous;
    };
}
