// One outgoing OSC message in its own 64-byte buffer, and the sink that takes finished packets.
#pragma once

#include <osc/OscOutboundPacketStream.h>

#include <cstddef>
#include <functional>
#include <memory>

struct OscPacket
{
    static constexpr std::size_t capacity = 64;

    char data[capacity] = {};
    std::size_t size = 0;

    /** The address pattern leads the message, NUL-terminated. */
    const char* address() const noexcept { return data; }

    /** False for an address-only message (a query): its type tags are "," alone. */
    bool hasArguments() const noexcept
    {
        std::size_t tags = 0;
        while (tags < capacity && data[tags] != 0)
            ++tags;
        tags = (tags + 4) & ~std::size_t (3);
        return tags + 1 < capacity && data[tags] == ',' && data[tags + 1] != 0;
    }

    /** Builds address + arguments; throws osc::OutOfBufferMemoryException when it does not fit. */
    static std::unique_ptr<OscPacket> build (const char* address,
                                             const std::function<void (osc::OutboundPacketStream&)>& arguments = {});
};

/** Takes ownership of finished packets: the OSC session's queue. */
class PacketSink
{
public:
    virtual ~PacketSink() = default;
    virtual void queuePacket (std::unique_ptr<OscPacket> packet) = 0;
};

/** The sink groups send to; installed by the session, absent when nothing listens. */
extern PacketSink* thePacketSink;
