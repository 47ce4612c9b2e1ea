#include "PluginEditor.h"

TarvproAudioProcessorEditor::drawerComponent::drawerComponent (TarvproAudioProcessorEditor* editor)
    : ownerEditor (editor),
      playButton ("Play", juce::DrawableButton::ImageFitted),
      stopButton ("Stop", juce::DrawableButton::ImageFitted),
      hideButton ("Hide", juce::DrawableButton::ImageFitted)
{
}

TarvproAudioProcessorEditor::drawerComponent::~drawerComponent() {}
void TarvproAudioProcessorEditor::drawerComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colours::darkgrey); }
void TarvproAudioProcessorEditor::drawerComponent::buttonClicked (juce::Button*) {}
void TarvproAudioProcessorEditor::drawerComponent::fadeIn() {}
void TarvproAudioProcessorEditor::drawerComponent::fadeOut() {}

void TarvproAudioProcessorEditor::togglePinkNoise() {}
void TarvproAudioProcessorEditor::showDrawer() {}
void TarvproAudioProcessorEditor::openAudioFileChooser() {}
void TarvproAudioProcessorEditor::loadChosenFile (const juce::FileChooser&) {}
