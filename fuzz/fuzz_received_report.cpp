// Received HID reports through the transport's checks and the session's dispatch, into a fresh
// tree, in each state of the session.
//
// Input: byte 0 picks the session state (low 3 bits) and the answer to the connect question
// (bit 7); the rest is a run of 64-byte reports as the amplifier sends them. A report whose ID
// byte (ignored by the transport) is 0xFD, 0xFE or 0xFF stands for a session pass, the device
// disappearing, or the session's own connection-lost message instead.
#include "FuzzChecks.h"
#include "tests/SetupPageStandIn.h"

#include "link/OscCom.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
enum State { noAmplifier, identified, online, stalled, offline, stateCount };

/** No HID interfaces at all: the transport is never run, only its report check. */
struct NoPort final : HidPort
{
    std::vector<HidInterfaceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> open (const std::string&) override { return nullptr; }
};

/** Behaves like the Setup page where the session relies on it; checks what it is told. */
struct Screen final : osc::MeterDisplay, SetupPageStandIn, osc::DialogService
{
    bool answerConnect = true;

    void setMeters (float a, float b, float c, float d) override
    {
        if (! std::isfinite (a) || ! std::isfinite (b) || ! std::isfinite (c) || ! std::isfinite (d))
            fuzzcheck::fail ("a meter was given a value that is not a finite number");
    }
    void setLimitLeds (int, int, int, int) override {}
    void setInfo (const std::string&, int model) override
    {
        if (model < 0 || model > 3)
            fuzzcheck::fail ("model index " + std::to_string (model));
    }
    void showOfflineLabel() override {}
    void setPresetName (int slot, const std::string&) override
    {
        if (slot < 1 || slot > 20)
            fuzzcheck::fail ("preset name for slot " + std::to_string (slot));
    }
    void presetLoaded (const std::string&) override {}
    void presetSaved (int slot, const std::string&) override
    {
        if (slot < 0 || slot > 20)
            fuzzcheck::fail ("preset saved in slot " + std::to_string (slot));
    }
    void setAmpName (const std::string&) override {}
    void setLockState (std::int32_t) override {}
    bool confirm (const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return answerConnect;
    }
    void warn (const std::string&, const std::string&, const std::string&) override {}
    // Which settings to keep after offline work: the amplifier's, or Cancel, as the connect answer.
    int ask (const std::string&, const std::string&, const std::vector<std::string>&) override { return answerConnect ? 1 : -1; }
    // The session never offers a list: were one offered, Cancel.
    int choose (const std::string&, const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }
};

/** One pass of the session thread with the transport's mailbox emptied first, as if written. */
void sessionPass (osc::OscCom& com)
{
    com.transport().sendPending = false;
    com.sessionPass();
}

void enterState (State state, osc::OscCom& com, Screen& screen)
{
    if (state == noAmplifier)
        return;
    com.transport().linkState = UsbConnection::linkOpen;
    if (state == identified)
        return;

    // Online with the read-back queued and its first query in flight.
    com.online = 1;
    screen.connectUI();
    sessionPass (com);
    if (state == stalled)
        com.online = 0;
    else if (state == offline)
        screen.goOfflineUI();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    ScopedTree tree;
    ManualClock clock;
    NoPort port;
    Screen screen;
    osc::OscCom com (port, clock, false);
    screen.com = &com;
    screen.answerConnect = (data[0] & 0x80) != 0;
    com.setMeterDisplay (&screen);
    com.setSetupControl (&screen);
    com.setDialogs (&screen);
    enterState (static_cast<State> ((data[0] & 7) % stateCount), com, screen);

    for (std::size_t at = 1; at < size; at += hidReportSize)
    {
        std::uint8_t report[hidReportSize] = {};
        std::memcpy (report, data + at, std::min<std::size_t> (hidReportSize, size - at));

        if (report[0] == 0xfd)
            sessionPass (com);
        else if (report[0] == 0xfe)
            com.dispatch (UsbConnection::deviceGoneKind, nullptr, 0);
        else if (report[0] == 0xff)
            com.dispatch (osc::connectionLostKind, nullptr, 0);
        else if (const int length = UsbConnection::acceptedLength (report); length > 0)
        {
            // The packet in a block of its own size, as the transport posts it.
            const std::vector<char> packet (report + 2, report + 2 + length);
            com.dispatch (osc::packetMessageKind, packet.data(), packet.size());
        }
    }

    if (! com.sessionActive.load() && com.queuedCount() != 0)
        fuzzcheck::fail ("packets queued without a session");
    fuzzcheck::parametersInRange (tree.root());
    fuzzcheck::parametersInRange (*theSpeaker);
    fuzzcheck::treeTextStable (tree.root());

    com.setMeterDisplay (nullptr);
    com.setSetupControl (nullptr);
    com.setDialogs (nullptr);
    return 0;
}
