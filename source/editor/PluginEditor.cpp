/*
 * Builds the plug-in's editor window and keeps its listening buttons in step with the processor.
 * The constructor creates the parameter attachments, sets up each control in numbered steps, fixes
 * the window at 1024 x 335, adds the hidden message panel and drawer on top, and starts a timer.
 * Three ParameterAttachments relight the listening buttons whenever their parameters change from
 * anywhere. chooseListening writes a click back as one choice on and the other two off. The
 * destructor detaches the look-and-feel and releases the panel and drawer before removing its
 * listeners.
 */
#include "PluginEditor.h"
#include "BinaryData.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace
{
    // Parameter IDs in the same order as boxAttachments in the constructor.
    const juce::String boxIDs[4] = { "difficulty", "channelid", "numslaves", "scheme" };

    /** The format the window runs in, then the processing precision. */
    juce::String buildTag (const juce::AudioProcessor& processor)
    {
        juce::String wrapper;

        switch (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
        {
            case juce::AudioProcessor::wrapperType_VST:         wrapper = "VST"; break;
            case juce::AudioProcessor::wrapperType_VST3:        wrapper = "VST3"; break;
            case juce::AudioProcessor::wrapperType_AudioUnit:   wrapper = "AU"; break;
            case juce::AudioProcessor::wrapperType_AudioUnitv3: wrapper = "AUv3"; break;
            case juce::AudioProcessor::wrapperType_AAX:         wrapper = "AAX"; break;
           #if JUCE_WINDOWS
            case juce::AudioProcessor::wrapperType_Standalone:  wrapper = " Exe"; break;
           #else
            case juce::AudioProcessor::wrapperType_Standalone:  wrapper = " App"; break;
           #endif
            case juce::AudioProcessor::wrapperType_Undefined:
            case juce::AudioProcessor::wrapperType_Unity:
            case juce::AudioProcessor::wrapperType_LV2:
            default:                                            wrapper = "???"; break;
        }

        return wrapper + (processor.isUsingDoublePrecision() ? " [64]" : " [32]");
    }

    void setUpLabel (juce::Label& label, const juce::String& text, juce::Justification justification, float height)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (justification);
        label.setFont (juce::Font (height));
    }

    // Item IDs start at 1 because a ComboBox uses 0 for no selection, which is why the constructor
    // selects parameter value + 1.
    void addItems (juce::ComboBox& box, const juce::StringArray& items)
    {
        for (int i = 0; i < items.size(); ++i)
            box.addItem (items[i], i + 1);
    }
}

// Makes three button states from one image: plain, a light tint on hover and a stronger tint when
// pressed. The constructor passes 0x33 and 0xb2 as the two alphas.
void setButtonImages (juce::DrawableButton& button, const void* pngData, int pngSize,
                      juce::Colour overlay, juce::uint8 overAlpha, juce::uint8 downAlpha)
{
    const auto image = juce::ImageCache::getFromMemory (pngData, pngSize);

    juce::DrawableImage normal, over, down;
    normal.setImage (image);
    over.setImage (image);
    over.setOverlayColour (overlay.withAlpha (overAlpha));
    down.setImage (image);
    down.setOverlayColour (overlay.withAlpha (downAlpha));

    button.setImages (&normal, &over, &down);
}

//==============================================================================
TarvproAudioProcessorEditor::TarvproAudioProcessorEditor (TarvproAudioProcessor& p)
    : AudioProcessorEditor (&p),
      chooseFileButton ("Choose Audio File...", "Choose an audio file for playback"),
      ownerProcessor (p),
      nextButton (" Next "),
      submitButton ("Submit"),
      soloButton ("Solo"),
      pankButton ("Pank", juce::DrawableButton::ImageFitted),
      showButton ("Show", juce::DrawableButton::ImageFitted),
      menuButton ("+"),
      versionLabel ("version"),
      channelLabel ("channel"),
      slavesLabel ("slaves"),
      difficultyLabel ("difficulty"),
      schemeLabel ("scheme"),
      sliderAttachments (makeAttachments<SliderAttachment> (p.parameters, TarvproAudioProcessor::sliderIDArray, sliders, std::make_index_sequence<13>())),
      toggleAttachments (makeAttachments<ButtonAttachment> (p.parameters, TarvproAudioProcessor::toggleIDArray, toggles, std::make_index_sequence<13>())),
      boxAttachments { { ComboBoxAttachment (p.parameters, boxIDs[0], difficultyBox),
                         ComboBoxAttachment (p.parameters, boxIDs[1], channelBox),
                         ComboBoxAttachment (p.parameters, boxIDs[2], slavesBox),
                         ComboBoxAttachment (p.parameters, boxIDs[3], schemeBox) } }
{
    // 1. Look-and-feel.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (&popupLookAndFeel);
    popupLookAndFeel.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightyellow);
    popupLookAndFeel.setColour (juce::TextButton::textColourOnId, juce::Colours::black);

    // 2. No refresh pending, no answer shown.
    channelIdChanged = false;
    numSlavesChanged = false;
    schemeChanged = false;
    difficultyChanged = false;
    schemeChosen = false;
    difficultyChosen = false;
    // With 999 in every slot, paint draws no answer marker in any column until a slot is set.
    std::fill (std::begin (answers), std::end (answers), 999.0f);

    // 3. The main display's user area; without a display, the window's own size.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // The fallback of 1024 x 335 equals the fixed window size set in step 16.
    displayWidth = display != nullptr ? display->userArea.getWidth() : 1024;
    displayHeight = display != nullptr ? display->userArea.getHeight() : 335;

    // 4. The hidden button that the drawer presses to open the file dialog.
    addAndMakeVisible (chooseFileButton);
    chooseFileButton.addListener (this);
    chooseFileButton.setVisible (false);

    // 5. "+".
    menuButton.setTriggeredOnMouseDown (true);
    // Fires on mouse-down, so the menu opens as soon as the press lands.
    menuButton.addListener (this);
    addAndMakeVisible (menuButton);

    // 6. Labels.
    setUpLabel (versionLabel, "1.3.1", juce::Justification::right, 9.0f);
    addAndMakeVisible (versionLabel);
    setUpLabel (channelLabel, "Channel:", juce::Justification::left, 11.0f);
    addAndMakeVisible (channelLabel);
    setUpLabel (schemeLabel, "Scheme:", juce::Justification::left, 11.0f);
    addAndMakeVisible (schemeLabel);
    setUpLabel (slavesLabel, "Slaves:", juce::Justification::left, 11.0f);
    addAndMakeVisible (slavesLabel);
    buildTagLabel.setText (buildTag (p), juce::dontSendNotification);
    buildTagLabel.setJustificationType (juce::Justification::bottomRight);
    buildTagLabel.setFont (buildTagLabel.getFont().italicised().withHeight (10.0f));
    addAndMakeVisible (buildTagLabel);

    // 7. Band sliders and their switches.
    for (int k = 0; k < 10; ++k)
    {
        sliders[k].setSliderStyle (juce::Slider::LinearVertical);
        sliders[k].setTextBoxStyle (juce::Slider::TextBoxAbove, false, 50, 20);
        // Keeps the minimum and maximum the attachment gave the slider and sets a 12 dB interval.
        // This matches the bandStep of 12 below, for which paint draws only major ticks.
        sliders[k].setRange (sliders[k].getMinimum(), sliders[k].getMaximum(), 12.0);
        sliders[k].setTextValueSuffix (" dB");
        toggles[k].setButtonText (getFcFromIndex (k, false));
    }

    bandStep = 12;

    for (int k = 0; k < 10; ++k)
    {
        addAndMakeVisible (sliders[k]);
        addAndMakeVisible (toggles[k]);
    }

    // 8. The parametric band: centre, boost/cut, Q. A slave's window shows what
    // its instance holds and changes none of it.
    const auto level = p.intParameter ("difficulty");
    // Read once, both to gate setControl and to choose the initial listening state below.
    const auto master = isMasterWindow();

    struct ParametricSetting
    {
        float value;
        const char* suffix;
    };

    // Start values the master writes for centre, boost/cut and Q, with their text suffixes,
    // indexed by type 0 to 2.
    const ParametricSetting parametric[3] = { { 21.0f, " Hz" }, { 0.0f, " dB" }, { 14.0f, "" } };

    for (int type = 0; type < 3; ++type)
    {
        auto& slider = sliders[10 + type];
        const auto& setting = parametric[type];
        const auto range = TarvproAudioProcessor::controlRange (10 + type);

        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, 50, 20);
        slider.kind = 1;
        slider.type = type;
        // The step comes from the slider's kind, its type and the difficulty, and then becomes the
        // slider's interval.
        slider.step = stepFor (slider.kind, slider.type, level, slider.step);
        slider.setRange (range.start, range.end, slider.step);

        if (master)
            setControl (10 + type, setting.value);

        slider.setTextValueSuffix (setting.suffix);
        addAndMakeVisible (slider);
        slider.setVisible (false);
    }

    // 9. Difficulty.
    setUpLabel (difficultyLabel, "Difficulty:", juce::Justification::left, 11.0f);
    addAndMakeVisible (difficultyLabel);
    addItems (difficultyBox, { "Easy", "Medium", "Hard", "Crazy" });
    addAndMakeVisible (difficultyBox);
    cleanupDifficulty();
    // dontSendNotification keeps the box from signalling the change, so the stored difficulty is
    // not written back.
    difficultyBox.setSelectedId (p.intParameter ("difficulty") + 1, juce::dontSendNotification);

    // 10. Scheme.
    addItems (schemeBox, { "10-Band Graphic EQ", "1-Band Parametric EQ" });
    addAndMakeVisible (schemeBox);
    // buildGUI receives the scheme in combo-box ID form (value + 1), before the box itself is set.
    buildGUI (p.intParameter ("scheme") + 1);
    schemeBox.setSelectedId (p.intParameter ("scheme") + 1, juce::dontSendNotification);

    // 11. Slaves.
    addItems (slavesBox, { "0", "1", "2", "3", "4", "5", "6", "7", "8" });
    addAndMakeVisible (slavesBox);
    slavesBox.setSelectedId (p.intParameter ("numslaves") + 1, juce::dontSendNotification);

    // 12. Channel.
    addItems (channelBox, { "1", "2", "3", "4", "5", "6", "7", "8", "Master" });
    addAndMakeVisible (channelBox);
    channelBox.setSelectedId (p.intParameter ("channelid") + 1, juce::dontSendNotification);

    // 13. Listening choice: the button lit is the version heard.
    const int listenEdges[3] = { juce::Button::ConnectedOnRight,
                                 juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight,
                                 juce::Button::ConnectedOnLeft };

    for (int k = 0; k < 3; ++k)
    {
        // Button k uses entry k + 1 of guiNameArray and guiIDArray; entry 0 has no button.
        listenButtons[k].setButtonText (TarvproAudioProcessor::guiNameArray[k + 1]);
        listenButtons[k].setClickingTogglesState (true);
        // The shared radio group makes a click on one button turn the other two off.
        listenButtons[k].setRadioGroupId (34567);
        listenButtons[k].setColour (juce::TextButton::buttonOnColourId, juce::Colours::deepskyblue);
        listenButtons[k].setConnectedEdges (listenEdges[k]);
    }

    for (int k = 0; k < 3; ++k)
    {
        // A change from anywhere relights the buttons, without a click: a click
        // would write the host's choice back.
        auto& parameter = *p.parameters.getParameter (TarvproAudioProcessor::guiIDArray[k + 1]);
        // The callback ignores the new value and rereads the heard choice from the processor, so
        // all three buttons are redrawn together.
        listenAttachments[(size_t) k] = std::make_unique<juce::ParameterAttachment> (parameter, [this] (float) { showHeardListeningChoice(); });
        // A click goes through chooseListening, which sets parameter k and clears the other two.
        listenButtons[k].onClick = [this, k] { chooseListening (k); };
    }

    for (auto& button : listenButtons)
        addAndMakeVisible (button);

    // An instance that holds no choice plays the target, unfiltered before the
    // first exercise, and no slider would change what is heard: a master's
    // window chooses "Your EQ" for it, as a click on that button does.
    const bool holdsAChoice = std::any_of (std::begin (TarvproAudioProcessor::guiIDArray) + 1,
                                           std::end (TarvproAudioProcessor::guiIDArray),
                                           [&p] (const juce::String& id) { return p.parameters.getParameter (id)->getValue() > 0.0f; });

    // In a master window whose three parameters are all 0, button 0 is chosen and its parameter
    // set to 1. A slave, or an instance with any parameter above 0, only relights the buttons.
    if (! holdsAChoice && master)
        chooseListening (0);
    else
        showHeardListeningChoice();

    // 14. The exercise buttons.
    addAndMakeVisible (nextButton);
    nextButton.addListener (this);
    addAndMakeVisible (submitButton);
    submitButton.addListener (this);
    addAndMakeVisible (soloButton);
    // Solo keeps an on/off state between clicks, unlike Next and Submit.
    soloButton.setClickingTogglesState (true);
    soloButton.addListener (this);

    // 15. Pink noise and the drawer: the standalone application's programme material.
    setButtonImages (pankButton, BinaryData::temp_binary_data_2, BinaryData::temp_binary_data_2Size,
                     juce::Colours::pink, 0x33, 0xb2);
    pankButton.setEdgeIndent (6);
    pankButton.addListener (this);
    addChildComponent (pankButton);
    // Shown only when running as a standalone application.
    pankButton.setVisible (isStandaloneApplication());

    setButtonImages (showButton, BinaryData::temp_binary_data_10, BinaryData::temp_binary_data_10Size,
                     juce::Colours::pink, 0x33, 0xb2);
    showButton.addListener (this);
    addChildComponent (showButton);
    showButton.setVisible (isStandaloneApplication());

    // 16. Fixed size.
    setResizable (false, false);
    // This setSize runs resized before the drawer exists, which is why resized checks drawer for
    // null. The size matches the 1024 x 335 background image.
    setSize (1024, 335);

    // 17. The message panel and the drawer, above every control and hidden.
    messagePanel = std::make_unique<MyComponent> (this);
    addAndMakeVisible (*messagePanel);
    // Leaves a 6 pixel border on every side: 6 + 1012 + 6 = 1024 and 6 + 323 + 6 = 335.
    messagePanel->setBounds (6, 6, 1012, 323);
    messagePanel->setVisible (false);

    // Created after setSize, so drawerBoundsFor sees 1024 x 335 and gives {725, 8, 292, 153}.
    drawer = std::make_unique<drawerComponent> (this);
    addAndMakeVisible (*drawer);
    drawer->setBounds (drawerBoundsFor (getWidth(), getHeight()));
    drawer->setVisible (false);

    // 18. The role.
    cleanupChannelID();

    // 19. Targets are drawn with the C library's generator.
    std::srand ((unsigned int) std::time (nullptr));

    // 20. Refresh.
    startTimer (42);
    // A 42 ms interval means about 24 timer calls a second.
    repaint();
}

void TarvproAudioProcessorEditor::showHeardListeningChoice()
{
    // Goes by what the processor reports as heard, not by the button states, so it also corrects
    // buttons lit by a restored state.
    const auto heard = (int) ownerProcessor.heardListeningChoice();

    // Off first, then on: the radio group turns the others off without a word,
    // and a restored state may have lit more than one.
    for (int k = 0; k < 3; ++k)
        if (k != heard)
            listenButtons[k].setToggleState (false, juce::dontSendNotification);

    listenButtons[heard].setToggleState (true, juce::dontSendNotification);
}

void TarvproAudioProcessorEditor::chooseListening (int k)
{
    // The one clicked first, so that the master's message goes out at once; then
    // the others off, whether or not their buttons were lit.
    listenAttachments[(size_t) k]->setValueAsCompleteGesture (1.0f);

    // Each write is its own complete gesture, so the host receives a begin and end of gesture
    // around every value.
    for (int other = 0; other < 3; ++other)
        if (other != k)
            listenAttachments[(size_t) other]->setValueAsCompleteGesture (0.0f);

    showHeardListeningChoice();
}

TarvproAudioProcessorEditor::~TarvproAudioProcessorEditor()
{
    // The look-and-feel is detached before popupLookAndFeel goes away with the editor, because
    // JUCE asserts when a LookAndFeel is deleted while a component still uses it.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);

    // The panel and drawer created in the constructor are released first. The panel's own
    // destructor removes its button listeners.
    messagePanel.reset();
    drawer.reset();

    // Removes the editor from the four buttons it registered on in the constructor.
    pankButton.removeListener (this);
    showButton.removeListener (this);
    menuButton.removeListener (this);
    chooseFileButton.removeListener (this);
}
