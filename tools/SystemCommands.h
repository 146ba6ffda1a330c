// "system pull/check/send": every attached amplifier at once, through a system file (.kdr).
#pragma once

#include <ostream>
#include <string>
#include <vector>

class HidPort;

namespace presetcli
{
extern const char* const systemHelpText;

/** args: what follows "system". */
int systemCommand (const std::vector<std::string>& args, HidPort& port, std::ostream& out, std::ostream& err);
} // namespace presetcli
