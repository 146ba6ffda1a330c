// When a processing block counts as in use: the rules behind the Configuration page's status icons,
// shared with the hand-over report.
#pragma once

#include "Groups.h"

namespace block_activity
{
/** A PEQ band that is on and has a gain other than 0 dB. */
bool peqBandActive (const Cpeq& band) noexcept;
/** A dynamic EQ band whose filter is on and whose gain is not 0 dB. */
bool deqBandActive (const Cdeqfilt& filt, const Cdeqcomp& comp) noexcept;
/** A crossover with either side's slope on, or an output gain other than 0 dB. */
bool xoverActive (const Cxover& hp, const Cxover& lp, const Cxovergain& gain) noexcept;
/** A delay above 0 ms. */
bool delayActive (const Cdelay& delay) noexcept;

bool peqInUse (const Cchannel& channel) noexcept;
bool deqInUse (const Cchannel& channel) noexcept;
bool xoverInUse (const Cchannel& channel) noexcept;
} // namespace block_activity
