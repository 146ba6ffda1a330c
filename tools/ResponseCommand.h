// tessaro-preset response: the curves the editor's graphs draw for a preset file, printed as CSV.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace presetcli
{
/** Reads a FILE argument the way the print command does: fills the path actually read and its content and
    returns 0, or explains on err why not and returns the exit code. */
using PresetFileReader = int (*) (const std::string& argument, std::string& path, std::string& content,
                                  std::ostream& err);

/** response FILE --curve peq|xover|peq+xover|deq1|deq2 --channel A|B [--points N]
    (args without the word "response"). Loads FILE onto the factory state, designs every band and side as
    the pages do and prints "hz,db" rows (deq1/deq2: "hz,L-50,L-40,L-30,L-20,L-10,L0") at N log-spaced
    frequencies from 20 Hz to 20 kHz, N 2..100000 (default 200). Levels are real dB as the graphs' axes
    label them: half the PEQ and crossover callback values, the dynamic EQ values as they are.
    Returns 0, 64 for a wrong command line, or read's code for an unreadable file. */
int response (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, PresetFileReader read);

/** The command's lines for the tool's help text. */
extern const char* const responseHelpText;
} // namespace presetcli
