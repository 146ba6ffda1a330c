// The OSC remote: show-control and touch-surface tools send OSC over UDP, and the bridge carries
// their messages onto the amplifier through the same session, queue and tree as the pages, so
// the screen follows. Every message is checked before it reaches the session; replies go to the
// sender's address and port.
#pragma once

#include "OscDatagram.h"
#include "SenderPolicy.h"

#include "link/OscCom.h"
#include "session/EditSession.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

class Cnode;
class Croot;

namespace remote
{
struct Options
{
    int port = 0;                             // 0: any free port (tests)
    std::string bindAddress = "127.0.0.1";    // only this machine unless told otherwise
    AllowList allow;
    double messagesPerSecond = 200.0;         // per sender
    /** A live output level moves at most maxLevelStepDb from what the amplifier holds per message
        (off: serve --unguarded-levels, for a tool that ramps levels itself). */
    bool guardLevels = true;
    /** The sender can confirm a larger jump (the browser remote, after asking): the refusal says so. */
    bool jumpsConfirmable = false;
};

/** Why a remote's edit of group (at address) must be refused, or empty: wrong type tags, the link
    not online, the amplifier locked, a channel-B group while B follows A (under root's mode, when
    given), a value that is not finite, breaks a field's rule or is no text of the field. */
std::string editProblem (const Croot* root, const osc::OscCom& com, Cnode& group, const std::string& address,
                         const osc::ReceivedMessage& message);

class RemoteBridge final : private juce::Thread,
                           private juce::MessageListener,
                           private juce::Timer,
                           private juce::ChangeListener,
                           private osc::MeterDisplay
{
public:
    RemoteBridge (osc::OscCom& session, Options options);
    ~RemoteBridge() override;

    /** Binds the socket, listens to the tree and starts the receiving thread ("OSC remote").
        Call on the message thread; false, with the reason, when the port cannot be bound. */
    bool start (std::string& error);
    int boundPort() const;

    /** Where replies go; the socket unless a test captures them. */
    std::function<void (const std::string& ip, int port, const void* data, std::size_t size)> sendReply;

    /** One datagram from sender, handled at once (message thread). jumpConfirmed: the sender has
        confirmed a jump of a live output level beyond maxLevelStepDb (the page, after asking). */
    void handleDatagram (const char* data, std::size_t size, const std::string& ip, int port, bool jumpConfirmed = false);

    /** Milliseconds for leases; injectable. */
    std::function<std::int64_t()> nowMs;

    /** Where the bridge tells what it did on its own (a subscriber evicted); the JUCE log unless set. */
    std::function<void (const std::string&)> log;

    /** Edits waiting for the amplifier's answer before their sender is told; tests drive it. */
    void settlePendingReplies();
    std::size_t pendingReplyCount() const noexcept { return pendingReplies.size(); }

    /** Addresses a remote may query but never set: the speaker load is the editor's setting,
        which the amplifier never answers. */
    static bool isQueryOnly (const std::string& address);

    static constexpr int defaultLeaseSeconds = 10;
    static constexpr int maxLeaseSeconds = 60;
    static constexpr std::size_t maxSubscribers = 16;
    static constexpr int maxPendingDatagrams = 1000;
    /** One sender's share of the waiting datagrams, so a flood cannot crowd out the others. */
    static constexpr int maxPendingPerSender = 100;
    static constexpr std::size_t maxPendingReplies = 256;
    static constexpr int replyTimeoutMs = 5000;
    static constexpr float maxLevelStepDb = 3.0f;

    struct Counters
    {
        std::atomic<std::uint64_t> received { 0 }, refused { 0 }, notAllowed { 0 }, rateLimited { 0 }, overflow { 0 };
    };
    const Counters& counters() const noexcept { return stats; }

private:
    struct Subscriber
    {
        std::string ip;
        int port;
        std::int64_t until;
        std::int64_t granted;
    };

    /** A remote edit queued for the amplifier: its sender is answered with what the amplifier
        answers, so a locked amplifier's unchanged values are never reported as changed. */
    struct PendingReply
    {
        std::string address, ip;
        int port;
        std::int64_t since;
        int slot = 0; // for "/preset/load"
    };

    void run() override;
    void handleMessage (const juce::Message&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void setMeters (float inA, float inB, float outA, float outB) override;
    void setLimitLeds (int, int, int, int) override {}
    void timerCallback() override;
    void tellLinkState (bool online);
    void awaitAnswer (const std::string& address, const std::string& ip, int port, int slot = 0);

    void handleOne (const MessageSpan& message, const std::string& ip, int port, bool jumpConfirmed);
    /** Why a set of a live output level to the message's value is refused, or empty. */
    std::string levelJump (Cnode& group, const std::string& address, const osc::ReceivedMessage& message) const;
    Cnode* groupAt (const std::string& address) const;
    void replyGroup (Cnode& group, const std::string& address, const std::string& ip, int port);
    void replyError (const std::string& reason, const std::string& ip, int port);
    void subscribe (const std::string& ip, int port, int seconds);
    void unsubscribe (const std::string& ip, int port);
    void toSubscribers (const std::vector<char>& packet);
    void listenToTree (bool listen);

    osc::OscCom& com;
    Options options;
    std::unique_ptr<juce::DatagramSocket> socket;
    RateLimiter limiter;
    Counters stats;
    std::atomic<int> pending { 0 };
    std::map<std::string, int> pendingBySender; // receiving thread and message thread, under pendingLock
    std::mutex pendingLock;
    std::vector<PendingReply> pendingReplies;
    int lastLinkState = -1;
    std::vector<Subscriber> subscribers;
    Croot* boundRoot = nullptr;
    /** Where edits go: the window's session, or the bridge's own (serve). */
    session::EditSession* edits = nullptr;
    std::unique_ptr<session::EditSession> ownSession;
    Cnode* boundSpeaker = nullptr;
};
} // namespace remote
