// The real HID layer on hidapi.
#include "HidapiPort.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace
{
namespace fs = std::filesystem;

/** The bytes of a small regular sysfs file; empty for anything else. Never throws: this runs on
    the transport thread, where an escaped exception would end the program. */
std::string readSysfsFile (const fs::path& file, std::size_t maxBytes = 4096)
{
    std::error_code error;
    // The overload with an error code reports a missing or unreadable path as false instead of
    // throwing.
    if (! fs::is_regular_file (file, error))
        return {};
    std::ifstream in (file, std::ios::binary);
    if (! in)
        return {};
    // Sysfs does not report a file's true content length, so a full buffer is requested and then
    // cut to the bytes that arrived.
    std::string bytes (maxBytes, '\0');
    in.read (bytes.data(), static_cast<std::streamsize> (maxBytes));
    bytes.resize (static_cast<std::size_t> (in.gcount()));
    return bytes;
}

/** A serial number string as UTF-8 (hidapi hands out wide characters). */
std::string utf8Of (const wchar_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
    {
        const auto c = static_cast<std::uint32_t> (*text);
        if (c < 0x80)
            out += static_cast<char> (c);
        else if (c < 0x800)
        {
            // Two bytes carry 5 + 6 bits: U+00E9 becomes 0xC3 0xA9.
            out += static_cast<char> (0xC0 | (c >> 6));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char> (0xE0 | ((c >> 12) & 0x0F));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string firstLine (const std::string& text)
{
    return text.substr (0, text.find ('\n'));
}

// Owns the hidapi handle from construction and closes it on destruction, so a handle must never be
// given to two of these. The path and sysfs root are kept because on Linux the string lookup goes
// through the file system rather than the handle.
class HidapiDevice final : public HidDevice
{
public:
    HidapiDevice (hid_device* opened, std::string devicePath, std::string sysfsRoot)
        : handle (opened), path (std::move (devicePath)), sysfs (std::move (sysfsRoot)) {}
    ~HidapiDevice() override { hid_close (handle); }

    bool readAttributes (std::uint16_t& vendorId, std::uint16_t& productId) override
    {
        // The info belongs to the open handle and must not be freed here.
        const hid_device_info* info = hid_get_device_info (handle);
        if (info == nullptr)
            return false;
        vendorId = info->vendor_id;
        productId = info->product_id;
        return true;
    }

    bool readIndexedString (int index, std::u16string& text, int maxUnits) override
    {
        // Also guards the subtraction further down: maxUnits - 1 below zero would turn into a huge
        // size.
        if (maxUnits < 1)
            return false;
       #if defined(__linux__)
        // hidraw has no call for an indexed string; sysfs holds the device's strings.
        text = usbStringFromSysfs (path, index, sysfs);
        if (text.empty())
            return false;
       #else
        std::wstring buffer (static_cast<std::size_t> (maxUnits), L'\0');
        if (hid_get_indexed_string (handle, index, buffer.data(), buffer.size()) < 0)
            return false;
        text.assign (buffer.begin(), std::find (buffer.begin(), buffer.end(), L'\0'));
       #endif
        // One unit is reserved for the terminator, as the interface counts it: a maxUnits of 3
        // yields at most two characters.
        text.resize (std::min (text.size(), static_cast<std::size_t> (maxUnits - 1)));
        return true;
    }

    HidIo writeReport (const std::uint8_t* report, int) override
    {
        // hidapi takes the report ID as the first byte, as our buffer has it; hidraw strips ID 0.
        const int written = hid_write (handle, report, hidReportSize);
        // A write error never reports gone; a lost device shows up through readReport, whose
        // errors do.
        return written < 0 ? HidIo::failed : HidIo::done;
    }

    HidIo readReport (std::uint8_t* report, int timeoutMs) override
    {
        // Unnumbered input reports arrive without their ID byte: put it back in front.
        std::uint8_t buffer[hidReportSize];
        const int got = hid_read_timeout (handle, buffer, sizeof (buffer), timeoutMs);
        if (got < 0)
            return HidIo::gone;
        if (got == 0)
            return HidIo::timedOut;
        report[0] = 0;
        // Shifted by one for the ID byte, so at most 63 bytes are copied to stay within the
        // caller's 64-byte report.
        std::copy (buffer, buffer + std::min (got, hidReportSize - 1), report + 1);
        return HidIo::done;
    }

    // Reads and writes here are synchronous calls, so none is left pending once they return.
    void cancelIo() override {}

private:
    hid_device* handle;
    std::string path;
    std::string sysfs;
};
} // namespace

HidapiPort::HidapiPort (std::string sysfsRoot) : sysfs (std::move (sysfsRoot))
{
    hid_init();
}

HidapiPort::~HidapiPort()
{
    // Releases hidapi's process-wide state, so devices opened through the port should be destroyed
    // first.
    hid_exit();
}

std::vector<HidInterfaceInfo> HidapiPort::enumerate()
{
    std::vector<HidInterfaceInfo> found;
    std::set<std::string> seen;
    // Zero for both ids is hidapi's wildcard; picking out the amplifier is left to the caller.
    hid_device_info* list = hid_enumerate (0, 0);
    for (const hid_device_info* info = list; info != nullptr; info = info->next)
        if (info->path != nullptr && seen.insert (info->path).second) // hidraw may list a path twice
            found.push_back ({ info->path, info->vendor_id, info->product_id, utf8Of (info->serial_number) });
    // The strings were copied into found, so the list can go.
    hid_free_enumeration (list);
    return found;
}

std::unique_ptr<HidDevice> HidapiPort::open (const std::string& path)
{
    hid_device* handle = hid_open_path (path.c_str());
    if (handle == nullptr)
        return nullptr;
    return std::make_unique<HidapiDevice> (handle, path, sysfs);
}

std::u16string usbStringFromSysfs (const std::string& hidrawPath, int index, const std::string& sysfsRoot)
{
    std::error_code error;
    const auto node = fs::path (hidrawPath).filename();
    // Resolving the symbolic links first matters: the parent steps below must climb the real
    // device tree, from HID device to USB interface to USB device.
    const auto hidDevice = fs::canonical (fs::path (sysfsRoot) / "class" / "hidraw" / node / "device", error);
    if (error)
        return {};
    const auto usbInterface = hidDevice.parent_path();
    const auto usbDevice = usbInterface.parent_path();

    const auto descriptorBytes = readSysfsFile (usbDevice / "descriptors");
    const std::vector<std::uint8_t> d (descriptorBytes.begin(), descriptorBytes.end());
    // A USB device descriptor is 18 bytes long, and string index 0 means "no string".
    if (d.size() < 18 || index <= 0)
        return {};

    fs::path stringFile;
    // Bytes 14, 15 and 16 of the device descriptor hold the indexes of these three strings.
    if (d[14] == index) stringFile = usbDevice / "manufacturer";
    else if (d[15] == index) stringFile = usbDevice / "product";
    else if (d[16] == index) stringFile = usbDevice / "serial";

    // Interface descriptors follow their configuration; the kernel shows each iInterface string.
    int configuration = 1;
    // Each descriptor starts with its length and type. The walk begins after the device descriptor
    // and stops at the first match; a length below 2 ends it, since a zero would never advance.
    for (std::size_t at = d[0]; stringFile.empty() && at + 1 < d.size() && d[at] >= 2; at += d[at])
    {
        // Type 2 is a configuration, whose value in byte 5 is needed for the directory names of
        // the interfaces after it.
        if (d[at + 1] == 2 && at + 5 < d.size())
            configuration = d[at + 5];
        // Type 4 is an interface: byte 2 is its number, byte 8 its string index. For device "1-4",
        // configuration 1 and interface 0, the file is "1-4:1.0/interface" inside the device's
        // directory.
        if (d[at + 1] == 4 && at + 8 < d.size() && d[at + 8] == index)
            stringFile = usbDevice / (usbDevice.filename().string() + ":" + std::to_string (configuration) + "."
                                      + std::to_string (d[at + 2]) + "/interface");
    }
    if (stringFile.empty())
        return {};

    // Sysfs ends the string with a newline, which must not become part of it.
    const auto text = firstLine (readSysfsFile (stringFile));
    return std::u16string (text.begin(), text.end());
}
