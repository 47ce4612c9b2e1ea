#include "PluginEditor.h"

void TarvproAudioProcessorEditor::timerCallback() {}
void TarvproAudioProcessorEditor::cleanupChannelID() {}
void TarvproAudioProcessorEditor::setMasterElementsVisibile (bool) {}
