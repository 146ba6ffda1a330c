// Several simulated amplifiers on one computer, as a rack on one USB hub: each with its own path,
// serial number, name, model and (optionally) state file.
#pragma once

#include "SimulatedAmplifier.h"

#include <memory>
#include <vector>

class SimulatedRack final : public HidPort
{
public:
    static constexpr int maxAmplifiers = 8;

    explicit SimulatedRack (std::vector<std::unique_ptr<SimulatedAmplifier>> amplifiers);

    /** TESSARO_SIM_COUNT amplifiers (1 to 8, default 1) with serials SIM0001..., names
        "KDS SIM 1"..., models cycling KDS-500, KDS-200, KDS-900 unless TESSARO_SIM_MODEL fixes
        one; with TESSARO_SIM_STATE a file for one amplifier, a folder of SERIAL.txt for several.
        One amplifier is the plain SimulatedAmplifier ("KDS SIM", serial SIM0001). */
    static std::unique_ptr<HidPort> fromEnvironment();

    /** Amplifier number (1-based) k's serial and path. */
    static std::string serialOf (int k);
    static std::string pathOf (int k);

    std::vector<HidInterfaceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open (const std::string& path) override;
    void wakeReader() override;

    int size() const noexcept { return static_cast<int> (amplifiers.size()); }
    SimulatedAmplifier& amplifier (int index) { return *amplifiers[static_cast<std::size_t> (index)]; }

private:
    std::vector<std::unique_ptr<SimulatedAmplifier>> amplifiers;
};
