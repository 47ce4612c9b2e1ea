/*
 * Sets up one processor instance: a stereo bus layout, the parameter tree, the user's and target's
 * filter banks, two pink-noise sources, cached parameter pointers, parameter listeners, the
 * outgoing slave connections and the incoming link port. The destructor stops the timer first,
 * then releases filters, noise sources and file buffers. installFile swaps the decoded file under
 * fileLock, and frees the replaced pair only after the lock is released.
 */
#include "PluginProcessor.h"
#include "../editor/PluginEditor.h"

#include <cstdlib>

TarvproAudioProcessor::TarvproAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("state"), createParameterLayout()),
      linkServer (*this)
{
    soloChannel = -1;
    exerciseChannel = 0;

    // One filter per band for each side of both equalisers: user and target, left and right.
    for (int i = 0; i < 10; ++i)
    {
        yoursLeft[i] = std::make_unique<juce::IIRFilter>();
        yoursRight[i] = std::make_unique<juce::IIRFilter>();
        targetLeft[i] = std::make_unique<juce::IIRFilter>();
        targetRight[i] = std::make_unique<juce::IIRFilter>();
    }

    playPinkNoise = false;
    fileLength = 0;
    filePosition = 0;
    playFile = 0;

    pinkLeft = std::make_unique<Pink>();
    pinkRight = std::make_unique<Pink>();

    fileLeft = nullptr;
    fileRight = nullptr;

    resetting = 0;
    std::fill (std::begin (lastSeq), std::end (lastSeq), 0.0f);

    // Raw value pointers and parameter objects are looked up once here, so the audio thread never
    // searches the tree by ID.
    channelIdValue = parameters.getRawParameterValue ("channelid");
    numSlavesValue = parameters.getRawParameterValue ("numslaves");
    schemeValue = parameters.getRawParameterValue ("scheme");
    sourceParameter = parameters.getParameter (guiIDArray[3]);
    yoursParameter = parameters.getParameter (guiIDArray[1]);
    schemeParameter = parameters.getParameter ("scheme");
    difficultyParameter = parameters.getParameter (guiIDArray[0]);

    // Indices follow sliderIDArray: 0..9 are the bands, 10..12 are centre, boost/cut and Q.
    for (int k = 0; k < numControls; ++k)
        controlParameters[k] = parameters.getParameter (sliderIDArray[k]);

    for (int i = 0; i < 10; ++i)
        switchParameters[i] = parameters.getParameter (toggleIDArray[i]);

    // Every parameter but t11..t13, which drive nothing.
    juce::StringArray listened { "numslaves", "yours", "channelid", "scheme" };

    // The comma operator adds each band's gain ID and its switch ID in the same step.
    for (int i = 0; i < 10; ++i)
        listened.add (sliderIDArray[i]), listened.add (toggleIDArray[i]);

    listened.addArray (juce::StringArray { "difficulty", "target", "source", "fc", "boostcut", "q", "gain" });

    // An ID the tree does not know yields null and is skipped.
    for (auto& id : listened)
        if (auto* parameter = parameters.getParameter (id))
            parameter->addListener (this);

    for (int k = 0; k < numSlaveConnections; ++k)
        slaveConnections.add (new SlaveConnection());

    // Tries ports 28301..28310 in turn and keeps the first that binds; when none binds,
    // getLinkPort reports -1.
    for (int port = firstLinkPort; port < firstLinkPort + numLinkPorts; ++port)
        if (linkServer.listenOn (port))
            break;

    startTimer (500);
    isMaster = false;
    messageSeq = 3333;
}

TarvproAudioProcessor::~TarvproAudioProcessor()
{
    // Stopping the timer first keeps timerCallback from running on a processor that is being torn
    // down.
    stopTimer();

    for (int i = 0; i < 10; ++i)
    {
        yoursLeft[i].reset();
        yoursRight[i].reset();
        targetLeft[i].reset();
        targetRight[i].reset();
    }

    pinkLeft.reset();
    pinkRight.reset();

    // exchange clears the atomic before the free, so no pointer to released memory remains.
    // std::free matches the malloc/calloc ownership that installFile requires.
    std::free (fileLeft.exchange (nullptr));
    std::free (fileRight.exchange (nullptr));

    // linkServer, then slaveConnections, go with the members in reverse order.
}

//==============================================================================
const juce::String TarvproAudioProcessor::getName() const { return "TARV Pro"; }
void TarvproAudioProcessor::releaseResources() {}
bool TarvproAudioProcessor::supportsDoublePrecisionProcessing() const { return false; }
double TarvproAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TarvproAudioProcessor::acceptsMidi() const { return false; }
bool TarvproAudioProcessor::producesMidi() const { return false; }
bool TarvproAudioProcessor::hasEditor() const { return true; }
int TarvproAudioProcessor::getNumPrograms() { return 1; }
int TarvproAudioProcessor::getCurrentProgram() { return 0; }
void TarvproAudioProcessor::setCurrentProgram (int) {}
const juce::String TarvproAudioProcessor::getProgramName (int) { return {}; }
void TarvproAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* TarvproAudioProcessor::createEditor()
{
    return new TarvproAudioProcessorEditor (*this);
}

bool TarvproAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto numIn = layouts.inputBuses.isEmpty() ? 0 : layouts.getMainInputChannels();
    const auto numOut = layouts.outputBuses.isEmpty() ? 0 : layouts.getMainOutputChannels();

    // Accepts mono or stereo input with up to two outputs, including none. For example, 2 in / 0
    // out passes, while 0 in or 3 out fails.
    return (numIn == 1 || numIn == 2) && numOut <= 2;
}

//==============================================================================
void TarvproAudioProcessor::setAndNotify (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    // setValue alone does not tell listeners; the second call gives them the same notification a
    // user edit would.
    parameter.setValue (normalisedValue);
    parameter.sendValueChangedMessageToListeners (normalisedValue);
}

void TarvproAudioProcessor::setAndNotify (juce::StringRef parameterID, float normalisedValue)
{
    // An unknown ID changes nothing.
    if (auto* parameter = parameters.getParameter (parameterID))
        setAndNotify (*parameter, normalisedValue);
}

int TarvproAudioProcessor::intParameter (juce::StringRef parameterID) const
{
    // Reads the tree's real value rather than the normalised one. An unknown ID gives 0.
    if (auto* value = parameters.getRawParameterValue (parameterID))
        return LinkMessage::toInt (value->load());

    return 0;
}

int TarvproAudioProcessor::getLinkPort() const
{
    return linkServer.getBoundPort();
}

//==============================================================================
void TarvproAudioProcessor::installFile (float* left, float* right, juce::uint64 length)
{
    float* oldLeft = nullptr;
    float* oldRight = nullptr;

    {
        const juce::SpinLock::ScopedLockType hold (fileLock);

        // Position and length reset under the lock, so a block never pairs new pointers with the
        // old length. If either array is null, the length stays 0 and nothing is read.
        filePosition = 0;
        fileLength = 0;
        playFile = 1;
        oldLeft = fileLeft.exchange (left);
        oldRight = fileRight.exchange (right);

        if (left != nullptr && right != nullptr)
            fileLength = length;
    }

    // Freed after the lock is released, which keeps the spin that the audio thread may contend on
    // short.
    std::free (oldLeft);
    std::free (oldRight);
}
