// The real hidapi layer, built against the fake hidapi: report IDs, enumeration, failures, and the
// sysfs lookup of string 4 against a fake sysfs tree.
#include "FakeHidapi.h"

#include "link/HidapiPort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
// Runs HidapiPort against the scripted hidapi functions and checks both what it returns and what
// it passed down. The fixture resets the shared state before each test; a test then lists its
// devices, opens one through the port and queues reads or sets a write result. The string tests
// add a temporary sysfs tree, because the fake's own string call always fails.
struct HidapiPortTest : ::testing::Test
{
    HidapiPortTest() { fakehidapi::reset(); }
    // Bound before the constructor body calls reset, and still valid after it, since reset assigns
    // into the same object.
    fakehidapi::State& hid = fakehidapi::state();
};

std::vector<std::uint8_t> bytes (std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back (static_cast<std::uint8_t> (v));
    return out;
}
} // namespace

TEST_F (HidapiPortTest, EnumerationListsEachPathOnceWithItsIds)
{
    // The first path is listed twice and must come back once, with the order kept.
    hid.listed = { { "/dev/hidraw1" }, { "/dev/hidraw1" }, { "/dev/hidraw2", 0x1234, 0x0001 } };
    HidapiPort port;
    const auto found = port.enumerate();
    ASSERT_EQ (found.size(), 2u);
    EXPECT_EQ (found[0].path, "/dev/hidraw1");
    EXPECT_EQ (found[0].vendorId, 0x4F2C);
    EXPECT_EQ (found[1].path, "/dev/hidraw2");
    EXPECT_EQ (found[1].productId, 0x0001);
}

TEST_F (HidapiPortTest, OpenRefusedAndNotPresentBothGiveNoDeviceButOnlyOneIsListed)
{
    hid.listed = { { "/dev/hidraw1" } };
    hid.listed[0].openable = false;
    {
        // The port lives in its own block so that its destructor has run before the exit count is
        // checked.
        HidapiPort port;
        EXPECT_EQ (port.enumerate().size(), 1u); // there, but no permission
        EXPECT_EQ (port.open ("/dev/hidraw1"), nullptr);
        EXPECT_EQ (port.open ("/dev/hidraw9"), nullptr); // not there at all
    }
    // Neither failed open may leave a handle behind, and two opens plus an enumeration still
    // initialise the library only once.
    EXPECT_EQ (hid.openHandles, 0);
    EXPECT_EQ (hid.initCalls, 1);
    EXPECT_EQ (hid.exitCalls, 1);
}

TEST_F (HidapiPortTest, ReadPutsTheReportIdBackInFront)
{
    hid.listed = { { "/dev/hidraw1" } };
    HidapiPort port;
    auto device = port.open ("/dev/hidraw1");
    ASSERT_NE (device, nullptr);

    // hidraw delivers an unnumbered report without its ID: length byte first.
    hid.reads.push_back (bytes ({ 12, '/', 'i', 'n', 'f', 'o', 0, 0, 0, ',', 0, 0, 0 }));
    std::uint8_t report[hidReportSize];
    // Filled with a value the report does not contain, so the zeros expected at 0 and 13 must have
    // been written. The 13 delivered bytes land at 1 to 13, behind the ID.
    std::memset (report, 0xEE, sizeof (report));
    ASSERT_EQ (device->readReport (report, 5), HidIo::done);
    EXPECT_EQ (report[0], 0);
    EXPECT_EQ (report[1], 12);
    EXPECT_EQ (report[2], '/');
    EXPECT_EQ (report[13], 0);
    EXPECT_EQ (hid.readTimeouts, (std::vector<int> { 5 }));

    // A full 64-byte report keeps its first 63 bytes after the ID; nothing is written past the end.
    std::vector<std::uint8_t> full (64);
    for (int i = 0; i < 64; ++i)
        full[static_cast<std::size_t> (i)] = static_cast<std::uint8_t> (i + 1);
    hid.reads.push_back (full);
    ASSERT_EQ (device->readReport (report, 5), HidIo::done);
    EXPECT_EQ (report[0], 0);
    EXPECT_EQ (report[1], 1);
    EXPECT_EQ (report[63], 63);
}

TEST_F (HidapiPortTest, ReadOutcomes)
{
    hid.listed = { { "/dev/hidraw1" } };
    HidapiPort port;
    auto device = port.open ("/dev/hidraw1");
    std::uint8_t report[hidReportSize] = {};

    // Nothing is queued, so the fake reports a timeout.
    EXPECT_EQ (device->readReport (report, 5), HidIo::timedOut); // hidapi returns 0
    hid.reads.push_back ({});                                   // -1: the device vanished mid-read
    EXPECT_EQ (device->readReport (report, 5), HidIo::gone);
}

TEST_F (HidapiPortTest, WriteSendsAll64BytesWithTheIdAndReportsFailure)
{
    hid.listed = { { "/dev/hidraw1" } };
    HidapiPort port;
    auto device = port.open ("/dev/hidraw1");
    std::uint8_t report[hidReportSize] = { 0, 12, '/', 'i' };

    EXPECT_EQ (device->writeReport (report, 200), HidIo::done);
    ASSERT_EQ (hid.written.size(), 1u);
    EXPECT_EQ (hid.written[0].size(), 64u);
    EXPECT_EQ (hid.written[0][0], 0);
    EXPECT_EQ (hid.written[0][1], 12);

    // A failed write gives failed, whereas a failed read gives gone.
    hid.writeResult = -1;
    EXPECT_EQ (device->writeReport (report, 200), HidIo::failed);
}

TEST_F (HidapiPortTest, AttributesComeFromTheOpenDevice)
{
    hid.listed = { { "/dev/hidraw4", 0x4F2C, 0x0D17 } };
    HidapiPort port;
    auto device = port.open ("/dev/hidraw4");
    std::uint16_t vendor = 0, product = 0;
    ASSERT_TRUE (device->readAttributes (vendor, product));
    EXPECT_EQ (vendor, 0x4F2C);
    EXPECT_EQ (product, 0x0D17);
}

//==============================================================================
namespace
{
/** A sysfs tree as Linux lays it out for one USB HID device behind /dev/hidraw3. */
struct FakeSysfs
{
    // The process id keeps test programs running at the same time out of each other's tree.
    fs::path root = fs::temp_directory_path() / ("tessaro-sysfs-" + std::to_string (::getpid()));
    fs::path usbDevice = root / "devices/pci0000:00/0000:00:14.0/usb1/1-2";

    FakeSysfs()
    {
        // Clears what an earlier run with the same process id may have left.
        fs::remove_all (root);
        const auto interface = usbDevice / "1-2:1.0";
        const auto hidNode = interface / "0003:4F2C:0D17.0001";
        fs::create_directories (hidNode);
        fs::create_directories (root / "class/hidraw/hidraw3");
        // The link leads to the HID node. The interface file lies one level above that target, the
        // device's strings and descriptors two levels above.
        fs::create_directory_symlink (hidNode, root / "class/hidraw/hidraw3/device");
        // The files end in a newline, which the expected strings do not have.
        write (usbDevice / "manufacturer", "Maker\n");
        write (usbDevice / "product", "KDS-500\n");
        write (usbDevice / "serial", "K5-0042\n");
        write (interface / "interface", "AP HID\n");
    }
    ~FakeSysfs() { fs::remove_all (root); }

    static void write (const fs::path& file, const std::string& text) { std::ofstream (file, std::ios::binary) << text; }

    /** Device descriptor (strings 1, 2, 3), then a configuration and one interface whose
        iInterface is interfaceString. */
    void writeDescriptors (int interfaceString)
    {
        std::string d (18, '\0');
        d[0] = 18; d[1] = 1; d[14] = 1; d[15] = 2; d[16] = 3;
        const char configuration[9] = { 9, 2, 34, 0, 1, 1, 0, char (0x80), 50 };
        const char interface[9] = { 9, 4, 0, 0, 2, 3, 0, 0, static_cast<char> (interfaceString) };
        // The length is given because the arrays contain zero bytes, at which a plain C string
        // would end.
        d.append (configuration, 9);
        d.append (interface, 9);
        write (usbDevice / "descriptors", d);
    }
};
} // namespace

TEST_F (HidapiPortTest, String4ComesFromTheSysfsFileItsIndexNames)
{
    FakeSysfs sysfs;
    // The index asked for is matched against the numbers in the descriptors: with interface string
    // 5, index 1 still finds the manufacturer but 4 finds nothing. Index 0 means no string in USB.
    struct Case { int interfaceString; int index; std::u16string expected; };
    const Case cases[] = {
        { 4, 4, u"AP HID" },   // the interface string, as the amplifier has it
        { 5, 1, u"Maker" },
        { 5, 2, u"KDS-500" },
        { 5, 3, u"K5-0042" },
        { 5, 4, u"" },         // index 4 names no string
        { 4, 0, u"" },
    };
    for (const auto& c : cases)
    {
        sysfs.writeDescriptors (c.interfaceString);
        EXPECT_EQ (usbStringFromSysfs ("/dev/hidraw3", c.index, sysfs.root.string()), c.expected)
            << "interface string " << c.interfaceString << ", index " << c.index;
    }
}

TEST_F (HidapiPortTest, MissingOrUnreadableSysfsGivesNoString)
{
    FakeSysfs sysfs;
    EXPECT_EQ (usbStringFromSysfs ("/dev/hidraw3", 4, sysfs.root.string()), u""); // no descriptors file
    fs::create_directory (sysfs.usbDevice / "descriptors");                         // one that cannot be read
    EXPECT_EQ (usbStringFromSysfs ("/dev/hidraw3", 4, sysfs.root.string()), u"");
    EXPECT_EQ (usbStringFromSysfs ("/dev/hidraw7", 4, sysfs.root.string()), u""); // no such node
    FakeSysfs::write (sysfs.usbDevice / "x", "");
    // The directory has to go before a file can take its name.
    fs::remove_all (sysfs.usbDevice / "descriptors");
    // Ten bytes do not even fill the 18-byte device descriptor.
    FakeSysfs::write (sysfs.usbDevice / "descriptors", std::string (10, '\x12'));     // cut short
    EXPECT_EQ (usbStringFromSysfs ("/dev/hidraw3", 4, sysfs.root.string()), u"");
}

TEST_F (HidapiPortTest, OpenDeviceReadsString4ThroughSysfs)
{
    FakeSysfs sysfs;
    sysfs.writeDescriptors (4);
    hid.listed = { { "/dev/hidraw3" } };
    // The port is given the temporary root, so the lookup never touches the machine's own sysfs.
    HidapiPort port (sysfs.root.string());
    auto device = port.open ("/dev/hidraw3");
    std::u16string text;
    ASSERT_TRUE (device->readIndexedString (4, text, 3));
    EXPECT_EQ (text, u"AP"); // three units, the last one the terminator

    // The device stays open while the descriptors change, so the string has to be looked up at
    // each read. With no string at index 4 the read reports failure instead of an empty text.
    sysfs.writeDescriptors (5);
    EXPECT_FALSE (device->readIndexedString (4, text, 3));
}

// The first three devices share their ids, so only path and serial tell them apart. In the last,
// U+00FC becomes the two bytes C3 BC; the hex escape ends there because h is not a hex digit.
TEST_F (HidapiPortTest, SerialNumbersTellAmplifiersApart)
{
    hid.listed = { { "/dev/hidraw1", 0x4F2C, 0x0D17, L"K5-0001" },
                   { "/dev/hidraw2", 0x4F2C, 0x0D17, L"K5-0002" },
                   { "/dev/hidraw3", 0x4F2C, 0x0D17 },
                   { "/dev/hidraw4", 0x4F2C, 0x0D17, L"B\u00fchne-\u00e9" } };
    HidapiPort port;
    const auto found = port.enumerate();
    ASSERT_EQ (found.size(), 4u);
    EXPECT_EQ (found[0].serial, "K5-0001");
    EXPECT_EQ (found[1].serial, "K5-0002");
    EXPECT_EQ (found[2].serial, "");              // a device without a serial number
    EXPECT_EQ (found[3].serial, "B\xc3\xbchne-\xc3\xa9"); // UTF-8
}
