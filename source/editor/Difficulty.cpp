#include "PluginEditor.h"

int TarvproAudioProcessorEditor::stepFor (int, int, int, int current) { return current; }
void TarvproAudioProcessorEditor::cleanupDifficulty() {}
void TarvproAudioProcessorEditor::buildGUI (int) {}
