// The USB HID transport.
#include "UsbConnection.h"

#include "model/OscPacket.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int searchPauseMs = 200, readWaitMs = 5, writeWaitMs = 200, writeAttempts = 5;
constexpr int amplifierStringIndex = 4;
} // namespace

UsbConnection::UsbConnection (juce::MessageListener* messageListener, int kind, HidPort& hidPort, Clock& linkClock,
                              bool startThread)
    : Thread ("USB connection"), listener (messageListener), messageKind (kind), port (hidPort), clock (linkClock)
{
    if (startThread)
        Thread::startThread();
}

UsbConnection::~UsbConnection()
{
    linkState = linkClosed;
    signalThreadShouldExit();
    // Never kill the thread: a write stuck in the kernel ends by itself within seconds.
    if (! waitForThreadToExit (4000))
        waitForThreadToExit (-1);
}

bool UsbConnection::putMailbox (const void* packet, std::size_t size)
{
    if (linkState.load() == linkClosed || sendPending.load (std::memory_order_acquire))
        return false;

    const std::size_t copied = size < sizeof (sendBuffer) ? size : sizeof (sendBuffer);
    std::memcpy (sendBuffer, packet, copied);
    sendLength = static_cast<int> (size);
    sendPending.store (true, std::memory_order_release);
    return true;
}

void UsbConnection::wakeReader()
{
    port.wakeReader();
}

void UsbConnection::run()
{
    while (! threadShouldExit())
        runPass();
    device.reset();
}

void UsbConnection::setTarget (const std::string& serialOrPath)
{
    const std::lock_guard<std::mutex> guard (targetLock);
    target = serialOrPath;
}

std::string UsbConnection::getTarget() const
{
    const std::lock_guard<std::mutex> guard (targetLock);
    return target;
}

HidInterfaceInfo UsbConnection::openDevice() const
{
    const std::lock_guard<std::mutex> guard (targetLock);
    return opened;
}

void UsbConnection::runPass()
{
    if (pauseRequested.load())
    {
        closeDevice();
        linkState = linkClosed;
        paused = true;
        clock.sleepMs (10);
        return;
    }
    paused = false;

    if (linkState.load() != linkClosed)
    {
        if (sendPending.load (std::memory_order_acquire))
        {
            if (device != nullptr && sendLength <= maxPacketSize)
                writeOneReport (sendBuffer, sendLength);
            sendPending.store (false, std::memory_order_release);
        }

        const int length = readOneReport();
        if (length > 0 && listener != nullptr)
            listener->postMessage (new MyMessage (messageKind, receiveBuffer, static_cast<std::size_t> (length)));
        resendInfoIfUnanswered();
        return;
    }

    // A packet handed over just before the link closed belongs to the old connection: written
    // after this open it would reach the amplifier ahead of the new session's read-back.
    sendPending.store (false, std::memory_order_release);
    const int result = openAttempt();
    linkState = result;
    if (result == linkClosed)
    {
        needInfo = true;
        clock.sleepMs (searchPauseMs);
    }
    else if (needInfo.load())
    {
        infoAnswered = false;
        amplifierSilent = false;
        infoSent = 0;
        // A device that vanished during this write is searched for again, not held closed.
        if (sendInfo() || linkState.load() != linkClosed)
            needInfo = false;
    }
    else
    {
        // Held closed until someone asks for a fresh connection; paced so it costs nothing.
        closeDevice();
        linkState = linkClosed;
        clock.sleepMs (searchPauseMs);
    }
}

std::unique_ptr<HidDevice> UsbConnection::discover()
{
    const auto wanted = getTarget();
    auto interfaces = port.enumerate();
    if (! wanted.empty())
    {
        // Only the chosen amplifier, or nothing: a rack may hold several.
        interfaces.erase (std::remove_if (interfaces.begin(), interfaces.end(),
                                          [&wanted] (const HidInterfaceInfo& i) { return i.serial != wanted && i.path != wanted; }),
                          interfaces.end());
    }

    bool seenButNotOpened = false;
    std::unique_ptr<HidDevice> found;
    HidInterfaceInfo foundInfo;
    int amplifiers = 0;
    for (const auto& info : interfaces)
    {
        // Skip interfaces whose listed ids already rule them out: no need to open every keyboard.
        const bool idsKnown = info.vendorId != 0 || info.productId != 0;
        const bool idsMatch = info.vendorId == USB_VENDOR_ID && info.productId == USB_PRODUCT_ID;
        if (idsKnown && ! idsMatch)
            continue;

        auto candidate = port.open (info.path);
        if (candidate == nullptr)
        {
            seenButNotOpened = seenButNotOpened || idsMatch;
            continue;
        }

        std::uint16_t vendorId = 0, productId = 0;
        if (! candidate->readAttributes (vendorId, productId))
            return nullptr;

        std::u16string text;
        if (vendorId == USB_VENDOR_ID && productId == USB_PRODUCT_ID
            && candidate->readIndexedString (amplifierStringIndex, text, 3)
            && text.size() >= 2 && text[0] == u'A' && text[1] == u'P')
        {
            ++amplifiers;
            if (found == nullptr)
            {
                found = std::move (candidate);
                foundInfo = info;
            }
            // A target names one amplifier; without one, a second amplifier is all we need to know.
            if (! wanted.empty() || amplifiers > 1)
                break;
        }
    }

    const bool several = wanted.empty() && amplifiers > 1;
    if (several && ! severalAmplifiers.exchange (true) && listener != nullptr)
        listener->postMessage (new MyMessage (severalAmplifiersKind, nullptr, 0));
    if (! several)
        severalAmplifiers = false;
    if (several || found == nullptr)
    {
        // With several, the user chooses: the first one listed is not necessarily theirs.
        amplifierNotOpenable = found == nullptr && seenButNotOpened;
        return nullptr;
    }

    amplifierNotOpenable = false;
    const std::lock_guard<std::mutex> guard (targetLock);
    opened = foundInfo;
    if (target.empty())
        target = foundInfo.serial.empty() ? foundInfo.path : foundInfo.serial;
    return found;
}

void UsbConnection::closeDevice()
{
    device.reset();
    const std::lock_guard<std::mutex> guard (targetLock);
    opened = {};
}

int UsbConnection::openAttempt()
{
    closeDevice();
    device = discover();
    return device != nullptr ? linkOpen : linkClosed;
}

bool UsbConnection::writeOneReport (const std::uint8_t* packet, int length)
{
    if (device == nullptr || length < 1 || length > maxPacketSize)
        return false;

    // Bytes after the payload keep what earlier reports left there; they carry no meaning.
    outputReport[0] = 0;
    outputReport[1] = static_cast<std::uint8_t> (length);
    std::memcpy (outputReport + 2, packet, static_cast<std::size_t> (length));

    for (int attempt = 0; attempt < writeAttempts && ! threadShouldExit(); ++attempt)
    {
        const auto result = device->writeReport (outputReport, writeWaitMs);
        if (result == HidIo::done)
        {
            if (auto* log = wireLog.load())
                log->record (WireLog::Direction::toAmplifier, outputReport);
            return true;
        }
        if (result == HidIo::gone)
        {
            deviceGone();
            return false;
        }
        device->cancelIo();
    }
    return false;
}

int UsbConnection::readOneReport()
{
    if (device == nullptr)
    {
        clock.sleepMs (readWaitMs);
        return -1;
    }

    const auto result = device->readReport (inputReport, readWaitMs);
    if (result == HidIo::gone)
    {
        deviceGone();
        return -1;
    }
    if (result != HidIo::done)
    {
        device->cancelIo();
        return -1;
    }
    if (auto* log = wireLog.load())
        log->record (WireLog::Direction::fromAmplifier, inputReport);

    const int length = acceptedLength (inputReport);
    if (length > 0)
        std::memcpy (receiveBuffer, inputReport + 2, static_cast<std::size_t> (length));
    return length;
}

int UsbConnection::acceptedLength (const std::uint8_t* report) noexcept
{
    const int length = report[1];
    return length > 0 && length <= maxPacketSize && length % 4 == 0 && report[2] == '/' ? length : 0;
}

bool UsbConnection::sendInfo()
{
    const auto info = OscPacket::build ("/info");
    ++infoSent;
    infoSentAt = clock.nowMs();
    return writeOneReport (reinterpret_cast<const std::uint8_t*> (info->data), static_cast<int> (info->size));
}

void UsbConnection::resendInfoIfUnanswered()
{
    // One lost answer must not leave an open amplifier silent until the user presses Refresh.
    if (infoSent == 0 || infoAnswered.load() || amplifierSilent.load() || device == nullptr
        || clock.nowMs() - infoSentAt < infoResendMs)
        return;
    if (infoSent < infoSends)
        sendInfo();
    else
        amplifierSilent = true;
}

void UsbConnection::deviceGone()
{
    // Said once: the device is dropped, so the next pass searches instead of reading again.
    closeDevice();
    needInfo = true;
    linkState = linkClosed;
    if (listener != nullptr)
        listener->postMessage (new MyMessage (deviceGoneKind, nullptr, 0));
}
