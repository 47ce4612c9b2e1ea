#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <utility>

#include "../processor/PluginProcessor.h"

/** The editor's slider: remembers which control it is and the step the
    current difficulty allows, and shows the centre and the Q in hertz and
    as a Q factor although their parameters count in positions.
*/
class TarvSlider : public juce::Slider
{
public:
    TarvSlider();
    ~TarvSlider() override;

    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    int kind = 0; // 0 graphic band gain, 1 parametric control
    int type = 0; // parametric control: 0 centre, 1 boost/cut, 2 Q
    int step = 12;
};

/** The label under graphic band switch `index`: "32" .. "16k" ("16" in the short form). */
juce::String getFcFromIndex (int index, bool shortForm);

/** Gives an image button its three looks from one PNG: plain, and tinted with
    `overlay` at `overAlpha` under the mouse and at `downAlpha` when pressed. */
void setButtonImages (juce::DrawableButton& button, const void* pngData, int pngSize,
                      juce::Colour overlay, juce::uint8 overAlpha, juce::uint8 downAlpha);

/** The editor's look-and-feel: pop-up menus open where the options say. */
class ForcePopupsInParentWindow : public juce::LookAndFeel_V4
{
public:
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& options) override;
};

//==============================================================================
class TarvproAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Button::Listener,
                                    public juce::Timer,
                                    public juce::Value::Listener
{
public:
    class MyComponent;
    class drawerComponent;

    explicit TarvproAudioProcessorEditor (TarvproAudioProcessor& processor);
    ~TarvproAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueChanged (juce::Value& value) override;
    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;

    void doNext();
    void cleanupChannelID();
    void setMasterElementsVisibile (bool show);
    /** Shows the scheme and, in a master's window, puts its controls where a
        new exercise starts them. */
    void buildGUI (int schemeNumber);
    /** Shows a scheme's controls at the values they hold. Changes no parameter. */
    void showScheme (int schemeNumber);
    /** Takes up the current difficulty; after the listener's own choice of it,
        each control of the scheme keeps the value shown at the new level. */
    void cleanupDifficulty();

    /** Gives every slider the step of the current difficulty and shows its
        parameter's value on that step. Changes no parameter. */
    void applyDifficultySteps();
    /** Whether every slider moves in the steps of the current difficulty. */
    bool stepsFollowTheDifficulty() const;
    /** Whether this window runs and grades exercises: the master's, and the
        standalone application's, which is always the master. A slave's window
        writes none of its parameters. */
    bool isMasterWindow() const;
    /** Sets slider k's parameter to what the slider shows for `value` at the
        current level, as the window's own change; nothing when it is there. */
    void setControl (int k, float value);
    /** Sets band switch k's parameter, as the window's own change. */
    void setSwitch (int k, bool on);
    /** Whether switch k puts its control in play, as the processor holds it now. */
    bool isInPlay (int k) const;
    /** Lights the listening button of the version the processor plays. */
    void showHeardListeningChoice();
    /** A click on listening button k: that version, and only that, is chosen. */
    void chooseListening (int k);

    /** Result of the "+" menu; the editor may be gone by the time it arrives. */
    static void menuInvocationCallback (int result, TarvproAudioProcessorEditor* editor);

    /** The "channelid" of the master, the one window that runs and grades exercises. */
    static constexpr int masterChannel = 8;

    /** The step of a stepped slider at a difficulty level; `current` for an unknown control. */
    static int stepFor (int kind, int type, int level, int current);

    /** True in the standalone application, false in every plug-in. */
    static bool isStandaloneApplication();

    /** Where the audio-file drawer sits in a window of this size. */
    static juce::Rectangle<int> drawerBoundsFor (int width, int height);

    // The branches of buttonClicked that belong to the menu and the drawer.
    void showMenu();
    void togglePinkNoise();
    void showDrawer();
    void openAudioFileChooser();
    void loadChosenFile (const juce::FileChooser& chooser);

    /** Decodes an audio file and hands it to the processor for playback, as the
        file dialog's completion does. Returns false, changing nothing, when the
        file cannot be read or held in memory. */
    bool loadAudioFile (const juce::URL& url);

    //==============================================================================
    std::unique_ptr<juce::FileChooser> fileChooser;

    // Raised by the processor's parameter listener, consumed by the 42 ms timer.
    std::atomic<bool> channelIdChanged { false };
    std::atomic<bool> numSlavesChanged { false };
    std::atomic<bool> schemeChanged { false };
    std::atomic<bool> difficultyChanged { false };
    // Raised beside the flag above when the listener chose it in this window.
    std::atomic<bool> schemeChosen { false };
    std::atomic<bool> difficultyChosen { false };

    std::unique_ptr<MyComponent> messagePanel;
    std::unique_ptr<drawerComponent> drawer;
    juce::TextButton chooseFileButton;

    TarvproAudioProcessor& ownerProcessor;

    TarvSlider sliders[13];
    juce::ToggleButton toggles[13];
    juce::ComboBox difficultyBox, channelBox, slavesBox, schemeBox;
    juce::TextButton listenButtons[3];
    juce::TextButton nextButton, submitButton, soloButton;
    juce::DrawableButton pankButton, showButton;
    juce::TextButton menuButton;
    juce::Label versionLabel, channelLabel, slavesLabel, buildTagLabel, difficultyLabel, schemeLabel;

    int chosenChannel = 0;
    int bandStep = 12;
    juce::Value displayWidth, displayHeight;
    float answers[13];

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    std::array<SliderAttachment, 13> sliderAttachments;
    std::array<ButtonAttachment, 13> toggleAttachments;
    // The listening buttons light the version heard, which all three
    // parameters decide together, and a click sets all three.
    std::array<std::unique_ptr<juce::ParameterAttachment>, 3> listenAttachments;
    std::array<ComboBoxAttachment, 4> boxAttachments;

    ForcePopupsInParentWindow popupLookAndFeel;

    //==============================================================================
    /** The message panel of the update check and the about box. */
    class MyComponent : public juce::Component,
                        public juce::Button::Listener
    {
    public:
        explicit MyComponent (TarvproAudioProcessorEditor* editor);
        ~MyComponent() override;

        void paint (juce::Graphics& g) override;
        void buttonClicked (juce::Button* button) override;

        TarvproAudioProcessorEditor* ownerEditor;
        juce::TextButton actionButton;
        juce::TextButton cancelButton;
        juce::HyperlinkButton siteLink;
        juce::Label titleLabel, subTitleLabel, info1Label, info2Label;
    };

    /** The standalone application's audio-file drawer. */
    class drawerComponent : public juce::Component,
                            public juce::Button::Listener
    {
    public:
        explicit drawerComponent (TarvproAudioProcessorEditor* editor);
        ~drawerComponent() override;

        void paint (juce::Graphics& g) override;
        void buttonClicked (juce::Button* button) override;

        void fadeIn();
        void fadeOut();

        TarvproAudioProcessorEditor* ownerEditor;
        juce::TextButton openButton;
        juce::DrawableButton playButton, stopButton, hideButton;
        juce::Label fileNameLabel, fileInfoLabel;
    };

private:
    template <typename Attachment, typename Control, size_t... I>
    static std::array<Attachment, sizeof... (I)> makeAttachments (juce::AudioProcessorValueTreeState& state,
                                                                   const juce::String* ids,
                                                                   Control* controls,
                                                                   std::index_sequence<I...>)
    {
        return { { Attachment (state, ids[I], controls[I])... } };
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvproAudioProcessorEditor)
};
