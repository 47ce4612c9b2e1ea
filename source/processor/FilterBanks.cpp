#include "PluginProcessor.h"

#include <cmath>

namespace
{
    bool allFinite (const juce::IIRCoefficients& c)
    {
        for (auto value : c.coefficients)
            if (! std::isfinite (value))
                return false;

        return true;
    }

    /** Both poles strictly inside the unit circle. */
    bool isStable (const juce::IIRCoefficients& c)
    {
        const auto a1 = c.coefficients[3], a2 = c.coefficients[4];
        return std::abs (a2) < 1.0f && std::abs (a1) < 1.0f + a2;
    }

    /** Inputs the peak design takes at any rate: finite, and above zero. */
    bool isDesignable (double frequency, double q, float gainFactor)
    {
        return std::isfinite (frequency) && std::isfinite (q) && std::isfinite (gainFactor)
            && frequency > 0.0 && q > 0.0 && gainFactor > 0.0f;
    }
}

int TarvproAudioProcessor::controlStep (int control, int level) noexcept
{
    // Columns "Easy", "Medium", "Hard", "Crazy".
    static constexpr int bandSteps[4] = { 12, 6, 3, 1 };
    static constexpr int centreSteps[4] = { 10, 5, 2, 1 };
    static constexpr int boostCutSteps[4] = { 6, 4, 3, 1 };
    static constexpr int qSteps[4] = { 9, 6, 4, 2 };

    const auto column = (level >= 1 && level <= 3) ? level : 0;

    switch (control)
    {
        case 10: return centreSteps[column];
        case 11: return boostCutSteps[column];
        case 12: return qSteps[column];
        default: return bandSteps[column];
    }
}

float TarvproAudioProcessor::onStep (int control, float value, int level) noexcept
{
    // The slider's own rounding of a value, with the step as its interval.
    const auto range = controlRange (control);
    const juce::NormalisableRange<double> steps (range.start, range.end, controlStep (control, level));
    return (float) steps.snapToLegalValue (value);
}

float TarvproAudioProcessor::shownFromNormalised (int control, float normalised, int level) const noexcept
{
    // A host may hand over a value between two whole units: the parameter holds
    // it rounded to its unit, and the slider shows that on the level's step.
    return onStep (control, controlParameters[control]->convertFrom0to1 (normalised), level);
}

int TarvproAudioProcessor::currentLevel() const noexcept
{
    return LinkMessage::toInt (difficultyParameter->convertFrom0to1 (difficultyParameter->getValue()));
}

int TarvproAudioProcessor::currentScheme() const noexcept
{
    return LinkMessage::toInt (schemeParameter->convertFrom0to1 (schemeParameter->getValue()));
}

float TarvproAudioProcessor::playedValue (int control) const noexcept
{
    return shownFromNormalised (control, controlParameters[control]->getValue(), currentLevel());
}

float TarvproAudioProcessor::gainFactorFromDecibels (float decibels) noexcept
{
    return decibels == 0.0f ? 1.0f : std::pow (10.0f, decibels / 20.0f);
}

void TarvproAudioProcessor::setPeakFilter (juce::IIRFilter& filter, double frequency, double q, float gainFactor)
{
    const auto sampleRate = getSampleRate();

    // Outside what the peak design can take: keep the filter as it was rather
    // than install coefficients that would blow up or emit NaN.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0 && isDesignable (frequency, q, gainFactor)))
        return;

    // A centre this rate cannot carry: the filter lets the audio through rather
    // than keep a peak computed for an earlier rate. At exactly half the rate a
    // peak is the identity anyway.
    if (frequency >= sampleRate * 0.5)
    {
        filter.makeInactive();
        return;
    }

    const auto coefficients = juce::IIRCoefficients::makePeakFilter (sampleRate, frequency, q, gainFactor);

    if (allFinite (coefficients) && isStable (coefficients))
    {
        filter.setCoefficients (coefficients);
        return;
    }

    // Rounded to single precision, a centre a hair below half the rate or a gain
    // of hundreds of dB puts a pole on or outside the unit circle: such a filter
    // rings for ever or runs away, and is refused. The band then lets the audio
    // through, as one above half the rate does, rather than keep a peak computed
    // for other inputs or another rate, which nobody is graded on.
    filter.makeInactive();
}

void TarvproAudioProcessor::loadTargetPeak (int element, double frequency, double q, float decibels)
{
    const juce::ScopedLock lock (targetLock);

    // What no rate can take leaves the element, and what it was given, as they were.
    if (isDesignable (frequency, q, gainFactorFromDecibels (decibels)))
        targetGiven[element] = { frequency, q, decibels, true };

    loadPeak (*targetLeft[element], *targetRight[element], frequency, q, decibels);
}

void TarvproAudioProcessor::deriveTargetEqualiser()
{
    // The listener is graded against the target it was sent: after a change of
    // rate it must still sound at the centres it was given. A centre the new rate
    // cannot carry lets the audio through until a higher rate brings it back.
    const juce::ScopedLock lock (targetLock);

    for (int i = 0; i < 10; ++i)
    {
        const auto& given = targetGiven[i];

        if (given.given)
            loadPeak (*targetLeft[i], *targetRight[i], given.frequency, given.q, given.decibels);
    }
}

void TarvproAudioProcessor::updateFilterSettings (int index, float v)
{
    if (yoursLeft[0] == nullptr)
        return;

    const auto sampleRate = getSampleRate();

    if (sampleRate == 0.0)
        return;

    const auto scheme = currentScheme();
    const auto level = currentLevel();

    auto setPair = [this] (int element, double frequency, double q, float gain)
    {
        setPeakFilter (*yoursLeft[element], frequency, q, gain);
        setPeakFilter (*yoursRight[element], frequency, q, gain);
    };

    // Each quantity is played as its slider shows it: the one the index names
    // from the value passed, the others from their parameters.
    auto played = [&] (int control)
    {
        return shownFromNormalised (control, control == index ? v : controlParameters[control]->getValue(), level);
    };

    if (scheme == 1)
    {
        if (index < 10)
            return;

        // The units the target is drawn and graded in, so that a control on the
        // target's value plays the very same peak.
        const auto frequency = played (10) * 100.0f;
        const auto q = played (12) / 10.0f;
        setPair (0, frequency, q, gainFactorFromDecibels (played (11)));
    }
    else if (scheme == 0)
    {
        if (index < 0 || index > 9)
            return;

        // A band out of play is flat whatever its gain.
        const auto inPlay = switchParameters[index]->getValue() >= 0.5f;
        const auto decibels = inPlay ? played (index) : 0.0f;

        setPair (index, bandFrequencies[index], graphicQ, gainFactorFromDecibels (decibels));
    }
}

void TarvproAudioProcessor::deriveUserEqualiser()
{
    // Each call takes the other quantities from the parameters and ignores the
    // other scheme's indexes, so the current scheme decides what is set.
    for (int i = 0; i < 10; ++i)
        updateFilterSettings (i, controlParameters[i]->getValue());

    updateFilterSettings (10, controlParameters[10]->getValue());
}
