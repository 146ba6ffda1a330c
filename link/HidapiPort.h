// The real HID layer on hidapi (hidraw on Linux; the same API on Windows and macOS).
#pragma once

#include "HidPort.h"

#include <string>

class HidapiPort final : public HidPort
{
public:
    /** sysfsRoot: where Linux's sysfs is mounted; tests point it at a fake tree. */
    explicit HidapiPort (std::string sysfsRoot = "/sys");
    ~HidapiPort() override;

    std::vector<HidInterfaceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open (const std::string& path) override;

private:
    std::string sysfs;
};

/** Linux: a USB string descriptor by index for a hidraw node, found through sysfs (hidraw cannot
    ask the device for it). Empty when the index names no string the kernel exposes. */
std::u16string usbStringFromSysfs (const std::string& hidrawPath, int index, const std::string& sysfsRoot = "/sys");
