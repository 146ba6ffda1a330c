// What an edit of a PEQ or dynamic EQ band does to the tree, below the pages that show the bands: the
// value arithmetic of knobs and typed text, the band type, channel B's twin written while it follows
// A, the bypass of a channel's bands and their reset. The pages only show the result and send it on
// through commit.
#pragma once

#include "model/Groups.h"

#include <string>
#include <vector>

namespace session
{
class EditSession;
}

namespace band_edits
{
/** The parameter's own text (writeText). */
std::string parameterText (Cparam& parameter);

/** The parameter of channel B's twin group standing where parameter stands in its channel-A group;
    null for a parameter of channel B or outside the channels. */
Cparam* twinParameter (const Croot& root, Cparam& parameter);
/** Channel B's twin group of group (null for a group of channel B). */
template <typename Group>
Group* twinGroup (const Croot& root, Group& group)
{
    return dynamic_cast<Group*> (channelBTwin (root, group));
}
/** Channel B's twin group made group's copy, fine positions and all; nothing is told or sent. */
void copyIntoTwin (const Croot& root, Cnode& group);

/** The one way an editor's edit reaches the amplifier: the session's commit, then, while linked (the
    channel-A editor while B follows A), the copy into B's twin even when the tree's mode has not yet
    told the session so. */
void commit (session::EditSession& session, Cnode& group, bool linked);

/** A value (a position) into the parameter and its twin (when given). */
void setValue (Cparam& parameter, Cparam* twin, float value);
void setPosition (Cparam& parameter, Cparam* twin, int position);
/** A stepped knob's value as a coarse position: truncated, as the knob steps. */
void setKnobPosition (Cparam& parameter, Cparam* twin, float knobValue);
/** A quality knob: positions past 100 are not qualities the band takes, so they change nothing. */
void setQualityKnob (Cparam& quality, Cparam* twin, float knobValue);

/** Text confirmed in a field showing parameter. Text that still reads as the parameter's text changes
    nothing and returns false (reading it back could move a fine position the text rounds, 632.456 Hz
    to 632.499 Hz). Text with no number in it leaves the parameter as it was: reading it would set the
    lowest value (20 Hz, Q 0.1). Otherwise the parameter reads it and the twin takes its coarse
    position. */
bool readTypedText (Cparam& parameter, Cparam* twin, const std::string& typed);

//==============================================================================
/** Quality only shapes the peaking and band-pass types (type 1); the shelves and slopes ignore it. */
inline bool qualityApplies (int type) noexcept { return type < 2; }

/** A PEQ band's type, 0 to switch it off (it keeps the type it had) or 1..5, into band and twin. */
void setPeqType (Cpeq& band, Cpeq* twin, int type);
/** A type chosen while the band is off: kept for when it is switched on, never sent; the history
    hears it. */
void rememberPeqType (session::EditSession& session, Cpeq& band, Cpeq* twin, int type);
/** Band index (0..7) back to its starting filter: PEQ at its own frequency, flat, Q 0.15. */
void resetPeqBand (Cpeq& band, Cpeq* twin, int index);

/** The bypass of a channel's eight PEQ bands. Starting it switches off the bands that play; ending it
    switches on exactly those. Any other change of a band (an edit, an import, a reset, an undo, a
    remote) ends it, leaving the bands as they are: ending it later must never switch on a band an
    edit switched off, and a lit button must never claim bands off that play. */
class PeqBypass
{
public:
    using Bands = Cpeq* const (&)[8];

    bool active() const noexcept { return bypassed; }
    /** The bands that play, to be switched off; the bypass is held until settled, so switching them
        off is no edit that ends it. */
    std::vector<int> begin (Bands bands);
    /** The bands are now as the bypass left them. */
    void settled (Bands bands);
    /** The bands the bypass switched off, to be switched on again; none when it is not active. */
    std::vector<int> end();
    /** True when a band changed since the bypass started: it is over. */
    bool endedByEdit (Bands bands);
    /** A mode change ends it without touching the bands. */
    void drop() noexcept { bypassed = false; }

private:
    bool bypassed = false;
    bool wasOn[8] {};
    std::string asBypassed[8];
};

//==============================================================================
/** The dynamic EQ ratios the editor offers, by choice. */
constexpr float deqRatios[4] = { 2.0f, 3.0f, 5.0f, 10.0f };
/** The choice (1..4) showing ratio: the first at least as high; 0 (none) above the last. */
int deqRatioChoice (float ratio) noexcept;
} // namespace band_edits
