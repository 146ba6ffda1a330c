// Every amplifier attached to this computer, with what tells them apart: path, serial number,
// model and name. A rack often holds several on one hub, and the editor must never talk to the
// wrong one.
#pragma once

#include "Clock.h"
#include "HidPort.h"

#include <string>
#include <vector>

struct AmplifierIdentity
{
    enum class Access { ok, noAccess, noAnswer };

    std::string path;
    std::string serial;     // empty when the device has none
    int model = 3;          // model index from "/info" (3 when unknown)
    std::string name;       // from "/info"
    Access access = Access::ok;

    /** What names it for --device and the settings: the serial, or the path without one. */
    std::string key() const { return serial.empty() ? path : serial; }
};

namespace amplifiers
{
/** Interfaces with the amplifier's USB ids, as listed (nothing is opened). */
std::vector<HidInterfaceInfo> present (HidPort& port);

/** The attached amplifiers that can be opened and show the amplifier's interface string (one
    amplifier may list more interfaces with its ids). Each is opened and closed again. */
std::vector<HidInterfaceInfo> confirmed (HidPort& port);

/** Opens each amplifier in turn and asks it for "/info" (sent again every 500 ms until
    answerTimeoutMs). The caller makes sure no session holds any of them meanwhile. */
std::vector<AmplifierIdentity> probe (HidPort& port, Clock& clock = Clock::system(), int answerTimeoutMs = 1500);

/** The present amplifiers that key names (serial or path). */
std::vector<HidInterfaceInfo> matching (const std::vector<HidInterfaceInfo>& present, const std::string& key);

/** "KDS-500  STAGE LEFT  (serial SIM0002)": a line for choosers and lists. */
std::string describe (const AmplifierIdentity& amplifier);
} // namespace amplifiers
