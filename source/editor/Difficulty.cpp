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

void TarvproAudioProcessorEditor::cleanupDifficulty()
{
    difficultyChanged = false;

    const auto level = ownerProcessor.intParameter ("difficulty");

    for (auto& slider : sliders)
    {
        slider.step = stepFor (slider.kind, slider.type, level, slider.step);
        slider.setRange (slider.getMinimum(), slider.getMaximum(), slider.step);
    }

    repaint();

    // A master serving a slave on the last port starts the next exercise at
    // the new level straight away.
    if (auto* connection = ownerProcessor.slaveConnections[8])
        if (connection->isConnected())
            doNext();
}

void TarvproAudioProcessorEditor::buildGUI (int schemeNumber)
{
    const auto level = ownerProcessor.intParameter ("difficulty");

    if (schemeNumber == 1)
    {
        for (int k = 0; k < 10; ++k)
        {
            auto& slider = sliders[k];
            slider.kind = 0;
            slider.setSliderStyle (juce::Slider::LinearVertical);
            slider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, 50, 20);
            slider.step = stepFor (slider.kind, slider.type, level, slider.step);
            slider.setRange (-12.0, 12.0, slider.step);
            slider.setValue (0.0, juce::sendNotificationAsync);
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
        auto& centre = sliders[10];
        centre.step = stepFor (centre.kind, centre.type, level, centre.step);
        centre.setValue (21.0, juce::sendNotificationAsync);

        auto& boostCut = sliders[11];
        boostCut.step = stepFor (boostCut.kind, boostCut.type, level, boostCut.step);
        boostCut.setValue (0.0, juce::sendNotificationAsync);

        auto& q = sliders[12];
        q.step = stepFor (q.kind, q.type, level, q.step);
        q.setRange (2.0, 38.0, q.step);
        q.setValue (14.0, juce::sendNotificationAsync);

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
