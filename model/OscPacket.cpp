// Outgoing OSC packets.
#include "OscPacket.h"

PacketSink* thePacketSink = nullptr;

std::unique_ptr<OscPacket> OscPacket::build (const char* address,
                                             const std::function<void (osc::OutboundPacketStream&)>& arguments)
{
    auto packet = std::make_unique<OscPacket>();
    // The stream writes straight into the packet's own buffer. If it throws, the unique_ptr frees
    // the packet.
    osc::OutboundPacketStream stream (packet->data, capacity);
    stream << osc::BeginMessage (address);
    if (arguments)
        arguments (stream);
    stream << osc::EndMessage;
    // Read only after EndMessage, so that the size covers the finished message.
    packet->size = stream.Size();
    return packet;
}
