// The built standalone application, run as its own process on this display:
// against a link peer of the test's own (plain sockets, see link/RawPeer.h)
// that holds port 28301, the application makes itself the master, connects,
// pushes its whole state, and keeps that state in its settings file when the
// user closes its window; driven with real mouse and key input, it checks for
// updates on a server of the test's own and downloads the release.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "TestSupport.h"
#include "link/RawPeer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
    constexpr int linkPort = 28301;

    /** Polls a condition until it holds or the time runs out; returns it. */
    bool waitFor (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return condition();

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return true;
    }

    /** The application as a child process with its own home folder; killed if still running at the end. */
    class ChildApplication
    {
    public:
        ~ChildApplication()
        {
            if (pid > 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }

        /** `extra` holds further "NAME=value" settings for its environment. */
        bool start (const juce::File& program, const juce::File& home, const juce::File& log,
                    const std::vector<std::string>& extra = {})
        {
            std::vector<std::string> variables;

            for (auto** v = environ; *v != nullptr; ++v)
                if (std::strncmp (*v, "HOME=", 5) != 0)
                    variables.emplace_back (*v);

            variables.push_back ("HOME=" + home.getFullPathName().toStdString());
            variables.insert (variables.end(), extra.begin(), extra.end());

            std::vector<char*> envp;
            for (auto& v : variables)
                envp.push_back (v.data());
            envp.push_back (nullptr);

            auto path = program.getFullPathName().toStdString();
            char* argv[] = { path.data(), nullptr };

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            const auto logPath = log.getFullPathName().toStdString();
            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
            posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

            const auto result = posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, envp.data());
            posix_spawn_file_actions_destroy (&actions);

            if (result != 0)
                pid = -1;

            return result == 0;
        }

        /** The exit status, or nothing when it is still running after the time-out. */
        std::optional<int> waitForExit (int timeoutMs, const std::function<void()>& whileWaiting = {})
        {
            std::optional<int> status;

            waitFor ([&]
            {
                if (whileWaiting)
                    whileWaiting();

                int s = 0;

                if (! status && ::waitpid (pid, &s, WNOHANG) == pid)
                {
                    pid = -1;
                    status = s;
                }

                return status.has_value();
            }, timeoutMs);

            return status;
        }

        pid_t pid = -1;
    };

    /** Plays the window manager's part: it creates the atoms of the window
        protocols, which an application only looks up (so on a bare X server
        they must exist before it starts), and it asks a window to close as its
        close button would. Holding its connection for the whole test also
        keeps the X server from resetting, and forgetting the atoms, whenever
        the application is its only other client. */
    class WindowManagerStandIn
    {
    public:
        WindowManagerStandIn() : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;

            // The application's windows come and go while they are looked at: a
            // window gone is no error of the test's (Xlib's own handler would end it).
            previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

            protocols = XInternAtom (display, "WM_PROTOCOLS", False);
            deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
            pidAtom = XInternAtom (display, "_NET_WM_PID", False);

            for (auto* name : { "WM_TAKE_FOCUS", "_NET_WM_PING" })
                XInternAtom (display, name, False);

            XSync (display, False);
        }

        ~WindowManagerStandIn()
        {
            if (display != nullptr)
            {
                XCloseDisplay (display);
                XSetErrorHandler (previousHandler);
            }
        }

        bool isConnected() const { return display != nullptr; }

        /** The process's top-level windows that are on the screen, with this title
            or with any title when it is empty. */
        std::vector<Window> windowsOf (pid_t pid, const std::string& title = {})
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count);
            std::vector<Window> found;

            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes {};

                if (windowPid (children[i]) == (unsigned long) pid && (title.empty() || windowTitle (children[i]) == title)
                    && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                    found.push_back (children[i]);
            }

            if (children != nullptr)
                XFree (children);

            return found;
        }

        /** Asks each top-level window of the process with this title to close;
            returns how many were asked. */
        int closeWindowsOf (pid_t pid, const std::string& title)
        {
            const auto windows = windowsOf (pid, title);

            for (auto window : windows)
            {
                XEvent event {};
                event.xclient.type = ClientMessage;
                event.xclient.window = window;
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = (long) deleteWindow;
                event.xclient.data.l[1] = CurrentTime;
                XSendEvent (display, window, False, NoEventMask, &event);
            }

            XFlush (display);
            return (int) windows.size();
        }

        /** Where a window lies on the screen. */
        juce::Rectangle<int> screenBounds (Window window)
        {
            XWindowAttributes attributes {};
            XGetWindowAttributes (display, window, &attributes);
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
            return { x, y, attributes.width, attributes.height };
        }

        /** The colour on the screen at this point, as 0xRRGGBB. */
        unsigned long pixelAt (juce::Point<int> point)
        {
            unsigned long pixel = 0;

            if (auto* image = XGetImage (display, DefaultRootWindow (display), point.x, point.y, 1, 1, AllPlanes, ZPixmap))
            {
                pixel = XGetPixel (image, 0, 0) & 0xffffff;
                XDestroyImage (image);
            }

            return pixel;
        }

        /** Wakes each of the process's windows (see XInput::wake): a close request
            can wait in the application's queue as a click can. */
        void wake (pid_t pid, tarv::test::XInput& input)
        {
            for (auto window : windowsOf (pid))
                input.wake (window);
        }

        /** Gives a window the keyboard, as a click-to-focus window manager does. */
        void focus (Window window)
        {
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
            XSync (display, False);
        }

    private:
        unsigned long windowPid (Window window)
        {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            unsigned long pid = 0;

            if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
                && data != nullptr)
            {
                if (items == 1)
                    pid = *reinterpret_cast<unsigned long*> (data);

                XFree (data);
            }

            return pid;
        }

        std::string windowTitle (Window window)
        {
            // The title is set as UTF-8 text, which XFetchName does not return.
            XTextProperty name {};
            std::string title;

            if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
                title.assign ((const char*) name.value, name.nitems);

            if (name.value != nullptr)
                XFree (name.value);

            return title;
        }

        Display* display = nullptr;
        Atom protocols = 0, deleteWindow = 0, pidAtom = 0;
        XErrorHandler previousHandler = nullptr;
    };

    /** One message of the state push: which parameter, and the slots it fills. */
    struct Pushed
    {
        std::string parameter;
        std::vector<std::pair<int, float>> slots;
        int sequenceSlot;
        int controlsSequenceSlot = -1; // the level and the scheme carry the controls under their own number
    };

    /** The 25 pushed messages, in order, for a fresh application: every band at
        0 dB and switched off, "Easy", the graphic scheme, and the parametric
        controls where the window puts them on the "Easy" grid (centre position
        21 = 2100 Hz, 0 dB, Q position 14 moved onto the grid at 11). */
    std::vector<Pushed> expectedPush()
    {
        std::vector<Pushed> push;
        std::vector<std::pair<int, float>> flatBands;

        for (int i = 0; i < 10; ++i)
            flatBands.push_back ({ 18 + i, 0.0f });

        flatBands.push_back ({ 28, 1.0f }); // the user's own equaliser

        for (int band = 1; band <= 10; ++band)
        {
            const auto number = juce::String (band).paddedLeft ('0', 2).toStdString();
            push.push_back ({ "Fc" + number, flatBands, 29 });
            auto toggle = flatBands;
            toggle.push_back ({ 16, 0.0f }); // no band switched on
            push.push_back ({ "t" + number, toggle, 17 });
        }

        auto withBands = [&flatBands] (int slot)
        {
            auto slots = flatBands;
            slots.push_back ({ slot, 0.0f });
            return slots;
        };

        push.push_back ({ "difficulty", withBands (12), 13, 29 });
        push.push_back ({ "scheme", withBands (10), 11, 29 });

        const std::vector<std::pair<int, float>> parametric { { 32, 21.0f }, { 33, 0.0f }, { 34, 11.0f }, { 35, 1.0f } };
        push.push_back ({ "fc", parametric, 36 });
        push.push_back ({ "boostcut", parametric, 36 });
        push.push_back ({ "q", parametric, 36 });
        return push;
    }

    /** The 40 values of a message: the tag, 1.0 for every channel, the given slots. */
    std::vector<float> valuesOf (const Pushed& p, float sequence)
    {
        auto values = rawpeer::blankMessage();

        for (auto [slot, value] : p.slots)
            values[(size_t) slot] = value;

        values[(size_t) p.sequenceSlot] = sequence;

        if (p.controlsSequenceSlot >= 0)
            values[(size_t) p.controlsSequenceSlot] = sequence;

        return values;
    }

    /** The saved "filterState" block of a settings file, decoded. */
    juce::MemoryBlock savedState (const juce::File& settings)
    {
        juce::MemoryBlock block;

        if (auto xml = juce::XmlDocument::parse (settings))
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name") == "filterState")
                    block.fromBase64Encoding (value->getStringAttribute ("val"));

        return block;
    }

    std::string contentsOf (const juce::File& file)
    {
        return file.loadFileAsString().getLastCharacters (4000).toStdString();
    }

    /** A folder of its own for the application, removed afterwards. */
    struct TemporaryHome
    {
        TemporaryHome() { folder.createDirectory(); }
        ~TemporaryHome() { folder.deleteRecursively(); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarv-home", "", false);
    };
}

TEST (StandaloneApplication, BecomesTheMasterPushesItsStateAndKeepsItOnClose)
{
    const juce::File program (TARV_STANDALONE_APP);
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName() << " is missing: build the release tree first (scripts/test.sh does)";
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the application needs an X display (run under xvfb-run)";

    rawpeer::Listener peer;

    if (peer.listenOnFirstFree (linkPort, linkPort) != linkPort)
        GTEST_SKIP() << "port 28301 is held by another program";

    const TemporaryHome temporaryHome;
    const auto home = temporaryHome.folder;
    ASSERT_TRUE (home.isDirectory());
    const auto log = home.getChildFile ("application.log");

    WindowManagerStandIn windowManager;
    ASSERT_TRUE (windowManager.isConnected());
    ChildApplication app;
    ASSERT_TRUE (app.start (program, home, log));

    // The application is the master of no slaves: it connects to 28301 alone.
    auto stream = peer.accept (30000);
    ASSERT_TRUE (stream.isOpen()) << "the application never connected; its output:\n" << contentsOf (log);

    // The first bytes on the stream are the push: nothing is sent before a connection exists.
    const auto push = expectedPush();
    float firstSequence = 0.0f;

    for (size_t i = 0; i < push.size(); ++i)
    {
        SCOPED_TRACE ("message " + std::to_string (i + 1) + " (" + push[i].parameter + ")");
        const auto frame = stream.readFrame (10000);
        ASSERT_TRUE (frame.has_value()) << "the push stopped; the application's output:\n" << contentsOf (log);

        EXPECT_EQ (frame->header, rawpeer::headerNumber);
        EXPECT_EQ (frame->size, frame->payload.size());
        EXPECT_EQ (frame->raw.size(), frame->payload.size() + 8);

        // Which message it is: its sequence number sits in its kind's slot.
        const auto fields = juce::StringArray::fromTokens (juce::String (frame->payload), ",", "");
        ASSERT_EQ (fields.size(), 41);
        const auto sequence = fields[push[i].sequenceSlot].getFloatValue();

        if (i == 0)
        {
            firstSequence = sequence;
            EXPECT_GT (firstSequence, 3333.0f);
        }

        EXPECT_EQ (sequence, firstSequence + (float) i) << "sequence numbers run on without a gap";
        EXPECT_EQ (frame->payload, rawpeer::text (valuesOf (push[i], firstSequence + (float) i)));
    }

    // The push happens once per connection: the connection stays, nothing follows.
    EXPECT_FALSE (stream.readFrame (1500).has_value()) << "nothing is sent after the push";

    // The user closes the window. (An interrupt signal would also end the
    // application with status 0, but the framework's loop then quits without
    // asking the application, which saves its state only when asked.)
    int asked = 0;
    waitFor ([&] { asked = windowManager.closeWindowsOf (app.pid, "TARV Pro"); return asked > 0; }, 20000);

    ASSERT_GT (asked, 0) << "no window of the application was found";
    tarv::test::XInput input;
    const auto status = app.waitForExit (20000, [&] { windowManager.wake (app.pid, input); });
    ASSERT_TRUE (status.has_value()) << "the application did not quit (" << asked << " windows asked); its output:\n" << contentsOf (log)
        << "\nsettings:\n" << contentsOf (home.getChildFile (".config").getChildFile ("TARV Pro.settings"));
    EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0) << "status " << *status << "; output:\n" << contentsOf (log);

    EXPECT_FALSE (stream.readFrame (2000).has_value()) << "nothing is sent while closing";
    EXPECT_TRUE (stream.closedByPeer (2000));

    // The settings file holds the state: the application made itself the master without slaves.
    const auto settings = home.getChildFile (".config").getChildFile ("TARV Pro.settings");
    ASSERT_TRUE (settings.existsAsFile()) << settings.getFullPathName();
    const auto block = savedState (settings);
    ASSERT_GT (block.getSize(), 9u) << contentsOf (settings);

    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "state");

    auto valueOf = [&xml] (const char* id) -> juce::String
    {
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return param->getStringAttribute ("value");

        return "missing";
    };

    EXPECT_EQ (valueOf ("channelid"), "8.0");
    EXPECT_EQ (valueOf ("numslaves"), "0.0");
    // What was pushed is what was kept.
    EXPECT_EQ (valueOf ("fc"), "21.0");
    EXPECT_EQ (valueOf ("q"), "11.0");
    EXPECT_EQ (valueOf ("difficulty"), "0.0");
    EXPECT_EQ (valueOf ("Fc05"), "0.0");
}

TEST (StandaloneApplication, ReturnOnTheUpdatePanelDownloadsTheRelease)
{
    const juce::File program (TARV_STANDALONE_APP);
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName() << " is missing: build the release tree first (scripts/test.sh does)";
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the application needs an X display (run under xvfb-run)";

    tarv::test::LoopbackHttpServer server;
    server.setReply ("/cgi-bin/version.pl", 200, "66306");

    juce::ZipFile::Builder release;
    release.addEntry (new juce::MemoryInputStream (juce::MemoryBlock ("notes", 5), true), 9, "TARV Pro/README.txt", juce::Time::getCurrentTime());
    juce::MemoryOutputStream zip;
    ASSERT_TRUE (release.writeToStream (zip, nullptr));
    server.setReply ("/downloads/TARV_Pro.zip", { 200, zip.getMemoryBlock() });

    std::vector<tarv::test::LoopbackHttpServer::Request> requests;

    auto received = [&] (const juce::String& method, const juce::String& path)
    {
        for (auto& request : server.takeRequests())
            requests.push_back (request);

        return std::any_of (requests.begin(), requests.end(), [&] (auto& r) { return r.method == method && r.path == path; });
    };

    // The desktop the release lands on is a throwaway one.
    const TemporaryHome home;
    const auto log = home.folder.getChildFile ("application.log");

    WindowManagerStandIn windowManager;
    ASSERT_TRUE (windowManager.isConnected());
    tarv::test::XInput input;
    ASSERT_TRUE (input.isConnected()) << "needs the X server's XTest extension";

    ChildApplication app;
    ASSERT_TRUE (app.start (program, home.folder, log, { "TARV_SERVER_URL=" + server.baseUrl().toStdString() }));

    std::vector<Window> windows;
    ASSERT_TRUE (waitFor ([&] { windows = windowManager.windowsOf (app.pid, "TARV Pro"); return windows.size() == 1; }, 30000))
        << "the application's window never showed; its output:\n" << contentsOf (log);

    // The editor fills the bottom of the window, a border of equal width on its
    // sides and below (the title bar, and a notice when input is muted, lie above
    // it); "+" is the 20 x 20 button at (28, 207) in the 1024 x 335 editor.
    const auto bounds = windowManager.screenBounds (windows.front());
    const auto border = (bounds.getWidth() - 1024) / 2;
    const auto editor = juce::Rectangle<int> (bounds.getX() + border, bounds.getBottom() - border - 335, 1024, 335);
    const auto plus = editor.getPosition() + juce::Point<int> (38, 217);

    auto pressKey = [&] (unsigned long keysym)
    {
        input.key (keysym, true);
        std::this_thread::sleep_for (std::chrono::milliseconds (150)); // as long as a person holds a key
        input.key (keysym, false);
    };

    // What the application does in answer to the input, waited for as a person
    // with a mouse in their hand would.
    auto waitForTheApplication = [&] (const std::function<bool()>& condition, int timeoutMs)
    {
        return waitFor ([&] { windowManager.wake (app.pid, input); return condition(); }, timeoutMs);
    };

    // A person clicks what they see: the window is mapped black before the editor first paints.
    ASSERT_TRUE (waitForTheApplication ([&] { return windowManager.pixelAt (plus) != 0; }, 30000)) << "the editor never painted";

    // Click "+": the menu opens in a window of its own.
    windowManager.focus (windows.front());
    input.moveTo (plus);
    input.mouseButton (true);
    input.mouseButton (false);
    ASSERT_TRUE (waitForTheApplication ([&] { return windowManager.windowsOf (app.pid).size() == 2; }, 20000)) << "no menu opened";

    // "Check for Updates..." is the second item; the server answers a newer version.
    pressKey (XK_Down);
    pressKey (XK_Down);
    pressKey (XK_Return);
    ASSERT_TRUE (waitForTheApplication ([&] { return received ("POST", "/cgi-bin/version.pl"); }, 20000)) << "no update check";

    // The panel covers the editor in dark grey, leaving room for its texts and buttons.
    const juce::Point<int> inside[] = { { 100, 200 }, { 500, 150 }, { 900, 200 }, { 38, 217 } };

    ASSERT_TRUE (waitForTheApplication ([&] {
        return std::all_of (std::begin (inside), std::end (inside), [&] (auto p) { return windowManager.pixelAt (editor.getPosition() + p) == 0x555555; });
    }, 20000)) << "the panel never showed";

    pressKey (XK_Return);

    EXPECT_TRUE (waitForTheApplication ([&] { return received ("GET", "/downloads/TARV_Pro.zip"); }, 20000)) << "Return did not start the download";
    EXPECT_TRUE (waitForTheApplication ([&] { return home.folder.getChildFile ("Desktop/TARV Pro/README.txt").existsAsFile(); }, 20000));
    EXPECT_EQ (windowManager.windowsOf (app.pid).size(), 1u) << "the menu opened again";

    ASSERT_EQ (windowManager.closeWindowsOf (app.pid, "TARV Pro"), 1);
    EXPECT_TRUE (app.waitForExit (20000, [&] { windowManager.wake (app.pid, input); }).has_value()) << "the application did not quit; its output:\n" << contentsOf (log);
}
