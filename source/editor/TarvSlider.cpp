#include "PluginEditor.h"

TarvSlider::TarvSlider() {}
TarvSlider::~TarvSlider() {}

double TarvSlider::getValueFromText (const juce::String& text) { return juce::Slider::getValueFromText (text); }
juce::String TarvSlider::getTextFromValue (double value) { return juce::Slider::getTextFromValue (value); }

juce::String getFcFromIndex (int, bool) { return {}; }
