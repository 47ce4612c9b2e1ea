#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace tarv::test
{
    /** Runs the message loop for `ms` milliseconds. */
    void pump (int ms);

    /** Runs the message loop until `done` holds or `timeoutMs` passes; returns `done()`. */
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000);

    /** Sets a parameter as the host would: normalised value, then the listeners. */
    void setParameter (juce::AudioProcessor& processor, const juce::String& id, float normalisedValue);

    /** The parameter with this id, or nullptr. */
    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id);

    /** Magnitude response of a filter at `frequency`, measured by running a sine through a copy. */
    double measureGainDb (const juce::IIRFilter& filter, double sampleRate, double frequency);

    /** Temporarily sets the wrapper type that the processor and editor see. */
    struct ScopedWrapperType
    {
        explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type);
        ~ScopedWrapperType();
        juce::AudioProcessor::WrapperType previous;
    };
}
