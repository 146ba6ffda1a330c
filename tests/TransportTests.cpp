// USB transport: discovery, "/info" on open, report layout and drop rules, mailbox, device loss.
#include "FakeHid.h"
#include "TestHelpers.h"

#include "link/UsbConnection.h"

namespace
{
// Tests drive the transport by calling runPass() themselves and play the message thread through
// pump(). The connection is declared last because it refers to the listener, port and clock: it is
// built after them and destroyed before them.
struct TransportTest : ::testing::Test
{
    ManualClock clock;
    FakeHidState hid;
    FakeHidPort port { hid };
    RecordingListener listener;
    UsbConnection usb { &listener, 0x13467925, port, clock, false };

    TransportTest() { hid.clock = &clock; }

    // Packets and device-loss notices reach the listener through the message loop, so call this
    // before looking at listener.received.
    void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }
};

// A complete message without arguments: "/info" padded to 8 bytes, then a bare "," padded to 4, 12
// bytes in all.
const std::uint8_t infoPacket[] = { '/', 'i', 'n', 'f', 'o', 0, 0, 0, ',', 0, 0, 0 };
} // namespace

TEST_F (TransportTest, SearchesEvery200msWhileNothingIsThere)
{
    for (int i = 0; i < 3; ++i)
        usb.runPass();
    EXPECT_EQ (usb.linkState.load(), -1);
    EXPECT_TRUE (usb.needInfo.load());
    // The clock starts at 1000 and each unsuccessful pass costs 200 ms, so three passes end at
    // 1600.
    EXPECT_EQ (clock.nowMs(), 1000 + 3 * 200);
    pump();
    EXPECT_TRUE (listener.received.empty());
}

TEST_F (TransportTest, OpensTheInterfaceWhoseString4BeginsWithAP)
{
    hid.devices = { { "/dev/a" }, { "/dev/b" }, { "/dev/c" }, { "/dev/d" } };
    hid.devices[0].vendorId = 0x1234;            // listed with other ids: never opened
    hid.devices[1].string4 = u"XY";              // right ids, wrong string
    hid.devices[2].openable = false;             // held by someone else
    hid.devices[3].listIds = false;              // ids learnt only after opening

    // One pass goes through the whole list: it skips a, opens b and rejects it for its string,
    // fails to open c, and settles on d.
    usb.runPass();
    EXPECT_EQ (usb.linkState.load(), 1);
    EXPECT_EQ (hid.opened, (std::vector<std::string> { "/dev/b", "/dev/d" }));
    ASSERT_EQ (hid.written.size(), 1u);
    EXPECT_EQ (hid.written[0].path, "/dev/d");
    // The first 14 bytes are the leading 0, the packet length 12 and the 12 bytes of "/info".
    const std::vector<std::uint8_t> head (hid.written[0].report.begin(), hid.written[0].report.begin() + 14);
    EXPECT_EQ (head, (std::vector<std::uint8_t> { 0, 12, '/', 'i', 'n', 'f', 'o', 0, 0, 0, ',', 0, 0, 0 }));
    EXPECT_FALSE (usb.needInfo.load());
    // Device c could not be opened, but that does not count once another amplifier has been.
    EXPECT_TRUE (usb.amplifierNotOpenable.load() == false);
}

TEST_F (TransportTest, ReportsThatAreNoPacketAreDropped)
{
    hid.devices = { { "/dev/amp" } };
    usb.runPass();

    const std::uint8_t tenBytes[] = { '/', 'a', 'b', 0, ',', 0, 0, 0, 0, 0 };
    // The third argument replaces the true length, so a good packet is announced with 63 bytes.
    hid.queueInput (infoPacket, sizeof (infoPacket), 63);       // length byte too large
    hid.queueInput ("xinfo\0\0\0,\0\0\0", 12);                   // no leading '/'
    hid.queueInput (tenBytes, sizeof (tenBytes));                // not a multiple of 4
    hid.queueInput (infoPacket, sizeof (infoPacket));            // the one that passes
    // One pass more than there are reports queued, so that all four have been taken in before the
    // listener is checked.
    for (int i = 0; i < 5; ++i)
        usb.runPass();
    pump();

    ASSERT_EQ (listener.received.size(), 1u);
    EXPECT_EQ (listener.received[0].kind, 0x13467925);
    EXPECT_EQ (listener.received[0].data, std::vector<std::uint8_t> (infoPacket, infoPacket + 12));
}

TEST_F (TransportTest, MailboxCarriesOnePacketAndDropsOversizedOnes)
{
    std::uint8_t big[64] = { '/' };
    // Refused because no device has been opened yet. Nothing is queued for later.
    EXPECT_FALSE (usb.putMailbox (big, 12)); // closed

    hid.devices = { { "/dev/amp" } };
    usb.runPass();
    hid.written.clear();

    // Acceptance says only that the slot was free. The size is judged by the next pass, which
    // empties the slot without writing anything.
    EXPECT_TRUE (usb.putMailbox (big, 64));
    EXPECT_FALSE (usb.putMailbox (infoPacket, 12)); // slot taken
    usb.runPass();
    EXPECT_FALSE (usb.sendPending.load());
    EXPECT_TRUE (hid.written.empty());

    EXPECT_TRUE (usb.putMailbox (infoPacket, 12));
    usb.runPass();
    ASSERT_EQ (hid.written.size(), 1u);
    EXPECT_EQ (hid.written[0].report[1], 12);
}

// A packet handed over just as the link closes belongs to the old connection: after the next open
// the amplifier hears "/info" and the new session's packets, never that one first.
TEST_F (TransportTest, AMailboxFilledBeforeTheLinkClosedIsNeverWrittenAfterTheNextOpen)
{
    hid.devices = { { "/dev/amp" } };
    usb.runPass();
    hid.written.clear();

    const std::uint8_t edit[] = { '/', 'a', 'b', 0, ',', 0, 0, 0 };
    ASSERT_TRUE (usb.putMailbox (edit, sizeof (edit)));
    usb.linkState = -1; // the loss, on the message thread, before the transport wrote it
    usb.needInfo = true; // and a fresh connection asked for
    for (int i = 0; i < 3; ++i)
        usb.runPass();

    // Needed because the loop below would pass on an empty list without checking anything.
    ASSERT_FALSE (hid.written.empty());
    for (const auto& w : hid.written)
        EXPECT_EQ (w.packetAddress(), "/info");
    EXPECT_FALSE (usb.sendPending.load());
}

TEST_F (TransportTest, HeldClosedUntilAFreshConnectionIsWanted)
{
    hid.devices = { { "/dev/amp" } };
    usb.runPass();
    hid.written.clear();

    // needInfo is false after a successful open, and the closed state alone does not start a
    // search. That is what makes a deliberate disconnect last until needInfo is set again.
    usb.linkState = -1; // a disconnect
    for (int i = 0; i < 3; ++i)
        usb.runPass();
    EXPECT_EQ (usb.linkState.load(), -1);
    EXPECT_TRUE (hid.written.empty());

    usb.needInfo = true; // a reconnect request
    usb.linkState = -1;
    usb.runPass();
    EXPECT_EQ (usb.linkState.load(), 1);
    ASSERT_EQ (hid.written.size(), 1u);
    EXPECT_EQ (hid.written[0].packetAddress(), "/info");
}

TEST_F (TransportTest, FailedWritesAreRetriedFiveTimesThenLost)
{
    hid.devices = { { "/dev/amp" } };
    usb.runPass();
    // Set after the opening pass so that "/info" still gets through and just the mailbox packet
    // meets the timeouts.
    hid.writeResult = HidIo::timedOut;
    hid.cancels = 0;
    usb.putMailbox (infoPacket, 12);
    usb.runPass();
    EXPECT_EQ (hid.cancels, 5 + 1); // five writes, then the idle read
    // After the fifth failure the packet is given up and the slot is free again, so one stuck
    // packet does not block later ones.
    EXPECT_FALSE (usb.sendPending.load());
}

TEST_F (TransportTest, AVanishedDeviceIsReportedOnce)
{
    hid.devices = { { "/dev/amp" } };
    usb.runPass();
    hid.gone = true;
    // The loss is noticed once, and the further passes must add no second notice.
    for (int i = 0; i < 4; ++i)
        usb.runPass();
    pump();

    ASSERT_EQ (listener.received.size(), 1u);
    EXPECT_EQ (listener.received[0].kind, UsbConnection::deviceGoneKind);
    EXPECT_EQ (usb.linkState.load(), -1);
    // Unlike a disconnect by the user, a loss asks for a fresh connection itself, so the device is
    // picked up again without any request.
    EXPECT_TRUE (usb.needInfo.load());

    hid.gone = false; // plugged in again: a fresh "/info"
    hid.written.clear();
    usb.runPass();
    ASSERT_EQ (hid.written.size(), 1u);
    EXPECT_EQ (hid.written[0].packetAddress(), "/info");
}

TEST_F (TransportTest, AnAmplifierThatVanishesDuringInfoIsSearchedForAgain)
{
    hid.devices = { { "/dev/amp" } };
    hid.gone = false;
    // The device opens but disappears at the first write, which is "/info" itself. The link must
    // not stay open on it.
    hid.writeResult = HidIo::gone;
    usb.runPass();
    EXPECT_EQ (usb.linkState.load(), -1);
    EXPECT_TRUE (usb.needInfo.load());
}

TEST_F (TransportTest, AnAmplifierThatCannotBeOpenedIsToldApart)
{
    hid.devices = { { "/dev/amp" } };
    hid.devices[0].openable = false;
    usb.runPass();
    EXPECT_TRUE (usb.amplifierNotOpenable.load());
}

TEST_F (TransportTest, InfoIsSentAgainUntilAnsweredThenTheAmplifierCountsAsSilent)
{
    hid.devices = { { "/dev/amp" } };
    usb.runPass();
    // Counts every "/info" since the start of the test, as the list of written reports is never
    // cleared here.
    auto infos = [this] {
        int n = 0;
        for (const auto& w : hid.written)
            n += w.packetAddress() == "/info";
        return n;
    };
    EXPECT_EQ (infos(), 1);
    clock.advance (499);
    usb.runPass();
    EXPECT_EQ (infos(), 1);
    for (int i = 2; i <= UsbConnection::infoSends; ++i)
    {
        clock.advance (500);
        usb.runPass();
        EXPECT_EQ (infos(), i);
    }
    EXPECT_FALSE (usb.amplifierSilent.load());
    // The last send gets its own 500 ms to be answered before the amplifier counts as silent, and
    // no further send follows.
    clock.advance (500);
    usb.runPass();
    EXPECT_TRUE (usb.amplifierSilent.load());
    EXPECT_EQ (infos(), UsbConnection::infoSends);

    // A fresh connection starts over; an answer stops the resends.
    usb.linkState = UsbConnection::linkClosed;
    usb.needInfo = true;
    usb.runPass();
    EXPECT_FALSE (usb.amplifierSilent.load());
    usb.infoAnswered = true;
    // Ten resend intervals pass, yet the total stays at infoSends + 1: the first round plus the
    // one sent on reopening.
    clock.advance (5000);
    usb.runPass();
    EXPECT_EQ (infos(), UsbConnection::infoSends + 1);
}
