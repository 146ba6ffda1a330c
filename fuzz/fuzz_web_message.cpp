// What a browser page sends: each text through the browser remote's own handling (JSON parse, the
// message table, the OSC remote's rules through its bridge) onto a session and a fresh tree.
//
// Input: byte 0: bit 0 online, bit 1 locked, bit 2 STEREO (channel B follows A); the rest is the
// page's texts, separated by NUL bytes, each handled as one WebSocket message of page 7.
#include "FuzzChecks.h"

#include "link/OscCom.h"
#include "web/WebRemote.h"

#include <osc/OscOutboundPacketStream.h>

#include <cstdint>
#include <vector>

namespace
{
/** No HID interfaces at all: nothing is ever written. */
struct NoPort final : HidPort
{
    std::vector<HidInterfaceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> open (const std::string&) override { return nullptr; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    if ((data[0] & 4) != 0)
        applyPresetLine ("/ampmode s STEREO");

    NoPort port;
    ManualClock clock;
    osc::OscCom com { port, clock, false };
    if ((data[0] & 1) != 0)
    {
        com.sessionActive = true;
        com.online = 1;
    }
    if ((data[0] & 2) != 0)
    {
        char buffer[64];
        osc::OutboundPacketStream lock (buffer, sizeof buffer);
        lock << osc::BeginMessage ("/lock") << osc::int32 (0x44434241) << osc::EndMessage;
        com.dispatch (osc::packetMessageKind, lock.Data(), lock.Size());
    }

    web::WebRemote page { com, {} };
    // A message listener makes the message manager; without it posted messages and change
    // broadcasts are dropped rather than piling up in a queue nothing dispatches.
    juce::MessageManager::deleteInstance();
    int replies = 0;
    page.deliver = [&replies] (int client, const std::string& text) {
        if (client != 7 && client != -1)
            fuzzcheck::fail ("a reply for page " + std::to_string (client));
        juce::var message;
        if (juce::JSON::parse (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())), message).failed()
            || message.getDynamicObject() == nullptr || ! message["t"].isString())
            fuzzcheck::fail ("a reply that is no JSON object with a type: " + text);
        ++replies;
    };

    const std::string input (reinterpret_cast<const char*> (data + 1), size - 1);
    std::size_t start = 0;
    while (start <= input.size())
    {
        const auto end = std::min (input.find ('\0', start), input.size());
        page.handleText (7, input.substr (start, end - start));
        page.settleReplies();
        start = end + 1;
    }
    fuzzcheck::parametersInRange (tree.root());
    fuzzcheck::treeTextStable (tree.root());
    return 0;
}
