// The tessaro-preset commands, callable without a process so tests can drive them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class HidPort;

namespace presetcli
{
enum ExitCode
{
    exitOk = 0,
    exitCheckFailed = 1,
    exitDifferent = 1,
    exitFileError = 2,
    exitBeyondLimits = 2, // a result that would not meet its limits (nothing written)
    exitLinkLost = 3,
    exitNoAmplifier = 4,
    exitUsage = 64
};

/** Largest preset file the tool reads; a real preset is under 2 KiB. */
constexpr std::size_t maximumFileSize = 1024 * 1024;

/** Runs one command line (without the program name); returns the exit code.
    push and pull talk to port, or to the HID layer chosen by TESSARO_DEVICE when it is null;
    they need a message manager on the calling thread. */
int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, HidPort* port = nullptr);

std::string helpText();
/** One command's part of the help ("tessaro-preset CMD --help"), or empty for no such command. */
std::string commandHelpText (const std::string& command);

/** Why check refuses content read from path ("path:line: reason", one line per field that does
    not read whole and for the line that stops the reading), or empty when it passes. */
std::string checkFailure (const std::string& path, const std::string& content);
} // namespace presetcli
