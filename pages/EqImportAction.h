// "Import EQ…" on the Parametric EQ page: a measured EQ into the shown channel, after a summary
// the user confirms; the changed groups are sent (one undo step) and the page follows.
#pragma once

#include "FileDialogs.h"

#include "link/SessionInterfaces.h"

namespace eq_import_action
{
constexpr const char* title = "Import EQ...";

/** Runs the whole exchange for channel (0 A, 1 B); true when something was imported. */
bool run (int channel, FileDialogs* files, osc::DialogService* dialogs);

/** The same from a chosen file (tests, and run after its chooser). */
bool importFile (int channel, const juce::File& file, osc::DialogService* dialogs);
} // namespace eq_import_action
