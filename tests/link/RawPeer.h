#pragma once

// A link peer made of plain POSIX sockets, written from the wire format alone:
// it shares no code with the processor's link, so the bytes it reads and writes
// check that code from outside.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rawpeer
{
    /** The frame header number every instance writes, as a number of its own here. */
    constexpr std::uint32_t headerNumber = 0x54525651u;

    /** A frame as it goes on the wire: header number and payload size, both
        32-bit little-endian, then the payload. */
    std::string frame (const std::string& payload, std::uint32_t header = headerNumber);
    std::string frameWithSize (std::uint32_t header, std::uint32_t declaredSize, const std::string& bytes);

    /** The text of 40 values as the link writes it: "%f," each, then "null". */
    std::string text (const std::vector<float>& values);

    /** 40 values: the tag, 1.0 in slots 1 to 9, zeros elsewhere. */
    std::vector<float> blankMessage();

    /** One TCP stream on 127.0.0.1. */
    class Stream
    {
    public:
        Stream() = default;
        explicit Stream (int fd);
        ~Stream();
        Stream (Stream&&) noexcept;
        Stream& operator= (Stream&&) noexcept;

        bool connectTo (int port);
        bool isOpen() const { return fd >= 0; }
        void close();
        /** Closes with a reset, as a peer that dies does. */
        void abort();

        bool writeAll (const std::string& bytes);

        /** Reads exactly n bytes, or nothing if they do not arrive in time. */
        std::optional<std::string> readExactly (size_t n, int timeoutMs);

        /** Reads one frame; the header and the size must be well formed. */
        struct Frame
        {
            std::uint32_t header = 0;
            std::uint32_t size = 0;
            std::string raw;     // the whole frame as received
            std::string payload;
        };
        std::optional<Frame> readFrame (int timeoutMs);

        /** True when the other side has closed the stream (reads give end of file). */
        bool closedByPeer (int timeoutMs);

    private:
        int fd = -1;
    };

    /** A listening socket on 127.0.0.1. */
    class Listener
    {
    public:
        ~Listener();

        /** Listens on the first free port in [first, last]; returns the port or -1. */
        int listenOnFirstFree (int first, int last, int backlog = 16);
        int port() const { return boundPort; }

        /** Accepts one connection, or an empty stream after the time-out. */
        Stream accept (int timeoutMs);

    private:
        int fd = -1;
        int boundPort = -1;
    };
}
