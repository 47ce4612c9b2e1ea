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

    const auto scheme = LinkMessage::toInt (schemeParameter->convertFrom0to1 (schemeParameter->getValue()));

    auto setPair = [this] (int element, double frequency, double q, float gain)
    {
        setPeakFilter (*yoursLeft[element], frequency, q, gain);
        setPeakFilter (*yoursRight[element], frequency, q, gain);
    };

    if (scheme == 1)
    {
        if (index < 10)
            return;

        auto normalised = [this] (const char* id) { return parameters.getParameter (id)->getValue(); };

        auto gain = gainFactorFromDecibels (normalised ("boostcut") * 24.0f - 12.0f);
        auto frequency = normalised ("fc") * 10000.0f + 100.0f;
        auto q = (float) (normalised ("q") * 3.6 + 0.2);

        if (index == 10)
            frequency = v * 10000.0f + 100.0f;
        else if (index == 11)
            gain = gainFactorFromDecibels (v * 24.0f - 12.0f);
        else if (index == 12)
            q = (float) (v * 3.6 + 0.2);

        setPair (0, frequency, q, gain);
    }
    else if (scheme == 0)
    {
        if (index < 0 || index > 9)
            return;

        const auto switchValue = parameters.getParameter (toggleIDArray[index])->getValue();
        const auto decibels = (float) (v * 24.0 - 12.0) * switchValue;

        setPair (index, bandFrequencies[index], graphicQ, gainFactorFromDecibels (decibels));
    }
}

void TarvproAudioProcessor::deriveUserEqualiser()
{
    // Each call takes the other quantities from the parameters and ignores the
    // other scheme's indexes, so the current scheme decides what is set.
    for (int i = 0; i < 10; ++i)
        updateFilterSettings (i, parameters.getParameter (sliderIDArray[i])->getValue());

    updateFilterSettings (10, parameters.getParameter ("fc")->getValue());
}
