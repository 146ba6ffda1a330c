// OSC messages for tests: built from a lambda that streams the arguments, and described as text
// ("address tags arguments") to compare replies by.
#pragma once

#include <juce_core/juce_core.h>

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <string>
#include <vector>

namespace testing_helpers
{
/** One message: message ("/x", [] (auto& s) { s << 1.0f; }). */
template <typename Build>
std::vector<char> message (const char* address, Build&& arguments)
{
    char buffer[256];
    osc::OutboundPacketStream s (buffer, sizeof (buffer));
    s << osc::BeginMessage (address);
    arguments (s);
    s << osc::EndMessage;
    return std::vector<char> (buffer, buffer + s.Size());
}

/** An address-only message. */
inline std::vector<char> query (const char* address)
{
    return message (address, [] (auto&) {});
}

/** "address tags arguments", floats with two decimals. */
inline std::string describe (const void* data, std::size_t size)
{
    const osc::ReceivedPacket p (static_cast<const char*> (data), static_cast<osc::osc_bundle_element_size_t> (size));
    const osc::ReceivedMessage m (p);
    std::string text = m.AddressPattern();
    text += " ";
    text += m.TypeTags();
    for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a)
        text += " " + (a->IsString() ? std::string (a->AsStringUnchecked())
                     : a->IsInt32() ? std::to_string (a->AsInt32Unchecked())
                                    : juce::String (a->AsFloatUnchecked(), 2).toStdString());
    return text;
}

inline std::string describe (const std::vector<char>& packet)
{
    return describe (packet.data(), packet.size());
}
} // namespace testing_helpers
