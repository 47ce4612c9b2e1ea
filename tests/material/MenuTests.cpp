/*
 * Drives the editor's "+" menu and the message panel it fills, end to end against a loopback HTTP
 * server: menuInvocationCallback with result 1 runs the update check, 2 shows the about box and 3
 * opens the content page, and the tests then read the panel's labels, buttons and layout. The Menu
 * fixture points HOME at a fresh temporary folder and TARV_SERVER_URL at the server before it
 * builds the processor and editor, and TearDown undoes this in reverse order. Download tests queue
 * a zip at the release path, press the panel's action button and inspect the desktop folder. The
 * keyboard test sends real X events through XTest to a window holding the editor, both as
 * standalone application and as plug-in.
 */
#include "MaterialSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/stat.h>

using namespace tarv::test;

namespace
{
    using Panel = TarvproAudioProcessorEditor::MyComponent;

    // The path the download fetches once a newer release is accepted; tests queue zip replies of
    // their own here.
    const char* const releasePath = "/downloads/TARV_Pro.zip";
    // The path the update check posts its form to; the body of the reply is read as the version
    // number.
    const char* const versionPath = "/cgi-bin/version.pl";

    /** An editor whose server is a loopback one and whose desktop is a fresh folder. */
    class Menu : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // getNonexistentChildFile picks a name that no earlier run left behind, so each test
            // starts from an empty home, which TearDown then deletes as a whole.
            home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarv-home", {}, false);
            // A sibling of the desktop under the same home; the archive tests check that nothing
            // ever lands in it.
            outside = home.getChildFile ("outside");
            outside.createDirectory();
            // Both variables are set before the processor and editor exist, so everything the
            // editor does sees the test's home and server.
            homeVariable = std::make_unique<ScopedEnvironment> ("HOME", home.getFullPathName());
            serverVariable = std::make_unique<ScopedEnvironment> ("TARV_SERVER_URL", server.baseUrl());

            desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
            // The desktop is found through HOME; if that lookup ignored HOME, this assertion stops
            // the test before any download could write into a real desktop.
            ASSERT_TRUE (desktop.isAChildOf (home)) << desktop.getFullPathName();
            desktop.createDirectory();

            processor = std::make_unique<TarvproAudioProcessor>();
            editor = std::make_unique<TarvproAudioProcessorEditor> (*processor);
        }

        void TearDown() override
        {
            // The editor goes first because it was built on a reference to the processor; the
            // environment is restored only once both are gone, and the folder is deleted last.
            editor.reset();
            processor.reset();
            serverVariable.reset();
            homeVariable.reset();
            home.deleteRecursively();
        }

        // messagePanel is the single panel that every menu result reuses; it is returned by
        // reference, so tests always see its live state.
        Panel& panel() { return *editor->messagePanel; }

        void checkForUpdates (const juce::String& reply)
        {
            // The reply is queued before result 1 is invoked, so the check finds it; callers read
            // the panel as soon as this returns, without pumping messages.
            server.setReply (versionPath, 200, reply);
            TarvproAudioProcessorEditor::menuInvocationCallback (1, editor.get());
        }

        /** Clicks a panel button as the mouse would, and lets the click arrive. */
        void click (juce::Button& button)
        {
            // triggerClick delivers the click through the message queue, so pumping is needed
            // before the listeners and the panel have reacted.
            button.triggerClick();
            pump (50);
        }

        /** The "+" menu's window while it is open. */
        static juce::Component* openMenu()
        {
            // Looks through every top-level desktop component for a visible one named "menu". The
            // first match is returned, and nullptr stands for "no menu open", which the keyboard
            // test checks after each key.
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == "menu" && c->isVisible())
                    return c;

            return nullptr;
        }

        /** Every file and folder under `folder`, as sorted relative paths joined by ", ". */
        static juce::String listing (const juce::File& folder)
        {
            juce::StringArray names;

            // Recursive, with folders included, so an empty folder left behind shows in the
            // listing just as a file would.
            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
                names.add (entry.getFile().getRelativePathFrom (folder));

            // A case-sensitive sort makes the string independent of the order the directory
            // iterator yields; an empty folder gives "".
            names.sort (false);
            return names.joinIntoString (", ");
        }

        // Declared first, so it is destroyed last, after the editor that may still hold a
        // connection to it.
        LoopbackHttpServer server;
        juce::File home, desktop, outside;
        std::unique_ptr<ScopedEnvironment> homeVariable, serverVariable;
        std::unique_ptr<TarvproAudioProcessor> processor;
        std::unique_ptr<TarvproAudioProcessorEditor> editor;
    };

    // Copies the UTF-8 bytes without a terminating null, so a reply body holds exactly the text.
    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** Counts the clicks a button delivers to its listeners. */
    struct ClickCounter : juce::Button::Listener
    {
        // Registers in the constructor and unregisters in the destructor, so a counter must not
        // outlive its button; the tests keep each one in a scope the panel outlives.
        explicit ClickCounter (juce::Button& b) : button (b) { button.addListener (this); }
        ~ClickCounter() override { button.removeListener (this); }
        void buttonClicked (juce::Button*) override { ++clicks; }

        juce::Button& button;
        int clicks = 0;
    };

    /** Counts the panel's reactions to one click: each reaction hides the panel, and
        the counter shows it again at once, so that a second one would hide it again. */
    struct HideCounter : juce::ComponentListener
    {
        explicit HideCounter (juce::Component& c) : panel (c) { panel.addComponentListener (this); }
        ~HideCounter() override { panel.removeComponentListener (this); }

        // Only hides are counted. Showing the panel again at once means a second reaction to the
        // same click hides it again and is counted, instead of acting on an already hidden panel
        // without notice.
        void componentVisibilityChanged (juce::Component& c) override
        {
            if (! c.isVisible())
            {
                ++hides;
                c.setVisible (true);
            }
        }

        juce::Component& panel;
        int hides = 0;
    };

    /** The editor on the X display in a window of its own, as the standalone
        application shows it (inside a document window) or a plug-in host does
        (inside a plain component on the desktop). */
    class EditorWindow
    {
    public:
        // Standalone: a DocumentWindow with the editor as content that it resizes to fit. Plug-in:
        // a plain component, sized to the editor, put on the desktop with no style flags.
        EditorWindow (TarvproAudioProcessorEditor& e, bool standalone) : editor (e)
        {
            if (standalone)
            {
                auto window = std::make_unique<juce::DocumentWindow> ("TARV Pro", juce::Colours::black, juce::DocumentWindow::closeButton);
                // Non-owned, because the fixture's unique_ptr owns the editor and the window must
                // not delete it.
                window->setContentNonOwned (&editor, true);
                top = std::move (window);
            }
            else
            {
                top = std::make_unique<juce::Component>();
                top->addAndMakeVisible (editor);
                top->setSize (editor.getWidth(), editor.getHeight());
                top->addToDesktop (0);
            }

            top->setTopLeftPosition (40, 40);
            top->setVisible (true);
        }

        ~EditorWindow()
        {
            // Detaches the editor before top is destroyed, so the fixture can keep or destroy the
            // editor after the window is gone.
            if (auto* window = dynamic_cast<juce::DocumentWindow*> (top.get()))
                window->clearContentComponent();
            else
                top->removeChildComponent (&editor);
        }

        // The native X window id, or 0 while the window has no peer yet; the test waits for a
        // non-zero, viewable handle before sending input.
        unsigned long handle() const
        {
            auto* peer = top->getPeer();
            return peer != nullptr ? (unsigned long) peer->getNativeHandle() : 0;
        }

    private:
        TarvproAudioProcessorEditor& editor;
        std::unique_ptr<juce::Component> top;
    };

    /** An X key symbol and the key code the framework gives that key. */
    struct Key
    {
        // The symbol XTest sends, paired with the code JUCE reports, so press can wait on
        // isKeyCurrentlyDown for the same key.
        unsigned long keysym;
        int code;
    };

    const Key returnKey { XK_Return, juce::KeyPress::returnKey };
    const Key escapeKey { XK_Escape, juce::KeyPress::escapeKey };
    const Key tabKey { XK_Tab, juce::KeyPress::tabKey };
    const Key downKey { XK_Down, juce::KeyPress::downKey };
}

//==============================================================================
TEST_F (Menu, UpdateCheckReadsTheReplyAsADecimalNumber)
{
    // One row per reply body, with the texts the panel must show for it.
    struct Case
    {
        const char* reply;
        const char* title;
        const char* subtitle;
        const char* action;
    };

    const char* const failure = "The current version could not be determined.";
    const char* const current = "You are using the current version.";
    const char* const beta = "You are using a newer version than the current release version.";
    const char* const newer = "You should get the newest version.";

    // The table fixes the rule: the reply is read as a decimal number after leading whitespace and
    // an optional '+', with trailing text ignored. 66305 is current, anything above it is newer, 1
    // to 66304 count as beta, and 0, negatives or no digits fail. The 20-digit reply counts as
    // newer and its negative as failure, so an out-of-range number keeps its sign instead of
    // wrapping.
    const Case cases[] = {
        { "66305", "Success !", current, "Scooby dooby doo!" },
        { "66306", "Zoinks !", newer, "Download -> Desktop" },
        { "66304", "Beta Tester ?", beta, "GANGWAY!" },
        { "1", "Beta Tester ?", beta, "GANGWAY!" },
        { "0", "Failure !", failure, "Like...HEEELLLP!" },
        { "-1", "Failure !", failure, "Like...HEEELLLP!" },
        { "letters", "Failure !", failure, "Like...HEEELLLP!" },
        { "", "Failure !", failure, "Like...HEEELLLP!" },
        { " 66305", "Success !", current, "Scooby dooby doo!" },
        { "66305abc", "Success !", current, "Scooby dooby doo!" },
        { "\n\t+66305\n", "Success !", current, "Scooby dooby doo!" },
        { "99999999999999999999", "Zoinks !", newer, "Download -> Desktop" },
        { "-99999999999999999999", "Failure !", failure, "Like...HEEELLLP!" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("reply \"") + c.reply + "\"");
        // Hidden first, so each row proves that the check itself showed the panel again.
        panel().setVisible (false);
        checkForUpdates (c.reply);

        // Only the "newer" outcome shows Cancel and the two info lines; every other row expects
        // all three hidden.
        const bool offersDownload = juce::String (c.title) == "Zoinks !";
        EXPECT_TRUE (panel().isVisible());
        EXPECT_EQ (panel().titleLabel.getText(), c.title);
        EXPECT_EQ (panel().subTitleLabel.getText(), c.subtitle);
        EXPECT_EQ (panel().actionButton.getButtonText(), c.action);
        EXPECT_EQ (panel().cancelButton.isVisible(), offersDownload);
        EXPECT_EQ (panel().info1Label.isVisible(), offersDownload);
        EXPECT_EQ (panel().info2Label.isVisible(), offersDownload);
        // The site link belongs to the about box and stays hidden for every update outcome.
        EXPECT_FALSE (panel().siteLink.isVisible());

        if (offersDownload)
        {
            EXPECT_EQ (panel().info1Label.getText(), "... this could take a few minutes ...");
            EXPECT_EQ (panel().info2Label.getText(), "Please be patient if you click the 'Download' button.");
            EXPECT_EQ (panel().cancelButton.getButtonText(), "Cancel");
        }
    }
}

TEST_F (Menu, UpdateCheckSendsTheFormAndHeadersThePageExpects)
{
    checkForUpdates ("66305");

    // takeRequests drains the server's log, so a size of one means the check made neither a retry
    // nor a second call.
    const auto requests = server.takeRequests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests[0];

    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, versionPath);
    EXPECT_EQ (request.body, "product=tarvpro&platform=linux");

    // Headers are looked up by lowercase name; a missing one prints as "(missing)" in the failure
    // message instead of an empty string.
    auto header = [&] (const char* name)
    {
        const auto found = request.headers.find (name);
        return found != request.headers.end() ? found->second : juce::String ("(missing)");
    };

    EXPECT_EQ (header ("referer"), server.baseUrl() + versionPath);
    EXPECT_EQ (header ("user-agent"), "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
    EXPECT_EQ (header ("content-type"), "application/x-www-form-urlencoded");
}

TEST_F (Menu, UpdateCheckWithoutAnAnswerFails)
{
    // An error page whose text starts with digits is no version number.
    server.setReply (versionPath, 404, "404 Not Found");
    // Even though "404 Not Found" starts with digits, the error status must make this a failure.
    TarvproAudioProcessorEditor::menuInvocationCallback (1, editor.get());
    EXPECT_EQ (panel().titleLabel.getText(), "Failure !");

    // A 500 whose body is a valid newer number still fails, so the status is checked, not only the
    // body.
    server.setReply (versionPath, 500, "66306");
    TarvproAudioProcessorEditor::menuInvocationCallback (1, editor.get());
    EXPECT_EQ (panel().titleLabel.getText(), "Failure !");

    // closedLoopbackPort gives a port where nothing listens, so the connection is refused. The
    // change comes after the editor was built and still takes effect, so the URL is read at each
    // check; the variable is restored when the test ends.
    ScopedEnvironment down ("TARV_SERVER_URL", "http://127.0.0.1:" + juce::String (closedLoopbackPort()));
    checkForUpdates ("66305");
    // A refused connection still shows the panel, with the failure texts.
    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (panel().titleLabel.getText(), "Failure !");
}

TEST_F (Menu, PanelPlacesItsChildrenAndRepeatedChecksKeepOneCancel)
{
    // The panel's place inside the editor before any menu choice.
    ASSERT_EQ (panel().getBounds(), juce::Rectangle<int> (6, 6, 1012, 323));

    // The newer release twice, with the other outcomes between.
    for (auto* reply : { "66306", "66305", "66304", "0" })
        checkForUpdates (reply);

    // The loop has already shown each update outcome and the about box comes in between, so the
    // final newer check must still leave a single Cancel button, a child of the panel itself.
    TarvproAudioProcessorEditor::menuInvocationCallback (2, editor.get());
    checkForUpdates ("66306");
    // Painting a snapshot runs any layout that happens during paint before the bounds are read.
    panel().createComponentSnapshot (panel().getLocalBounds());

    EXPECT_EQ (panel().titleLabel.getBounds(), juce::Rectangle<int> (15, 20, 982, 20));
    EXPECT_EQ (panel().subTitleLabel.getBounds(), juce::Rectangle<int> (30, 40, 952, 20));
    // The action button, 180 wide at x 812, ends at 992, which is 20 short of the panel's width of
    // 1012; Cancel, 80 wide at x 712, ends at 792, 20 left of it. Both end at y 311, 12 above the
    // panel's height of 323.
    EXPECT_EQ (panel().actionButton.getBounds(), juce::Rectangle<int> (812, 283, 180, 28));
    EXPECT_EQ (panel().info1Label.getBounds(), juce::Rectangle<int> (45, 60, 952, 20));
    EXPECT_EQ (panel().info2Label.getBounds(), juce::Rectangle<int> (45, 80, 952, 20));
    EXPECT_EQ (panel().cancelButton.getBounds(), juce::Rectangle<int> (712, 283, 80, 28));
    EXPECT_EQ (panel().cancelButton.getParentComponent(), &panel());

    // Return goes to the action button and Escape to Cancel; if Cancel also took Return, one
    // Return would reach two buttons.
    EXPECT_TRUE (panel().actionButton.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (panel().cancelButton.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel().cancelButton.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));

    // One click on "Cancel" is one click and one reaction of the panel.
    server.takeRequests();
    ClickCounter cancelClicks (panel().cancelButton);

    {
        // Scoped, so the counter stops showing the panel again before the next click, which must
        // leave the panel hidden.
        HideCounter reactions (panel());
        click (panel().cancelButton);
        // One hide means the click caused a single reaction, even when more than one path hears
        // it.
        EXPECT_EQ (reactions.hides, 1);
    }

    EXPECT_EQ (cancelClicks.clicks, 1);

    // "Cancel" closes the panel and downloads nothing.
    click (panel().cancelButton);
    EXPECT_FALSE (panel().isVisible());
    // Nothing is fetched: the log was drained just before these clicks.
    EXPECT_TRUE (server.takeRequests().empty());
}

TEST_F (Menu, AboutBoxAndUpdateResultsHideEachOthersExtras)
{
    checkForUpdates ("66306");
    // The about box after a newer-release check must hide the Cancel button that check showed.
    TarvproAudioProcessorEditor::menuInvocationCallback (2, editor.get());

    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (panel().titleLabel.getText(), "Tarvonia - PRO");
    EXPECT_EQ (panel().subTitleLabel.getText(), "( TARV Pro )");
    EXPECT_EQ (panel().actionButton.getButtonText(), "Like...Groovy!");
    EXPECT_FALSE (panel().cancelButton.isVisible());
    EXPECT_TRUE (panel().info1Label.isVisible());
    EXPECT_TRUE (panel().info2Label.isVisible());
    EXPECT_TRUE (panel().info1Label.getText().isNotEmpty());
    EXPECT_TRUE (panel().siteLink.isVisible());
    // The link, 200 wide at x 582, ends at 782, on the same row as the action button and to its
    // left.
    EXPECT_EQ (panel().siteLink.getBounds(), juce::Rectangle<int> (582, 283, 200, 28));
    EXPECT_EQ (panel().siteLink.getButtonText(), "www.velmacor.com");
    EXPECT_EQ (panel().siteLink.getURL().toString (false), "http://www.velmacor.com");

    // "Like...Groovy!" closes it without a download; opened again it is the same.
    server.takeRequests();
    // Requests were drained just before this click, so an empty log afterwards means the about
    // box's button fetched nothing.
    click (panel().actionButton);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_TRUE (server.takeRequests().empty());

    // Opened a second time, the about box shows the same texts and link.
    TarvproAudioProcessorEditor::menuInvocationCallback (2, editor.get());
    EXPECT_TRUE (panel().siteLink.isVisible());
    EXPECT_EQ (panel().titleLabel.getText(), "Tarvonia - PRO");

    // The reverse case: an update check hides the about box's link and info lines.
    checkForUpdates ("66305");
    EXPECT_FALSE (panel().siteLink.isVisible());
    EXPECT_FALSE (panel().info1Label.isVisible());
}

TEST_F (Menu, OtherChoicesAndAClosedWindowDoNothing)
{
    // Results that match no item; 0 is what a JUCE popup menu reports when it is dismissed.
    for (int result : { 0, 4, -1 })
        TarvproAudioProcessorEditor::menuInvocationCallback (result, editor.get());

    // A null editor, as after its window closed, must be ignored even for the items that act on
    // the editor.
    TarvproAudioProcessorEditor::menuInvocationCallback (1, nullptr);
    TarvproAudioProcessorEditor::menuInvocationCallback (2, nullptr);

    EXPECT_FALSE (panel().isVisible());
    EXPECT_TRUE (server.takeRequests().empty());
}

TEST_F (Menu, PlusOpensTheMenuAndItsChoiceArrivesLater)
{
    // The menu needs an editor on the desktop to open against.
    editor->addToDesktop (0);
    editor->setVisible (true);

    // The menu opens asynchronously, so each click waits until its window appears and returns it.
    auto clickPlus = [this]
    {
        editor->menuButton.triggerClick();
        pumpUntil ([] { return openMenu() != nullptr; });
        return openMenu();
    };

    auto* window = clickPlus();
    ASSERT_NE (window, nullptr);

    juce::StringArray titles;
    int separators = 0;

    // Every child that is not an accessible menu item counts as a separator.
    for (auto* item : window->getChildren())
    {
        if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
            titles.add (handler->getTitle());
        else
            ++separators;
    }

    EXPECT_EQ (titles, juce::StringArray ({ "Download Essential Content...", "Check for Updates...", "About TARV Pro..." }));
    EXPECT_EQ (separators, 1);

    // The menu does not wait: the editor runs on while it is open. Escape dismisses it.
    window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pump (100);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_TRUE (server.takeRequests().empty());

    // The first item opens the content page in the browser, and does nothing else.
    BrowserStandIn browser;
    window = clickPlus();
    ASSERT_NE (window, nullptr);
    // A single Down highlights the first item, since none is highlighted when the menu opens.
    window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    window->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    const auto call = browser.nextCall();
    ASSERT_TRUE (call.has_value()) << "no browser was started";
    // The content page lies on the configured server, under the same base URL as the version page.
    EXPECT_EQ (call->argument, server.baseUrl() + "/cgi-bin/content.pl");
    EXPECT_FALSE (panel().isVisible());
    EXPECT_TRUE (server.takeRequests().empty());

    // Without a server setting, the page is asked for over HTTPS.
    {
        // TARV_SERVER_URL is removed for this block only and restored when it ends.
        ScopedEnvironment noServer ("TARV_SERVER_URL", {}, true);
        TarvproAudioProcessorEditor::menuInvocationCallback (3, editor.get());
        const auto secure = browser.nextCall();
        ASSERT_TRUE (secure.has_value());
        EXPECT_TRUE (secure->argument.startsWith ("https://")) << secure->argument;
        EXPECT_TRUE (secure->argument.endsWith ("/cgi-bin/content.pl")) << secure->argument;
    }

    // Down to the third item (past the separator) and Return: the about box.
    window = clickPlus();
    ASSERT_NE (window, nullptr);

    // Three Downs reach the third item, because the separator takes no step.
    for (int i = 0; i < 3; ++i)
        window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

    window->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The choice arrives after the menu closes, so the test waits for the panel.
    EXPECT_TRUE (pumpUntil ([this] { return panel().isVisible(); }));
    EXPECT_EQ (panel().titleLabel.getText(), "Tarvonia - PRO");
    panel().setVisible (false);

    // The second item is the update check.
    server.setReply (versionPath, 200, "66305");
    window = clickPlus();
    ASSERT_NE (window, nullptr);
    window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    window->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (pumpUntil ([this] { return panel().isVisible(); }));
    EXPECT_EQ (panel().titleLabel.getText(), "Success !");

    // Taken off the desktop before TearDown destroys the editor.
    editor->removeFromDesktop();
}

TEST_F (Menu, ReturnAndEscapeActOnThePanelWhicheverControlWasClickedBefore)
{
    // XInput sends real pointer and key events through XTest, so the events pass through the
    // window system and JUCE's peer.
    XInput input;
    ASSERT_TRUE (input.isConnected()) << "needs an X display with the XTest extension";
    // The release for the newer-release row; what it unpacks is checked once each pass ends.
    server.setReply (releasePath, { 200, makeStoredZip ({ { "TARV Pro/README.txt", "notes" } }) });

    std::vector<LoopbackHttpServer::Request> requests;

    // Keeps every request drained so far and counts only release fetches, so calling it repeatedly
    // while waiting loses nothing; calling it and then clearing the vector starts a fresh count.
    auto downloads = [&]
    {
        for (auto& request : server.takeRequests())
            requests.push_back (request);

        return std::count_if (requests.begin(), requests.end(), [] (auto& r) { return r.path == releasePath; });
    };

    // The window the input goes to, woken while an effect of the input is waited for.
    unsigned long windowHandle = 0;

    auto pumpUntilHandled = [&] (const std::function<bool()>& done)
    {
        return pumpUntil ([&] { input.wake (windowHandle); return done(); });
    };

    // A real press and release at the target's centre, with pending messages run after each, so
    // JUCE handles the press before the release arrives.
    auto click = [&] (juce::Component& target)
    {
        input.moveTo (target.getScreenBounds().getCentre());
        input.mouseButton (true);
        runPendingMessages();
        input.mouseButton (false);
        runPendingMessages();
    };

    // Held as a person holds a key: until the press, and what it set off, has been
    // handled, then let go.
    auto press = [&] (const Key& key)
    {
        input.key (key.keysym, true);
        // isKeyCurrentlyDown reflects JUCE's own key state, so true means the press has reached
        // the window.
        ASSERT_TRUE (pumpUntilHandled ([&] { return juce::KeyPress::isKeyCurrentlyDown (key.code); })) << "the key never reached the window";
        runPendingMessages(); // a click the key posted
        runPendingMessages(); // and what that click posted
        input.key (key.keysym, false);
        ASSERT_TRUE (pumpUntilHandled ([&] { return ! juce::KeyPress::isKeyCurrentlyDown (key.code); }));
        runPendingMessages();
        runPendingMessages();
    };

    struct Row
    {
        const char* what;
        int downs;           // to the menu item: 2 the update check, 3 the about box
        const char* reply;   // the update check's answer
        std::vector<Key> keys;
        int downloads;
        int cancelClicks;
        bool clickOverPlus = false; // a click where "+" lies under the panel
    };

    // Expected outcomes: Return on a newer release downloads once; Escape, or Tab to Cancel and
    // then Return, clicks Cancel once with no download; Return on the current version or the about
    // box only closes the panel.
    const Row rows[] = {
        { "Return on a newer release", 2, "66306", { returnKey }, 1, 0 },
        { "Return on the current version", 2, "66305", { returnKey }, 0, 0, true },
        { "Return on the about box", 3, "", { returnKey }, 0, 0 },
        { "Escape on a newer release", 2, "66306", { escapeKey }, 0, 1 },
        { "Return on \"Cancel\", reached with Tab", 2, "66306", { tabKey, returnKey }, 0, 1 },
    };

    // Both wrappers, because the editor sits in a DocumentWindow as a standalone application and
    // in a plain desktop component as a plug-in.
    for (auto wrapperType : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        const bool standalone = wrapperType == juce::AudioProcessor::wrapperType_Standalone;
        SCOPED_TRACE (standalone ? "standalone application" : "plug-in");

        ScopedWrapperType wrapper (wrapperType);
        // Removes the previous pass's download, so the check at the end of the pass proves that
        // this pass wrote it.
        desktop.getChildFile ("TARV Pro").deleteRecursively();
        // The editor is destroyed before its processor is replaced, since it refers to the old
        // one; the processor and editor are then rebuilt under the wrapper type just set.
        editor.reset();
        processor = std::make_unique<TarvproAudioProcessor>();
        setParameter (*processor, "channelid", 1.0f); // the master, whose window has "+"
        editor = std::make_unique<TarvproAudioProcessorEditor> (*processor);
        EditorWindow window (*editor, standalone);
        // Input sent to a window that is not yet mapped would be lost, so the test waits until it
        // is viewable.
        ASSERT_TRUE (pumpUntil ([&] { return window.handle() != 0 && input.isViewable (window.handle()); }));
        windowHandle = window.handle();

        // A control clicked first takes the keyboard; no later key may reach it.
        auto& bandSwitch = editor->toggles[0];
        // The state one click must produce, whichever state the switch starts in.
        const auto switchedOn = ! bandSwitch.getToggleState();
        click (bandSwitch);
        ASSERT_TRUE (pumpUntilHandled ([&] { return bandSwitch.getToggleState() == switchedOn; }));

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.what);
            server.setReply (versionPath, 200, row.reply);
            // Drains the server's log, and the vector is cleared, so each row counts only its own
            // requests.
            downloads();
            requests.clear();
            // A fresh counter for each row, removed when the iteration ends.
            ClickCounter cancelClicks (panel().cancelButton);

            // "+" opens the menu on its mouse-down; the keyboard chooses the item.
            click (editor->menuButton);
            ASSERT_TRUE (pumpUntilHandled ([] { return openMenu() != nullptr; }));

            for (int i = 0; i < row.downs; ++i)
                press (downKey);

            press (returnKey);
            // isShowing, unlike isVisible, requires every parent up to the window to be visible as
            // well.
            ASSERT_TRUE (pumpUntilHandled ([this] { return panel().isShowing(); }));

            // While it shows, the panel lies over every control, "+" included.
            if (row.clickOverPlus)
            {
                click (editor->menuButton);
                EXPECT_EQ (openMenu(), nullptr) << "\"+\" opened the menu through the panel";
            }

            for (const auto& key : row.keys)
                press (key);

            // The release fetch can come after the key has been handled, so the test waits for it;
            // the exact count checked below still catches extra fetches.
            if (row.downloads > 0)
            {
                EXPECT_TRUE (pumpUntilHandled ([&] { return downloads() >= row.downloads; }));
            }

            runPendingMessages();
            EXPECT_EQ (downloads(), row.downloads);
            EXPECT_EQ (cancelClicks.clicks, row.cancelClicks);
            EXPECT_FALSE (panel().isVisible());
            EXPECT_EQ (openMenu(), nullptr) << "a key reached \"+\"";
            EXPECT_EQ (bandSwitch.getToggleState(), switchedOn) << "a key reached the band switch";

            // Closed, the panel leaves the keyboard to no control: Return does nothing.
            press (returnKey);
            EXPECT_EQ (openMenu(), nullptr) << "Return after the panel closed reached a control";
            EXPECT_EQ (downloads(), row.downloads);
            EXPECT_EQ (bandSwitch.getToggleState(), switchedOn);

            // Should a row fail, the next one still starts with no menu and no panel.
            juce::PopupMenu::dismissAllActiveMenus();
            runPendingMessages();
            panel().setVisible (false);
        }

        // The newer-release row downloaded and unpacked in both passes.
        EXPECT_EQ (desktop.getChildFile ("TARV Pro/README.txt").loadFileAsString(), "notes");
    }
}

TEST_F (Menu, PopupsOpenInTheParentTheOptionsName)
{
    // The parent given in the options comes back unchanged, and nullptr when there is none.
    ForcePopupsInParentWindow lookAndFeel;
    juce::Component parent;

    EXPECT_EQ (lookAndFeel.getParentComponentForMenuOptions (juce::PopupMenu::Options()), nullptr);
    EXPECT_EQ (lookAndFeel.getParentComponentForMenuOptions (juce::PopupMenu::Options().withParentComponent (&parent)), &parent);
}

//==============================================================================
TEST_F (Menu, DownloadUnpacksTheReleaseOntoTheDesktop)
{
    // A release as a zip tool makes it: compressed entries in folders.
    juce::ZipFile::Builder builder;
    // Compression level 9, so the archive uses deflated entries. The builder takes ownership of
    // the raw stream, and true makes the stream keep its own copy of the bytes.
    builder.addEntry (new juce::MemoryInputStream (bytesOf ("new notes"), true), 9, "TARV Pro/README.txt", juce::Time::getCurrentTime());
    // 10000 repeats of "abc" give 30000 bytes that compress well, so stored and unpacked sizes
    // differ widely.
    builder.addEntry (new juce::MemoryInputStream (bytesOf (juce::String::repeatedString ("abc", 10000)), true), 9,
                      "TARV Pro/data/content.bin", juce::Time::getCurrentTime());
    juce::MemoryOutputStream zip;
    ASSERT_TRUE (builder.writeToStream (zip, nullptr));
    server.setReply (releasePath, { 200, zip.getMemoryBlock() });

    // An older copy already there is replaced; what else is on the desktop stays.
    desktop.getChildFile ("TARV Pro/README.txt").create();
    // The old text is longer than the new one, so reading exactly "new notes" proves the file was
    // replaced, not overwritten in place.
    desktop.getChildFile ("TARV Pro/README.txt").replaceWithText ("old notes, longer than the new ones");
    desktop.getChildFile ("mine.txt").replaceWithText ("mine");

    checkForUpdates ("66306");
    server.takeRequests();
    click (panel().actionButton);

    EXPECT_FALSE (panel().isVisible());
    const auto requests = server.takeRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, releasePath);

    EXPECT_EQ (desktop.getChildFile ("TARV Pro/README.txt").loadFileAsString(), "new notes");
    EXPECT_EQ (desktop.getChildFile ("TARV Pro/data/content.bin").getSize(), 30000);
    EXPECT_EQ (desktop.getChildFile ("mine.txt").loadFileAsString(), "mine");
    // The listing proves that nothing else was added: no leftover temporary file and no copy of
    // the archive.
    EXPECT_EQ (listing (desktop), "TARV Pro, TARV Pro/README.txt, TARV Pro/data, TARV Pro/data/content.bin, mine.txt");
}

TEST_F (Menu, DownloadKeepsExecutablesAndLinksThatStayInside)
{
    // In makeStoredZip items, true as the third field makes the entry a link whose content is its
    // target, and true as the fourth marks an executable, as the assertions below read them.
    server.setReply (releasePath, { 200, makeStoredZip ({ { "TARV Pro.app/Contents/Versions/A/TARV Pro", "binary", false, true },
                                                          { "TARV Pro.app/Contents/Versions/Current", "A", true },
                                                          { "TARV Pro.app/Contents/Current", "Versions/Current", true } }) });
    checkForUpdates ("66306");
    // Calls the panel's listener directly, so the download runs without a message pump.
    panel().buttonClicked (&panel().actionButton);

    const auto app = desktop.getChildFile ("TARV Pro.app/Contents");
    EXPECT_TRUE (app.getChildFile ("Versions/Current").isSymbolicLink());
    // Reading through Contents/Current follows two links, to Versions/Current and then to A, so
    // both must have been created.
    EXPECT_EQ (app.getChildFile ("Current/TARV Pro").loadFileAsString(), "binary");

    struct stat info {};
    // stat follows links and reads the unpacked file's mode; its owner-execute bit must survive
    // unpacking.
    ASSERT_EQ (::stat (app.getChildFile ("Versions/A/TARV Pro").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_NE (info.st_mode & S_IXUSR, 0u);
}

TEST_F (Menu, FailedDownloadsWriteNothing)
{
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (bytesOf (juce::String::repeatedString ("release ", 5000)), true), 9,
                      "TARV Pro/app", juce::Time::getCurrentTime());
    juce::MemoryOutputStream goodZip;
    builder.writeToStream (goodZip, nullptr);
    const auto whole = goodZip.getMemoryBlock();

    // A zip whose compressed data is damaged, its sizes and directory intact.
    juce::MemoryBlock damaged (whole);
    // Overwrites 40 bytes from offset 60, which lies in the single entry's data, after its local
    // header; the sizes and the central directory at the end stay intact.
    std::fill_n (static_cast<char*> (damaged.getData()) + 60, 40, (char) 0xff);

    // Sends half the bytes while declaring the whole length, so the client sees the transfer end
    // early.
    LoopbackHttpServer::Reply cutShort { 200, juce::MemoryBlock (whole.getData(), whole.getSize() / 2) };
    cutShort.declaredLength = (juce::int64) whole.getSize();

    struct Case
    {
        const char* what;
        LoopbackHttpServer::Reply reply;
    };

    const Case cases[] = {
        { "an error page", { 404, bytesOf ("Not Found") } },
        { "an error status with a zip", { 500, whole } },
        { "a page that is no zip", { 200, bytesOf ("<html>maintenance</html>") } },
        { "an empty reply", { 200, {} } },
        { "a damaged zip", { 200, damaged } },
        { "a transfer cut short", cutShort },
    };

    // The one file that must remain, and remain alone, after every failed case.
    desktop.getChildFile ("mine.txt").replaceWithText ("mine");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        server.setReply (releasePath, c.reply);
        checkForUpdates ("66306");
        click (panel().actionButton);

        EXPECT_FALSE (panel().isVisible());
        // Nothing partial is left behind, not even an empty folder.
        EXPECT_EQ (listing (desktop), "mine.txt");
    }

    // The server gone between the check and the click.
    checkForUpdates ("66306");
    ScopedEnvironment down ("TARV_SERVER_URL", "http://127.0.0.1:" + juce::String (closedLoopbackPort()));
    click (panel().actionButton);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (listing (desktop), "mine.txt");
}

TEST_F (Menu, HostileArchivesWriteNothingOutsideTheDesktop)
{
    const auto outsideFile = outside.getChildFile ("pwned");
    const auto outsidePath = outsideFile.getFullPathName();

    // A folder of the user's own on the desktop that leads elsewhere.
    ASSERT_TRUE (juce::File::createSymbolicLink (desktop.getChildFile ("Elsewhere"), outside.getFullPathName(), false));

    struct Case
    {
        const char* what;
        std::vector<ZipItem> items;
    };

    // Every case tries to put a file into outside or next to the desktop, directly, through a link
    // the archive makes, or through the user's own link.
    const Case cases[] = {
        { "a parent path", { { "good.txt", "good" }, { "../escape.txt", "bad" } } },
        { "a parent path inside a folder", { { "folder/../../escape.txt", "bad" } } },
        { "an absolute path", { { outsidePath, "bad" } } },
        { "a backslashed parent path", { { "..\\escape.txt", "bad" } } },
        { "a link out, then a file through it", { { "out", outside.getFullPathName(), true }, { "out/pwned", "bad" } } },
        { "a dangling link out, then a file of its name", { { "trap", outsidePath, true }, { "trap", "bad" } } },
        { "a relative link that climbs", { { "up", "../outside", true }, { "up/pwned", "bad" } } },
        { "a link to itself, then one that climbs from it", { { "here", ".", true }, { "there", "here/../outside", true } } },
        { "a file into the user's own link", { { "Elsewhere/pwned", "bad" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        server.setReply (releasePath, { 200, makeStoredZip (c.items) });
        checkForUpdates ("66306");
        click (panel().actionButton);

        // Checked after each case, and outside is then recreated empty for the next one.
        EXPECT_EQ (listing (outside), "");
        EXPECT_FALSE (home.getChildFile ("escape.txt").exists());
        EXPECT_FALSE (desktop.getSiblingFile ("escape.txt").exists());
        outside.deleteRecursively();
        outside.createDirectory();
    }

    // The archives that reached outside wrote nothing inside either.
    EXPECT_FALSE (desktop.getChildFile ("good.txt").exists());
}
