#include "../processor/PluginProcessor.h"

// Placeholder until the link lands: the server and connections exist and
// listen, nothing is sent or applied yet.

TarvproAudioProcessor::MasterConnectionServer::MasterConnectionServer (TarvproAudioProcessor& ownerProcessor)
    : owner (&ownerProcessor)
{
}

TarvproAudioProcessor::MasterConnectionServer::~MasterConnectionServer()
{
    stop();
    while (! connections.isEmpty())
        connections.removeLast();
}

juce::InterprocessConnection* TarvproAudioProcessor::MasterConnectionServer::createConnectionObject()
{
    return connections.add (new MasterConnection (owner));
}

TarvproAudioProcessor::MasterConnection::MasterConnection (TarvproAudioProcessor* ownerProcessor)
    : juce::InterprocessConnection (true, linkMagic), owner (ownerProcessor)
{
}

TarvproAudioProcessor::MasterConnection::~MasterConnection() { disconnect(); }
void TarvproAudioProcessor::MasterConnection::connectionMade() {}
void TarvproAudioProcessor::MasterConnection::connectionLost() {}
void TarvproAudioProcessor::MasterConnection::messageReceived (const juce::MemoryBlock&) {}

TarvproAudioProcessor::SlaveConnection::SlaveConnection()
    : juce::InterprocessConnection (true, linkMagic)
{
}

TarvproAudioProcessor::SlaveConnection::~SlaveConnection() { disconnect(); }
void TarvproAudioProcessor::SlaveConnection::connectionMade() {}
void TarvproAudioProcessor::SlaveConnection::connectionLost() {}
void TarvproAudioProcessor::SlaveConnection::messageReceived (const juce::MemoryBlock&) {}

void TarvproAudioProcessor::timerCallback() {}
void TarvproAudioProcessor::sendMesssages() {}

void TarvproAudioProcessor::prepareMessage()
{
    messages[0] = linkTag;
    std::fill (messages + 1, messages + messageSize, 0.0f);
    std::fill (messages + 1, messages + 10, 1.0f);
}

void TarvproAudioProcessor::finishMessage (int sequenceSlot)
{
    messages[sequenceSlot] = (float) ++messageSeq;
    sendMesssages();
}
