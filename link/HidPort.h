// The operations the USB transport needs from the platform's HID layer, and nothing more.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** Size of every report buffer; byte 0 is the report ID. */
constexpr int hidReportSize = 64;

enum class HidIo
{
    done,     // the report was read or written
    timedOut, // nothing happened within the time-out
    failed,   // this transfer failed; the device may still be there
    gone      // the device has disappeared
};

/** One open HID interface. Not thread-safe: the transport thread alone uses it. Closed on destruction. */
class HidDevice
{
public:
    virtual ~HidDevice() = default;

    virtual bool readAttributes (std::uint16_t& vendorId, std::uint16_t& productId) = 0;

    /** Reads device string index into at most maxUnits UTF-16 units (the last one a terminator). */
    virtual bool readIndexedString (int index, std::u16string& text, int maxUnits) = 0;

    /** Writes one 64-byte report (byte 0 the report ID), waiting at most timeoutMs. */
    virtual HidIo writeReport (const std::uint8_t* report, int timeoutMs) = 0;

    /** Reads one 64-byte report (byte 0 the report ID), waiting at most timeoutMs. */
    virtual HidIo readReport (std::uint8_t* report, int timeoutMs) = 0;

    /** Cancels whatever transfer is still pending. */
    virtual void cancelIo() = 0;
};

struct HidInterfaceInfo
{
    std::string path;
    std::uint16_t vendorId = 0; // 0 when the platform cannot tell without opening
    std::uint16_t productId = 0;
    std::string serial;         // the USB serial number string (UTF-8); empty when the device has none
};

/** The machine's HID interfaces. */
class HidPort
{
public:
    virtual ~HidPort() = default;

    /** Present interfaces, each path once. */
    virtual std::vector<HidInterfaceInfo> enumerate() = 0;

    /** Opens a path for reading and writing; nullptr when it cannot be opened. */
    virtual std::unique_ptr<HidDevice> open (const std::string& path) = 0;

    /** Called from another thread when a report is waiting to be written: a layer that can
        end a pending read early does so, so the write goes out without waiting out the read. */
    virtual void wakeReader() {}
};
