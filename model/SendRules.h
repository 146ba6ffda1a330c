// Which groups the editor sends to the amplifier. Every path that sends groups it did not just edit
// (A/B, undo and redo, a remote) asks here, so none of them sends what the pages never send.
#pragma once

#include "AmpModes.h"

class Croot;

namespace send_rules
{
using amp_modes::followsA;

/** True while root's mode makes channel B play with channel A's settings. */
bool channelBFollowsA (const Croot& root);

/** The speaker load ("/speaker", with or without the '/'): the amplifier reports it and never
    answers it, so sending it would cost the link. */
bool isSpeaker (const char* address) noexcept;

/** Whether the group at address is one the editor sends with root's mode as it is: never the
    speaker load, and never channel B while B follows A (its copies of A stay unsent, so the
    amplifier keeps B's own settings for when B stops following). */
bool editorSends (const Croot& root, const char* address);
} // namespace send_rules
