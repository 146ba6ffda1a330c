// The tessaro-preset commands, callable without a process so tests can drive them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace presetcli
{
enum ExitCode
{
    exitOk = 0,
    exitCheckFailed = 1,
    exitFileError = 2,
    exitUsage = 64
};

/** Largest preset file the tool reads; a real preset is under 2 KiB. */
constexpr std::size_t maximumFileSize = 1024 * 1024;

/** Runs one command line (without the program name); returns the exit code. */
int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string helpText();
} // namespace presetcli
