// tessaro-preset fit and align: a channel's PEQ fitted to a measurement, and two ways' delay and
// polarity aligned from their measurements.
#pragma once

#include "ResponseCommand.h"

#include <ostream>
#include <string>
#include <vector>

namespace presetcli
{
/** fit MEASUREMENT --channel A|B [--into IN.kdp] --out OUT.kdp [--target flat|tilt=DB_PER_OCT|FILE]
    [--range LO-HI] [--bands N] [--max-boost DB]. Without --into it starts from the factory preset.
    0 written, 1 refused (OUT not written), 2 an input unreadable or OUT not written, 64 usage. */
int fit (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, PresetFileReader read);

/** align MEAS_A MEAS_B [--into IN.kdp] --out OUT.kdp: exit codes as fit. */
int align (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, PresetFileReader read);

extern const char* const fitHelpText;
extern const char* const alignHelpText;
} // namespace presetcli
