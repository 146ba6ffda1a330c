// A stand-in for the hidapi library: the same C functions, driven by a scripted state, so the
// real HidapiPort can be built against it and tested without hardware.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace fakehidapi
{
struct Device
{
    Device (std::string devicePath, std::uint16_t vendor = 0x4F2C, std::uint16_t product = 0x0D17, std::wstring serialNumber = {})
        : path (std::move (devicePath)), vendorId (vendor), productId (product), serial (std::move (serialNumber)) {}

    std::string path;
    std::uint16_t vendorId = 0x4F2C, productId = 0x0D17;
    std::wstring serial;
    bool openable = true; // false: listed, but opening is refused (no permission)
};

struct State
{
    std::vector<Device> listed;              // what hid_enumerate returns, duplicates included
    std::deque<std::vector<std::uint8_t>> reads; // next hid_read_timeout results; empty vector = -1
    int writeResult = 64;                    // hid_write's return value
    std::vector<std::vector<std::uint8_t>> written;
    std::vector<int> readTimeouts;
    int initCalls = 0, exitCalls = 0, openHandles = 0;
};

/** The one state the fake functions use; reset by each test. */
State& state();
void reset();
} // namespace fakehidapi
