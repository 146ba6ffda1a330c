// The command-line tool run in this process: its exit code and what it printed.
#pragma once

#include "tools/PresetCommands.h"

#include <sstream>
#include <string>
#include <vector>

namespace testing_helpers
{
struct Run
{
    int code;
    std::string out, err;
};

/** port: the amplifier the tool finds (null: none, or the machine's). */
inline Run run (const std::vector<std::string>& args, HidPort* port = nullptr)
{
    std::ostringstream out, err;
    const int code = presetcli::run (args, out, err, port);
    return { code, out.str(), err.str() };
}
} // namespace testing_helpers
