// Two presets compared group by group, each read onto the factory state as the editor loads a file.
#pragma once

#include <string>
#include <vector>

namespace presetdiff
{
/** One group whose line differs between the two presets. */
struct GroupChange
{
    std::string address;
    std::string before; ///< the group's line in the first preset, as the editor would save it
    std::string after;  ///< the same group's line in the second
};

/** The 39 group lines (without line ends) of a preset text read onto the factory state. Leaves
    documentTitle and the installed tree as they were. */
std::vector<std::string> groupLines (const std::string& presetText);

/** The groups whose lines differ, in preset order; empty when the presets are equal. */
std::vector<GroupChange> compare (const std::string& presetTextA, const std::string& presetTextB);
} // namespace presetdiff
