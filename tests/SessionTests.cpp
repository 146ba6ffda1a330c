// OSC session: queue merging, one packet in flight, resends and loss, dispatch rules, connect.
#include "FakeLink.h"
#include "SetupPageStandIn.h"
#include "TestHelpers.h"

#include "link/AmpCommands.h"
#include "link/OscCom.h"

#include <limits>
#include <map>

using testing_helpers::FactoryTree;

namespace
{
/** Records what the session shows, answers questions from a script, and behaves like the
    Setup page where the session relies on it (going offline, connecting). */
struct RecordingScreen final : osc::MeterDisplay, SetupPageStandIn, osc::DialogService
{
    bool answerConnect = true;
    // No edits are made offline here, so no connect asks which settings to keep: Cancel if one did.
    int ask (const std::string& title, const std::string&, const std::vector<std::string>&) override
    {
        events.push_back ("question " + title);
        return -1;
    }
    // No choice list is ever offered here: were one, Cancel, said so.
    int choose (const std::string&, const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }

    int confirms = 0;
    std::vector<std::string> warnings, events;
    float meters[4] = { -1, -1, -1, -1 };
    int leds[4] = { -1, -1, -1, -1 };
    std::int32_t lockCode = -1;
    std::map<int, std::string> slotNames;

    void setMeters (float a, float b, float c, float d) override { meters[0] = a; meters[1] = b; meters[2] = c; meters[3] = d; }
    void setLimitLeds (int a, int b, int c, int d) override { leds[0] = a; leds[1] = b; leds[2] = c; leds[3] = d; }
    void setInfo (const std::string& name, int model) override { events.push_back ("info " + name + " " + std::to_string (model)); }
    void showOfflineLabel() override { events.push_back ("offline label"); }
    void setPresetName (int slot, const std::string& name) override { slotNames[slot] = name; }
    void presetLoaded (const std::string& name) override { events.push_back ("loaded " + name); }
    void presetSaved (int slot, const std::string& name) override { events.push_back ("saved " + std::to_string (slot) + " " + name); }
    void setAmpName (const std::string& name) override { events.push_back ("name " + name); }
    void setLockState (std::int32_t code) override { lockCode = code; }
    bool confirm (const std::string& title, const std::string& message, const std::string&, const std::string&) override
    {
        ++confirms;
        events.push_back ("ask " + title + " / " + message);
        return answerConnect;
    }
    void warn (const std::string& title, const std::string& message, const std::string&) override
    {
        warnings.push_back (title + " / " + message);
    }
};

std::unique_ptr<OscPacket> packet (const char* address, std::function<void (osc::OutboundPacketStream&)> args = {})
{
    return OscPacket::build (address, args);
}

struct SessionTest : FactoryTree, FakeLink
{
    RecordingScreen screen;

    SessionTest()
    {
        hid.clock = &clock;
        hid.devices = { { "/dev/amp" } };
        screen.com = &com;
        com.setMeterDisplay (&screen);
        com.setSetupControl (&screen);
        com.setDialogs (&screen);
    }

    ~SessionTest() override
    {
        com.setMeterDisplay (nullptr);
        com.setSetupControl (nullptr);
        com.setDialogs (nullptr);
    }

    void receive (const std::unique_ptr<OscPacket>& p) { com.dispatch (osc::packetMessageKind, p->data, p->size); }

    void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }

    /** Opens the link and answers "/info" so the session goes online with its read-back queued. */
    void connect()
    {
        com.transport().runPass();
        receive (packet ("/info", [] (auto& s) { s << "AMP" << "V1" << 1; }));
        hid.written.clear();
    }

    /** An open link and an active session with nothing queued: no read-back to wait for. */
    void openWithoutReadBack()
    {
        com.transport().runPass(); // open; "/info" written
        com.transport().infoAnswered = true;
        com.sessionActive = true;
        com.online = 1;
        hid.written.clear();
    }

    static void editGain (Cpeq& band, float gain)
    {
        band.gain->setValue (gain);
        band.send ("/channel/1/peq/1");
    }

    /** Lets the session hand the head to the transport and the transport write it. */
    void tick()
    {
        com.sessionPass();
        com.transport().runPass();
    }
};
} // namespace

TEST_F (SessionTest, MergesByAddressAtTheOldestPlace)
{
    com.sessionActive = true;
    channel (1).peq->bands[0]->gain->setValue (3.0f);
    channel (1).peq->bands[0]->send ("/channel/1/peq/1");
    com.sendIntMessage ("/lock", 1);
    channel (1).peq->bands[0]->gain->setValue (6.0f);
    channel (1).peq->bands[0]->send ("/channel/1/peq/1");

    EXPECT_EQ (com.queuedCount(), 2);
    EXPECT_EQ (com.headAddress(), "/channel/1/peq/1");

    for (int i = 0; i < 20; ++i)
        com.sendPresetMessage ("/preset/name", i + 1, 0, "DUMMY");
    EXPECT_EQ (com.queuedCount(), 22);

    com.sessionActive = false;
    com.sendIntMessage ("/lock", 2);
    EXPECT_EQ (com.queuedCount(), 22);
}

// Three fast edits of one band while the first is in flight: the newest values reach the
// amplifier, and the late answer to the first never shows old values on the screen.
TEST_F (SessionTest, APacketInFlightIsNeverReplacedAndOldAnswersNeverUndoNewerEdits)
{
    openWithoutReadBack();
    auto& band = *channel (1).peq->bands[0];
    auto edit = [&band] (float gain) { editGain (band, gain); };
    auto gainOnWire = [this] (std::size_t i) {
        const auto& r = hid.written.at (i).report;
        osc::ReceivedMessage m (osc::ReceivedPacket (reinterpret_cast<const char*> (r.data() + 2), r[1]));
        auto a = m.ArgumentsBegin();
        ++a;
        ++a;
        return a->AsFloat();
    };
    auto answer = [this] (float gain) { receive (packet ("/channel/1/peq/1", [gain] (auto& s) { s << "PEQ" << 40.0f << gain << 1.0f; })); };

    edit (3.0f);
    tick();
    ASSERT_EQ (hid.written.size(), 1u);
    edit (6.0f);
    edit (9.0f);
    EXPECT_EQ (com.queuedCount(), 2); // the in-flight one, and one waiting behind it

    // An echo of the same address that is not the answer (another group's change, a late answer)
    // while newer values wait: the screen keeps them.
    answer (3.0f);
    EXPECT_FLOAT_EQ (band.gain->getValue(), 9.0f);
    EXPECT_EQ (com.queuedCount(), 1);

    tick();
    ASSERT_EQ (hid.written.size(), 2u);
    EXPECT_FLOAT_EQ (gainOnWire (1), 9.0f);
    answer (9.0f);
    EXPECT_EQ (com.queuedCount(), 0);
    EXPECT_FLOAT_EQ (band.gain->getValue(), 9.0f);

    // With nothing waiting, what the amplifier says is what the screen shows.
    answer (-2.0f);
    EXPECT_FLOAT_EQ (band.gain->getValue(), -2.0f);

    // A waiting packet behind another address is still merged, and an answer for another head
    // never takes the waiting values away.
    com.sendIntMessage ("/lock", 1);
    tick();
    edit (1.0f);
    edit (2.0f);
    EXPECT_EQ (com.queuedCount(), 2);
    answer (-2.0f);
    EXPECT_FLOAT_EQ (band.gain->getValue(), 2.0f);
    EXPECT_EQ (com.headAddress(), "/lock");

    // A query never replaces waiting values: their answer brings the amplifier's values anyway.
    com.queuePacket (packet ("/channel/1/peq/1"));
    EXPECT_EQ (com.queuedCount(), 2);
    tick();
    receive (packet ("/lock", [] (auto& s) { s << 0; }));
    tick();
    EXPECT_FLOAT_EQ (gainOnWire (hid.written.size() - 1), 2.0f);
}

// A packet sent twice may be answered twice. The second answer belongs to it, not to the next packet
// of the same group: that one stays queued (and its values on screen) until its own answer comes.
TEST_F (SessionTest, AnAnswerToAResendNeverReleasesTheNextPacketOfItsGroup)
{
    openWithoutReadBack();
    auto& band = *channel (1).peq->bands[0];
    auto edit = [&band] (float gain) { editGain (band, gain); };
    auto answer = [this] (float gain) { receive (packet ("/channel/1/peq/1", [gain] (auto& s) { s << "PEQ" << 40.0f << gain << 1.0f; })); };

    edit (3.0f);
    tick();
    tick(); // no answer within 500 ms: sent again
    ASSERT_EQ (hid.written.size(), 2u);
    edit (6.0f);
    answer (3.0f); // the first send's answer
    EXPECT_EQ (com.queuedCount(), 1);
    tick();
    ASSERT_EQ (hid.written.size(), 3u);

    answer (3.0f); // the resend's answer, late
    EXPECT_EQ (com.queuedCount(), 1) << "released before its own answer";
    EXPECT_FLOAT_EQ (band.gain->getValue(), 6.0f);
    answer (6.0f);
    EXPECT_EQ (com.queuedCount(), 0);
    EXPECT_FLOAT_EQ (band.gain->getValue(), 6.0f);
}

// Group values queued but not yet answered when the link is lost may never have reached the
// amplifier: the editor is told, so a connect asks before it replaces them.
TEST_F (SessionTest, ValuesUnansweredAtALossAreReportedAsDroppedWork)
{
    int dropped = 0;
    com.onEditsDropped = [&dropped] { ++dropped; };
    connect();
    screen.pageOnline = true;
    com.connectionLost(); // only the read-back's queries, the slot names and the meters were queued
    EXPECT_EQ (dropped, 0);

    com.sessionActive = true;
    com.online = 1;
    screen.pageOnline = true;
    channel (1).peq->bands[0]->gain->setValue (4.5f);
    channel (1).peq->bands[0]->send ("/channel/1/peq/1");
    com.connectionLost();
    EXPECT_EQ (dropped, 1);
    com.onEditsDropped = nullptr;
}

TEST_F (SessionTest, AFullRingNeverLooksEmpty)
{
    com.sessionActive = true;
    for (int i = 0; i < 600; ++i)
        com.sendPresetMessage ("/preset/name", 1, 0, "X");
    EXPECT_EQ (com.queuedCount(), osc::OscCom::queueSize - 1);
    EXPECT_EQ (com.droppedPackets.load(), 600 - (osc::OscCom::queueSize - 1));
}

TEST_F (SessionTest, ConnectReadsEverythingBackInOrder)
{
    connect();
    EXPECT_EQ (screen.events.front(), "info AMP 1");
    EXPECT_EQ (screen.confirms, 1);
    EXPECT_EQ (com.online.load(), 1);
    EXPECT_TRUE (com.sessionActive.load());
    EXPECT_EQ (com.queuedCount(), 39 + 20 + 1);

    // "/online" went straight to the mailbox; the first query follows it.
    com.transport().runPass();
    tick();
    ASSERT_EQ (hid.written.size(), 2u);
    EXPECT_EQ (hid.written[0].packetAddress(), "/online");
    EXPECT_EQ (hid.written[1].packetAddress(), "/ampmode");
    EXPECT_EQ (hid.written[1].report[1], 16); // "/ampmode" and "," alone
}

TEST_F (SessionTest, AnswersReleaseTheHeadAndFillTheTree)
{
    connect();
    com.transport().runPass();
    tick();
    receive (packet ("/ampmode", [] (auto& s) { s << "BRIDGE"; }));
    EXPECT_STREQ (root().ampmode->mode->getText(), "BRIDGE");
    EXPECT_EQ (com.headAddress(), "/channel/1/peq/1");

    // An answer for another address updates its group but releases nothing; in BRIDGE, B takes A's copy.
    receive (packet ("/channel/1/delay", [] (auto& s) { s << 12.35f << 180; }));
    EXPECT_EQ (com.headAddress(), "/channel/1/peq/1");
    EXPECT_EQ (channel (1).delay->pol->getPosition(), 180);
    EXPECT_EQ (channel (2).delay->pol->getPosition(), 180);

    // B's own values while B follows A are the amplifier's memory of B: kept aside, never shown.
    receive (packet ("/channel/2/delay", [] (auto& s) { s << 3.0f << 0; }));
    EXPECT_EQ (channel (2).delay->pol->getPosition(), 180);
    const auto* kept = dynamic_cast<const Cdelay*> (com.lastAnswered ("/channel/2/delay"));
    ASSERT_NE (kept, nullptr);
    EXPECT_FLOAT_EQ (kept->del->getValue(), 3.0f);
    EXPECT_EQ (com.lastAnswered ("/channel/2/limiter"), nullptr) << "nothing answered yet";
}

TEST_F (SessionTest, FourUnansweredSendsThenOneWarningAndAnEmptyQueue)
{
    connect();
    com.transport().runPass(); // "/online"
    hid.written.clear();
    for (int i = 0; i < 6; ++i)
        tick();
    pump();

    ASSERT_EQ (hid.written.size(), 4u);
    for (const auto& w : hid.written)
        EXPECT_EQ (w.packetAddress(), "/ampmode");
    for (std::size_t i = 1; i < hid.written.size(); ++i)
        EXPECT_NEAR (static_cast<double> (hid.written[i].at - hid.written[i - 1].at), 500.0, 10.0);

    EXPECT_EQ (screen.warnings, (std::vector<std::string> { "USB connection error! / Device will be disconnected" }));
    EXPECT_EQ (com.queuedCount(), 0);
    EXPECT_EQ (com.online.load(), 0);
    EXPECT_FALSE (com.sessionActive.load());
    EXPECT_EQ (com.transport().linkState.load(), -1);
    EXPECT_FLOAT_EQ (screen.meters[0], 0.0f);
}

TEST_F (SessionTest, MeterRulesAndTheRequestAfterThe51st)
{
    com.sessionActive = true;
    com.requestMeters();
    com.awaitingAnswer = true;

    receive (packet ("/meter", [] (auto& s) { s << 1.0f << 0.5f << 0.0f; }));
    EXPECT_FLOAT_EQ (screen.meters[0], -1.0f);
    EXPECT_EQ (com.queuedCount(), 1);

    receive (packet ("/meter", [] (auto& s) { s << 1.0f << 0.5f << 0.0f << -1.0f; }));
    EXPECT_FLOAT_EQ (screen.meters[1], 0.5f);
    EXPECT_EQ (com.queuedCount(), 0);

    for (int i = 0; i < 49; ++i)
        receive (packet ("/meter", [] (auto& s) { s << 0.1f << 0.1f << 0.1f << 0.1f; }));
    EXPECT_EQ (com.queuedCount(), 0);
    receive (packet ("/meter", [] (auto& s) { s << 0.1f << 0.1f << 0.1f << 0.1f; }));
    EXPECT_EQ (com.headAddress(), "/meter");
    EXPECT_EQ (com.meterCount, 0u);
}

TEST_F (SessionTest, CommandAnswers)
{
    com.sessionActive = true;

    com.sendIntMessage ("/unlock", amp::packLockCode ("AB12"));
    com.awaitingAnswer = true;
    receive (packet ("/lock", [] (auto& s) { s << 0; }));
    EXPECT_EQ (screen.lockCode, 0);
    EXPECT_EQ (com.queuedCount(), 0);

    receive (packet ("/peaklimit", [] (auto& s) { s << 1 << 0 << -3 << 7; }));
    EXPECT_EQ (std::vector<int> (screen.leds, screen.leds + 4), (std::vector<int> { 1, 0, -3, 7 }));

    receive (packet ("/preset/name", [] (auto& s) { s << 5 << 0 << "LIVE"; }));
    receive (packet ("/preset/name", [] (auto& s) { s << 0 << 0 << "NONE"; }));
    receive (packet ("/preset/name", [] (auto& s) { s << 21 << 0 << "PAST"; }));
    EXPECT_EQ (screen.slotNames, (std::map<int, std::string> { { 5, "LIVE" } }));

    receive (packet ("/preset/save", [] (auto& s) { s << 0 << 0 << "X"; }));
    receive (packet ("/preset/load", [] (auto& s) { s << 3 << 0 << "SHOW"; }));
    receive (packet ("/ampname", [] (auto& s) { s << "STAGE"; }));
    receive (packet ("/gain", [] (auto& s) { s << 1.0f << 2.0f << 3 << 4; }));
    EXPECT_EQ (std::vector<std::string> (screen.events.end() - 3, screen.events.end()),
               (std::vector<std::string> { "saved 0 X", "loaded SHOW", "name STAGE" }));

    theSpeaker->value->setPosition (0);
    receive (packet ("/speaker", [] (auto& s) { s << 8; }));
    EXPECT_EQ (theSpeaker->value->getPosition(), 8);
    receive (packet ("/speaker", [] (auto& s) { s << 500; }));
    EXPECT_EQ (theSpeaker->value->getPosition(), 100);
}

TEST_F (SessionTest, ARecallReadsEveryGroupBack)
{
    // The amplifier pushes what a recall changed unasked: a lost report left the editor showing a
    // value the amplifier no longer held (found by the soak with dropped answers).
    com.sessionActive = true;
    channel (1).peq->bands[2]->send ("/channel/1/peq/3"); // an edit still waiting: no query beside it
    receive (packet ("/preset/load", [] (auto& s) { s << 3 << 0 << "SHOW"; }));
    EXPECT_EQ (com.queuedCount(), 39);
    EXPECT_EQ (com.headAddress(), "/channel/1/peq/3");

    // An edit made now takes its group's query's place.
    channel (2).delay->send ("/channel/2/delay");
    EXPECT_EQ (com.queuedCount(), 39);

    // Other preset answers read nothing back.
    receive (packet ("/preset/save", [] (auto& s) { s << 3 << 0 << "SHOW"; }));
    receive (packet ("/preset/name", [] (auto& s) { s << 3 << 0 << "SHOW"; }));
    EXPECT_EQ (com.queuedCount(), 39);
}

TEST_F (SessionTest, PowerOffLosesTheLinkOnlyWhileOnline)
{
    connect();
    receive (packet ("/power", [] (auto& s) { s << "ON"; }));
    EXPECT_TRUE (screen.warnings.empty());
    receive (packet ("/power", [] (auto& s) { s << "OFF"; }));
    ASSERT_EQ (screen.warnings.size(), 1u);
    EXPECT_EQ (screen.warnings[0], "The amplifier was switched off / Device will be disconnected");
    EXPECT_EQ (com.online.load(), 0);
    receive (packet ("/power", [] (auto& s) { s << "OFF"; }));
    EXPECT_EQ (screen.warnings.size(), 1u);
}

TEST_F (SessionTest, InfoAsksOnlyWithThreeArguments)
{
    com.transport().runPass();
    receive (packet ("/info", [] (auto& s) { s << "AMP" << "V1"; }));
    EXPECT_EQ (screen.confirms, 0);

    screen.answerConnect = false;
    receive (packet ("/info", [] (auto& s) { s << "AMP" << "V1" << 7; }));
    EXPECT_EQ (screen.confirms, 1);
    EXPECT_EQ (screen.events.front(), "info AMP 3"); // unknown model: no table index past the end
    EXPECT_FALSE (com.sessionActive.load());
    EXPECT_EQ (com.online.load(), 0);
}

TEST_F (SessionTest, AVanishedDeviceEndsTheSessionOnce)
{
    connect();
    com.transport().runPass();
    hid.gone = true;
    for (int i = 0; i < 3; ++i)
        tick();
    pump();
    EXPECT_EQ (screen.warnings.size(), 1u);
    EXPECT_FALSE (com.sessionActive.load());
    EXPECT_TRUE (com.transport().needInfo.load());
}

TEST_F (SessionTest, MalformedAndHostilePacketsChangeNothing)
{
    connect();
    const auto before = writePresetText();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    receive (packet ("/channel/1/peq/1", [] (auto& s) { s << "PEQ" << 100.0f << 1.0f; }));            // missing
    receive (packet ("/channel/1/peq/1", [] (auto& s) { s << "PEQ" << 1.0f << 1.0f << 1.0f << 1.0f; })); // too many
    receive (packet ("/channel/1/peq/1", [] (auto& s) { s << 1.0f << 1.0f << 1.0f << 1.0f; }));       // wrong type
    receive (packet ("/channel/1/delay", [] (auto& s) { s << 1.0f << 2.0f; }));                      // f for i
    receive (packet ("/channel/1/xover/gain", [nan] (auto& s) { s << nan; }));
    EXPECT_EQ (writePresetText(), before);

    juce::Random random (42);
    for (int i = 0; i < 20000; ++i)
    {
        std::uint8_t bytes[64];
        const int size = random.nextInt (65);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t> (random.nextInt (256));
        if (size > 0 && random.nextBool())
            bytes[0] = '/';
        com.dispatch (osc::packetMessageKind, bytes, static_cast<std::size_t> (size));
    }
    // A bundle and a blob tag never reach oscpack's parser.
    const char bundle[] = "#bundle\0\0\0\0\0\0\0\0\1";
    com.dispatch (osc::packetMessageKind, bundle, 16);
    const char blob[] = "/ampmode\0\0\0\0,b\0\0\x7f\xff\xff\xff";
    com.dispatch (osc::packetMessageKind, blob, 20);

    // A non-finite float marks a corrupted report: the whole message is dropped and counted,
    // however plausible its other values look.
    const int rejectedBefore = com.rejectedMessages.load();
    const float meterBefore = screen.meters[0];
    receive (packet ("/meter", [=] (auto& s) { s << 0.5f << inf << 0.5f << 0.5f; }));
    EXPECT_EQ (screen.meters[0], meterBefore);
    receive (packet ("/channel/1/xover/gain", [inf] (auto& s) { s << inf; }));
    receive (packet ("/channel/1/peq/2", [=] (auto& s) { s << "HS12" << nan << inf << -1e30f; }));
    receive (packet ("/channel/1/delay", [=] (auto& s) { s << -inf << osc::int32 (90); }));
    EXPECT_EQ (writePresetText(), before);
    EXPECT_EQ (com.rejectedMessages.load(), rejectedBefore + 4);
}

//==============================================================================
TEST_F (FactoryTree, GroupMessagesOnTheWire)
{
    struct Sink final : PacketSink
    {
        std::vector<std::unique_ptr<OscPacket>> packets;
        void queuePacket (std::unique_ptr<OscPacket> p) override { packets.push_back (std::move (p)); }
    } sink;
    const auto previous = thePacketSink;
    thePacketSink = &sink;

    channel (1).peq->bands[0]->send ("/channel/1/peq/1");
    channel (2).delay->del->setValue (12.35f);
    channel (2).delay->pol->setPosition (180);
    channel (2).delay->send ("/channel/2/delay");
    channel (1).peq->bands[0]->type->readText ("HS12");
    channel (1).peq->bands[0]->send ("/channel/1/peq/1");
    thePacketSink = previous;

    ASSERT_EQ (sink.packets.size(), 3u);
    EXPECT_EQ (sink.packets[0]->size, 44u);
    EXPECT_EQ (sink.packets[2]->size, 48u);
    osc::ReceivedMessage peq (osc::ReceivedPacket (sink.packets[0]->data, sink.packets[0]->size));
    EXPECT_STREQ (peq.TypeTags(), "sfff");
    auto a = peq.ArgumentsBegin();
    EXPECT_STREQ ((a++)->AsString(), "PEQ");
    EXPECT_FLOAT_EQ ((a++)->AsFloat(), 40.0f);
    EXPECT_FLOAT_EQ ((a++)->AsFloat(), 0.0f);
    EXPECT_FLOAT_EQ (a->AsFloat(), 1.0f);

    osc::ReceivedMessage delay (osc::ReceivedPacket (sink.packets[1]->data, sink.packets[1]->size));
    EXPECT_STREQ (delay.TypeTags(), "fi");
    auto d = delay.ArgumentsBegin();
    EXPECT_NEAR ((d++)->AsFloat(), 12.35f, 1e-4f);
    EXPECT_EQ (d->AsInt32(), 180);
}

TEST_F (FactoryTree, ReceiveChecksEveryArgumentBeforeChangingAnything)
{
    auto& band = *channel (1).peq->bands[2];
    auto apply = [&band] (const std::unique_ptr<OscPacket>& p) {
        osc::ReceivedMessage m (osc::ReceivedPacket (p->data, p->size));
        band.receive (m.ArgumentsBegin(), m.ArgumentsEnd());
    };
    const auto before = writePresetText();
    EXPECT_THROW (apply (packet ("/x", [] (auto& s) { s << "LS6" << 300.0f << 3.0f; })), osc::MissingArgumentException);
    EXPECT_THROW (apply (packet ("/x", [] (auto& s) { s << "LS6" << 300.0f << 3.0f << 1.0f << 1.0f; })), osc::ExcessArgumentException);
    EXPECT_THROW (apply (packet ("/x", [] (auto& s) { s << 1.0f << 300.0f << 3.0f << 1.0f; })), osc::WrongArgumentTypeException);
    EXPECT_EQ (writePresetText(), before);

    apply (packet ("/x", [] (auto& s) { s << "XYZ" << 300.0f << 3.0f << 2.0f; }));
    EXPECT_STREQ (band.type->getText(), "PEQ");
    EXPECT_NEAR (band.freq->getValue(), 300.0f, 1.0f);
    EXPECT_FLOAT_EQ (band.gain->getValue(), 3.0f);
}

TEST (AmpCommands, LockCodesAndMeterLevels)
{
    const std::int32_t code = amp::packLockCode ("AB12");
    EXPECT_EQ (code, 'A' + 256 * 'B' + 65536 * '1' + 16777216 * '2');
    EXPECT_EQ (amp::unpackLockCode (code), "AB12");
    EXPECT_EQ (amp::unpackLockCode (0), "");
    EXPECT_EQ (amp::unpackLockCode (amp::packLockCode ("\xff\xfe~!")), "\xff\xfe~!");

    struct Case { float level; int db; };
    const Case cases[] = { { 1.0f, 1 }, { 0.5f, -4 }, { 0.0f, -60 }, { -1.0f, -60 }, { 0.001f, -58 }, { 0.0009f, -59 }, { 0.0008f, -60 }, { 100.0f, 41 },
                           { std::numeric_limits<float>::infinity(), amp::meterTopDb }, { std::numeric_limits<float>::quiet_NaN(), -60 } };
    for (const auto& c : cases)
        EXPECT_EQ (amp::meterDecibels (c.level), c.db) << c.level;

    EXPECT_EQ (amp::modelIndex (2), 2);
    EXPECT_EQ (amp::modelIndex (-1), amp::noModel);
    EXPECT_STREQ (amp::deviceLabels[amp::modelIndex (99)], "[not connected!]");
}
