// tessaro-preset import-eq: measured EQ into a preset file's channel.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace presetcli
{
extern const char* const importEqHelpText;

/** import-eq EQ.txt --channel A|B --into PRESET.kdp --out OUT.kdp [--skip-unsupported]
    [--source-channel L|R|ALL]:
    0 done (warnings on err), 1 refused (OUT not written), 2 a file unreadable or OUT not
    written, 64 wrong command line. readPreset reads a preset file as the other commands do. */
int importEq (const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::function<int (const std::string&, std::string&, std::string&, std::ostream&)>& readPreset);
} // namespace presetcli
