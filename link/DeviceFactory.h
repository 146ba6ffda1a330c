// Which HID layer the link uses: the real one, or the simulated amplifier.
#pragma once

#include "HidPort.h"

#include <memory>

/** hidapi by default; the simulated amplifier when TESSARO_DEVICE=simulator. */
std::unique_ptr<HidPort> createHidPort();
