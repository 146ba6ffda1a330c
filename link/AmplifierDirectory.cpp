// Listing and identifying the attached amplifiers.
#include "AmplifierDirectory.h"

#include "AmpCommands.h"
#include "OscWire.h"
#include "UsbConnection.h"
#include "WireLog.h"

#include "model/OscPacket.h"

#include <osc/OscReceivedElements.h>

#include <cstring>

namespace amplifiers
{
namespace
{
// Finds the attached amplifiers in two stages: USB ids narrow the port's listing without opening
// anything, then reading a string from the opened interface weeds out others with the same ids.
// Probing goes on to ask each device for "/info" and reads reports until an answer, the loss of
// the device or the time-out settles its access state. Nothing is kept between calls, and a device
// opened here is closed before the next one is opened.
bool isAmplifier (const HidInterfaceInfo& info)
{
    return info.vendorId == USB_VENDOR_ID && info.productId == USB_PRODUCT_ID;
}

bool showsAmplifierString (HidDevice& device)
{
    // Three units are room for two characters and the terminator, so only the leading "AP" is
    // compared.
    std::u16string text;
    return device.readIndexedString (4, text, 3) && text.size() >= 2 && text[0] == u'A' && text[1] == u'P';
}

/** Writes "/info" as one report; false when the device is gone. */
bool askInfo (HidDevice& device)
{
    const auto packet = OscPacket::build ("/info");
    // Byte 0 stays 0 as the report ID, byte 1 carries the packet's length and the packet follows
    // from byte 2; readInfo expects the same layout.
    std::uint8_t report[hidReportSize] = {};
    report[1] = static_cast<std::uint8_t> (packet->size);
    std::memcpy (report + 2, packet->data, packet->size);
    const auto result = device.writeReport (report, 200);
    if (result == HidIo::done)
        if (auto* log = WireLog::shared())
            log->record (WireLog::Direction::toAmplifier, report);
    // A failed or timed-out write still counts as present, so probe keeps listening and asks again
    // later.
    return result != HidIo::gone;
}

/** Name and model when report carries an "/info" answer. */
bool readInfo (const std::uint8_t* report, AmplifierIdentity& into)
{
    const std::size_t length = report[1];
    const char* packet = reinterpret_cast<const char*> (report + 2);
    if (! isWellFormedPacket (packet, length))
        return false;
    // The osc classes throw on malformed data and on an argument of another type; catching that
    // here turns a foreign report into a plain false.
    try
    {
        const osc::ReceivedPacket received (packet, static_cast<osc::osc_bundle_element_size_t> (length));
        const osc::ReceivedMessage message (received);
        if (std::strcmp (message.AddressPattern(), "/info") != 0 || message.ArgumentCount() != 3)
            return false;
        auto argument = message.ArgumentsBegin();
        // Arguments are taken in order: name, a string that is only checked for its type, then the
        // model number.
        into.name = (argument++)->AsString();
        (argument++)->AsString();
        into.model = amp::modelIndex (argument->AsInt32());
        return true;
    }
    catch (const osc::Exception&)
    {
        return false;
    }
}
} // namespace

std::vector<HidInterfaceInfo> present (HidPort& port)
{
    std::vector<HidInterfaceInfo> found;
    for (auto& info : port.enumerate())
        if (isAmplifier (info))
            found.push_back (info);
    return found;
}

std::vector<HidInterfaceInfo> confirmed (HidPort& port)
{
    std::vector<HidInterfaceInfo> found;
    // The device lives only as long as the if statement, so it is closed before the next path is
    // tried.
    for (const auto& info : present (port))
        if (auto device = port.open (info.path); device != nullptr && showsAmplifierString (*device))
            found.push_back (info);
    return found;
}

std::vector<HidInterfaceInfo> matching (const std::vector<HidInterfaceInfo>& list, const std::string& key)
{
    std::vector<HidInterfaceInfo> found;
    // An empty key must match nothing; otherwise it would select every device without a serial.
    for (const auto& info : list)
        if (! key.empty() && (info.serial == key || info.path == key))
            found.push_back (info);
    return found;
}

std::vector<AmplifierIdentity> probe (HidPort& port, Clock& clock, int answerTimeoutMs)
{
    std::vector<AmplifierIdentity> list;
    for (const auto& info : present (port))
    {
        AmplifierIdentity amplifier;
        amplifier.path = info.path;
        amplifier.serial = info.serial;

        auto device = port.open (info.path);
        if (device == nullptr)
        {
            amplifier.access = AmplifierIdentity::Access::noAccess;
            list.push_back (amplifier);
            continue;
        }
        // Left out of the list altogether, unlike an interface that could not be opened, which is
        // listed as noAccess.
        if (! showsAmplifierString (*device))
            continue; // the right ids, but not an amplifier's interface

        // Assumed until an answer arrives: the time-out and a vanished device both leave the loop
        // with this value.
        amplifier.access = AmplifierIdentity::Access::noAnswer;
        const std::int64_t started = clock.nowMs();
        std::int64_t askedAt = started;
        bool present = askInfo (*device);
        std::uint8_t report[hidReportSize];
        while (present && clock.nowMs() - started < answerTimeoutMs)
        {
            // The short wait lets the loop return to its time-out and resend checks; reports other
            // than the "/info" answer are passed over.
            const auto result = device->readReport (report, 20);
            if (result == HidIo::gone)
                break;
            if (result == HidIo::done)
            {
                if (auto* log = WireLog::shared())
                    log->record (WireLog::Direction::fromAmplifier, report);
                if (readInfo (report, amplifier))
                {
                    amplifier.access = AmplifierIdentity::Access::ok;
                    break;
                }
            }
            // Measured from the last request, not from the start, so requests stay at least
            // infoResendMs apart.
            if (clock.nowMs() - askedAt >= UsbConnection::infoResendMs)
            {
                askedAt = clock.nowMs();
                present = askInfo (*device);
            }
        }
        list.push_back (amplifier);
    }
    return list;
}

std::string describe (const AmplifierIdentity& amplifier)
{
    // The model label is used only when access is ok; there modelIndex has kept the model within
    // the table.
    std::string line = amplifier.access == AmplifierIdentity::Access::noAccess ? std::string ("(no access)")
                     : amplifier.access == AmplifierIdentity::Access::noAnswer ? std::string ("(no answer)")
                                                                              : std::string (amp::modelLabels[amplifier.model]) + "  " + amplifier.name;
    line += amplifier.serial.empty() ? "  (" + amplifier.path + ")" : "  (serial " + amplifier.serial + ")";
    return line;
}
} // namespace amplifiers
