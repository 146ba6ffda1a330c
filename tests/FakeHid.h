// A scripted HID layer for transport and session tests: devices with ids, strings and queued
// input reports; every written report is recorded with the time it was written.
#pragma once

#include "link/HidPort.h"
#include "link/UsbConnection.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

// Plays the part of a USB HID bus whose whole behaviour sits in one plain state object. The port
// lists and opens entries of the device list, and the port and the devices it opens hold
// references to the same state. Writes through different handles therefore land in one log, and
// queued input goes to whichever handle reads first. A test edits the state between calls to make
// writes fail, input run dry or the whole bus vanish. The state must outlive the port and the
// devices opened from it.
struct FakeHidState
{
    struct Device
    {
        std::string path;
        std::uint16_t vendorId = USB_VENDOR_ID, productId = USB_PRODUCT_ID;
        std::u16string string4 = u"AP";
        bool openable = true;
        bool listIds = true;
        std::string serial = {};
    };
    struct Written
    {
        std::string path;
        std::int64_t at;
        std::vector<std::uint8_t> report;
        // Skips the report ID and length bytes and reads up to the first zero byte, so it only
        // makes sense for packets that begin with zero-terminated text.
        std::string packetAddress() const { return std::string (reinterpret_cast<const char*> (report.data() + 2)); }
    };

    std::vector<Device> devices;
    std::vector<Written> written;
    std::deque<std::vector<std::uint8_t>> input;
    std::vector<std::string> opened;
    HidIo writeResult = HidIo::done;
    bool gone = false;
    int cancels = 0;
    Clock* clock = nullptr;

    /** Queues an input report: report ID 0, length byte, packet. */
    void queueInput (const void* packet, std::size_t size, int lengthByte = -1)
    {
        std::vector<std::uint8_t> report (hidReportSize, 0);
        // A lengthByte of zero or more replaces the true size, so a test can queue a report whose
        // stated length disagrees with the bytes it carries.
        report[1] = static_cast<std::uint8_t> (lengthByte >= 0 ? lengthByte : static_cast<int> (size));
        std::memcpy (report.data() + 2, packet, std::min<std::size_t> (size, hidReportSize - 2));
        input.push_back (report);
    }
};

class FakeHidDevice final : public HidDevice
{
public:
    FakeHidDevice (FakeHidState& s, FakeHidState::Device d) : state (s), device (std::move (d)) {}

    bool readAttributes (std::uint16_t& vendorId, std::uint16_t& productId) override
    {
        vendorId = device.vendorId;
        productId = device.productId;
        return true;
    }
    bool readIndexedString (int index, std::u16string& text, int maxUnits) override
    {
        if (index != 4 || device.string4.empty())
            return false;
        // One unit of the caller's room is held back, as for a terminator: with maxUnits 2, "AP"
        // comes back as "A".
        text = device.string4.substr (0, static_cast<std::size_t> (maxUnits - 1));
        return true;
    }
    HidIo writeReport (const std::uint8_t* report, int) override
    {
        if (state.gone)
            return HidIo::gone;
        // Only writes that succeed are logged. The copy takes hidReportSize bytes whatever length
        // the caller gave, so the buffer must be that long. Without a clock the time is 0.
        if (state.writeResult == HidIo::done)
            state.written.push_back ({ device.path, state.clock != nullptr ? state.clock->nowMs() : 0,
                                       std::vector<std::uint8_t> (report, report + hidReportSize) });
        return state.writeResult;
    }
    HidIo readReport (std::uint8_t* report, int) override
    {
        // Checked before the queue, so input still waiting when the bus vanishes is not delivered.
        if (state.gone)
            return HidIo::gone;
        // An empty queue answers at once: no real waiting, and the clock does not move.
        if (state.input.empty())
            return HidIo::timedOut;
        std::memcpy (report, state.input.front().data(), hidReportSize);
        state.input.pop_front();
        return HidIo::done;
    }
    void cancelIo() override { ++state.cancels; }

private:
    FakeHidState& state;
    FakeHidState::Device device;
};

class FakeHidPort final : public HidPort
{
public:
    explicit FakeHidPort (FakeHidState& s) : state (s) {}

    std::vector<HidInterfaceInfo> enumerate() override
    {
        std::vector<HidInterfaceInfo> list;
        if (! state.gone)
            for (const auto& d : state.devices)
                list.push_back ({ d.path, d.listIds ? d.vendorId : std::uint16_t (0), d.listIds ? d.productId : std::uint16_t (0), d.serial });
        return list;
    }
    std::unique_ptr<HidDevice> open (const std::string& path) override
    {
        // The device gets its own copy of the entry, so later edits to the list don't reach an
        // open handle, while gone and writeResult take effect on it at once.
        for (const auto& d : state.devices)
            if (d.path == path && d.openable && ! state.gone)
            {
                state.opened.push_back (path);
                return std::make_unique<FakeHidDevice> (state, d);
            }
        return nullptr;
    }

private:
    FakeHidState& state;
};

/** Records MyMessage posts once the message loop delivers them. */
struct RecordingListener final : juce::MessageListener
{
    struct Entry { int kind; std::vector<std::uint8_t> data; };
    std::vector<Entry> received;

    void handleMessage (const juce::Message& message) override
    {
        if (const auto* m = dynamic_cast<const MyMessage*> (&message))
        {
            const auto* bytes = static_cast<const std::uint8_t*> (m->data.getData());
            received.push_back ({ m->kind, std::vector<std::uint8_t> (bytes, bytes + m->data.getSize()) });
        }
    }
};
