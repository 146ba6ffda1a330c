// The rack over OSC (UDP, this computer only): the strips' state, group gain and delay with the
// new offsets told to every client that has spoken, scene recalls with each amplifier's result,
// lock and unlock of all, and edits of one amplifier addressed by its serial.
//
//   /rack/strips                       -> one /rack/strip s serial, s model, s name, s link, s alarm,
//                                         i slot, i changed, i meters x4 (dB) per amplifier
//   /rack/group/gain  ,sf NAME DB      -> /rack/group ,sff NAME GAIN DELAY to every client
//   /rack/group/delay ,sf NAME MS         (or /error ,s REASON to the sender: the rule refused it)
//   /rack/scene/recall ,s NAME         -> /rack/scene/part ,ssss NAME SERIAL STATE DETAIL per
//                                         amplifier, then /rack/scene ,ss NAME SUMMARY to every client
//   /rack/lock ,s CODE, /rack/unlock ,s CODE -> /rack/lock ,s SUMMARY
//   /rack/amp/SERIAL/channel/...       -> that amplifier's group, checked as the editor's remote
//                                         checks an edit; answered with its values
#pragma once

#include "Rack.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rack
{
class RackRemote final : private juce::Timer
{
public:
    /** system: the groups and scenes it acts on (the window's). */
    RackRemote (Rack& rack, SystemFile& system);
    ~RackRemote() override;

    /** Listens on 127.0.0.1:port; false, with the reason, when it cannot. */
    bool start (int port, std::string& error);
    int boundPort() const;

    /** One datagram from ip:port (the socket's, or a test's). */
    void handle (const std::string& ip, int port, const void* data, std::size_t size);
    /** Where replies go (the socket by default). */
    std::function<void (const std::string& ip, int port, const std::vector<char>& packet)> send;
    /** Told after the remote changed groups or amplifiers, so a view shows it. */
    std::function<void()> onChange;
    /** A group's offsets as they are now, to every client (also after the window moved it). */
    void tellGroup (const ChannelGroup& group);

    /** The most clients told of changes; the oldest is forgotten first. */
    static constexpr std::size_t maxClients = 16;

private:
    void timerCallback() override;
    void reply (const std::string& ip, int port, const std::vector<char>& packet);
    void toEveryClient (const std::vector<char>& packet);
    void remember (const std::string& ip, int port);

    Rack& rack;
    SystemFile& system;
    std::unique_ptr<juce::DatagramSocket> socket;
    std::vector<std::pair<std::string, int>> clients;
};
} // namespace rack
