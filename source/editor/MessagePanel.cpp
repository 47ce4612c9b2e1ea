#include "PluginEditor.h"

#include <limits>

namespace
{
    /** The maker's web server. TARV_SERVER_URL (a base such as http://127.0.0.1:8080)
        replaces it at the time of each request, without a rebuild. */
    const char* const defaultServer = "https://www.velmacor.com";

    const char* const siteText = "www.velmacor.com";
    const char* const siteAddress = "http://www.velmacor.com";

    constexpr int currentVersionCode = JucePlugin_VersionCode;

    juce::String serverAddress (const juce::String& path)
    {
        auto base = juce::SystemStats::getEnvironmentVariable ("TARV_SERVER_URL", {}).trim();

        if (base.isEmpty())
            base = defaultServer;

        return base.trimCharactersAtEnd ("/") + path;
    }

    const char* platformName()
    {
       #if JUCE_MAC
        return "mac";
       #elif JUCE_WINDOWS
        return "win";
       #else
        return "linux";
       #endif
    }

    /** Opens a request and succeeds only on a 2xx answer: an error page is no reply. */
    std::unique_ptr<juce::InputStream> openRequest (const juce::URL& url, juce::URL::InputStreamOptions options)
    {
        int status = 0;
        auto stream = url.createInputStream (options.withStatusCode (&status));

        if (stream == nullptr || status < 200 || status > 299)
            return {};

        return stream;
    }

    /** The server's answer to the update check; "-1" when none came. */
    juce::String fetchVersionReply()
    {
        const auto address = serverAddress ("/cgi-bin/version.pl");
        const auto referer = address.startsWithIgnoreCase ("https://") ? "http://" + address.substring (8) : address;

        const auto headers = "Referer: " + referer + "\r\n"
                           + "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
                           + "Content-Type: application/x-www-form-urlencoded\r\n";

        const auto url = juce::URL (address).withPOSTData (juce::String ("product=tarvpro&platform=") + platformName());
        auto stream = openRequest (url, juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                            .withExtraHeaders (headers));

        return stream != nullptr ? stream->readEntireStreamAsString() : juce::String ("-1");
    }

    /** A decimal number at the start of the text, as atoi reads it, held within int. */
    int leadingInteger (const juce::String& text)
    {
        auto p = text.getCharPointer();

        while (p.isWhitespace())
            ++p;

        const bool negative = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        juce::int64 value = 0;

        while (p.isDigit() && value <= std::numeric_limits<int>::max())
            value = value * 10 + (juce::int64) (p.getAndAdvance() - '0');

        value = negative ? -value : value;
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), value);
    }

    //==============================================================================
    /** True when `file`, or a folder between it and `root`, is a symbolic link. */
    bool passesThroughLink (const juce::File& root, const juce::File& file)
    {
        for (auto f = file; f != root && f.isAChildOf (root); f = f.getParentDirectory())
            if (f.isSymbolicLink())
                return true;

        return false;
    }

    /** A link the archive may create: relative, and never climbing out of its folder. */
    bool isContainedLinkTarget (const juce::String& target)
    {
        if (target.isEmpty() || juce::File::isAbsolutePath (target) || target.startsWithChar ('/')
            || target.containsChar ('\\') || target.containsChar (':'))
            return false;

        return ! juce::StringArray::fromTokens (target, "/", {}).contains ("..");
    }

    juce::String entryPath (const juce::ZipFile::ZipEntry& entry)
    {
        return entry.filename.replaceCharacter ('\\', '/');
    }

    /** Reads a whole entry, keeping it when `into` is given; false when it cannot
        be decompressed to its stated size. */
    bool readEntry (juce::ZipFile& zip, int index, juce::MemoryBlock* into)
    {
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return false;

        juce::int64 total = 0;
        char buffer[16384];

        for (;;)
        {
            const auto n = in->read (buffer, (int) sizeof (buffer));

            if (n <= 0)
                break;

            total += n;

            if (into != nullptr)
            {
                // Only a link's target is kept, and a path is short.
                if (total > 4096)
                    return false;

                into->append (buffer, (size_t) n);
            }
        }

        return total == zip.getEntry (index)->uncompressedSize;
    }

    /** Checks the whole archive before anything is written: every entry must land
        inside `folder`, every link must stay inside, and every entry must decompress. */
    bool isSafeArchive (juce::ZipFile& zip, const juce::File& folder)
    {
        if (zip.getNumEntries() == 0)
            return false;

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto& entry = *zip.getEntry (i);
            const auto path = entryPath (entry);

            if (path.isEmpty())
                continue;

            const auto target = folder.getChildFile (path);

            if (target != folder && ! target.isAChildOf (folder))
                return false;

            juce::MemoryBlock content;

            if (! readEntry (zip, i, entry.isSymbolicLink ? &content : nullptr))
                return false;

            if (entry.isSymbolicLink && ! isContainedLinkTarget (content.toString()))
                return false;
        }

        return true;
    }

    juce::Result writeEntry (juce::ZipFile& zip, int index, const juce::File& folder)
    {
        const auto& entry = *zip.getEntry (index);
        const auto path = entryPath (entry);
        const auto target = folder.getChildFile (path);

        if (path.isEmpty() || target == folder)
            return juce::Result::ok();

        // Never write through a link, whether the archive made it or it was already there.
        if (passesThroughLink (folder, target.getParentDirectory()))
            return juce::Result::fail ("A folder of " + path + " is a link");

        if (path.endsWithChar ('/'))
            return target.isSymbolicLink() ? juce::Result::fail (path + " is a link") : target.createDirectory();

        if (auto created = target.getParentDirectory().createDirectory(); created.failed())
            return created;

        if (entry.isSymbolicLink)
        {
            juce::MemoryBlock linkTarget;

            if (! readEntry (zip, index, &linkTarget)
                || ! juce::File::createSymbolicLink (target, linkTarget.toString(), true))
                return juce::Result::fail ("Cannot create the link " + path);

            return juce::Result::ok();
        }

        // Written beside the target and renamed over it: a link standing at the
        // target's name is replaced, never followed.
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

        {
            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
            juce::FileOutputStream out (temporary.getFile());

            if (in == nullptr || out.failedToOpen() || out.writeFromInputStream (*in, -1) != entry.uncompressedSize)
                return juce::Result::fail ("Cannot write " + path);

            out.flush();

            if (out.getStatus().failed())
                return out.getStatus();
        }

        if (target.isDirectory() || ! temporary.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("Cannot replace " + path);

        if (((entry.externalFileAttributes >> 16) & 0111) != 0)
            target.setExecutePermission (true);

        target.setLastModificationTime (entry.fileTime);
        return juce::Result::ok();
    }

    /** Unpacks a release archive into `folder`, overwriting what is there. An archive
        that is not one, is damaged, or reaches outside the folder writes nothing. */
    bool unpackArchive (const juce::MemoryBlock& data, const juce::File& folder)
    {
        juce::MemoryInputStream in (data, false);
        juce::ZipFile zip (in);

        if (! isSafeArchive (zip, folder) || folder.createDirectory().failed())
            return false;

        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (writeEntry (zip, i, folder).failed())
                return false;

        return true;
    }

    void downloadRelease()
    {
        auto stream = openRequest (juce::URL (serverAddress ("/downloads/TARV_Pro.zip")),
                                   juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress));

        if (stream == nullptr)
            return;

        juce::MemoryBlock data;
        stream->readIntoMemoryBlock (data);

        // A transfer cut short is not the release.
        const auto expected = stream->getTotalLength();

        if (expected >= 0 && (juce::int64) data.getSize() != expected)
            return;

        unpackArchive (data, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
    }

    //==============================================================================
    using Panel = TarvproAudioProcessorEditor::MyComponent;

    void showInfoLines (Panel& panel, const juce::String& first, const juce::String& second)
    {
        const auto w = panel.getWidth();

        panel.info1Label.setText (first, juce::dontSendNotification);
        panel.info1Label.setBounds (45, 60, w - 60, 20);
        panel.info1Label.setVisible (true);
        panel.info2Label.setText (second, juce::dontSendNotification);
        panel.info2Label.setBounds (45, 80, w - 60, 20);
        panel.info2Label.setVisible (true);
    }

    /** Shows the panel with the keyboard: a control clicked before it ("+" takes the
        focus on its mouse-down) would otherwise take Return for itself, ahead of the
        shortcuts of the panel's buttons. */
    void showPanel (Panel& panel)
    {
        panel.setVisible (true);
        panel.grabKeyboardFocus();
    }

    void hideExtras (Panel& panel)
    {
        panel.cancelButton.setVisible (false);
        panel.info1Label.setVisible (false);
        panel.info2Label.setVisible (false);
    }

    void showUpdateResult (Panel& panel, int version)
    {
        struct Outcome
        {
            const char* title;
            const char* subtitle;
            const char* action;
        };

        const bool newer = version > currentVersionCode;
        const auto outcome = version <= 0 ? Outcome { "Failure !", "The current version could not be determined.", "Like...HEEELLLP!" }
                           : version == currentVersionCode ? Outcome { "Success !", "You are using the current version.", "Scooby dooby doo!" }
                           : ! newer ? Outcome { "Beta Tester ?", "You are using a newer version than the current release version.", "GANGWAY!" }
                                     : Outcome { "Zoinks !", "You should get the newest version.", "Download -> Desktop" };

        panel.titleLabel.setText (outcome.title, juce::dontSendNotification);
        hideExtras (panel);
        panel.subTitleLabel.setText (outcome.subtitle, juce::dontSendNotification);

        if (newer)
            showInfoLines (panel, "... this could take a few minutes ...",
                           "Please be patient if you click the 'Download' button.");

        panel.actionButton.setButtonText (outcome.action);

        if (newer)
        {
            auto& cancel = panel.cancelButton;
            cancel.setButtonText ("Cancel");
            cancel.setWantsKeyboardFocus (true);
            cancel.setMouseClickGrabsKeyboardFocus (false);
            cancel.setCommandToTrigger (nullptr, 0, false);
            cancel.clearShortcuts();
            cancel.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys(), 0));
            cancel.addListener (&panel);
            cancel.setBounds (panel.getWidth() - 300, panel.getHeight() - 40, 80, 28);
            panel.addAndMakeVisible (cancel);
        }

        panel.siteLink.setVisible (false);
        showPanel (panel);
    }

    void showAboutBox (Panel& panel)
    {
        panel.titleLabel.setText ("Tarvonia - PRO", juce::dontSendNotification);
        hideExtras (panel);
        panel.subTitleLabel.setText ("( TARV Pro )", juce::dontSendNotification);
        showInfoLines (panel, "Version " JucePlugin_VersionString " - ear training for equalisers.",
                       "Copyright (C) Velmacor. All rights reserved.");
        panel.actionButton.setButtonText ("Like...Groovy!");
        panel.siteLink.setBounds (panel.getWidth() - 430, panel.getHeight() - 40, 200, 28);
        panel.siteLink.setVisible (true);
        showPanel (panel);
    }
}

//==============================================================================
juce::Component* ForcePopupsInParentWindow::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    return options.getParentComponent();
}

//==============================================================================
TarvproAudioProcessorEditor::MyComponent::MyComponent (TarvproAudioProcessorEditor* editor)
    : ownerEditor (editor),
      actionButton ("Button"),
      siteLink (siteText, juce::URL (siteAddress)),
      titleLabel ({}, "Title"),
      subTitleLabel ({}, "SubTitle"),
      info1Label ({}, "Info1"),
      info2Label ({}, "Info2")
{
    actionButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys(), 0));
    actionButton.addListener (this);

    for (auto* button : { &actionButton, &cancelButton })
    {
        button->setWantsKeyboardFocus (true);
        button->setMouseClickGrabsKeyboardFocus (false);
    }

    // The panel holds the keyboard while it shows.
    setWantsKeyboardFocus (true);

    addAndMakeVisible (actionButton);
    addAndMakeVisible (siteLink);

    titleLabel.setFont (juce::Font (20.0f));
    subTitleLabel.setFont (juce::Font (14.0f));
    info1Label.setFont (juce::Font (16.0f));
    info2Label.setFont (juce::Font (16.0f));

    for (auto* label : { &titleLabel, &subTitleLabel, &info1Label, &info2Label })
        addAndMakeVisible (label);
}

TarvproAudioProcessorEditor::MyComponent::~MyComponent()
{
    actionButton.removeListener (this);
    cancelButton.removeListener (this);
}

void TarvproAudioProcessorEditor::MyComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    titleLabel.setBounds (15, 20, w - 30, 20);
    subTitleLabel.setBounds (30, 40, w - 60, 20);
    actionButton.setBounds (w - 200, h - 40, 180, 28);

    g.fillAll (juce::Colours::darkgrey);
}

void TarvproAudioProcessorEditor::MyComponent::buttonClicked (juce::Button* button)
{
    // Return on a focused "Cancel" clicks it, and the release then fires the
    // action button's Return shortcut too: that click finds the panel closed.
    if (! isVisible())
        return;

    // Leave the keyboard with no control rather than the one the editor would pick.
    giveAwayKeyboardFocus();
    setVisible (false);

    if (button == &actionButton && actionButton.getButtonText() == "Download -> Desktop")
        downloadRelease();
}

//==============================================================================
void TarvproAudioProcessorEditor::showMenu()
{
    juce::PopupMenu menu;
    menu.addItem (3, "Download Essential Content...");
    menu.addItem (1, "Check for Updates...");
    menu.addSeparator();
    menu.addItem (2, "About TARV Pro...");

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                        juce::ModalCallbackFunction::forComponent (menuInvocationCallback, this));
}

void TarvproAudioProcessorEditor::menuInvocationCallback (int result, TarvproAudioProcessorEditor* editor)
{
    if (result == 3)
    {
        juce::Process::openDocument (serverAddress ("/cgi-bin/content.pl"), {});
        return;
    }

    // The window may have closed while the menu was open: its panel went with it.
    if (editor == nullptr || editor->messagePanel == nullptr)
        return;

    if (result == 1)
        showUpdateResult (*editor->messagePanel, leadingInteger (fetchVersionReply()));
    else if (result == 2)
        showAboutBox (*editor->messagePanel);
}
