#pragma once

#include "editor/PluginEditor.h"

#include <memory>

/** A plug-in master's open window in the graphic scheme at "Crazy", the finest grid. */
struct MasterWindow
{
    MasterWindow()
    {
        TarvproAudioProcessor::setAndNotify (*processor.parameters.getParameter ("channelid"), 1.0f);
        TarvproAudioProcessor::setAndNotify (*processor.parameters.getParameter ("difficulty"), 1.0f);
        editor.reset (dynamic_cast<TarvproAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        editor->cleanupDifficulty();
    }

    ~MasterWindow()
    {
        processor.editorBeingDeleted (editor.get());
    }

    TarvproAudioProcessor processor;
    std::unique_ptr<TarvproAudioProcessorEditor> editor;
};
