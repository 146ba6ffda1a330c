// What an edit of a crossover side or output gain does to the tree, below the crossover page: the
// filter family and slope lists read into a slope token, the frequency, the "X-Over Link" between
// channel A's low-pass and channel B's high-pass, and its default crossover.
#pragma once

#include "model/Groups.h"

#include <vector>

namespace session
{
class EditSession;
}

namespace xover_edits
{
/** Sides: 0 A high-pass, 1 A low-pass, 2 B high-pass, 3 B low-pass. */
using Sides = Cxover* const (&)[4];

/** The slope token (xover_slopes) of family (0 OFF .. 3 Linkwitz-Riley). choice 1..5 picks 6, 12, 18,
    24, 48 dB and becomes the side's slope (0..4); 0 keeps slope. A slope the family lacks gives its
    12 dB. */
int sideToken (int family, int choice, int& slope) noexcept;
/** The slopes (0..4) family offers, in the order its list shows them. */
std::vector<int> offeredSlopes (int family);
/** The item id of token in its family's slope list (1..), 0 for "OFF". */
int slopeItem (int token) noexcept;
/** The choice an item of the family list makes: "OFF" keeps the slope, Butterworth starts at 6 dB,
    the others at 12 dB. */
int familyItemChoice (int itemId) noexcept;
/** The choice an item of family's slope list makes; 0 for no such item. */
int slopeItemChoice (int family, int itemId) noexcept;

/** A slope token into the side and, while B follows A, its twin. */
void setSideType (Cxover& side, Cxover* twin, int token);
/** A frequency position (clamped to 0..600) into the side and its twin. */
void setSideFrequency (Cxover& side, Cxover* twin, int index);
/** Whether two sides hold the same slope and frequency, fine positions and all. */
bool sameSides (const Cxover& a, const Cxover& b) noexcept;

/** The side the link ties side to (A's low-pass and B's high-pass), or -1. */
int linkedSide (int side) noexcept;
/** The side linked to side made its copy (sides in page order: A high, A low, B high, B low); that
    side, or -1 when side has none. Nothing is sent: the caller commits it. */
int copyToLinkedSide (Cxover* const (&sides)[4], int side);
/** After a mode change: whether a link the button still asks for resumes. It does while it never
    lapsed, or while A's low-pass and B's high-pass still agree; after they parted (edited in DUAL, B
    read back after STEREO) it must be asked for again. */
bool linkResumes (bool wasLinked, const Cxover& lowPassA, const Cxover& highPassB) noexcept;
/** The link switched on: A's low-pass at the crossover default (Butterworth 12 dB at 300 when it was
    off), B's high-pass its copy, and A's high-pass and B's low-pass moved to the band's ends when the
    crossover passed them. Returns the sides changed, in the order they go to the amplifier. */
std::vector<int> linkDefaults (Sides sides, int& lowPassSlope);

/** The output gain of a channel (and, while B follows A, of B's twin), committed. */
void setChannelGain (session::EditSession& session, Cxovergain& gain, Cxovergain* twin, float dB);
} // namespace xover_edits
