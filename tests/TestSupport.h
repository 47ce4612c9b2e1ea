#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace tarv::test
{
    /** The graphic bands' centres in Hz and their Q, written out here rather than
        read from the processor, so that a changed table in the code shows. */
    inline constexpr double bandCentres[10] = { 31.75, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };
    inline constexpr double graphicQ = 1.414213562373095;

    /** Runs the message loop for `ms` milliseconds. */
    void pump (int ms);

    /** Runs the message loop until `done` holds or `timeoutMs` passes; returns `done()`.
        The default deadline is long: it only runs out when the test fails, and a
        busy machine can hold the link's threads back for seconds. */
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 20000);

    /** Runs the message loop until every message posted before the call (clicks,
        asynchronous slider updates) has been handled: the queue keeps its order.
        False when that takes longer than the deadline. */
    bool runPendingMessages (int timeoutMs = 20000);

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
