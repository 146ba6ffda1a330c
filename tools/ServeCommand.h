// tessaro-preset serve: the OSC remote without a screen, for a rack computer.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class HidPort;

namespace presetcli
{
extern const char* const serveHelpText;

/** serve --osc-port N [--bind ADDR] [--allow CIDR]... [--device SERIAL|PATH]: connects, then
    serves until SIGINT or SIGTERM (or stopAfterMs, for tests, when not negative). */
int serve (const std::vector<std::string>& args, HidPort& port, std::ostream& out, std::ostream& err,
           int stopAfterMs = -1);
} // namespace presetcli
