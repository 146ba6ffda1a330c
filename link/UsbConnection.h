// The USB HID transport: finds the amplifier, writes one report at a time from a one-slot
// mailbox and posts every valid incoming packet to the session on the message thread.
#pragma once

#include "Clock.h"
#include "HidPort.h"
#include "WireLog.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <cstdint>

constexpr std::uint16_t USB_VENDOR_ID = 0x4F2C;
constexpr std::uint16_t USB_PRODUCT_ID = 0x0D17;

/** Largest packet a report carries: 64 bytes minus report ID and length byte. */
constexpr int maxPacketSize = 62;

/** One received packet (or, with no data, a link event) on its way to the message thread. */
class MyMessage final : public juce::Message
{
public:
    MyMessage (int messageKind, const void* bytes, std::size_t size) : kind (messageKind), data (bytes, size) {}

    const int kind;
    const juce::MemoryBlock data;
};

class UsbConnection final : public juce::Thread
{
public:
    static constexpr int linkClosed = -1;
    static constexpr int linkOpen = 1;
    /** Kind of the message posted once when an open device disappears. */
    static constexpr int deviceGoneKind = -2;
    /** Kind of the message posted when a search without a chosen amplifier finds several. */
    static constexpr int severalAmplifiersKind = -3;

    /** Starts the "USB connection" thread at once unless startThread is false (tests drive runPass). */
    UsbConnection (juce::MessageListener* listener, int messageKind, HidPort& port,
                   Clock& clock = Clock::system(), bool startThread = true);
    ~UsbConnection() override;

    /** Hands a packet to the transport; false when the link is closed or the slot is taken.
        Producers must not race each other (the session serialises them). */
    bool putMailbox (const void* packet, std::size_t size);
    /** Lets a pending read end early so a filled mailbox is written at once (call without locks held). */
    void wakeReader();

    /** One pass of the thread's loop. */
    void runPass();

    /** The payload length of a received report whose packet goes on to the session (at most 62
        bytes, a multiple of 4, starting with "/"); 0 for a report that is dropped here. */
    static int acceptedLength (const std::uint8_t* report) noexcept;

    /** -1 closed, 1 open. Others force a close by storing -1. */
    std::atomic<int> linkState { linkClosed };
    /** When set, the next successful open sends "/info". */
    std::atomic<bool> needInfo { true };
    std::atomic<bool> sendPending { false };

    /** "/info" is sent again every infoResendMs while the open amplifier has not answered it
        (the session sets infoAnswered), infoSends times in all; after that amplifierSilent is set. */
    static constexpr int infoResendMs = 500;
    static constexpr int infoSends = 5;
    std::atomic<bool> infoAnswered { false };
    std::atomic<bool> amplifierSilent { false };

    /** True once an interface with the amplifier's ids was listed but could not be opened. */
    std::atomic<bool> amplifierNotOpenable { false };

    //==============================================================================
    // Which amplifier: the link holds exactly one. Once one is opened it is the target, so a
    // reconnect after a loss reopens that one (by serial, or by path when it has no serial) or
    // nothing; it is never silently replaced by another amplifier.

    /** The amplifier to open: a serial number or a HID path; empty opens the only one present
        and, when several are present, none (severalAmplifiers then tells why). */
    void setTarget (const std::string& serialOrPath);
    std::string getTarget() const;
    /** The HID layer this transport searches. */
    HidPort& hidPort() noexcept { return port; }
    /** The interface now open (empty path when none). */
    HidInterfaceInfo openDevice() const;
    std::atomic<bool> severalAmplifiers { false };

    /** Asks the thread to close the device and leave every interface alone (for a probe of all
        amplifiers from another thread); paused tells when it has. */
    std::atomic<bool> pauseRequested { false };
    std::atomic<bool> paused { false };

    /** Where written and read reports are logged: TESSARO_OSC_LOG's log unless a test sets another. */
    std::atomic<WireLog*> wireLog { WireLog::shared() };

private:
    void run() override;

    std::unique_ptr<HidDevice> discover();
    int openAttempt();
    bool writeOneReport (const std::uint8_t* packet, int length);
    int readOneReport();
    void deviceGone();
    void closeDevice();
    bool sendInfo();
    void resendInfoIfUnanswered();

    juce::MessageListener* const listener;
    const int messageKind;
    HidPort& port;
    Clock& clock;

    std::unique_ptr<HidDevice> device;
    mutable std::mutex targetLock;
    std::string target;
    HidInterfaceInfo opened;
    int infoSent = 0;
    std::int64_t infoSentAt = 0;
    int sendLength = 0;
    std::uint8_t sendBuffer[hidReportSize] = {};
    std::uint8_t inputReport[hidReportSize] = {};
    std::uint8_t outputReport[hidReportSize] = {};
    std::uint8_t receiveBuffer[hidReportSize] = {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UsbConnection)
};
