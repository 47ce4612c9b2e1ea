#pragma once

#include "editor/PluginEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <mutex>
#include <vector>

namespace tarv::test
{
    /** Sets (or, with `unset`, removes) an environment variable until the end of the scope. */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* name, const juce::String& value, bool unset = false);
        ~ScopedEnvironment();

    private:
        std::string name;
        bool hadValue = false;
        std::string previous;
    };

    /** A deterministic test signal: channel c is a sine of 220 x (c + 1) Hz at 44.1 kHz, amplitude 0.5. */
    juce::AudioBuffer<float> makeSignal (int numChannels, int length);

    /** Writes `samples` with JUCE's writer for `format`; returns false when no writer could be made. */
    bool writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& samples,
                         int bitsPerSample, int qualityIndex = 0);

    /** The committed MP3 fixture (half a second, 440 Hz left, 880 Hz right). */
    juce::File mp3Fixture();

    /** A small HTTP/1.1 server on 127.0.0.1 for the update check and the downloads:
        it answers each path with a chosen reply and records every request. */
    class LoopbackHttpServer : private juce::Thread
    {
    public:
        struct Reply
        {
            int status = 200;
            juce::MemoryBlock body;
            juce::int64 declaredLength = -1; // a Content-Length other than the body's, to cut a transfer short
        };

        struct Request
        {
            juce::String method, path, body;
            std::map<juce::String, juce::String> headers; // names in lower case
        };

        LoopbackHttpServer();
        ~LoopbackHttpServer() override;

        juce::String baseUrl() const;
        void setReply (const juce::String& path, Reply reply);
        void setReply (const juce::String& path, int status, const juce::String& body);
        std::vector<Request> takeRequests();

    private:
        void run() override;
        void serve (int connection);

        int listener = -1;
        int port = 0;
        std::mutex lock;
        struct Stored
        {
            int status = 404;
            std::string body;
            juce::int64 declaredLength = -1;
        };

        std::map<juce::String, Stored> replies; // bytes held as std::string: juce::MemoryBlock cannot copy an empty block cleanly
        std::vector<Request> requests;
    };

    /** A loopback port with nothing listening on it. */
    int closedLoopbackPort();

    /** One entry of a hand-made zip archive: any path, a file or a symbolic link. */
    struct ZipItem
    {
        juce::String path;
        juce::String content; // a link's target when `link` is set
        bool link = false;
        bool executable = false;
    };

    /** Writes an uncompressed zip archive byte by byte, so that a test can put into
        it what no well-behaved tool would (paths outside, links, repeated names). */
    juce::MemoryBlock makeStoredZip (const std::vector<ZipItem>& items);
}
