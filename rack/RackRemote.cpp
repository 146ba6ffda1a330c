/*
 * Answers OSC messages from programs on this computer with rack actions and readings. A timer on
 * the message thread empties the socket and passes each datagram to handle, which notes the
 * sender, checks address and type tags, acts, and replies. Readings, errors and a scene's single
 * parts go to the sender, while group offsets, scene summaries and lock results go to each
 * remembered client, so that several control surfaces stay in step. Packets leave through send,
 * which can be replaced to run handle without a socket.
 */
#include "RackRemote.h"

#include "Strip.h"

#include "remote/RemoteBridge.h"

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <algorithm>
#include <cmath>

namespace rack
{
namespace
{
constexpr int waitMs = 4000;
/** A live output level moves at most this far from what the amplifier holds per message, as in
    the editor's own remote. */
constexpr float maxLevelStepDb = 3.0f;

// Builds one OSC message, with arguments adding its values to the stream. The result is copied out
// because the buffer ends with the call. Content beyond 1024 bytes makes the stream throw an
// osc::Exception, which handle catches.
template <typename Build>
std::vector<char> message (const char* address, Build&& arguments)
{
    char buffer[1024];
    osc::OutboundPacketStream stream (buffer, sizeof (buffer));
    stream << osc::BeginMessage (address);
    arguments (stream);
    stream << osc::EndMessage;
    return std::vector<char> (buffer, buffer + stream.Size());
}

std::vector<char> error (const std::string& reason)
{
    return message ("/error", [&] (osc::OutboundPacketStream& s) { s << reason.c_str(); });
}

const char* stateText (Rack::PartResult::State state)
{
    return state == Rack::PartResult::State::done ? "done" : state == Rack::PartResult::State::pending ? "pending" : "failed";
}
} // namespace

RackRemote::RackRemote (Rack& r, SystemFile& s) : rack (r), system (s)
{
    // Does nothing without a socket, that is before start or after a failed one.
    send = [this] (const std::string& ip, int port, const std::vector<char>& packet) {
        if (socket != nullptr)
            socket->write (juce::String (ip), port, packet.data(), static_cast<int> (packet.size()));
    };
}

RackRemote::~RackRemote()
{
    stopTimer();
    if (socket != nullptr)
        socket->shutdown();
}

bool RackRemote::start (int port, std::string& problem)
{
    socket = std::make_unique<juce::DatagramSocket> (false);
    // Without port reuse, binding fails when another program holds the port, and start can report
    // it instead of sharing the datagrams.
    socket->setEnablePortReuse (false);
    // This computer only: the rack's remote has no sender list of its own.
    if (! socket->bindToPort (port, "127.0.0.1"))
    {
        // Dropped on failure, so boundPort gives -1 and send has nothing to write to.
        socket.reset();
        problem = "cannot listen on 127.0.0.1 port " + std::to_string (port);
        return false;
    }
    startTimer (5);
    return true;
}

int RackRemote::boundPort() const
{
    return socket != nullptr ? socket->getBoundPort() : -1;
}

void RackRemote::timerCallback()
{
    // Read on the message thread, where the rack lives; a datagram never waits longer than a tick.
    char buffer[2048];
    // The zero timeout only polls, so an idle tick does not block the message thread. At most 64
    // datagrams are handled per tick; the rest wait in the socket for the next one, which lets
    // other messages run under a flood.
    for (int i = 0; i < 64 && socket != nullptr && socket->waitUntilReady (true, 0) == 1; ++i)
    {
        juce::String ip;
        int port = 0;
        const int size = socket->read (buffer, sizeof (buffer), false, ip, port);
        if (size <= 0)
            break;
        handle (ip.toStdString(), port, buffer, static_cast<std::size_t> (size));
    }
}

void RackRemote::reply (const std::string& ip, int port, const std::vector<char>& packet)
{
    if (send)
        send (ip, port, packet);
}

// A client is an address and port pair, kept once, in order of first contact. When the list is
// full the earliest one goes, even if it was heard from recently; it is added again with its next
// datagram.
void RackRemote::remember (const std::string& ip, int port)
{
    const auto client = std::make_pair (ip, port);
    if (std::find (clients.begin(), clients.end(), client) != clients.end())
        return;
    if (clients.size() == maxClients)
        clients.erase (clients.begin());
    clients.push_back (client);
}

void RackRemote::toEveryClient (const std::vector<char>& packet)
{
    for (const auto& [ip, port] : clients)
        reply (ip, port, packet);
}

// Sends the offsets in dB and ms: -35 tenths go out as -3.5 and 125 hundredths as 1.25. Call it
// after a change, as it reads what the group holds now.
void RackRemote::tellGroup (const ChannelGroup& group)
{
    toEveryClient (message ("/rack/group", [&] (osc::OutboundPacketStream& s) {
        s << group.name.c_str() << static_cast<float> (group.gainTenths) / 10.0f << static_cast<float> (group.delayHundredths) / 100.0f;
    }));
}

void RackRemote::handle (const std::string& ip, int port, const void* data, std::size_t size)
{
    // Before parsing, so a sender whose datagram is refused still receives later group, scene and
    // lock news.
    remember (ip, port);
    try
    {
        const osc::ReceivedPacket packet (static_cast<const char*> (data), static_cast<osc::osc_bundle_element_size_t> (size));
        if (! packet.IsMessage())
            return reply (ip, port, error ("one message per datagram"));
        const osc::ReceivedMessage m (packet);
        const std::string address = m.AddressPattern();
        // A message may come without a type tag string; it then counts as one without arguments.
        const std::string tags = m.TypeTags() != nullptr ? m.TypeTags() : "";
        auto a = m.ArgumentsBegin();

        // One /rack/strip reply per amplifier, so with none connected the sender hears nothing.
        if (address == "/rack/strips" && tags.empty())
        {
            const auto now = juce::Time::currentTimeMillis();
            for (auto& amplifier : rack.amplifiers())
            {
                const auto strip = stripOf (amplifier, system.groups, now);
                reply (ip, port, message ("/rack/strip", [&] (osc::OutboundPacketStream& s) {
                           s << strip.serial.c_str() << strip.model.c_str() << strip.name.c_str() << linkStateText (strip.link)
                             << alarmText (strip.alarm) << static_cast<osc::int32> (strip.recalledSlot)
                             << static_cast<osc::int32> (strip.changedSince ? 1 : 0);
                           for (int meter : strip.metersDb)
                               s << static_cast<osc::int32> (meter);
                       }));
            }
            return;
        }
        // The tags must match exactly: a name and a float. An integer value ("si") falls through
        // to the unknown address error at the end.
        if ((address == "/rack/group/gain" || address == "/rack/group/delay") && tags == "sf")
        {
            const std::string name = (a++)->AsString();
            const float value = a->AsFloat();
            auto* group = system.group (name);
            if (group == nullptr)
                return reply (ip, port, error ("no group \"" + name + "\""));
            // NaN needs its own test because it passes the comparison; the limit keeps the rounded
            // value within int.
            if (! std::isfinite (value) || std::abs (value) > 1000.0f)
                return reply (ip, port, error ("not a number of the group's range"));
            const bool gain = address == "/rack/group/gain";
            std::string reason;
            // The value is the new offset, not a step: 2.5 dB becomes 25 tenths, 1.25 ms becomes
            // 125 hundredths. The offset not named is passed unchanged.
            if (! rack.moveGroup (*group, gain ? static_cast<int> (std::lround (value * 10.0f)) : group->gainTenths,
                                  gain ? group->delayHundredths : static_cast<int> (std::lround (value * 100.0f)), waitMs, reason))
                return reply (ip, port, error (reason));
            tellGroup (*group);
            if (onChange)
                onChange();
            return;
        }
        if (address == "/rack/scene/recall" && tags == "s")
        {
            const std::string name = a->AsString();
            const auto* scene = system.scene (name);
            if (scene == nullptr)
                return reply (ip, port, error ("no scene \"" + name + "\""));
            const auto report = rack.recallScene (system, *scene, waitMs);
            // The single parts interest whoever recalled the scene; the other clients get the
            // summary below.
            for (const auto& part : report.parts)
                reply (ip, port, message ("/rack/scene/part", [&] (osc::OutboundPacketStream& s) {
                           s << name.c_str() << part.serial.c_str() << stateText (part.state) << part.detail.c_str();
                       }));
            toEveryClient (message ("/rack/scene", [&] (osc::OutboundPacketStream& s) {
                s << name.c_str() << report.summary ("recalled").c_str();
            }));
            // Sent after the recall, so clients see the offsets the groups hold now. An offset
            // whose group is no longer in the system is skipped.
            for (const auto& o : scene->offsets)
                if (const auto* group = system.group (o.group))
                    tellGroup (*group);
            if (onChange)
                onChange();
            return;
        }
        if ((address == "/rack/lock" || address == "/rack/unlock") && tags == "s")
        {
            const bool lock = address == "/rack/lock";
            const auto report = rack.lockAll (lock, a->AsString(), waitMs);
            // Unlocking is announced under /rack/lock as well; the summary's verb tells the two
            // apart.
            toEveryClient (message ("/rack/lock", [&] (osc::OutboundPacketStream& s) { s << report.summary (lock ? "locked" : "unlocked").c_str(); }));
            if (onChange)
                onChange();
            return;
        }
        const std::string ampPrefix = "/rack/amp/";
        if (address.rfind (ampPrefix, 0) == 0)
        {
            // Splits "/rack/amp/SIM0002/x/y" into the serial SIM0002 and the group address "/x/y".
            // The second slash stays with the group address, to be compared with getAddress(), and
            // is skipped for find(). Without it there is no group to name, and the message is
            // refused.
            const auto slash = address.find ('/', ampPrefix.size());
            const std::string serial = address.substr (ampPrefix.size(), slash == std::string::npos ? std::string::npos : slash - ampPrefix.size());
            auto* amplifier = rack.find (serial);
            if (amplifier == nullptr || slash == std::string::npos)
                return reply (ip, port, error ("no amplifier " + serial));
            const std::string groupAddress = address.substr (slash);
            Cnode* group = amplifier->tree->find (groupAddress.c_str() + 1);
            // find() matches components by prefix; a remote address must name the group exactly.
            if (group == nullptr || ! group->holdsParameters() || groupAddress != group->getAddress() || group == amplifier->tree->ampmode)
                return reply (ip, port, error ("not an address of an amplifier's settings: " + groupAddress));
            // Without arguments this is a query: the checks below are skipped and the tree's
            // values are sent back, even for an offline amplifier.
            if (! tags.empty())
            {
                if (! amplifier->online())
                    return reply (ip, port, error ("offline"));
                if (const auto problem = remote::editProblem (amplifier->tree.get(), amplifier->link->session(), *group, groupAddress, m);
                    ! problem.empty())
                    return reply (ip, port, error (serial + ": " + problem));
                if (auto* level = dynamic_cast<Cxovergain*> (group))
                {
                    // The arguments go through a temporary group first, so the step is measured on
                    // the value after receive has taken it, and the real tree is untouched if it
                    // is refused. The extra 0.01 absorbs float rounding: from -20 dB, -17 passes
                    // and -16 does not.
                    Cxovergain wanted (0); // the level as the amplifier would take it
                    wanted.receive (m.ArgumentsBegin(), m.ArgumentsEnd());
                    if (std::abs (wanted.gain->getValue() - level->gain->getValue()) > maxLevelStepDb + 0.01f)
                        return reply (ip, port, error (serial + ": " + groupAddress + " moves more than 3 dB at once; change it in steps"));
                }
                // The arguments are read from the beginning again, as the checks above have their
                // own iterators.
                amplifier->session->commit (*group, m.ArgumentsBegin(), m.ArgumentsEnd());
                // Waits before the reply below, so that it is built from the tree after the
                // amplifier had time to answer.
                amplifier->link->drain (waitMs);
                if (onChange)
                    onChange();
            }
            // Queries and edits share this reply: the group's current values under the full
            // address the client used, so it can match the answer to its request.
            return reply (ip, port, message (address.c_str(), [&] (osc::OutboundPacketStream& s) { group->appendArguments (s); }));
        }
        // Also reached by a known address whose type tags do not fit.
        reply (ip, port, error ("unknown address or arguments: " + address));
    }
    catch (const osc::Exception& e)
    {
        // oscpack throws for broken packets and for arguments read as the wrong type; caught here,
        // they cost the sender an error reply and the timer goes on to the next datagram.
        reply (ip, port, error (std::string ("malformed message: ") + e.what()));
    }
}
} // namespace rack
