#include "../processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    bool anyNaN (std::initializer_list<float> values)
    {
        for (auto v : values)
            if (std::isnan (v))
                return true;

        return false;
    }

    /** The message format gives every gain as -12..+12 dB, and our own writers
        stay within it: a sender beyond it must not make an instance louder or
        quieter than an exercise can. A NaN stays NaN, for the loads to refuse. */
    float heldGain (float decibels)
    {
        return std::isnan (decibels) ? decibels : juce::jlimit (-12.0f, 12.0f, decibels);
    }
}

void TarvproAudioProcessor::handleMessage (const float* values, size_t)
{
    using LM = LinkMessage;
    using Kind = LM::Kind;

    if (values == nullptr || values[LM::linkTag] != LM::tag)
        return;

    // A kind is new when its sequence value is set and differs from the last
    // one handled (a NaN differs from everything); it is recorded at once.
    auto isNew = [this, values] (int sequenceSlot, Kind kind)
    {
        const auto sequence = values[sequenceSlot];
        auto& last = lastSeq[(int) kind];

        if (sequence == 0.0f || sequence == last)
            return false;

        last = sequence;
        return true;
    };

    auto isMasterNow = [this] { return intParameter ("channelid") == 8; };
    auto channelNumber = [this] { return intParameter ("channelid") + 1; };
    auto numSlaves = [this] { return intParameter ("numslaves"); };
    auto loadsTarget = [&] { return (isMasterNow() && numSlaves() <= 0) || channelNumber() == exerciseChannel; };
    auto mirrorsMaster = [&] { return ! (isMasterNow() && numSlaves() > 0) && channelNumber() == exerciseChannel; };
    auto rangeEnd = [this] (const char* id) { return parameters.getParameter (id)->getNormalisableRange().end; };

    // The first new kind of the exercise, listening, difficulty, scheme and solo.
    if (isNew (LM::resetSeq, Kind::reset))
    {
        exerciseChannel = LM::toInt (values[LM::newExerciseChannel]);
        resetting = 1;
        soloChannel = -1;

        for (int i = 0; i < 10; ++i)
        {
            auto& gain = *parameters.getParameter (sliderIDArray[i]);

            if (gain.getValue() != 0.5f)
                setAndNotify (gain, 0.5f);

            targetValues[i] = 0.0f;

            loadTargetPeak (i, bandFrequencies[i], graphicQ, 0.0f);
            setPeakFilter (*yoursLeft[i], bandFrequencies[i], graphicQ, 1.0f);
            setPeakFilter (*yoursRight[i], bandFrequencies[i], graphicQ, 1.0f);
        }

        if (intParameter ("scheme") == 1)
        {
            const bool centreInPlay = parameters.getParameter ("t01")->getValue() != 0.0f;
            const bool gainInPlay = parameters.getParameter ("t02")->getValue() != 0.0f;
            const bool qInPlay = parameters.getParameter ("t03")->getValue() != 0.0f;

            const std::pair<const char*, bool> controls[] = { { "fc", centreInPlay }, { "q", qInPlay }, { "boostcut", gainInPlay } };

            for (auto [id, inPlay] : controls)
            {
                auto& parameter = *parameters.getParameter (id);

                if (inPlay && parameter.getValue() != 0.5f)
                    setAndNotify (parameter, 0.5f);
            }
        }

        // The flattening above took filter 0 from the parametric band too, and a
        // control that was already where the reset puts it sent no change to rebuild it.
        deriveUserEqualiser();

        resetting = 0;
    }
    else if (isNew (LM::listenSeq, Kind::listen))
    {
        if (! isMasterNow())
        {
            const auto mode = LM::toInt (values[LM::listenMode]);
            setAndNotifyFromLink ("yours", mode == 1 ? 1.0f : 0.0f);
            setAndNotifyFromLink ("target", mode == 2 ? 1.0f : 0.0f);
            setAndNotifyFromLink ("source", mode == 3 ? 1.0f : 0.0f);
        }
    }
    else if (isNew (LM::difficultySeq, Kind::difficulty))
    {
        if (! isMasterNow())
            setAndNotifyFromLink ("difficulty", values[LM::difficultyValue] / rangeEnd ("difficulty"));
    }
    else if (isNew (LM::schemeSeq, Kind::scheme))
    {
        if (! isMasterNow())
            setAndNotifyFromLink ("scheme", values[LM::schemeValue] / rangeEnd ("scheme"));
    }
    else if (isNew (LM::soloSeq, Kind::solo))
    {
        if (! isMasterNow())
            soloChannel = LM::toInt (values[LM::soloTarget]) - 1;
    }

    // The first new kind of the band switches, band gains and parametric band.
    if (isNew (LM::toggleSeq, Kind::toggle))
    {
        if (! isMasterNow())
        {
            const auto mask = LM::toInt (values[LM::toggleMask]);

            for (int i = 0; i < 10; ++i)
                setAndNotifyFromLink (toggleIDArray[i], (mask & (1 << i)) != 0 ? 1.0f : 0.0f);
        }
    }
    else if (isNew (LM::gainsSeq, Kind::gains))
    {
        const auto kind = LM::toInt (values[LM::gainsKind]);
        float gains[10];

        for (int i = 0; i < 10; ++i)
            gains[i] = heldGain (values[LM::bandGains + i]);

        if (kind == 0)
        {
            for (int i = 0; i < 10; ++i)
                if (std::isfinite (gains[i]))
                    targetValues[i] = gains[i];

            if (loadsTarget())
                for (int i = 0; i < 10; ++i)
                    loadTargetPeak (i, bandFrequencies[i], graphicQ, std::trunc (gains[i]));
        }
        else if (kind == 1 && mirrorsMaster())
        {
            if (! isMasterNow())
                for (int i = 0; i < 10; ++i)
                    setAndNotifyFromLink (sliderIDArray[i], gains[i] / 24.0f + 0.5f);

            // Played as this instance's own controls now show them: a band out of
            // play stays flat, as it does on the master, and filter 0 stays the
            // parametric band in that scheme.
            deriveUserEqualiser();
        }
    }
    else if (isNew (LM::parametricSeq, Kind::parametric))
    {
        const auto kind = LM::toInt (values[LM::parametricKind]);
        const auto centre = values[LM::paramFc];
        const auto gain = heldGain (values[LM::paramGain]);
        const auto q = values[LM::paramQ];

        if (kind == 0)
        {
            float* const target = targetValues + 10;
            const float received[] = { centre, gain, q };

            for (int i = 0; i < 3; ++i)
                if (std::isfinite (received[i]))
                    target[i] = received[i];

            if (loadsTarget())
                loadTargetPeak (0, centre, q, std::trunc (gain));
        }
        else if (kind == 1 && mirrorsMaster() && ! anyNaN ({ centre, gain, q }))
        {
            // The master's own lower limit, which also holds a centre of minus
            // infinity to 1; what stays infinite is refused by each write below.
            const auto master = isMasterNow();
            const auto position = std::max (1.0f, centre);

            auto setUnlessMaster = [this, master] (const char* id, float normalised)
            {
                if (! master && parameters.getParameter (id)->getValue() != normalised)
                    setAndNotifyFromLink (id, normalised);
            };

            setUnlessMaster ("fc", (position - 1.0f) / 100.0f);
            setUnlessMaster ("boostcut", (gain + 12.0f) / 24.0f);

            if (q >= 1.0f)
                setUnlessMaster ("q", (q - 2.0f) / 36.0f);

            // Played as this instance's controls now show them, as above.
            deriveUserEqualiser();
        }
    }
}

void TarvproAudioProcessor::setAndNotifyFromLink (juce::StringRef parameterID, float normalisedValue)
{
    // An infinity ends up at a range end, as the parameter would hold it; a NaN
    // has no place in the range at all.
    if (! std::isnan (normalisedValue))
        setAndNotify (parameterID, juce::jlimit (0.0f, 1.0f, normalisedValue));
}

void TarvproAudioProcessor::loadPeak (juce::IIRFilter& left, juce::IIRFilter& right, double frequency, double q, float decibels)
{
    // Centre and Q are loaded as received; what no peak filter can take leaves
    // the pair as it was, and a centre the rate cannot carry lets the audio through.
    const auto gainFactor = gainFactorFromDecibels (decibels);
    setPeakFilter (left, frequency, q, gainFactor);
    setPeakFilter (right, frequency, q, gainFactor);
}
