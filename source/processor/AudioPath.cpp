/*
 * Runs the plugin's audio. Pink noise or a looped file may replace the input, then the listener's
 * or the target's peak bank filters the first two channels, and non-finite samples are cleared
 * before output. processBlock chooses from the parameters on each block what is heard, and returns
 * unfiltered for the source, for channel 8 while it has slaves, or when another channel is soloed.
 */
#include "PluginProcessor.h"

#include <cmath>
#include <cstring>

void TarvproAudioProcessor::prepareToPlay (double, int)
{
    // A new sample rate changes every coefficient; the controls and the target
    // the listener was given still read the same.
    deriveUserEqualiser();
    deriveTargetEqualiser();
}

TarvproAudioProcessor::ListeningChoice TarvproAudioProcessor::heardListeningChoice() const noexcept
{
    // The source choice overrides the choice between yours and the target.
    if (LinkMessage::toInt (sourceParameter->getValue()) > 0)
        return ListeningChoice::source;

    return yoursParameter->getValue() > 0.0f ? ListeningChoice::yours : ListeningChoice::target;
}

// A non-finite sample from the host, a file or a filter pushed past the float
// range must not reach the output, nor stay in a filter's state.
bool TarvproAudioProcessor::clearNonFinite (float* samples, int numSamples) noexcept
{
    // A branch-free test of the exponent bits first, which vectorises:
    // blocks are nearly always clean.
    constexpr juce::uint32 exponent = 0x7f800000;
    juce::uint32 anyBad = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        juce::uint32 bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        // A NaN or infinity has every exponent bit set, so it sets anyBad; ORing rather than
        // branching lets the loop vectorise.
        anyBad |= (juce::uint32) ((bits & exponent) == exponent);
    }

    if (anyBad == 0)
        return false;

    // This slower pass runs only when the first pass found a bad sample.
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;

    return true;
}

void TarvproAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numIns = getTotalNumInputChannels();
    const auto numOuts = getTotalNumOutputChannels();
    const auto numChannels = juce::jmin (numOuts, buffer.getNumChannels());
    const auto n = buffer.getNumSamples();

    // Outputs with no matching input may hold stale data, so they are cleared.
    for (auto c = numIns; c < numOuts; ++c)
        if (c < buffer.getNumChannels())
            buffer.clear (c, 0, n);

    if (playPinkNoise.load())
    {
        for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
        {
            auto& generator = c == 0 ? *pinkLeft : *pinkRight;
            auto* out = buffer.getWritePointer (c);

            for (int j = 0; j < n; ++j)
                out[j] = generator.process();
        }
    }

    // If the file is being swapped, this block plays no file rather than wait on the lock.
    const juce::SpinLock::ScopedTryLockType fileAccess (fileLock);
    const auto length = fileAccess.isLocked() ? fileLength.load() : 0;

    if (length != 0 && playFile.load() != 0 && numChannels > 0)
    {
        const auto* left = fileLeft.load();
        const auto* right = fileRight.load();
        auto position = filePosition.load();

        if (left != nullptr && right != nullptr)
        {
            auto* out0 = buffer.getWritePointer (0);
            auto* out1 = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

            for (int j = 0; j < n; ++j)
            {
                // The position advances before each read, so filePosition holds the last sample
                // played. Example: with length 4, position 3 becomes 4 and wraps to 0.
                if (++position >= length)
                    position = 0;

                if (out1 != nullptr)
                {
                    out0[j] = left[position];
                    out1[j] = right[position];
                }
                else
                {
                    // A single output hears the average of both file channels.
                    out0[j] = (left[position] + right[position]) * 0.5f;
                }
            }

            filePosition = position;
        }
    }

    // Only channels from firstUncheckedChannel on are checked here, since the filtering path has
    // already checked the first two.
    auto finish = [&] (int firstUncheckedChannel = 0)
    {
        for (int c = firstUncheckedChannel; c < numChannels; ++c)
            clearNonFinite (buffer.getWritePointer (c), n);
    };

    const auto channelId = LinkMessage::toInt (channelIdValue->load());

    if (channelId == 8 && LinkMessage::toInt (numSlavesValue->load()) > 0)
        return finish();

    const auto heard = heardListeningChoice();

    if (heard == ListeningChoice::source)
        return finish();

    const bool hearYours = heard == ListeningChoice::yours;
    auto& left = hearYours ? yoursLeft : targetLeft;
    auto& right = hearYours ? yoursRight : targetRight;

    const auto solo = soloChannel.load();

    if (solo >= 0 && solo != channelId)
    {
        for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
            buffer.clear (c, 0, n);

        return finish();
    }

    const auto scheme = LinkMessage::toInt (schemeValue->load());
    // Scheme 1 uses a single peak (element 0), scheme 0 uses ten bands, and any other scheme
    // leaves the audio unfiltered.
    const int numBands = scheme == 1 ? 1 : (scheme == 0 ? 10 : 0);

    for (int i = 0; i < numBands; ++i)
    {
        if (numChannels > 0)
            left[i]->processSamples (buffer.getWritePointer (0), n);

        if (numChannels > 1)
            right[i]->processSamples (buffer.getWritePointer (1), n);
    }

    // A filter whose state ran away would keep emitting garbage: start it afresh.
    for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
    {
        // Resetting clears the runaway state, so later blocks start clean.
        if (clearNonFinite (buffer.getWritePointer (c), n))
        {
            auto& bank = c == 0 ? left : right;

            for (int i = 0; i < numBands; ++i)
                bank[i]->reset();
        }
    }

    finish (2);
}
