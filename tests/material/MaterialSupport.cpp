#include "MaterialSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

namespace tarv::test
{
    ScopedEnvironment::ScopedEnvironment (const char* n, const juce::String& value, bool unset) : name (n)
    {
        if (const char* old = std::getenv (n))
        {
            hadValue = true;
            previous = old;
        }

        if (unset)
            ::unsetenv (n);
        else
            ::setenv (n, value.toRawUTF8(), 1);
    }

    ScopedEnvironment::~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv (name.c_str(), previous.c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    //==============================================================================
    juce::AudioBuffer<float> makeSignal (int numChannels, int length)
    {
        juce::AudioBuffer<float> buffer (numChannels, length);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (c + 1) * i / 44100.0));

        return buffer;
    }

    bool writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& samples,
                         int bitsPerSample, int qualityIndex)
    {
        file.deleteFile();
        auto out = file.createOutputStream();

        if (out == nullptr)
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.get(), 44100.0,
                                                                                 (unsigned int) samples.getNumChannels(),
                                                                                 bitsPerSample, {}, qualityIndex));
        if (writer == nullptr)
            return false;

        out.release();
        return samples.getNumSamples() == 0
            || writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    juce::File mp3Fixture()
    {
        return juce::File (TARV_MATERIAL_FIXTURES).getChildFile ("tone.mp3");
    }

    //==============================================================================
    LoopbackHttpServer::LoopbackHttpServer() : juce::Thread ("loopback http")
    {
        // curl would send loopback requests through a proxy named in the environment.
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv ("NO_PROXY", "127.0.0.1,localhost", 1);

        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;

        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (listener, 8) == 0)
        {
            socklen_t size = sizeof (address);
            ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &size);
            port = ntohs (address.sin_port);
        }

        startThread();
    }

    LoopbackHttpServer::~LoopbackHttpServer()
    {
        stopThread (5000);
        ::close (listener);
    }

    juce::String LoopbackHttpServer::baseUrl() const
    {
        return "http://127.0.0.1:" + juce::String (port);
    }

    void LoopbackHttpServer::setReply (const juce::String& path, Reply reply)
    {
        const std::lock_guard<std::mutex> guard (lock);
        replies[path] = { reply.status, std::string (static_cast<const char*> (reply.body.getData()), reply.body.getSize()),
                          reply.declaredLength };
    }

    void LoopbackHttpServer::setReply (const juce::String& path, int status, const juce::String& body)
    {
        setReply (path, { status, juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()) });
    }

    std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::takeRequests()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::exchange (requests, {});
    }

    void LoopbackHttpServer::run()
    {
        while (! threadShouldExit())
        {
            pollfd waiting { listener, POLLIN, 0 };

            if (::poll (&waiting, 1, 50) <= 0)
                continue;

            const int connection = ::accept (listener, nullptr, nullptr);

            if (connection >= 0)
            {
                serve (connection);
                ::close (connection);
            }
        }
    }

    void LoopbackHttpServer::serve (int connection)
    {
        timeval timeout { 5, 0 };
        ::setsockopt (connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

        std::string received;
        char buffer[4096];

        auto receiveMore = [&]
        {
            const auto n = ::recv (connection, buffer, sizeof (buffer), 0);

            if (n > 0)
                received.append (buffer, (size_t) n);

            return n > 0;
        };

        while (received.find ("\r\n\r\n") == std::string::npos)
            if (received.size() > (1 << 20) || ! receiveMore())
                return;

        const auto headerEnd = received.find ("\r\n\r\n");
        auto lines = juce::StringArray::fromLines (juce::String (received.substr (0, headerEnd)));

        Request request;
        const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
        request.method = requestLine[0];
        request.path = requestLine[1];

        for (int i = 1; i < lines.size(); ++i)
            request.headers[lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase()]
                = lines[i].fromFirstOccurrenceOf (":", false, false).trim();

        const auto bodyLength = (size_t) request.headers["content-length"].getLargeIntValue();

        while (received.size() < headerEnd + 4 + bodyLength)
            if (! receiveMore())
                break;

        request.body = juce::String (received.substr (headerEnd + 4, bodyLength));

        Stored reply;

        {
            const std::lock_guard<std::mutex> guard (lock);
            requests.push_back (request);

            if (auto found = replies.find (request.path); found != replies.end())
                reply = found->second;
        }

        const auto declared = reply.declaredLength >= 0 ? reply.declaredLength : (juce::int64) reply.body.size();
        const auto head = "HTTP/1.1 " + juce::String (reply.status) + (reply.status == 200 ? " OK" : " Error")
                        + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + juce::String (declared)
                        + "\r\nConnection: close\r\n\r\n";

        ::send (connection, head.toRawUTF8(), head.getNumBytesAsUTF8(), MSG_NOSIGNAL);

        if (! reply.body.empty())
            ::send (connection, reply.body.data(), reply.body.size(), MSG_NOSIGNAL);
    }

    int closedLoopbackPort()
    {
        const int s = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        socklen_t size = sizeof (address);
        ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &size);
        ::close (s);
        return ntohs (address.sin_port);
    }

    //==============================================================================
    namespace
    {
        juce::uint32 crc32 (const void* data, size_t size)
        {
            juce::uint32 crc = 0xffffffff;
            auto* bytes = static_cast<const juce::uint8*> (data);

            for (size_t i = 0; i < size; ++i)
            {
                crc ^= bytes[i];

                for (int k = 0; k < 8; ++k)
                    crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
            }

            return ~crc;
        }
    }

    juce::MemoryBlock makeStoredZip (const std::vector<ZipItem>& items)
    {
        juce::MemoryOutputStream out;
        juce::MemoryOutputStream directory;

        for (const auto& item : items)
        {
            const auto offset = (juce::uint32) out.getPosition();
            const auto name = item.path.toStdString();
            const auto content = item.content.toStdString();
            const auto crc = crc32 (content.data(), content.size());
            const juce::uint32 mode = item.link ? 0120777u : (item.executable ? 0100755u : 0100644u);

            auto writeCommon = [&] (juce::MemoryOutputStream& s)
            {
                s.writeShort (10);                      // version needed
                s.writeShort (0);                       // flags
                s.writeShort (0);                       // stored
                s.writeShort (0);                       // time
                s.writeShort ((short) (1 << 5 | 1));    // date
                s.writeInt ((int) crc);
                s.writeInt ((int) content.size());
                s.writeInt ((int) content.size());
                s.writeShort ((short) name.size());
                s.writeShort (0);                       // extra
            };

            out.writeInt (0x04034b50);
            writeCommon (out);
            out.write (name.data(), name.size());
            out.write (content.data(), content.size());

            directory.writeInt (0x02014b50);
            directory.writeShort (0x0314);              // made by: Unix
            writeCommon (directory);
            directory.writeShort (0);                   // comment
            directory.writeShort (0);                   // disk
            directory.writeShort (0);                   // internal attributes
            directory.writeInt ((int) (mode << 16));
            directory.writeInt ((int) offset);
            directory.write (name.data(), name.size());
        }

        const auto directoryStart = (juce::uint32) out.getPosition();
        out << directory.getMemoryBlock();

        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort ((short) items.size());
        out.writeShort ((short) items.size());
        out.writeInt ((int) directory.getDataSize());
        out.writeInt ((int) directoryStart);
        out.writeShort (0);

        return out.getMemoryBlock();
    }
}
