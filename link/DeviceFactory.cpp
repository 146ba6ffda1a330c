// Which HID layer the link uses.
#include "DeviceFactory.h"

#include "HidapiPort.h"
#include "SimulatedRack.h"

#include <cstdlib>
#include <cstring>

// Chooses the HID layer at each call: only the exact value "simulator" selects the simulated rack;
// unset or different values give hidapi.
std::unique_ptr<HidPort> createHidPort()
{
    const char* device = std::getenv ("TESSARO_DEVICE");
    if (device != nullptr && std::strcmp (device, "simulator") == 0)
        return SimulatedRack::fromEnvironment();
    return std::make_unique<HidapiPort>();
}
