#include "TestSupport.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace tarv::test
{
    void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return done();

            pump (5);
        }

        return true;
    }

    bool runPendingMessages (int timeoutMs)
    {
        auto handled = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([handled] { *handled = true; });
        return pumpUntil ([handled] { return handled->load(); }, timeoutMs);
    }

    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (ranged->paramID == id)
                    return ranged;

        return nullptr;
    }

    void setParameter (juce::AudioProcessor& processor, const juce::String& id, float normalisedValue)
    {
        auto* p = findParameter (processor, id);
        jassert (p != nullptr);
        p->setValue (normalisedValue);
        p->sendValueChangedMessageToListeners (normalisedValue);
    }

    double measureGainDb (const juce::IIRFilter& filter, double sampleRate, double frequency)
    {
        juce::IIRFilter copy;
        copy.setCoefficients (filter.getCoefficients());

        const int settle = (int) sampleRate;       // one second to settle the state
        const int measure = (int) sampleRate / 2;
        std::vector<float> buffer ((size_t) (settle + measure));

        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / sampleRate);

        copy.processSamples (buffer.data(), (int) buffer.size());

        double sum = 0.0;
        for (int i = settle; i < settle + measure; ++i)
            sum += (double) buffer[(size_t) i] * buffer[(size_t) i];

        const double rms = std::sqrt (sum / measure);
        return juce::Decibels::gainToDecibels (rms * std::sqrt (2.0), -200.0);
    }

    ScopedWrapperType::ScopedWrapperType (juce::AudioProcessor::WrapperType type)
        : previous (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    }

    ScopedWrapperType::~ScopedWrapperType()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
    }
}
