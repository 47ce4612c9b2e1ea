#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

#include "Pink.h"
#include "../link/LinkMessage.h"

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

        /** Listens on 127.0.0.1 at this port; false when the port cannot be had. */
        bool listenOn (int port);

        /** Deletes the connections whose peer went away at least one tick ago, so
            a long session of masters coming and going does not pile them up. */
        void removeEndedConnections();

    protected:
        juce::InterprocessConnection* createConnectionObject() override;

    private:
        // The accept thread appends while the message thread prunes.
        juce::CriticalSection connectionsLock;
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

    private:
        friend class MasterConnectionServer;
        bool made = false;       // connectionMade has arrived: the accept thread is done with it
        bool endedBefore = false; // found ended at the previous tick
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

    /** Derives the whole user's equaliser from the current parameters in the
        current scheme, at the current sample rate (nothing before there is one).
        Runs on whichever thread restores, prepares, starts an exercise or changes
        the scheme; the target is left alone. */
    void deriveUserEqualiser();

    /** Sends the outgoing message buffer to every connected slave (master only). */
    void sendMesssages();

    /** Applies one received link message. Virtual so that a test can watch
        what an instance receives. */
    virtual void handleMessage (const float* values, size_t count);

    /** Sets one filter's coefficients to a peak at the current sample rate.
        A centre at or above half the rate, or a peak this rate cannot make
        stable, makes the filter let the audio through; inputs that no rate can
        take (no sample rate, a NaN, a value at or below 0) leave it as it was. */
    void setPeakFilter (juce::IIRFilter& filter, double frequency, double q, float gainFactor);

    /** The window's sliders by index: 0..9 the band gains, 10 the centre (in
        100 Hz), 11 the boost/cut (dB), 12 the Q (in tenths). */
    static constexpr int numControls = 13;

    /** A control's range in its own units, which its parameter and its slider take. */
    struct ControlRange
    {
        float start, end;
    };

    static constexpr ControlRange controlRange (int control) noexcept
    {
        return control == 10 ? ControlRange { 1.0f, 101.0f }
             : control == 12 ? ControlRange { 2.0f, 38.0f }
                             : ControlRange { -12.0f, 12.0f };
    }

    /** The step of a control at a difficulty level ("Easy" 0 .. "Crazy" 3; any
        other level counts as "Easy"), in the control's own units. */
    static int controlStep (int control, int level) noexcept;

    /** A control's value as its slider shows it at a level: on the level's step,
        counted from the bottom of the control's range, rounded as the slider
        rounds. What is heard, shown, sent to a slave and graded. */
    static float onStep (int control, float value, int level) noexcept;

    /** What a control plays now: its parameter's value on the step of the
        current level. Any thread. */
    float playedValue (int control) const noexcept;

    /** The difficulty level the parameter holds; inside a listener of the
        parameter already the new one. Any thread. */
    int currentLevel() const noexcept;
    /** The scheme the parameter holds, read the same way. */
    int currentScheme() const noexcept;

    /** Writes the current scheme's controls, as they are played at `level`, into
        the outgoing message as the master user's equaliser (gains or parametric,
        kind 1), and returns that kind's sequence slot (-1 for no such scheme).
        The caller holds `messageLock` and finishes the message. */
    int writeShownControls (int scheme, int level);

    /** The peak's linear gain for a gain in dB: 10^(dB/20), exactly 1 at 0 dB. */
    static float gainFactorFromDecibels (float decibels) noexcept;

    /** Replaces NaN and infinite samples with 0; true when there were any. */
    static bool clearNonFinite (float* samples, int numSamples) noexcept;

    /** Sets a parameter's normalised value and notifies its listeners, as own code does. */
    static void setAndNotify (juce::RangedAudioParameter& parameter, float normalisedValue);
    void setAndNotify (juce::StringRef parameterID, float normalisedValue);

    /** The text of a parameter's value in a saved state: a whole number with one
        decimal ("-12.0"), others in fixed notation with 20 decimals below 0.0001,
        one fewer from each power of ten up ("0.2500000000000000" from 0.1), 10 from
        10000; 0 and magnitudes from 1e6 up or at most 1e-5 as the framework writes
        them ("0.0", "1.0e7"). `value` must be finite. */
    static juce::String valueToStateText (double value);

    /** The versions of the sound, in the order of the window's listening buttons. */
    enum class ListeningChoice
    {
        yours,
        target,
        source
    };

    /** What the audio path plays: "source" on wins, then "yours"; with neither,
        the target, whatever "target" holds. */
    ListeningChoice heardListeningChoice() const noexcept;

    /** The real value of a parameter in the tree, truncated toward zero. */
    int intParameter (juce::StringRef parameterID) const;

    /** Building a message: a builder holds `messageLock` from prepareMessage (or
        from its own first write into `messages`) until finishMessage has returned,
        e.g. with a juce::ScopedLock, so that two threads never mix their messages:

            const juce::ScopedLock lock (processor.messageLock);
            processor.prepareMessage();
            processor.messages[LinkMessage::schemeValue] = 1.0f;
            processor.finishMessage (LinkMessage::schemeSeq);

        prepareMessage writes the slots every message starts with: the tag, zeros,
        and 1.0 in the channel mask. */
    void prepareMessage();
    /** Takes the next sequence number into the given slot (and into a second
        kind's slot of the same message, when given) and sends the buffer. */
    void finishMessage (int sequenceSlot, int secondSequenceSlot = -1);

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
    /** A send that a peer does not take within this time ends that connection. */
    static constexpr int linkSendTimeoutMs = 250;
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
    float messages[LinkMessage::size] {};

    /** Guards `messages` and `messageSeq` between the threads that build messages. */
    juce::CriticalSection messageLock;

private:
    //==============================================================================
    void raiseEditorFlag (std::atomic<bool> TarvproAudioProcessorEditor::*flag);
    void keepParametersTheStateLacks (juce::ValueTree& state);

    // The parameters' indices, in the order the layout creates them.
    static constexpr int firstBandGainIndex = 0;
    static constexpr int firstBandSwitchIndex = 10;
    static constexpr int difficultyIndex = 23;
    static constexpr int yoursIndex = 24;
    static constexpr int targetIndex = 25;
    static constexpr int sourceIndex = 26;
    static constexpr int channelIdIndex = 27;
    static constexpr int numSlavesIndex = 28;
    static constexpr int schemeIndex = 29;
    static constexpr int fcIndex = 30;
    static constexpr int boostCutIndex = 31;
    static constexpr int qIndex = 32;

    /** The listener's reaction to one change; the filter part is skipped when the
        audio thread has already done it. Message thread only. */
    void reactToChange (int parameterIndex, float newValue, bool updateFilters);
    /** The control value a slider would show for a normalised value of its
        parameter: the parameter's own whole unit, then the level's step. */
    float shownFromNormalised (int control, float normalised, int level) const noexcept;
    /** Whether the window's control of this parameter is in the middle of a
        change gesture: a change inside one is the listener's own. */
    bool isInGesture (int parameterIndex) const noexcept;
    /** The filter part of a change: lock-free apart from the filters' own locks. */
    void updateFiltersForChange (int parameterIndex, float newValue);
    /** Runs, on the message thread, the changes reported on other threads. */
    void reactToPendingChanges();
    void disconnectSlaves();
    void pushWholeState();
    /** Sets a parameter from a received message: NaN is refused, other values,
        infinities too, are held to 0..1 as the parameter itself would hold them. */
    void setAndNotifyFromLink (juce::StringRef parameterID, float normalisedValue);
    /** Loads a received peak into a pair of filters, as setPeakFilter sets each. */
    void loadPeak (juce::IIRFilter& left, juce::IIRFilter& right, double frequency, double q, float decibels);
    /** Loads a peak into one element of both target banks, as loadPeak does, and
        remembers it for the next sample rate. */
    void loadTargetPeak (int element, double frequency, double q, float decibels);
    /** Computes every target element given so far again, at the current sample rate. */
    void deriveTargetEqualiser();

    /** What an element of the target banks was last given. */
    struct GivenPeak
    {
        double frequency = 0.0, q = 0.0;
        float decibels = 0.0f;
        bool given = false; // false until a reset or a target reaches it
    };
    GivenPeak targetGiven[10];
    // Orders a received target against its recomputation in prepareToPlay, which
    // runs on the thread that prepares playback. Never taken by the audio thread.
    juce::CriticalSection targetLock;

    // Changes reported on a thread other than the message thread, one bit per
    // parameter index, taken up by `pendingChangeTimer`.
    std::atomic<juce::uint64> pendingChanges { 0 };
    // Where the next tick's connection attempts begin when a tick ran out of time.
    int firstConnectionToTry = 0;
    // True while the timer pushes the whole state: the values are not new, so
    // the window has nothing to rebuild. Message thread only.
    bool pushingState = false;

    // Parameters whose window control has begun a change gesture and not yet
    // ended it, one bit per index. A host never begins one.
    std::atomic<juce::uint64> gestures { 0 };

    // The parameter objects the filters and the messages read, looked up once:
    // each control's, each band's switch, and the difficulty.
    juce::RangedAudioParameter* controlParameters[numControls] {};
    juce::RangedAudioParameter* switchParameters[10] {};
    juce::RangedAudioParameter* difficultyParameter = nullptr;

    // Parameter values the audio thread reads every block, looked up once.
    std::atomic<float>* channelIdValue = nullptr;
    std::atomic<float>* numSlavesValue = nullptr;
    std::atomic<float>* schemeValue = nullptr;
    juce::RangedAudioParameter* sourceParameter = nullptr;
    juce::RangedAudioParameter* yoursParameter = nullptr;
    // The filters read the scheme from the parameter itself: its listeners,
    // this processor among them, hear of a change before the tree's value has it.
    juce::RangedAudioParameter* schemeParameter = nullptr;

    // Held by the audio thread while it plays the file (it only ever tries, and
    // skips the file for a block when it cannot have it) and by installFile while
    // it swaps buffers: the length and the pointers a block uses always belong
    // together, and a replaced pair is never freed while a block reads it.
    juce::SpinLock fileLock;

    /** Polls for changes that arrived on other threads; lives last, goes first. */
    struct PendingChangeTimer : public juce::Timer
    {
        explicit PendingChangeTimer (TarvproAudioProcessor& p) : owner (p) { startTimer (10); }
        ~PendingChangeTimer() override { stopTimer(); }
        void timerCallback() override { owner.reactToPendingChanges(); }
        TarvproAudioProcessor& owner;
    };
    PendingChangeTimer pendingChangeTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvproAudioProcessor)
};
