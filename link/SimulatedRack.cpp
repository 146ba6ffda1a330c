// Several simulated amplifiers.
#include "SimulatedRack.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Presents a list of simulated amplifiers as one HidPort. fromEnvironment builds the list from the
// TESSARO_SIM variables and numbers the amplifiers from 1; that number gives each its serial,
// path, name and state file name. Afterwards the rack only forwards: enumerate joins the listings,
// open tries the amplifiers in turn, and wakeReader reaches them all.
SimulatedRack::SimulatedRack (std::vector<std::unique_ptr<SimulatedAmplifier>> rack) : amplifiers (std::move (rack)) {}

std::string SimulatedRack::serialOf (int k)
{
    // Number 3 gives "SIM0003"; number 1 gives the same serial as defaultSerial.
    char text[16];
    std::snprintf (text, sizeof (text), "SIM%04d", k);
    return text;
}

std::string SimulatedRack::pathOf (int k)
{
    return std::string (SimulatedAmplifier::devicePath) + "/" + std::to_string (k);
}

std::unique_ptr<HidPort> SimulatedRack::fromEnvironment()
{
    const char* countText = std::getenv ("TESSARO_SIM_COUNT");
    const int count = countText != nullptr ? std::atoi (countText) : 1;
    // atoi gives 0 for text that is not a number, so such a count, like an unset one, ends here.
    if (count <= 1)
        return SimulatedAmplifier::fromEnvironment();

    const char* modelText = std::getenv ("TESSARO_SIM_MODEL");
    const char* faultText = std::getenv ("TESSARO_SIM_FAULTS");
    const char* seedText = std::getenv ("TESSARO_SIM_SEED");
    const char* stateText = std::getenv ("TESSARO_SIM_STATE");
    const auto faults = SimulatorFaults::parse (faultText != nullptr ? faultText : "");
    const auto seed = seedText != nullptr ? static_cast<std::uint32_t> (std::strtoul (seedText, nullptr, 10)) : 1u;
    const int cycle[3] = { 1, 0, 2 }; // KDS-500, KDS-200, KDS-900

    std::vector<std::unique_ptr<SimulatedAmplifier>> rack;
    for (int k = 1; k <= std::min (count, maxAmplifiers); ++k)
    {
        // Without a fixed model, k = 4 gives index 3 % 3 = 0 and starts the cycle again with model
        // 1.
        const int model = modelText != nullptr ? std::atoi (modelText) : cycle[(k - 1) % 3];
        // Consecutive seeds keep a run repeatable without giving two amplifiers the same seed.
        auto amplifier = std::make_unique<SimulatedAmplifier> (model, faults, seed + static_cast<std::uint32_t> (k - 1));
        amplifier->setIdentity (pathOf (k), serialOf (k), "KDS SIM " + std::to_string (k));
        if (stateText != nullptr && *stateText != 0)
        {
            std::error_code ignored;
            // The error_code overload does not throw when the folder cannot be made; the amplifier
            // joins the rack either way.
            std::filesystem::create_directories (stateText, ignored);
            amplifier->useStateFile ((std::filesystem::path (stateText) / (serialOf (k) + ".txt")).string());
        }
        rack.push_back (std::move (amplifier));
    }
    return std::make_unique<SimulatedRack> (std::move (rack));
}

std::vector<HidInterfaceInfo> SimulatedRack::enumerate()
{
    std::vector<HidInterfaceInfo> all;
    for (auto& amplifier : amplifiers)
        for (auto& info : amplifier->enumerate())
            all.push_back (info);
    return all;
}

std::unique_ptr<HidDevice> SimulatedRack::open (const std::string& path)
{
    for (auto& amplifier : amplifiers)
        if (auto device = amplifier->open (path))
            return device;
    return nullptr;
}

void SimulatedRack::wakeReader()
{
    // The rack does not record which amplifier is being read, so it wakes them all.
    for (auto& amplifier : amplifiers)
        amplifier->wakeReader();
}
