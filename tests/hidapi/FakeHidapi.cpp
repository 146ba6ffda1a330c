// The fake hidapi functions.
#include "FakeHidapi.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Answers the hidapi calls from one scripted state: a test fills in the listed devices and queued
// reads, the code under test calls the C functions, and the test then inspects the recorded
// writes, timeouts and counters. A handle owns a copy of its listed device, so later changes to
// the list do not reach it.
struct hid_device_
{
    fakehidapi::Device device;
    hid_device_info info {};
};

namespace fakehidapi
{
State& state()
{
    static State s;
    return s;
}

// Assigns into the same object, so references obtained from state() stay valid.
void reset()
{
    state() = State {};
}
} // namespace fakehidapi

namespace
{
wchar_t* copyWide (const std::wstring& text)
{
    // The extra zeroed element is the terminator. hid_free_enumeration releases the copy with
    // free, hence calloc.
    auto* copy = static_cast<wchar_t*> (std::calloc (text.size() + 1, sizeof (wchar_t)));
    std::copy (text.begin(), text.end(), copy);
    return copy;
}
} // namespace

extern "C"
{
int hid_init() { ++fakehidapi::state().initCalls; return 0; }
int hid_exit() { ++fakehidapi::state().exitCalls; return 0; }

// The ids are ignored, so the caller gets every listed device in list order, or null for an empty
// list.
hid_device_info* hid_enumerate (unsigned short, unsigned short)
{
    hid_device_info* first = nullptr;
    hid_device_info** next = &first;
    for (const auto& d : fakehidapi::state().listed)
    {
        auto* info = static_cast<hid_device_info*> (std::calloc (1, sizeof (hid_device_info)));
        info->path = strdup (d.path.c_str());
        info->vendor_id = d.vendorId;
        info->product_id = d.productId;
        info->serial_number = copyWide (d.serial);
        *next = info;
        next = &info->next;
    }
    return first;
}

void hid_free_enumeration (hid_device_info* list)
{
    while (list != nullptr)
    {
        // Read before the node is freed.
        auto* next = list->next;
        std::free (list->path);
        std::free (list->serial_number);
        std::free (list);
        list = next;
    }
}

hid_device* hid_open_path (const char* path)
{
    for (const auto& d : fakehidapi::state().listed)
        if (d.path == path)
        {
            if (! d.openable)
                return nullptr;
            auto* device = new hid_device_ { d, {} };
            // Has to point into the handle's own copy, which lives until hid_close.
            device->info.path = device->device.path.data();
            device->info.vendor_id = d.vendorId;
            device->info.product_id = d.productId;
            ++fakehidapi::state().openHandles;
            return device;
        }
    return nullptr;
}

void hid_close (hid_device* device)
{
    --fakehidapi::state().openHandles;
    delete device;
}

hid_device_info* hid_get_device_info (hid_device* device)
{
    return &device->info;
}

int hid_write (hid_device*, const unsigned char* data, size_t length)
{
    auto& s = fakehidapi::state();
    s.written.emplace_back (data, data + length);
    return s.writeResult;
}

int hid_read_timeout (hid_device*, unsigned char* data, size_t length, int milliseconds)
{
    auto& s = fakehidapi::state();
    // Recorded before the queue is checked, so reads that time out count too. The call itself
    // never waits.
    s.readTimeouts.push_back (milliseconds);
    if (s.reads.empty())
        return 0;
    const auto next = s.reads.front();
    s.reads.pop_front();
    if (next.empty())
        return -1;
    // A longer report is cut to the caller's buffer.
    const std::size_t n = std::min (length, next.size());
    std::memcpy (data, next.data(), n);
    return static_cast<int> (n);
}

int hid_get_indexed_string (hid_device*, int, wchar_t*, size_t)
{
    return -1;
}
}
