#include "PluginEditor.h"

int TarvproAudioProcessorEditor::stepFor (int kind, int type, int level, int current)
{
    // Columns "Easy", "Medium", "Hard", "Crazy"; an unknown level counts as "Easy".
    static constexpr int bandSteps[4] = { 12, 6, 3, 1 };
    static constexpr int centreSteps[4] = { 10, 5, 2, 1 };
    static constexpr int boostCutSteps[4] = { 6, 4, 3, 1 };
    static constexpr int qSteps[4] = { 9, 6, 4, 2 };

    const auto column = (level >= 1 && level <= 3) ? level : 0;

    if (kind == 0)
        return bandSteps[column];

    switch (type)
    {
        case 0:  return centreSteps[column];
        case 1:  return boostCutSteps[column];
        case 2:  return qSteps[column];
        default: return current;
    }
}

bool TarvproAudioProcessorEditor::stepsFollowTheDifficulty() const
{
    const auto level = ownerProcessor.intParameter ("difficulty");

    for (auto& slider : sliders)
        if (slider.step != stepFor (slider.kind, slider.type, level, slider.step))
            return false;

    return true;
}

void TarvproAudioProcessorEditor::applyDifficultySteps()
{
    const auto level = ownerProcessor.intParameter ("difficulty");

    for (int k = 0; k < 13; ++k)
    {
        auto& slider = sliders[k];
        slider.step = stepFor (slider.kind, slider.type, level, slider.step);
        slider.setRange (slider.getMinimum(), slider.getMaximum(), slider.step);

        // The new step rounds what the parameter holds, not what the old step
        // made of it: -5 dB shown as -6 at "Medium" is -5 again at "Crazy".
        auto& parameter = *ownerProcessor.parameters.getParameter (TarvproAudioProcessor::sliderIDArray[k]);
        slider.setValue (parameter.convertFrom0to1 (parameter.getValue()), juce::dontSendNotification);
    }
}

void TarvproAudioProcessorEditor::setParametersToShownValues()
{
    auto& p = ownerProcessor;

    // A slave's window grades nothing: its sliders show what its master sends.
    // While the steps lag a new difficulty, the grid the sliders round to is
    // about to change.
    if (p.intParameter ("channelid") != masterChannel || ! stepsFollowTheDifficulty())
        return;

    const auto scheme = p.intParameter ("scheme");

    if (scheme != 0 && scheme != 1)
        return;

    const auto first = scheme == 0 ? 0 : 10;
    const auto end = scheme == 0 ? 10 : 13;

    for (int k = first; k < end; ++k)
    {
        const auto& slider = sliders[k];
        auto& parameter = *p.parameters.getParameter (TarvproAudioProcessor::sliderIDArray[k]);
        const auto value = parameter.convertFrom0to1 (parameter.getValue());

        // What the slider shows for this value: the slider rounds it to its step.
        // Reckoned from the parameter rather than read off the slider, which a
        // change from the host's thread reaches a moment later.
        const juce::NormalisableRange<double> steps (slider.getMinimum(), slider.getMaximum(), slider.getInterval());
        const auto shown = (float) steps.snapToLegalValue (value);

        if (shown != value)
        {
            parameter.beginChangeGesture();
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (shown));
            parameter.endChangeGesture();
        }
    }
}

void TarvproAudioProcessorEditor::cleanupDifficulty()
{
    difficultyChanged = false;

    applyDifficultySteps();
    setParametersToShownValues();
    repaint();

    // A master serving a slave on the last port starts the next exercise at
    // the new level straight away. The repaint has not run yet: the graphic
    // target is drawn on the step it will store, or a target could lie off the
    // sliders' new grid, where no answer can reach it.
    if (auto* connection = ownerProcessor.slaveConnections[8])
    {
        if (connection->isConnected())
        {
            if (ownerProcessor.intParameter ("scheme") == 0)
                bandStep = sliders[0].step;

            doNext();
        }
    }
}

void TarvproAudioProcessorEditor::buildGUI (int schemeNumber)
{
    if (schemeNumber != 1 && schemeNumber != 2)
        return;

    // Each slider takes the step of this level and first shows what its
    // parameter holds there: a slider that still showed the rounding of an
    // earlier step would take the value set below without a change, and leave
    // its parameter where it was.
    applyDifficultySteps();

    if (schemeNumber == 1)
    {
        for (int k = 0; k < 10; ++k)
        {
            auto& slider = sliders[k];
            slider.kind = 0;
            slider.setSliderStyle (juce::Slider::LinearVertical);
            slider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, 50, 20);
            // At once, not from the message loop: a difficulty change in the same
            // tick rounds what the parameter holds.
            slider.setValue (0.0, juce::sendNotificationSync);
            slider.setVisible (true);
            slider.setTextValueSuffix (" dB");

            toggles[k].setButtonText (getFcFromIndex (k, false));
            toggles[k].setToggleState (false, juce::sendNotification);
            toggles[k].setVisible (true);
        }

        for (int i = 10; i < 13; ++i)
            sliders[i].setVisible (false);
    }
    else if (schemeNumber == 2)
    {
        sliders[10].setValue (21.0, juce::sendNotificationSync); // 2100 Hz
        sliders[11].setValue (0.0, juce::sendNotificationSync);
        sliders[12].setValue (14.0, juce::sendNotificationSync); // Q 1.4

        const char* const texts[3] = { "Fc", "+/-", "Q" };

        for (int k = 0; k < 3; ++k)
        {
            toggles[k].setButtonText (texts[k]);
            toggles[k].setToggleState (true, juce::sendNotification);
        }

        for (int k = 0; k < 10; ++k)
            sliders[k].setVisible (false);

        for (int k = 3; k < 10; ++k)
            toggles[k].setVisible (false);

        for (int i = 10; i < 13; ++i)
            sliders[i].setVisible (true);
    }
}
