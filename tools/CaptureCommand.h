// tessaro-preset measure: a log sweep through the sound card, without a window.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace presetcli
{
/** Exit codes of measure beyond the common ones (0, 2 file error, 64 usage). */
enum MeasureExit
{
    exitClipped = 10,
    exitNoSignal = 11,
    exitLowSnr = 12,
    exitDeviceRefused = 13,
    exitDeviceGone = 14,
    exitUnusable = 15
};

int measureCommand (const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const measureHelpText;
} // namespace presetcli
