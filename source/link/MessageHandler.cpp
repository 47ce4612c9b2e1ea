#include "../processor/PluginProcessor.h"

// Placeholder until the link lands.
void TarvproAudioProcessor::handleMessage (const float*, size_t) {}
