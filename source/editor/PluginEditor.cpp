#include "PluginEditor.h"

namespace
{
    const juce::String boxIDs[4] = { "difficulty", "channelid", "numslaves", "scheme" };
}

TarvproAudioProcessorEditor::TarvproAudioProcessorEditor (TarvproAudioProcessor& p)
    : AudioProcessorEditor (&p),
      chooseFileButton ("Choose Audio File...", "Choose an audio file for playback"),
      ownerProcessor (p),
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
      listenAttachments (makeAttachments<ButtonAttachment> (p.parameters, TarvproAudioProcessor::guiIDArray + 1, listenButtons, std::make_index_sequence<3>())),
      boxAttachments { { ComboBoxAttachment (p.parameters, boxIDs[0], difficultyBox),
                         ComboBoxAttachment (p.parameters, boxIDs[1], channelBox),
                         ComboBoxAttachment (p.parameters, boxIDs[2], slavesBox),
                         ComboBoxAttachment (p.parameters, boxIDs[3], schemeBox) } }
{
    std::fill (std::begin (answers), std::end (answers), 999.0f);
    setSize (1024, 335);
}

TarvproAudioProcessorEditor::~TarvproAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
    messagePanel.reset();
    drawer.reset();
}
