// The OSC remote against a simulated amplifier: what it refuses, what it confirms and when, a
// locked amplifier, the rate limit per message, subscriber leases and a taken port.
#include "TestHelpers.h"
#include "OscMessages.h"

#include "link/LinkClient.h"
#include "link/SimulatedAmplifier.h"
#include "model/Groups.h"
#include "remote/RemoteBridge.h"

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

using testing_helpers::pumpUntil;
using testing_helpers::describe;
using testing_helpers::message;
using testing_helpers::query;

namespace
{
/** A bridge on a connected simulated amplifier, its replies captured instead of sent. */
struct LiveBridge
{
    explicit LiveBridge (int lockCode = 0)
    {
        applyPresetText (factoryPresetText);
        if (lockCode != 0)
            lock (lockCode);
        EXPECT_EQ (link.connect (5000, 10000), LinkClient::Outcome::ok);
        EXPECT_EQ (link.drain (10000), LinkClient::Outcome::ok);
        bridge.sendReply = [this] (const std::string&, int port, const void* data, std::size_t size) {
            replies.push_back ((port == 9000 ? "" : std::to_string (port) + " ") + describe (data, size));
        };
        bridge.log = [this] (const std::string& line) { logged.push_back (line); };
    }
    ~LiveBridge() { link.disconnect(); documentTitle = savedTitle; }

    /** Locks the amplifier behind the editor's back, as its front panel would. */
    void lock (int code)
    {
        std::string text = amplifier.stateText(), error;
        const auto at = text.find ("lock=");
        text.replace (at, text.find ('\n', at) - at, "lock=" + std::to_string (code));
        ASSERT_TRUE (amplifier.applyStateText (text, error)) << error;
    }

    /** Sends one datagram and waits until the bridge has answered it. */
    std::string send (const std::vector<char>& packet, int port = 9000)
    {
        replies.clear();
        bridge.handleDatagram (packet.data(), packet.size(), "127.0.0.1", port);
        pumpUntil ([this] {
            bridge.settlePendingReplies();
            return ! replies.empty();
        }, 4000);
        return replies.empty() ? std::string() : replies.back();
    }

    std::string savedTitle = documentTitle;
    ScopedTree tree;
    SimulatedAmplifier amplifier { 1 };
    LinkClient link { amplifier };
    remote::RemoteBridge bridge { link.session(), {} };
    std::vector<std::string> replies, logged;
};
} // namespace

TEST (RemoteEdges, RefusesWhatTheAmplifierWouldNotTakeAndKeepsBFollowingA)
{
    LiveBridge live;
    ASSERT_EQ (live.send (message ("/ampmode", [] (auto& s) { s << "STEREO"; })), "/ampmode s STEREO");
    const auto amplifierBefore = writePresetBody (live.amplifier.state());

    struct Case { std::vector<char> packet; const char* reply; };
    const Case refused[] = {
        // The amplifier never answers a speaker load: sent, it would bring the link down.
        { message ("/speaker", [] (auto& s) { s << osc::int32 (2); }),
          "/error s not allowed: /speaker is set in the editor, not sent to the amplifier" },
        { message ("/channel/2/delay", [] (auto& s) { s << 3.0f << osc::int32 (0); }), "/error s follows channel A" },
        { message ("/channel/2/peq/1", [] (auto& s) { s << "PEQ" << 1000.0f << 3.0f << 1.0f; }), "/error s follows channel A" },
        // The polarity is a toggle: a value between would reach the amplifier as neither.
        { message ("/channel/1/delay", [] (auto& s) { s << 2.5f << osc::int32 (90); }),
          "/error s polarity 90 is neither 0 nor 180 for /channel/1/delay" },
        { message ("/channel/1/delay", [] (auto& s) { s << 2.5f << osc::int32 (1); }),
          "/error s polarity 1 is neither 0 nor 180 for /channel/1/delay" },
    };
    for (const auto& c : refused)
        EXPECT_EQ (live.send (c.packet), c.reply);
    EXPECT_EQ (live.link.session().queuedCount(), 0);
    EXPECT_EQ (writePresetBody (live.amplifier.state()), amplifierBefore);
    EXPECT_EQ (live.send (query ("/speaker")).rfind ("/speaker i ", 0), 0u);

    // An edit of A is answered with the amplifier's values, and B's copy follows as on the pages.
    EXPECT_EQ (live.send (message ("/channel/1/delay", [] (auto& s) { s << 2.0f << osc::int32 (180); })), "/channel/1/delay fi 2.00 180");
    EXPECT_FLOAT_EQ (live.amplifier.state().channels[0]->delay->del->getValue(), 2.0f);
    EXPECT_EQ (testing_helpers::channelBNotCopyOfA(), std::vector<std::string>());
    EXPECT_EQ (live.link.session().online.load(), 1);
}

TEST (RemoteEdges, ALockedAmplifierIsNeverReportedAsChanged)
{
    // Locked before the connect: the amplifier reports it, edits and recalls are refused at once.
    {
        LiveBridge live (1234);
        EXPECT_EQ (live.link.session().lockCode(), 1234);
        EXPECT_EQ (live.send (message ("/channel/1/delay", [] (auto& s) { s << 4.0f << osc::int32 (0); })), "/error s locked");
        EXPECT_EQ (live.send (message ("/preset/load", [] (auto& s) { s << osc::int32 (3); })), "/error s locked");
        EXPECT_EQ (live.link.session().queuedCount(), 0);
    }
    // Locked after it, unknown to the editor: the edit goes out, the amplifier keeps its values,
    // and the sender hears "locked", never the values it asked for.
    {
        LiveBridge live;
        live.lock (1234);
        EXPECT_EQ (live.send (message ("/channel/1/delay", [] (auto& s) { s << 4.0f << osc::int32 (0); })), "/error s locked");
        EXPECT_FLOAT_EQ (live.amplifier.state().channels[0]->delay->del->getValue(), 0.0f);
        pumpUntil ([&] { return live.link.session().queuedCount() == 0; }, 2000);
        EXPECT_FLOAT_EQ (live.link.session().lockCode() != 0 ? theRoot->channels[0]->delay->del->getValue() : -1.0f, 0.0f);
        const auto slot3Before = writePresetBody (live.amplifier.state());
        EXPECT_EQ (live.send (message ("/preset/load", [] (auto& s) { s << osc::int32 (3); })), "/error s locked");
        EXPECT_EQ (writePresetBody (live.amplifier.state()), slot3Before);
    }
}

// A live output level moves at most 3 dB a message from what the amplifier holds: a burst of steps
// sent before it has answered is measured against what it held, not against the steps.
TEST (RemoteEdges, ALiveOutputLevelNeverJumpsUnlessServeLiftsTheBound)
{
    LiveBridge live;
    auto gain = [] (float dB) { return message ("/channel/1/xover/gain", [dB] (auto& s) { s << dB; }); };
    auto amplifierGain = [&live] { return live.amplifier.state().channels[0]->xover->gain->gain->getValue(); };
    EXPECT_EQ (live.send (gain (12.0f)), "/error s /channel/1/xover/gain: +12.0 dB is more than 3 dB from the +0.0 dB the "
                                         "amplifier holds; change it in steps of 3 dB at most");
    // Clamped first: +40 is +12 to the amplifier, refused as such.
    EXPECT_NE (live.send (gain (40.0f)).find ("+12.0 dB is more than 3 dB"), std::string::npos);
    EXPECT_EQ (live.link.session().queuedCount(), 0);

    live.replies.clear();
    const auto first = gain (3.0f), second = gain (6.0f);
    live.bridge.handleDatagram (first.data(), first.size(), "127.0.0.1", 9000);
    live.bridge.handleDatagram (second.data(), second.size(), "127.0.0.1", 9000);
    ASSERT_EQ (live.link.drain (5000), LinkClient::Outcome::ok);
    EXPECT_NE (live.replies.at (0).find ("+6.0 dB is more than 3 dB from the +0.0 dB"), std::string::npos) << live.replies[0];
    EXPECT_FLOAT_EQ (amplifierGain(), 3.0f);
    EXPECT_EQ (live.send (gain (6.0f)), "/channel/1/xover/gain f 6.00") << "3 dB from what it holds now";
    EXPECT_EQ (live.send (gain (3.0f)), "/channel/1/xover/gain f 3.00");

    // serve --unguarded-levels: a tool that ramps levels itself.
    remote::Options unguarded;
    unguarded.guardLevels = false;
    remote::RemoteBridge ramps (live.link.session(), unguarded);
    std::vector<std::string> replies;
    ramps.sendReply = [&replies] (const std::string&, int, const void* data, std::size_t size) { replies.push_back (describe (data, size)); };
    const auto jump = gain (-12.0f);
    ramps.handleDatagram (jump.data(), jump.size(), "127.0.0.1", 9000);
    pumpUntil ([&] {
        ramps.settlePendingReplies();
        return ! replies.empty();
    }, 4000);
    EXPECT_EQ (replies, std::vector<std::string> { "/channel/1/xover/gain f -12.00" });
    EXPECT_FLOAT_EQ (amplifierGain(), -12.0f);
}

TEST (RemoteEdges, TheOfflineStateIsToldNotHidden)
{
    LiveBridge live;
    EXPECT_EQ (live.send (query ("/info")), "/info ssi KDS SIM V1.0 1");
    live.link.disconnect();
    EXPECT_EQ (live.send (query ("/info")), "/error s offline");
    EXPECT_EQ (live.send (message ("/channel/1/delay", [] (auto& s) { s << 1.0f << osc::int32 (0); })), "/error s offline");
}

TEST (RemoteEdges, SubscriberSlotsAreLeasesAndTheOldestGivesWay)
{
    LiveBridge live;
    std::int64_t now = 1000;
    live.bridge.nowMs = [&now] { return now; };
    for (int k = 0; k < 16; ++k, now += 10)
        EXPECT_EQ (live.send (query ("/subscribe"), 7000 + k), std::to_string (7000 + k) + " /subscribe i 10");
    // A renewal makes the first sender's lease the newest; the second is then the oldest.
    EXPECT_EQ (live.send (message ("/subscribe", [] (auto& s) { s << osc::int32 (60); }), 7000), "7000 /subscribe i 60");
    EXPECT_EQ (live.send (query ("/subscribe"), 7100), "7100 /subscribe i 10");
    ASSERT_EQ (live.logged.size(), 1u);
    EXPECT_NE (live.logged[0].find ("127.0.0.1:7001 dropped"), std::string::npos) << live.logged[0];

    // Leases end on their own: eleven seconds later only the 60-second one is left to hear a change.
    now += 11000;
    live.replies.clear();
    live.bridge.handleDatagram (nullptr, 0, "127.0.0.1", 9000); // a refused empty datagram: no change
    live.send (message ("/channel/1/xover/gain", [] (auto& s) { s << -2.0f; }));
    pumpUntil ([&] { return std::any_of (live.replies.begin(), live.replies.end(), [] (const std::string& r) {
                                   return r.rfind ("7000 /channel/1/xover/gain", 0) == 0; }); }, 2000);
    for (const auto& r : live.replies)
        EXPECT_TRUE (r.rfind ("70", 0) != 0 || r.rfind ("7000 ", 0) == 0) << r;
}

TEST (RemoteEdges, ABundleCountsEveryMessageTowardTheRateLimit)
{
    remote::RateLimiter limiter (200.0);
    for (int k = 0; k < 7; ++k)
        EXPECT_TRUE (limiter.admit ("a", 0, 28)) << k; // 196 of 200
    EXPECT_FALSE (limiter.admit ("a", 0, 28));
    EXPECT_TRUE (limiter.admit ("a", 0, 4));
    EXPECT_TRUE (limiter.admit ("b", 0, 28)); // another sender has its own bucket
    EXPECT_TRUE (limiter.admit ("a", 140, 28)); // 140 ms refill 28
}

TEST (RemoteEdges, ASecondBridgeOnTheSamePortFails)
{
    LiveBridge live;
    remote::Options options;
    std::string error;
    remote::RemoteBridge first (live.link.session(), options);
    ASSERT_TRUE (first.start (error)) << error;
    options.port = first.boundPort();
    remote::RemoteBridge second (live.link.session(), options);
    EXPECT_FALSE (second.start (error));
    EXPECT_EQ (error, "cannot listen on port " + std::to_string (options.port) + ": in use");
}

TEST (RemoteEdges, LeavingStereoReadsChannelBBackSoItIsWhatTheAmplifierHolds)
{
    // The amplifier's own B: what it keeps while B follows A and plays again in DUAL.
    LiveBridge live;
    ASSERT_EQ (live.send (message ("/ampmode", [] (auto& s) { s << "STEREO"; })), "/ampmode s STEREO");
    ASSERT_EQ (live.send (message ("/channel/1/delay", [] (auto& s) { s << 3.5f << osc::int32 (180); })), "/channel/1/delay fi 3.50 180");
    ASSERT_EQ (live.send (message ("/ampmode", [] (auto& s) { s << "DUAL"; })), "/ampmode s DUAL");
    ASSERT_EQ (live.link.drain (10000), LinkClient::Outcome::ok);
    EXPECT_EQ (live.send (query ("/channel/2/delay")), "/channel/2/delay fi 0.00 0");
    // And a page or a saved preset sees the same.
    EXPECT_EQ (writePresetBody (live.tree.root()), writePresetBody (live.amplifier.state()));
}
