#include "PluginEditor.h"

int TarvproAudioProcessorEditor::stepFor (int kind, int type, int level, int current)
{
    if (kind == 0)
        return TarvproAudioProcessor::controlStep (0, level);

    return (type >= 0 && type <= 2) ? TarvproAudioProcessor::controlStep (10 + type, level) : current;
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

        // The new step rounds what the parameter holds, as the processor plays
        // it, not what the old step made of it.
        auto& parameter = *ownerProcessor.parameters.getParameter (TarvproAudioProcessor::sliderIDArray[k]);
        slider.setValue (parameter.convertFrom0to1 (parameter.getValue()), juce::dontSendNotification);
    }
}

bool TarvproAudioProcessorEditor::isMasterWindow() const
{
    return ownerProcessor.intParameter ("channelid") == masterChannel || isStandaloneApplication();
}

void TarvproAudioProcessorEditor::setControl (int k, float value)
{
    auto& parameter = *ownerProcessor.parameters.getParameter (TarvproAudioProcessor::sliderIDArray[k]);
    const auto shown = TarvproAudioProcessor::onStep (k, value, ownerProcessor.currentLevel());

    // The attachment then shows it on the slider.
    if (parameter.convertFrom0to1 (parameter.getValue()) != shown)
        TarvproAudioProcessor::setAndNotify (parameter, parameter.convertTo0to1 (shown));
}

void TarvproAudioProcessorEditor::setSwitch (int k, bool on)
{
    auto& parameter = *ownerProcessor.parameters.getParameter (TarvproAudioProcessor::toggleIDArray[k]);
    const auto value = on ? 1.0f : 0.0f;

    if (parameter.getValue() != value)
        TarvproAudioProcessor::setAndNotify (parameter, value);
}

bool TarvproAudioProcessorEditor::isInPlay (int k) const
{
    return ownerProcessor.parameters.getParameter (TarvproAudioProcessor::toggleIDArray[k])->getValue() >= 0.5f;
}

void TarvproAudioProcessorEditor::cleanupDifficulty()
{
    difficultyChanged = false;
    const bool chosenHere = difficultyChosen.exchange (false);

    applyDifficultySteps();

    // The listener chose the level: each control of the scheme now holds what
    // its slider shows, so that a later level rounds what they saw. A level
    // the host sets is played and shown the same way, and nothing is written.
    if (chosenHere && isMasterWindow())
    {
        const auto scheme = ownerProcessor.intParameter ("scheme");

        if (scheme == 0 || scheme == 1)
            for (int k = scheme == 0 ? 0 : 10; k < (scheme == 0 ? 10 : 13); ++k)
                setControl (k, ownerProcessor.playedValue (k));
    }

    repaint();

    // A master serving a slave on the last port starts the next exercise at
    // the level the listener chose straight away. The repaint has not run yet:
    // the graphic target is drawn on the step it will store, or a target could
    // lie off the sliders' new grid, where no answer can reach it.
    if (auto* connection = ownerProcessor.slaveConnections[8]; connection != nullptr && chosenHere)
    {
        if (connection->isConnected())
        {
            if (ownerProcessor.intParameter ("scheme") == 0)
                bandStep = sliders[0].step;

            doNext();
        }
    }
}

void TarvproAudioProcessorEditor::showScheme (int schemeNumber)
{
    if (schemeNumber != 1 && schemeNumber != 2)
        return;

    applyDifficultySteps();

    if (schemeNumber == 1)
    {
        for (int k = 0; k < 10; ++k)
        {
            auto& slider = sliders[k];
            slider.kind = 0;
            slider.setSliderStyle (juce::Slider::LinearVertical);
            slider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, 50, 20);
            slider.setVisible (true);
            slider.setTextValueSuffix (" dB");

            toggles[k].setButtonText (getFcFromIndex (k, false));
            toggles[k].setVisible (true);
        }

        for (int i = 10; i < 13; ++i)
            sliders[i].setVisible (false);
    }
    else
    {
        const char* const texts[3] = { "Fc", "+/-", "Q" };

        for (int k = 0; k < 3; ++k)
            toggles[k].setButtonText (texts[k]);

        for (int k = 0; k < 10; ++k)
            sliders[k].setVisible (false);

        for (int k = 3; k < 10; ++k)
            toggles[k].setVisible (false);

        for (int i = 10; i < 13; ++i)
            sliders[i].setVisible (true);
    }
}

void TarvproAudioProcessorEditor::buildGUI (int schemeNumber)
{
    if (schemeNumber != 1 && schemeNumber != 2)
        return;

    showScheme (schemeNumber);

    if (! isMasterWindow())
        return;

    // Each parameter takes the value its slider shows at this level: set
    // directly rather than through the slider, which may already show it while
    // the parameter lies between two steps.
    if (schemeNumber == 1)
    {
        for (int k = 0; k < 10; ++k)
        {
            setControl (k, 0.0f);
            setSwitch (k, false);
        }
    }
    else
    {
        setControl (10, 21.0f); // 2100 Hz
        setControl (11, 0.0f);
        setControl (12, 14.0f); // Q 1.4

        for (int k = 0; k < 3; ++k)
            setSwitch (k, true);
    }
}
