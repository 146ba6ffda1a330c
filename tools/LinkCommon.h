// What the commands that talk to an amplifier share: choosing one, and explaining a failed connect.
#pragma once

#include "link/LinkClient.h"

#include <ostream>
#include <string>

namespace presetcli
{
/** Which amplifier to talk to: exitOk with the key to aim the link at (empty: the only one there
    is), or the exit code after explaining on err (none with that --device, or several without). */
int chooseAmplifier (HidPort& port, const std::string& device, std::string& key, std::ostream& err);

/** Aims the link at the chosen amplifier only (nothing to do for an empty key). */
void aimLink (LinkClient& link, const std::string& key);

/** Explains a failed connect on err; returns the exit code for it. */
int connectFailure (LinkClient::Outcome outcome, std::ostream& err);
} // namespace presetcli
