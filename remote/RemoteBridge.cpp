// The OSC remote.
#include "RemoteBridge.h"

#include "link/AmpCommands.h"
#include "model/FieldRules.h"
#include "model/SendRules.h"
#include "model/Tree.h"

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <arpa/inet.h>
 #include <cerrno>
 #include <netinet/in.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

namespace remote
{
namespace
{
/** One received datagram on its way to the message thread. */
struct Datagram final : juce::Message
{
    // The bytes are copied because run() reuses its one buffer for the next datagram, possibly
    // before the message thread gets to this one.
    Datagram (const char* bytes, std::size_t size, bool cut, juce::String fromIp, int fromPort)
        : data (bytes, bytes + size), truncated (cut), ip (std::move (fromIp)), port (fromPort) {}
    std::vector<char> data;
    bool truncated;
    juce::String ip;
    int port;
};

/** Amplifier commands a remote tool must never reach: they lock, rename, switch off or overwrite. */
bool isForbidden (const std::string& address)
{
    // Compares whole addresses. handleOne asks before it looks at tags or groups, so an untagged
    // query of "/ampname" is refused just like an attempt to set it.
    for (const char* forbidden : { "/lock", "/unlock", "/ampname", "/power", "/preset/save", "/preset/name", "/online",
                                   "/gain", "/peaklimit" })
        if (address == forbidden)
            return true;
    return false;
}

// Frames one OSC message: the callback appends only the arguments, between the address and the end
// mark. Address, tags and arguments must fit the 512 bytes together, as oscpack throws instead of
// cutting.
template <typename Build>
std::vector<char> buildMessage (const char* address, Build&& arguments)
{
    char buffer[512];
    osc::OutboundPacketStream stream (buffer, sizeof (buffer));
    stream << osc::BeginMessage (address);
    arguments (stream);
    stream << osc::EndMessage;
    // The stream only points into the stack buffer, so the finished bytes are copied out before it
    // goes.
    return std::vector<char> (buffer, buffer + stream.Size());
}

// The same layout serves queries, settled edits and subscriber updates, so a tool needs one parser
// per group.
std::vector<char> groupMessage (Cnode& group, const std::string& address)
{
    return buildMessage (address.c_str(), [&group] (osc::OutboundPacketStream& s) { group.appendArguments (s); });
}

/** Why a bind failed: a port already taken is the usual cause and is named as such. */
std::string bindFailure (const std::string& address, int port)
{
    const std::string inUse = "cannot listen on port " + std::to_string (port) + ": in use";
   #if ! JUCE_WINDOWS
    // JUCE reports only that the bind failed, so a plain socket tries the same address again to
    // obtain the system's own error code.
    const int probe = ::socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_port = htons (static_cast<std::uint16_t> (port));
    const bool parsed = ::inet_pton (AF_INET, address.c_str(), &where.sin_addr) == 1;
    // errno is read straight after the failing bind, before close() can overwrite it. An address
    // that does not parse short-circuits here and ends in the second message.
    const bool taken = probe >= 0 && parsed && ::bind (probe, reinterpret_cast<sockaddr*> (&where), sizeof (where)) != 0
                       && errno == EADDRINUSE;
    if (probe >= 0)
        ::close (probe);
    if (taken)
        return inUse;
    return "cannot listen on " + address + " port " + std::to_string (port) + ": not an address of this computer";
   #else
    // No probe bind here: an address of this computer (loopback, any, or one of its own) that cannot
    // be bound has its port taken.
    bool ours = address == "0.0.0.0" || address.rfind ("127.", 0) == 0;
    const juce::IPAddress wanted (address);
    for (const auto& own : juce::IPAddress::getAllAddresses())
        ours = ours || own == wanted;
    if (ours)
        return inUse;
    return "cannot listen on " + address + " port " + std::to_string (port) + ": not an address of this computer";
   #endif
}

/** Messages in a datagram, as the rate limit counts them; a malformed one counts once. */
std::size_t messagesIn (const char* data, std::size_t size)
{
    std::vector<MessageSpan> messages;
    std::string error;
    // Never returns 0, so malformed data and empty bundles also use up the sender's allowance. A
    // bundle of five messages costs 5. The split is done for counting only; handleDatagram splits
    // again on the message thread.
    return splitDatagram (data, size, messages, error) && ! messages.empty() ? messages.size() : 1;
}
} // namespace

// handleOne asks this only after it has answered untagged messages, so reading such an address
// works and only setting it is refused.
bool RemoteBridge::isQueryOnly (const std::string& address)
{
    return send_rules::isSpeaker (address.c_str());
}

// The limiter reads the member options, not chosen, which has been moved from by then. This relies
// on options being declared before limiter in the class.
RemoteBridge::RemoteBridge (osc::OscCom& session, Options chosen)
    : Thread ("OSC remote"), com (session), options (std::move (chosen)), limiter (options.messagesPerSecond)
{
    // run() calls this clock from the receiving thread as well, so a replacement has to be in
    // place before start().
    nowMs = [] { return static_cast<std::int64_t> (juce::Time::getMillisecondCounterHiRes()); };
    log = [] (const std::string& line) { juce::Logger::writeToLog (juce::String::fromUTF8 (line.c_str())); };
    // With no socket, before start() or after a failed one, replies are dropped.
    sendReply = [this] (const std::string& ip, int port, const void* data, std::size_t size) {
        if (socket != nullptr)
            socket->write (juce::String (ip), port, data, static_cast<int> (size));
    };
    // The window's session when the bridge serves the window's link; else one of its own on this link.
    if (session::theSession != nullptr && session::theSession->link() == &com)
        edits = session::theSession;
    else if (theRoot != nullptr)
    {
        // Its packets go to its own link: with several amplifiers the process's sink is another one's.
        ownSession = std::make_unique<session::EditSession> (*theRoot, &com, &com);
        // edits never owns: it points at the window's session or at ownSession. With neither a
        // matching session nor a tree it stays null, and groupAt then knows only "/speaker".
        edits = ownSession.get();
    }
}

RemoteBridge::~RemoteBridge()
{
    // The order matters: no more ticks, then the exit flag, then the socket shutdown that wakes a
    // waiting thread, and only then the join. The socket object itself must outlive the thread,
    // which uses it without a lock.
    stopTimer();
    signalThreadShouldExit();
    if (socket != nullptr)
        socket->shutdown();
    stopThread (2000);
    // Another display may have taken the tap since start(); only the bridge's own registration is
    // removed.
    if (com.meterTapIs (this))
        com.setMeterTap (nullptr);
    listenToTree (false);
}

bool RemoteBridge::start (std::string& error)
{
    socket = std::make_unique<juce::DatagramSocket> (false);
    // JUCE makes its sockets reusable: a second bridge on the port would bind as well and take
    // the traffic silently.
    socket->setEnablePortReuse (false);
    // With port 0 the system picks a free port, which boundPort() then reports.
    if (! socket->bindToPort (options.port, juce::String (options.bindAddress)))
    {
        // Back to the state before start(): boundPort() gives -1 and the destructor finds no
        // socket to shut down.
        socket.reset();
        error = bindFailure (options.bindAddress, options.port);
        return false;
    }
   #if ! JUCE_WINDOWS
    // Room for a burst from one sender while this thread is not scheduled, so a datagram from
    // another sender that follows it is not dropped by the kernel (the system's limit applies).
    const int receiveBuffer = 2 * 1024 * 1024;
    ::setsockopt (socket->getRawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof (receiveBuffer));
   #endif
    listenToTree (true);
    com.setMeterTap (this);
    // Seeded with the present state so that the first timer tick does not announce a change that
    // never happened. Like the listeners and the tap, it is set before the thread starts.
    lastLinkState = com.online.load() == 1 && com.sessionActive.load() ? 1 : 0;
    // Each tick looks for a change of the link and settles waiting replies, so an amplifier's
    // answer is passed on about 10 ms after it arrives at the latest, if the message thread is
    // free.
    startTimer (10);
    startThread();
    return true;
}

int RemoteBridge::boundPort() const
{
    return socket != nullptr ? socket->getBoundPort() : -1;
}

void RemoteBridge::listenToTree (bool listen)
{
    if (listen)
    {
        // The globals may point elsewhere by the time listening ends, so the objects actually
        // registered with are remembered. On removal the old pointer is compared with the global
        // before it is used.
        boundRoot = theRoot;
        boundSpeaker = theSpeaker;
        if (boundRoot != nullptr)
            boundRoot->visitGroups ([this] (Cnode& group) { group.addChangeListener (this); });
        if (boundSpeaker != nullptr)
            boundSpeaker->addChangeListener (this);
        return;
    }
    // A tree that is already gone (the window deletes it first) is not touched.
    if (boundRoot != nullptr && boundRoot == theRoot)
        boundRoot->visitGroups ([this] (Cnode& group) { group.removeChangeListener (this); });
    if (boundSpeaker != nullptr && boundSpeaker == theSpeaker)
        boundSpeaker->removeChangeListener (this);
    // Cleared so that a second call with false does nothing.
    boundRoot = nullptr;
    boundSpeaker = nullptr;
}

//==============================================================================
void RemoteBridge::run()
{
    // One byte more than allowed makes an oversized datagram visible: on POSIX systems 1024 bytes
    // read as 1024, while 3000 bytes read as 1025 and are marked truncated.
    std::vector<char> buffer (maxDatagramSize + 1);
    while (! threadShouldExit())
    {
        // The timeout bounds how long an exit request can go unnoticed. 0 means nothing came and a
        // negative result is an error; both go back to the exit check.
        if (socket->waitUntilReady (true, 100) <= 0)
            continue;
        juce::String ip;
        int port = 0;
        const int got = socket->read (buffer.data(), static_cast<int> (buffer.size()), false, ip, port);
        if (got <= 0)
            continue;
        ++stats.received;
        // The address check comes first, so a host that is not on the list never reaches the
        // limiter or the queue. Datagrams dropped in this loop get no reply, only a count.
        if (! options.allow.allows (ip.toStdString()))
        {
            ++stats.notAllowed;
            continue;
        }
        // The port is part of the key, so two programs on one computer have separate allowances.
        // handleMessage must build the same text to find the entry in pendingBySender.
        const auto sender = ip.toStdString() + ":" + std::to_string (port);
        const auto size = std::min<std::size_t> (static_cast<std::size_t> (got), maxDatagramSize);
        // Every message of a bundle counts toward the limit, not the bundle once.
        if (! limiter.admit (sender, nowMs(), messagesIn (buffer.data(), size)))
        {
            ++stats.rateLimited;
            continue;
        }
        {
            const std::lock_guard<std::mutex> guard (pendingLock);
            // operator[] creates the entry with 0 for a new sender, which is why a refusal below
            // erases an entry still at 0; otherwise the map would keep senders with nothing
            // waiting.
            auto& mine = pendingBySender[sender];
            // Only this thread raises the counts and the message thread only lowers them, so the
            // limits cannot be overshot between check and increment. A sender with 100 datagrams
            // waiting has its next one dropped.
            if (pending.load() >= maxPendingDatagrams || mine >= maxPendingPerSender)
            {
                if (mine == 0)
                    pendingBySender.erase (sender);
                ++stats.overflow;
                continue;
            }
            ++mine;
        }
        // Raised before posting, so the decrement in handleMessage cannot come first and take the
        // count below zero.
        ++pending;
        const bool truncated = static_cast<std::size_t> (got) > maxDatagramSize;
        // postMessage takes ownership of the new object.
        postMessage (new Datagram (buffer.data(), std::min<std::size_t> (static_cast<std::size_t> (got), maxDatagramSize),
                                   truncated, ip, port));
    }
}

void RemoteBridge::handleMessage (const juce::Message& message)
{
    if (const auto* datagram = dynamic_cast<const Datagram*> (&message))
    {
        // The place is given back before the datagram is handled, whatever the outcome, matching
        // the two increments in run().
        --pending;
        const auto ip = datagram->ip.toStdString();
        {
            const std::lock_guard<std::mutex> guard (pendingLock);
            const auto sender = ip + ":" + std::to_string (datagram->port);
            // The decrement sits inside the condition and runs only when the sender was found. At
            // 0 the entry goes, so the map lists just the senders with datagrams waiting.
            if (auto found = pendingBySender.find (sender); found != pendingBySender.end() && --found->second <= 0)
                pendingBySender.erase (found);
        }
        if (datagram->truncated)
            replyError ("packet too large", ip, datagram->port);
        else
            handleDatagram (datagram->data.data(), datagram->data.size(), ip, datagram->port);
    }
}

// Both the socket's datagrams and direct callers arrive here. The allow list, the rate limit and
// the queue limits are applied in run(), so a direct call does not pass through them.
void RemoteBridge::handleDatagram (const char* data, std::size_t size, const std::string& ip, int port, bool jumpConfirmed)
{
    std::vector<MessageSpan> messages;
    std::string error;
    if (! splitDatagram (data, size, messages, error))
    {
        ++stats.refused;
        replyError (error, ip, port);
        return;
    }
    // Form is judged for the whole datagram, content for each message: when the second of three is
    // refused for its value, the first stays applied and the third is still tried.
    for (const auto& message : messages)
        handleOne (message, ip, port, jumpConfirmed);
}

Cnode* RemoteBridge::groupAt (const std::string& address) const
{
    // The speaker group is reached through its own global and works without a session. A null one
    // ends as an unknown address.
    if (address == "/speaker")
        return theSpeaker;
    if (edits == nullptr || address.size() < 2)
        return nullptr;
    // The + 1 skips the leading slash; the size check above keeps a bare "/" from becoming an
    // empty search.
    Cnode* group = edits->root().find (address.c_str() + 1);
    // find() matches components by prefix; a remote address must name the group exactly.
    return group != nullptr && group->holdsParameters() && address == group->getAddress() ? group : nullptr;
}

// The span must have passed splitDatagram: the address and tags are read up to their terminating
// zero with no bounds check here.
void RemoteBridge::handleOne (const MessageSpan& span, const std::string& ip, int port, bool jumpConfirmed)
{
    const std::string address (span.data);
    // OSC strings end in at least one zero and are padded to a multiple of 4. "/info" has 5
    // characters and takes 8 bytes; "/preset/load" has 12 and takes 16.
    const std::size_t addressSize = (address.size() / 4 + 1) * 4;
    // The extra 1 skips the comma. A message without a tag string and one with just "," both give
    // empty tags, which means a query from here on.
    const std::string tags = addressSize < span.size ? std::string (span.data + addressSize + 1) : std::string();
    auto refuse = [&] (const std::string& reason) {
        ++stats.refused;
        replyError (reason, ip, port);
    };

    try
    {
        const osc::ReceivedPacket packet (span.data, static_cast<osc::osc_bundle_element_size_t> (span.size));
        // Stays null for a query, so argument() may be called only once tags is known not to be
        // empty.
        const std::unique_ptr<osc::ReceivedMessage> parsed (tags.empty() ? nullptr : new osc::ReceivedMessage (packet));
        auto argument = [&parsed] { return parsed->ArgumentsBegin(); };

        if (isForbidden (address))
            return refuse ("not allowed: " + address);

        // Subscribing comes before the link check, so a tool can subscribe while the amplifier is
        // away and hear "/link" when it returns. With other tags the message falls through to the
        // group lookup.
        if (address == "/subscribe" && (tags.empty() || tags == "i"))
            return subscribe (ip, port, tags.empty() ? defaultLeaseSeconds : static_cast<int> (argument()->AsInt32()));
        if (address == "/unsubscribe" && tags.empty())
            return unsubscribe (ip, port);
        const bool online = com.online.load() == 1 && com.sessionActive.load();
        if (address == "/info" && tags.empty())
        {
            // The last identification is no answer while the amplifier is gone.
            if (com.infoName().empty() || ! online)
                return refuse ("offline");
            const auto reply = buildMessage ("/info", [this] (osc::OutboundPacketStream& s) {
                s << com.infoName().c_str() << com.infoText().c_str() << com.infoModel();
            });
            return sendReply (ip, port, reply.data(), reply.size());
        }
        if (address == "/meter" && tags.empty())
        {
            const float* m = com.lastMeters();
            const auto reply = buildMessage ("/meter", [m] (osc::OutboundPacketStream& s) { s << m[0] << m[1] << m[2] << m[3]; });
            return sendReply (ip, port, reply.data(), reply.size());
        }

        if (address == "/preset/load")
        {
            if (tags != "i")
                return refuse ("wrong type tags for /preset/load: expected ,i");
            const auto slot = argument()->AsInt32();
            if (slot < 1 || slot > 20)
                return refuse ("slot out of range: " + std::to_string (slot) + " (1 to 20)");
            if (! online)
                return refuse ("offline");
            if (com.lockCode() != 0)
                return refuse ("locked");
            com.sendPresetMessage ("/preset/load", slot, 0, "");
            // Nothing is confirmed yet; the slot is kept so that settlePendingReplies can name it
            // in the reply.
            return awaitAnswer ("/preset/load", ip, port, slot);
        }

        Cnode* group = groupAt (address);
        if (group == nullptr)
            return refuse ("unknown address: " + address);
        // Answered from the tree without asking the amplifier, so this works offline too.
        if (tags.empty())
            return replyGroup (*group, address, ip, port);
        if (isQueryOnly (address))
            return refuse ("not allowed: " + address + " is set in the editor, not sent to the amplifier");
        // Must come before levelJump and the mode change: both read arguments on the strength of
        // the type tags matched here.
        if (const auto problem = editProblem (edits != nullptr ? &edits->root() : nullptr, com, *group, address, *parsed); ! problem.empty())
            return refuse (problem);

        if (options.guardLevels && ! jumpConfirmed)
            if (const auto why = levelJump (*group, address, *parsed); ! why.empty())
                return refuse (why);

        if (edits != nullptr && group == edits->root().ampmode)
        {
            const std::string modeText = argument()->AsStringUnchecked();
            int mode = 0;
            // Finds the index of the mode text by exact comparison, 0 to 4; the loop ends at 5
            // when none matches.
            while (mode < 5 && modeText != texts::ampModes[mode])
                ++mode;
            // The core's mode change (in the editor, the Configuration page's way wired into it).
            std::string reason;
            if (! edits->setAmpMode (mode, amp::modelIndex (com.infoModel()), reason))
                return refuse (reason.empty() ? "amplifier mode not available" : reason);
            return awaitAnswer (address, ip, port);
        }

        if (edits != nullptr)
            edits->commit (*group, parsed->ArgumentsBegin(), parsed->ArgumentsEnd());
        // No reply is sent yet: the tree may already show the edit, while the sender is to learn
        // what the amplifier made of it.
        awaitAnswer (address, ip, port);
    }
    catch (const osc::Exception& e)
    {
        // oscpack reports bad structure and wrong argument types by throwing; here that becomes an
        // ordinary refusal, and the rest of the bundle still gets its turn.
        refuse (std::string ("malformed message: ") + e.what());
    }
}

// Returns the first problem found and changes nothing. The order is tags, link, lock, channel
// rule, then values.
std::string editProblem (const Croot* root, const osc::OscCom& com, Cnode& group, const std::string& address,
                         const osc::ReceivedMessage& message)
{
    const std::string tags = message.TypeTags() != nullptr ? message.TypeTags() : "";
    const auto expected = group.typeTags();
    // Equal tags also mean an equal number of arguments. The loop below depends on that, as it
    // advances arguments and children together without testing for the end of the arguments.
    if (tags != expected)
        return "wrong type tags for " + address + ": expected ," + expected;
    if (com.online.load() != 1 || ! com.sessionActive.load())
        return "offline";
    if (com.lockCode() != 0)
        return "locked";
    if (root != nullptr && ! send_rules::isSpeaker (address.c_str()) && ! send_rules::editorSends (*root, address.c_str()))
        return "follows channel A";

    // Every value is checked before any is applied: a refused message changes nothing.
    auto a = message.ArgumentsBegin();
    for (auto* child = group.firstChildOrNull(); child != nullptr; child = group.childAfter (child), ++a)
    {
        auto* param = static_cast<Cparam*> (child);
        // Tested before the field's rule because NaN compares false with any bound and could slip
        // past a range test.
        if (a->IsFloat() && ! std::isfinite (a->AsFloatUnchecked()))
            return "not a finite number for " + std::string (param->getName());
        if (a->IsInt32() || a->IsFloat())
            if (const auto problem = field_rules::valueProblem (*param, a->IsInt32() ? static_cast<float> (a->AsInt32Unchecked())
                                                                                     : a->AsFloatUnchecked());
                ! problem.empty())
                return problem + " for " + address;
        if (a->IsString())
        {
            const std::string text = a->AsStringUnchecked();
            bool known = false;
            // The last position is included. The match is exact, so a different case or an added
            // space is refused.
            for (int i = 0; i <= param->getMaxPosition(); ++i)
                known = known || text == param->getTexts()[i];
            if (! known)
                return "unknown " + std::string (param->getName()) + " \"" + text + "\" for " + address;
        }
    }
    return {};
}

std::string RemoteBridge::levelJump (Cnode& group, const std::string& address, const osc::ReceivedMessage& message) const
{
    // Compares objects, not address text. Only the gain groups of the two channels are guarded;
    // for the rest the empty result means no objection.
    if (edits == nullptr
        || (&group != edits->root().channels[0]->xover->gain && &group != edits->root().channels[1]->xover->gain))
        return {};
    // Against what the amplifier holds (its last answer), not the tree, which already holds edits
    // still on their way: a burst of small steps cannot add up to a jump before it has taken them.
    const auto* held = dynamic_cast<const Cxovergain*> (com.lastAnswered (address.c_str()));
    // Until the amplifier has answered for this group, the tree's value stands in.
    const float from = (held != nullptr ? *held : static_cast<const Cxovergain&> (group)).gain->getValue();
    Cxovergain wanted (0); // the level as the amplifier would take it, on the parameter's grid
    wanted.receive (message.ArgumentsBegin(), message.ArgumentsEnd());
    const float to = wanted.gain->getValue();
    // Applies in both directions, with 0.01 dB of slack for float rounding. From -10.0 dB, -7.0
    // passes and -6.5 is refused, being 3.5 dB away.
    if (std::abs (to - from) <= maxLevelStepDb + 0.01f)
        return {};
    char text[200];
    std::snprintf (text, sizeof text, "%s: %+.1f dB is more than %.0f dB from the %+.1f dB the amplifier holds; %s", address.c_str(),
                   static_cast<double> (to), static_cast<double> (maxLevelStepDb), static_cast<double> (from),
                   options.jumpsConfirmable ? "confirm the jump to make it at once" : "change it in steps of 3 dB at most");
    return text;
}

void RemoteBridge::awaitAnswer (const std::string& address, const std::string& ip, int port, int slot)
{
    // One entry per sender and address: later edits of the same group are answered together.
    for (auto& p : pendingReplies)
        if (p.address == address && p.ip == ip && p.port == port)
        {
            // The entry keeps its first since, so the timeout runs from the earliest edit, while
            // the newest slot is the one reported.
            p.slot = slot;
            return;
        }
    if (pendingReplies.size() >= maxPendingReplies)
        return replyError ("busy: too many edits waiting for the amplifier", ip, port);
    pendingReplies.push_back ({ address, ip, port, nowMs(), slot });
}

void RemoteBridge::settlePendingReplies()
{
    const bool online = com.online.load() == 1 && com.sessionActive.load();
    const auto now = nowMs();
    const auto head = com.headAddress();
    // Entries that must wait are gathered here and swapped in at the end, so nothing is erased
    // from the list while it is walked.
    std::vector<PendingReply> still;
    for (auto& p : pendingReplies)
    {
        if (! online)
        {
            replyError ("offline: " + p.address + " not applied", p.ip, p.port);
            continue;
        }
        // An edit is unsettled while its address is at the head of the link's queue or newer
        // values for it are still to go out.
        const bool waiting = head == p.address || com.newerValuesWaiting (p.address.c_str());
        // After 5000 ms an entry that is still waiting falls through to the "no answer" error, so
        // no sender is left waiting without end.
        if (waiting && now - p.since < replyTimeoutMs)
        {
            still.push_back (p);
            continue;
        }
        if (waiting)
            replyError ("no answer from the amplifier for " + p.address, p.ip, p.port);
        else if (com.lockCode() != 0)
            replyError ("locked", p.ip, p.port); // the amplifier kept its values
        else if (p.address == "/preset/load")
        {
            const auto reply = buildMessage ("/preset/load", [&p] (osc::OutboundPacketStream& s) { s << static_cast<osc::int32> (p.slot); });
            sendReply (p.ip, p.port, reply.data(), reply.size());
        }
        else if (auto* group = groupAt (p.address))
            replyGroup (*group, p.address, p.ip, p.port); // what the amplifier answered
    }
    pendingReplies.swap (still);
}

void RemoteBridge::timerCallback()
{
    const int state = com.online.load() == 1 && com.sessionActive.load() ? 1 : 0;
    if (state != lastLinkState)
    {
        lastLinkState = state;
        tellLinkState (state == 1);
    }
    if (! pendingReplies.empty())
        settlePendingReplies();
}

void RemoteBridge::tellLinkState (bool isOnline)
{
    toSubscribers (buildMessage ("/link", [isOnline] (osc::OutboundPacketStream& s) { s << (isOnline ? "online" : "offline"); }));
}

void RemoteBridge::replyGroup (Cnode& group, const std::string& address, const std::string& ip, int port)
{
    const auto reply = groupMessage (group, address);
    sendReply (ip, port, reply.data(), reply.size());
}

void RemoteBridge::replyError (const std::string& reason, const std::string& ip, int port)
{
    // Reasons can quote an address from the datagram, which may be far longer than the packet
    // buffer. Cut to 200 characters, the message takes at most 216 bytes: 8 for the address, 4 for
    // the tags and 204 for the text.
    const auto reply = buildMessage ("/error", [&reason] (osc::OutboundPacketStream& s) { s << reason.substr (0, 200).c_str(); });
    sendReply (ip, port, reply.data(), reply.size());
}

//==============================================================================
void RemoteBridge::subscribe (const std::string& ip, int port, int seconds)
{
    // A request for 0 seconds is given 1 and one for 600 is given 60. The reply carries the
    // granted time, so the tool knows when to renew.
    const int lease = juce::jlimit (1, maxLeaseSeconds, seconds);
    const auto now = nowMs();
    const auto until = now + 1000 * static_cast<std::int64_t> (lease);
    // Expired leases go first, so they neither fill the list nor cause a live subscriber to be
    // dropped.
    subscribers.erase (std::remove_if (subscribers.begin(), subscribers.end(), [now] (const Subscriber& s) { return s.until <= now; }),
                       subscribers.end());
    auto found = std::find_if (subscribers.begin(), subscribers.end(),
                               [&] (const Subscriber& s) { return s.ip == ip && s.port == port; });
    if (found != subscribers.end())
    {
        // A renewal is a new lease: it counts from now when the oldest is looked for.
        found->until = until;
        found->granted = now;
    }
    else
    {
        // Reached by new subscribers only; a renewal never pushes anyone out. The choice goes by
        // granted, not until, so a long lease gives no protection.
        if (subscribers.size() >= maxSubscribers)
        {
            // Senders that vanish would hold every slot: the longest-held lease gives way.
            auto oldest = std::min_element (subscribers.begin(), subscribers.end(),
                                            [] (const Subscriber& a, const Subscriber& b) { return a.granted < b.granted; });
            log ("OSC remote: subscriber " + oldest->ip + ":" + std::to_string (oldest->port) + " dropped (oldest lease) for "
                 + ip + ":" + std::to_string (port));
            subscribers.erase (oldest);
        }
        subscribers.push_back ({ ip, port, until, now });
    }
    const auto reply = buildMessage ("/subscribe", [lease] (osc::OutboundPacketStream& s) { s << static_cast<osc::int32> (lease); });
    sendReply (ip, port, reply.data(), reply.size());
}

void RemoteBridge::unsubscribe (const std::string& ip, int port)
{
    subscribers.erase (std::remove_if (subscribers.begin(), subscribers.end(),
                                       [&] (const Subscriber& s) { return s.ip == ip && s.port == port; }),
                       subscribers.end());
    // Confirmed even when the sender was not subscribed, so repeating the request does no harm.
    const auto reply = buildMessage ("/unsubscribe", [] (osc::OutboundPacketStream&) {});
    sendReply (ip, port, reply.data(), reply.size());
}

void RemoteBridge::toSubscribers (const std::vector<char>& packet)
{
    const auto now = nowMs();
    // No timer ends a lease; it is removed when the next packet goes out or the next subscription
    // comes in.
    subscribers.erase (std::remove_if (subscribers.begin(), subscribers.end(), [now] (const Subscriber& s) { return s.until <= now; }),
                       subscribers.end());
    for (const auto& s : subscribers)
        sendReply (s.ip, s.port, packet.data(), packet.size());
}

void RemoteBridge::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (subscribers.empty())
        return;
    auto* group = dynamic_cast<Cnode*> (source);
    if (group == nullptr)
        return;
    // Sends the whole group, not just the changed parameter. The speaker group goes out under the
    // address that groupAt accepts for it.
    toSubscribers (groupMessage (*group, group == theSpeaker ? std::string ("/speaker") : std::string (group->getAddress())));
}

void RemoteBridge::setMeters (float inA, float inB, float outA, float outB)
{
    // The check avoids building a packet for nobody; toSubscribers then drops expired leases
    // before it sends.
    if (! subscribers.empty())
        toSubscribers (buildMessage ("/meter", [&] (osc::OutboundPacketStream& s) { s << inA << inB << outA << outB; }));
}
} // namespace remote
