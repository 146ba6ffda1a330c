// tessaro-preset report and diff: a hand-over report of a preset file, and two presets compared.
#pragma once

#include "ResponseCommand.h"

#include <ostream>
#include <string>
#include <vector>

namespace presetcli
{
/** report FILE -o OUT [--title TEXT] [--model KDS-200|KDS-500|KDS-900] [--load 2|4|8|16]
    [--measurement-a M] [--measurement-b M] [--target flat|tilt=DB_PER_OCT|FILE]
    (args without the word "report"). Loads FILE as print does and writes the hand-over report to OUT
    ("-" for standard output). Returns 0, 1 for a refused measurement or target, 2 for an unreadable
    file or an unwritable OUT, 64 for a wrong command line. */
int report (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, PresetFileReader read);

/** diff A B [--brief]: both loaded as print does; for each group whose line differs, its address, then
    "- " and A's line, "+ " and B's line, in preset order (--brief: the addresses only).
    Returns 0 when equal, 1 when different, 2 for an unreadable file, 64 for a wrong command line. */
int diff (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, PresetFileReader read);

/** The commands' lines for the tool's help text. */
extern const char* const reportHelpText;
extern const char* const diffHelpText;
} // namespace presetcli
