#include "PluginEditor.h"

bool TarvproAudioProcessorEditor::isStandaloneApplication()
{
    return juce::PluginHostType::jucePlugInClientCurrentWrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

void TarvproAudioProcessorEditor::timerCallback()
{
    // Each flag is cleared before its parameter is read, so a change that
    // arrives meanwhile raises it again for the next tick.
    const bool roleChanged = channelIdChanged;

    if (roleChanged)
        cleanupChannelID();

    showHeardListeningChoice();

    // A slave keeps the other flags until it becomes the master. Its sliders
    // still show what its parameters hold at the level it follows.
    if (ownerProcessor.intParameter ("channelid") != masterChannel)
    {
        if (! stepsFollowTheDifficulty())
            applyDifficultySteps();

        return;
    }

    // The listener's own choice of scheme starts its controls afresh; a scheme
    // the host or a restored state sets is shown as it holds them.
    if (schemeChanged.exchange (false))
    {
        if (schemeChosen.exchange (false))
            buildGUI (ownerProcessor.intParameter ("scheme") + 1);
        else
            showScheme (ownerProcessor.intParameter ("scheme") + 1);
    }

    if (numSlavesChanged.exchange (false))
    {
        pankButton.setVisible (isStandaloneApplication());
        showButton.setVisible (isStandaloneApplication());
        soloButton.setVisible (true);
    }

    // A slave's change of difficulty raises no flag: one that has just become
    // the master may not have taken up the level it followed yet, and its
    // targets and its sliders would keep to different grids.
    if (difficultyChanged || (roleChanged && ! stepsFollowTheDifficulty()))
        cleanupDifficulty();
}

void TarvproAudioProcessorEditor::cleanupChannelID()
{
    channelIdChanged = false;

    const auto channel = ownerProcessor.intParameter ("channelid");

    if (isStandaloneApplication())
    {
        // The application is always the master; one that was not yet serves no slaves.
        if (channel != masterChannel)
        {
            ownerProcessor.setAndNotify ("channelid", 1.0f);
            ownerProcessor.setAndNotify ("numslaves", 0.0f);
        }

        channelBox.setEnabled (false);
        slavesBox.setEnabled (false);
        return;
    }

    if (channel != masterChannel)
    {
        slavesBox.setEnabled (false);
        pankButton.setVisible (false);
        showButton.setVisible (false);
        setMasterElementsVisibile (false);
    }
    else
    {
        slavesBox.setEnabled (true);
        pankButton.setVisible (isStandaloneApplication());
        showButton.setVisible (isStandaloneApplication());
        setSize (1024, 335);
        setMasterElementsVisibile (true);
    }
}

void TarvproAudioProcessorEditor::setMasterElementsVisibile (bool show)
{
    for (auto* c : std::initializer_list<juce::Component*> { &difficultyBox, &difficultyLabel, &schemeBox, &schemeLabel,
                                                             &slavesBox, &slavesLabel, &nextButton, &submitButton })
        c->setVisible (show);

    soloButton.setVisible (show && ! isStandaloneApplication());

    menuButton.setVisible (show);

    for (auto& button : listenButtons)
        button.setVisible (show);

    // The parametric scheme uses the first three switches and none of the band sliders.
    const auto parametric = show && ownerProcessor.intParameter ("scheme") == 1;

    for (int k = 0; k < 10; ++k)
        toggles[k].setVisible (show && (! parametric || k < 3));

    for (int k = 0; k < 10; ++k)
        sliders[k].setVisible (show && ! parametric);
}
