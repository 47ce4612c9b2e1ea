/*
 * Builds and parses length-prefixed frames and drives loopback TCP sockets for tests. A frame is
 * an 8-byte head of two little-endian 32-bit words, header then payload size, followed by the
 * payload; frameWithSize writes it and Stream::readFrame reads it back through readExactly. Stream
 * owns one descriptor, closing it on destruction, on move-assignment and before each connectTo,
 * and a move leaves the source at -1. Listener keeps the first port that accepts both bind and
 * listen and wraps each accepted descriptor in a new Stream. Each readExactly call waits against
 * its own deadline, so readFrame can wait up to twice timeoutMs.
 */
#include "RawPeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rawpeer
{
    namespace
    {
        void appendLittleEndian (std::string& out, std::uint32_t v)
        {
            // Least significant byte first: 0x01020304 is written as 04 03 02 01.
            for (int i = 0; i < 4; ++i)
                out.push_back ((char) ((v >> (8 * i)) & 0xff));
        }

        std::uint32_t readLittleEndian (const std::string& bytes, size_t offset)
        {
            std::uint32_t v = 0;

            // Walks from the highest byte down so earlier shifts move it to the top; bytes 04 03
            // 02 01 give 0x01020304. The caller must have offset + 4 bytes available.
            for (int i = 3; i >= 0; --i)
                v = (v << 8) | (std::uint8_t) bytes[offset + (size_t) i];

            return v;
        }

        sockaddr_in loopback (int port)
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons ((std::uint16_t) port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            return address;
        }

        bool waitFor (int fd, short events, int timeoutMs)
        {
            pollfd p { fd, events, 0 };
            // Only a positive count is true; a time-out (0) or an error (-1) both give false.
            return poll (&p, 1, timeoutMs) > 0;
        }
    }

    std::string frameWithSize (std::uint32_t header, std::uint32_t declaredSize, const std::string& bytes)
    {
        std::string out;
        appendLittleEndian (out, header);
        appendLittleEndian (out, declaredSize);
        return out + bytes;
    }

    std::string frame (const std::string& payload, std::uint32_t header)
    {
        // The declared size is the payload's real length cast to 32 bits.
        return frameWithSize (header, (std::uint32_t) payload.size(), payload);
    }

    std::string text (const std::vector<float>& values)
    {
        std::string out;
        char number[64];

        for (auto v : values)
        {
            // %f prints six decimals, so 1.0f becomes "1.000000,".
            std::snprintf (number, sizeof (number), "%f,", (double) v);
            out += number;
        }

        return out + "null";
    }

    std::vector<float> blankMessage()
    {
        std::vector<float> v (40, 0.0f);
        // Slot 0 holds the tag; slots 10 to 39 stay zero.
        v[0] = -54321.0f;

        for (int i = 1; i <= 9; ++i)
            v[(size_t) i] = 1.0f;

        return v;
    }

    //==============================================================================
    Stream::Stream (int f) : fd (f) {}
    Stream::~Stream() { close(); }
    // The source is left at -1 so its destructor closes nothing.
    Stream::Stream (Stream&& other) noexcept : fd (other.fd) { other.fd = -1; }

    Stream& Stream::operator= (Stream&& other) noexcept
    {
        // Without this guard a self-move would close the descriptor before taking it.
        if (this != &other)
        {
            close();
            fd = other.fd;
            other.fd = -1;
        }

        return *this;
    }

    void Stream::close()
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }

    void Stream::abort()
    {
        if (fd >= 0)
        {
            // Linger on with a zero time makes the close send a reset rather than an orderly
            // shutdown.
            const linger resetOnClose { 1, 0 };
            setsockopt (fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof (resetOnClose));
        }

        close();
    }

    bool Stream::connectTo (int port)
    {
        close();
        fd = ::socket (AF_INET, SOCK_STREAM, 0);

        if (fd < 0)
            return false;

        const auto address = loopback (port);

        if (::connect (fd, (const sockaddr*) &address, sizeof (address)) != 0)
        {
            close();
            return false;
        }

        const int on = 1;
        // Disables Nagle's delay so small frames leave at once.
        setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
        return true;
    }

    bool Stream::writeAll (const std::string& bytes)
    {
        size_t done = 0;

        while (done < bytes.size())
        {
            // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; partial sends loop
            // until every byte is out.
            const auto n = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            done += (size_t) n;
        }

        return true;
    }

    std::optional<std::string> Stream::readExactly (size_t n, int timeoutMs)
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (out.size() < n)
        {
            // The budget is recomputed each pass; once it runs out, bytes already gathered are
            // dropped and nullopt returned.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();

            if (left <= 0 || ! waitFor (fd, POLLIN, (int) left))
                return std::nullopt;

            char buffer[4096];
            // Each recv is capped at what is still missing, so bytes of the next frame stay in the
            // socket.
            const auto got = ::recv (fd, buffer, std::min (sizeof (buffer), n - out.size()), 0);

            if (got <= 0)
                return std::nullopt;

            out.append (buffer, (size_t) got);
        }

        return out;
    }

    std::optional<Stream::Frame> Stream::readFrame (int timeoutMs)
    {
        auto head = readExactly (8, timeoutMs);

        if (! head)
            return std::nullopt;

        Frame f;
        f.header = readLittleEndian (*head, 0);
        f.size = readLittleEndian (*head, 4);

        // A size over 1000000 is refused before any body is read.
        if (f.size > 1000000)
            return std::nullopt;

        auto body = readExactly (f.size, timeoutMs);

        if (! body)
            return std::nullopt;

        f.payload = *body;
        f.raw = *head + *body;
        return f;
    }

    bool Stream::closedByPeer (int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();

            // A deadline already passed clamps to 0, so poll checks once; nothing readable by then
            // counts as not closed.
            if (! waitFor (fd, POLLIN, (int) std::max<long long> (0, left)))
                return false;

            char buffer[4096];
            const auto got = ::recv (fd, buffer, sizeof (buffer), 0);

            // Data that arrives is discarded; only end of file (0) or an error ends the wait as
            // closed.
            if (got <= 0)
                return true;
        }
    }

    //==============================================================================
    Listener::~Listener()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int Listener::listenOnFirstFree (int first, int last, int backlog)
    {
        for (int port = first; port <= last; ++port)
        {
            const auto s = ::socket (AF_INET, SOCK_STREAM, 0);
            const int on = 1;
            // Lets a port still in TIME_WAIT be bound again.
            setsockopt (s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
            const auto address = loopback (port);

            if (::bind (s, (const sockaddr*) &address, sizeof (address)) == 0 && ::listen (s, backlog) == 0)
            {
                fd = s;
                boundPort = port;
                return port;
            }

            ::close (s);
        }

        return -1;
    }

    Stream Listener::accept (int timeoutMs)
    {
        // The default Stream has fd -1, so isOpen reports false.
        if (fd < 0 || ! waitFor (fd, POLLIN, timeoutMs))
            return {};

        return Stream (::accept (fd, nullptr, nullptr));
    }
}
