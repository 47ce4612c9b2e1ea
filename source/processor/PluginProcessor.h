#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

#include "Pink.h"

class TarvproAudioProcessorEditor;

/** The audio processor of one instance: parameters, the two equalisers, the
    programme material of the standalone application, saved state, and the
    loopback link between a master instance and its slaves.
*/
class TarvproAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorParameter::Listener,
                              public juce::Timer
{
public:
    //==============================================================================
    class MasterConnection;

    /** Accepts the master's connections on this instance's link port. */
    class MasterConnectionServer : public juce::InterprocessConnectionServer
    {
    public:
        explicit MasterConnectionServer (TarvproAudioProcessor& ownerProcessor);
        ~MasterConnectionServer() override;

        juce::OwnedArray<MasterConnection> connections;
        TarvproAudioProcessor* owner = nullptr;

    protected:
        juce::InterprocessConnection* createConnectionObject() override;
    };

    /** The receiving end of one link connection: hands each message to the processor. */
    class MasterConnection : public juce::InterprocessConnection
    {
    public:
        explicit MasterConnection (TarvproAudioProcessor* ownerProcessor);
        ~MasterConnection() override;

        void connectionMade() override;
        void connectionLost() override;
        void messageReceived (const juce::MemoryBlock& message) override;

        TarvproAudioProcessor* owner = nullptr;
    };

    /** The master's outgoing connection to one slave; slaves never answer. */
    class SlaveConnection : public juce::InterprocessConnection
    {
    public:
        SlaveConnection();
        ~SlaveConnection() override;

        void connectionMade() override;
        void connectionLost() override;
        void messageReceived (const juce::MemoryBlock& message) override;
    };

    //==============================================================================
    TarvproAudioProcessor();
    ~TarvproAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    void timerCallback() override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Recomputes the user's equaliser after a change of band or parametric value. */
    void updateFilterSettings (int index, float normalisedValue);

    /** Sends the outgoing message buffer to every connected slave (master only). */
    void sendMesssages();

    /** Applies one received link message. */
    void handleMessage (const float* values, size_t count);

    /** Sets one filter's coefficients to a peak at the current sample rate.
        Inputs the filter design cannot take leave the filter as it was. */
    void setPeakFilter (juce::IIRFilter& filter, double frequency, double q, float gainFactor);

    /** Sets a parameter's normalised value and notifies its listeners, as own code does. */
    static void setAndNotify (juce::RangedAudioParameter& parameter, float normalisedValue);
    void setAndNotify (const juce::String& parameterID, float normalisedValue);

    /** The real value of a parameter in the tree, truncated toward zero. */
    int intParameter (const juce::String& parameterID) const;

    /** Writes the slots that every message starts with: the tag, zeros, and 1.0 in the channel mask. */
    void prepareMessage();
    /** Takes the next sequence number into the given slot and sends the buffer. */
    void finishMessage (int sequenceSlot);

    /** Installs a newly decoded file for playback and releases the pair it replaces.
        Both arrays must come from std::malloc/std::calloc; the processor owns them. */
    void installFile (float* left, float* right, juce::uint64 length);

    /** The link port this instance listens on, or -1 when every port was taken. */
    int getLinkPort() const;

    //==============================================================================
    static const juce::String sliderIDArray[13];
    static const juce::String sliderNameArray[10];
    static const juce::String toggleIDArray[13];
    static const juce::String toggleNameArray[13];
    static const juce::String guiIDArray[4];
    static const juce::String guiNameArray[4];
    static const juce::String guiNameArray_iPhone[4];

    static constexpr int numParameters = 34;
    static constexpr int firstLinkPort = 28301;
    static constexpr int numLinkPorts = 10;
    static constexpr int numSlaveConnections = 9;
    static constexpr int linkTimeoutMs = 500;
    static constexpr float linkTag = -54321.0f;
    static constexpr int messageSize = 40;
    /** Frame header of every link message; the same in every instance of every build. */
    static constexpr juce::uint32 linkMagic = 0x54525651; // 'TRVQ'
    static constexpr double graphicQ = 1.414213562373095;
    static const float bandFrequencies[10];

    //==============================================================================
    // Shared with the editor and the link; the audio thread reads the atomics.
    std::atomic<bool> playPinkNoise { false };
    juce::AudioProcessorValueTreeState parameters;
    float targetValues[13] {};
    std::atomic<juce::uint64> fileLength { 0 };
    std::atomic<juce::uint64> filePosition { 0 };
    std::atomic<juce::int64> playFile { 0 };
    std::atomic<float*> fileLeft { nullptr };
    std::atomic<float*> fileRight { nullptr };
    std::unique_ptr<juce::IIRFilter> yoursLeft[10], yoursRight[10], targetLeft[10], targetRight[10];
    int messageSeq = 3333;
    int resetting = 0;
    std::atomic<int> soloChannel { -1 };
    int exerciseChannel = 0;
    float lastSeq[8] {};
    std::unique_ptr<Pink> pinkLeft, pinkRight;
    juce::OwnedArray<SlaveConnection> slaveConnections;
    MasterConnectionServer linkServer;
    bool isMaster = false;
    float messages[40] {};

    /** Guards `messages` and `messageSeq` between the threads that build messages. */
    juce::CriticalSection messageLock;

private:
    //==============================================================================
    void raiseEditorFlag (std::atomic<bool> TarvproAudioProcessorEditor::*flag);
    void keepParametersTheStateLacks (juce::ValueTree& state);

    // Parameter values the audio thread reads every block, looked up once.
    std::atomic<float>* channelIdValue = nullptr;
    std::atomic<float>* numSlavesValue = nullptr;
    std::atomic<float>* schemeValue = nullptr;
    juce::RangedAudioParameter* sourceParameter = nullptr;
    juce::RangedAudioParameter* yoursParameter = nullptr;

    // Held by the audio thread while it plays the file (it only ever tries, and
    // skips the file for a block when it cannot have it) and by installFile while
    // it swaps buffers: the length and the pointers a block uses always belong
    // together, and a replaced pair is never freed while a block reads it.
    juce::SpinLock fileLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvproAudioProcessor)
};
