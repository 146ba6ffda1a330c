// The OSC remote's rules: what is answered, what is refused and why, and that a refused message
// changes nothing; then the editor with a real UDP client.
#include "FakeLink.h"
#include "TestHelpers.h"
#include "OscMessages.h"

#include "app/RemoteControl.h"
#include "link/SimulatedAmplifier.h"
#include "pages/CSetupPage.h"
#include "presets/RecentFiles.h"
#include "presets/presetDocument.h"
#include "remote/OscDatagram.h"
#include "remote/RemoteBridge.h"

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <cmath>
#include <limits>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;
using testing_helpers::pumpUntil;
using testing_helpers::describe;
using testing_helpers::message;
using testing_helpers::query;

namespace
{
struct BridgeTest : FactoryTree, FakeLink
{
    remote::RemoteBridge bridge { com, {} };
    std::vector<std::string> replies;

    BridgeTest()
    {
        bridge.sendReply = [this] (const std::string&, int, const void* data, std::size_t size) {
            const auto* bytes = static_cast<const char*> (data);
            replies.push_back (describe (std::vector<char> (bytes, bytes + size)));
        };
    }
    void goOnline()
    {
        com.sessionActive = true;
        com.online = 1;
    }
    std::string send (const std::vector<char>& packet)
    {
        replies.clear();
        bridge.handleDatagram (packet.data(), packet.size(), "127.0.0.1", 9000);
        return replies.empty() ? std::string() : replies.back();
    }
};
} // namespace

TEST_F (BridgeTest, OfflineItAnswersQueriesFromTheTreeAndRefusesEdits)
{
    EXPECT_EQ (send (message ("/channel/1/delay", [] (auto&) {})), "/channel/1/delay fi 0.00 0");
    EXPECT_EQ (send (message ("/channel/1/delay", [] (auto& s) { s << 5.0f << osc::int32 (0); })), "/error s offline");
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 0.0f);
    EXPECT_EQ (com.queuedCount(), 0);
}

TEST_F (BridgeTest, RefusedMessagesSayWhyAndChangeNothing)
{
    goOnline();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { std::vector<char> packet; const char* reply; };
    const Case cases[] = {
        { message ("/nothing", [] (auto&) {}), "/error s unknown address: /nothing" },
        { message ("/channel/1/peq/1x", [] (auto& s) { s << "PEQ" << 1.0f << 1.0f << 1.0f; }), "/error s unknown address: /channel/1/peq/1x" },
        { message ("/channel/1/peq", [] (auto&) {}), "/error s unknown address: /channel/1/peq" },
        { message ("/channel/1/peq/1", [] (auto& s) { s << osc::int32 (1); }), "/error s wrong type tags for /channel/1/peq/1: expected ,sfff" },
        { message ("/channel/1/peq/1", [=] (auto& s) { s << "PEQ" << nan << 1.0f << 1.0f; }), "/error s not a finite number for freq" },
        { message ("/channel/1/peq/1", [] (auto& s) { s << "peq" << 1.0f << 1.0f << 1.0f; }), "/error s unknown type \"peq\" for /channel/1/peq/1" },
        { message ("/ampmode", [] (auto& s) { s << "QUAD"; }), "/error s unknown mode \"QUAD\" for /ampmode" },
        { message ("/lock", [] (auto& s) { s << osc::int32 (1); }), "/error s not allowed: /lock" },
        { message ("/preset/save", [] (auto& s) { s << osc::int32 (2) << osc::int32 (0) << "X"; }), "/error s not allowed: /preset/save" },
        { message ("/preset/load", [] (auto& s) { s << osc::int32 (0); }), "/error s slot out of range: 0 (1 to 20)" },
        { message ("/subscribe", [] (auto& s) { s << "x"; }), "/error s unknown address: /subscribe" },
    };
    const auto before = writePresetText();
    for (const auto& c : cases)
        EXPECT_EQ (send (c.packet), c.reply);
    EXPECT_EQ (writePresetText(), before);
    EXPECT_EQ (com.queuedCount(), 0);

    // A locked amplifier refuses remote edits as it would the editor's.
    const auto lockAnswer = message ("/lock", [] (auto& s) { s << osc::int32 (0x44434241); });
    com.dispatch (osc::packetMessageKind, lockAnswer.data(), lockAnswer.size());
    EXPECT_EQ (send (message ("/channel/1/delay", [] (auto& s) { s << 5.0f << osc::int32 (0); })), "/error s locked");
    EXPECT_EQ (send (message ("/preset/load", [] (auto& s) { s << osc::int32 (2); })), "/error s locked");
}

TEST_F (BridgeTest, AnEditIsClampedLikeATypedValueSentOnceAndAnswered)
{
    goOnline();
    // The amplifier's answer to the head, as it would arrive; then the bridge tells the senders.
    auto amplifierAnswers = [this] (const std::vector<char>& answer) {
        com.awaitingAnswer = true; // the head went out (no session thread runs here)
        com.dispatch (osc::packetMessageKind, answer.data(), answer.size());
        bridge.settlePendingReplies();
    };
    // Nothing is confirmed before the amplifier answers: the reply carries what it holds. From +10 dB,
    // +30 is clamped to +12, within the 3 dB a live level may move in one message.
    channel (2).xover->gain->gain->setValue (10.0f);
    EXPECT_EQ (send (message ("/channel/2/xover/gain", [] (auto& s) { s << 30.0f; })), "");
    // (A polarity other than 0 or 180 is refused: see the remote's refusal table.)
    EXPECT_EQ (send (message ("/channel/2/delay", [] (auto& s) { s << 1.234f << osc::int32 (180); })), "");
    EXPECT_EQ (com.queuedCount(), 2);
    EXPECT_EQ (com.headAddress(), "/channel/2/xover/gain");
    amplifierAnswers (message ("/channel/2/xover/gain", [] (auto& s) { s << 12.0f; }));
    EXPECT_EQ (replies, (std::vector<std::string> { "/channel/2/xover/gain f 12.00" }));
    replies.clear();
    amplifierAnswers (message ("/channel/2/delay", [] (auto& s) { s << 1.23f << osc::int32 (180); }));
    EXPECT_EQ (replies, (std::vector<std::string> { "/channel/2/delay fi 1.23 180" }));

    // A bundle's messages are all carried out, in order; the query is answered at once.
    char bundle[128];
    osc::OutboundPacketStream s (bundle, sizeof (bundle));
    s << osc::BeginBundleImmediate << osc::BeginMessage ("/channel/1/xover/gain") << -3.0f << osc::EndMessage
      << osc::BeginMessage ("/speaker") << osc::EndMessage << osc::EndBundle;
    replies.clear();
    bridge.handleDatagram (bundle, s.Size(), "127.0.0.1", 9000);
    EXPECT_EQ (replies, (std::vector<std::string> { "/speaker i 0" }));
    amplifierAnswers (message ("/channel/1/xover/gain", [] (auto& s) { s << -3.0f; }));
    EXPECT_EQ (replies, (std::vector<std::string> { "/speaker i 0", "/channel/1/xover/gain f -3.00" }));
}

TEST (RemoteDatagram, OnlyWellFormedOscWithinLimitsIsSplit)
{
    std::vector<remote::MessageSpan> spans;
    std::string error;
    struct Case { std::string bytes; bool ok; };
    const Case cases[] = {
        { std::string ("/a\0\0,i\0\0\0\0\0\1", 12), true },
        { std::string ("/a\0\0", 4), true },                      // no type tags: a query
        { std::string ("/a\0\0,i\0\0\0\0", 10), false },          // cut short
        { std::string ("/a\0\0,d\0\0\0\0\0\0\0\0\0\1", 16), false }, // a double
        { std::string ("/a\0\0,s\0\0abcd", 12), false },          // string not terminated
        { std::string ("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\4/a\0\0", 24), true },
        { std::string ("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x40/a\0\0", 24), false }, // element longer than the bundle
        { std::string (2000, '/'), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (remote::splitDatagram (c.bytes.data(), c.bytes.size(), spans, error), c.ok) << error;

    // Bundles inside bundles, but not without end.
    std::string nested ("/a\0\0", 4);
    for (int depth = 0; depth < 6; ++depth)
    {
        const auto size = static_cast<std::uint32_t> (nested.size());
        nested = std::string ("#bundle\0\0\0\0\0\0\0\0\1", 16) + std::string { char (size >> 24), char (size >> 16), char (size >> 8), char (size) } + nested;
    }
    EXPECT_FALSE (remote::splitDatagram (nested.data(), nested.size(), spans, error));
    EXPECT_EQ (error, "bundles nested too deep");
}

//==============================================================================
namespace
{
struct YesDialogs final : osc::DialogService
{
    bool confirm (const std::string&, const std::string&, const std::string&, const std::string&) override { return true; }
    void warn (const std::string&, const std::string&, const std::string&) override {}
    // Nothing is edited offline: a connect never asks which settings to keep (Cancel if it did).
    int ask (const std::string&, const std::string&, const std::vector<std::string>&) override { return -1; }
    // No choice list is ever offered here: were one, Cancel, said so.
    int choose (const std::string&, const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }
};
} // namespace

TEST_F (FactoryTree, TheEditorsScreenFollowsARealUdpClient)
{
    TempFolder temp;
    RecentFiles recents ([&] { auto o = RecentFiles::editorOptions(); o.folderName = temp.folder.getFullPathName(); return o; }());
    presetDocument document (&recents);
    auto* previousDocument = theDocument;
    theDocument = &document;
    juce::DocumentWindow window ("", juce::Colours::black, 0, false);
    YesDialogs dialogs;
    auto amplifier = std::make_unique<SimulatedAmplifier> (1);
    auto* sim = amplifier.get();
    {
        RemoteControl panel (&window, std::move (amplifier));
        panel.session().setDialogs (&dialogs);
        panel.setup().setDialogs (&dialogs);
        ASSERT_TRUE (pumpUntil ([&] { return ! panel.setup().isOffline() && panel.session().queuedCount() == 0; }, 5000));

        std::string error;
        ASSERT_TRUE (panel.startRemote (0, error)) << error;
        const int port = panel.remoteBridge()->boundPort();

        juce::DatagramSocket client;
        ASSERT_TRUE (client.bindToPort (0, "127.0.0.1"));
        auto send = [&] (const std::vector<char>& packet) { client.write ("127.0.0.1", port, packet.data(), static_cast<int> (packet.size())); };
        send (message ("/ampmode", [] (auto& s) { s << "STEREO"; }));
        send (message ("/channel/1/peq/4", [] (auto& s) { s << "HS6" << 3000.0f << -6.0f << 0.7f; }));

        ASSERT_TRUE (pumpUntil ([&] { return root().ampmode->mode->getPosition() == 1 && channel (1).peq->bands[3]->type->getPosition() == 4; }, 3000));
        ASSERT_TRUE (pumpUntil ([&] { return panel.session().queuedCount() == 0 && sim->state().ampmode->mode->getPosition() == 1; }, 3000));
        EXPECT_EQ (writePresetBody (sim->state()).find ("/channel/1/peq/4 sfff HS6"), writePresetBody (root()).find ("/channel/1/peq/4 sfff HS6"));
        EXPECT_NE (writePresetBody (sim->state()).find ("/channel/1/peq/4 sfff HS6"), std::string::npos);

        char reply[256];
        juce::String fromIp;
        int fromPort = 0;
        // Replies go out from the message thread once the amplifier has answered, so the loop runs
        // while they are awaited; the peq edit's confirmation is passed over.
        auto nextReply = [&] {
            std::string text;
            pumpUntil ([&] {
                while (text.empty() && client.waitUntilReady (true, 0) > 0)
                {
                    const int n = client.read (reply, sizeof (reply), false, fromIp, fromPort);
                    const auto got = describe (std::vector<char> (reply, reply + n));
                    if (got.rfind ("/channel/1/peq/4", 0) != 0)
                        text = got;
                }
                return ! text.empty();
            }, 3000);
            return text;
        };
        EXPECT_EQ (nextReply(), "/ampmode s STEREO");
        EXPECT_EQ (fromPort, port);

        // The editor's own remote keeps its rule: B follows A, so a set of B is refused and
        // A's edit is B's copy on the screen, with B's own settings left on the amplifier.
        const auto amplifierB = writePresetBody (*sim->state().channels[1]);
        send (message ("/channel/2/peq/4", [] (auto& s) { s << "PEQ" << 500.0f << 6.0f << 2.0f; }));
        EXPECT_EQ (nextReply(), "/error s follows channel A");
        EXPECT_EQ (testing_helpers::channelBNotCopyOfA(), std::vector<std::string>());
        EXPECT_EQ (channel (2).peq->bands[3]->type->getPosition(), 4);
        EXPECT_EQ (writePresetBody (*sim->state().channels[1]), amplifierB);

        // "tessaro --allow": the editor's remote checks its senders as serve's does; an entry that
        // is no network opens nothing.
        EXPECT_FALSE (panel.startRemote (0, error, "127.0.0.1", { "10.0.0.0/33" }));
        EXPECT_EQ (error, "10.0.0.0/33 is not an IPv4 address or network");
        ASSERT_TRUE (panel.startRemote (0, error, "127.0.0.1", { "10.0.0.0/8" })) << error;
        const int guarded = panel.remoteBridge()->boundPort();
        const auto query = message ("/ampmode", [] (auto&) {});
        client.write ("127.0.0.1", guarded, query.data(), static_cast<int> (query.size()));
        EXPECT_TRUE (pumpUntil ([&] { return panel.remoteBridge()->counters().notAllowed.load() == 1; }, 3000));
        EXPECT_EQ (client.waitUntilReady (true, 300), 0) << "a sender outside --allow was answered";
    }
    theDocument = previousDocument;
}
