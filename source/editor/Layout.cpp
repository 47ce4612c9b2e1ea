#include "PluginEditor.h"

void TarvproAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colours::darkgrey); }
void TarvproAudioProcessorEditor::resized() {}
void TarvproAudioProcessorEditor::valueChanged (juce::Value&) {}
