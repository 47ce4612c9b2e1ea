#include "PluginEditor.h"

void TarvproAudioProcessorEditor::buttonClicked (juce::Button*) {}
void TarvproAudioProcessorEditor::doNext() {}
