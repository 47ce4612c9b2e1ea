#include "../processor/PluginProcessor.h"
#include "../editor/PluginEditor.h"

// Placeholder until the link lands: keeps the user's equaliser in step.
void TarvproAudioProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    if (parameterIndex >= 0 && parameterIndex < 10)
        updateFilterSettings (parameterIndex, newValue);
    else if (parameterIndex >= 10 && parameterIndex < 20)
        updateFilterSettings (parameterIndex - 10, parameters.getParameter (sliderIDArray[parameterIndex - 10])->getValue());
    else if (parameterIndex == 27)
        isMaster = (int) (8.0f * newValue) == 8;
    else if (parameterIndex == 30)
        updateFilterSettings (10, newValue);
    else if (parameterIndex == 31)
        updateFilterSettings (11, newValue);
    else if (parameterIndex == 32)
        updateFilterSettings (12, newValue);
}

void TarvproAudioProcessor::parameterGestureChanged (int, bool) {}

void TarvproAudioProcessor::raiseEditorFlag (std::atomic<bool> TarvproAudioProcessorEditor::*flag)
{
    if (auto* editor = dynamic_cast<TarvproAudioProcessorEditor*> (getActiveEditor()))
        editor->*flag = true;
}
