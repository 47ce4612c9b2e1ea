#include "PluginEditor.h"

juce::Component* ForcePopupsInParentWindow::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    return options.getParentComponent();
}

TarvproAudioProcessorEditor::MyComponent::MyComponent (TarvproAudioProcessorEditor* editor) : ownerEditor (editor) {}
TarvproAudioProcessorEditor::MyComponent::~MyComponent() {}
void TarvproAudioProcessorEditor::MyComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colours::darkgrey); }
void TarvproAudioProcessorEditor::MyComponent::buttonClicked (juce::Button*) {}

void TarvproAudioProcessorEditor::menuInvocationCallback (int, TarvproAudioProcessorEditor*) {}
void TarvproAudioProcessorEditor::showMenu() {}
