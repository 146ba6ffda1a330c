// The output stage of both channels as the editor edits it: delay and polarity, the peak limiter in
// dBFS, volts and watts, the speaker load, Channel Link, and the order of a mode change. The
// Configuration page shows it and dispatches its controls here; every send goes through the session.
#pragma once

#include "model/Groups.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace session
{
class EditSession;

enum class LimiterItem
{
    threshold, ///< in dBFS of the model's full scale
    hold,      ///< ms
    release    ///< ms
};

class ChannelSettings
{
public:
    /** The groups of tree are bound now; speaker is the load the amplifier reports (never sent). */
    ChannelSettings (Croot& tree, Ciospeaker& speaker);

    Cdelay& delay (int c) const noexcept { return *delays[c]; }
    Climiter& limiter (int c) const noexcept { return *limiters[c]; }

    //==============================================================================
    int model() const noexcept { return modelIndex; }
    /** The mode last shown (showMode). */
    int mode() const noexcept { return shownMode; }
    /** Channel B follows A (STEREO, BRIDGE): one channel is edited. */
    bool singleChannel() const noexcept { return single; }
    bool bridged() const noexcept { return bridge; }
    /** An edit of one channel reaches the other: the link is on and both channels are edited. */
    bool linked() const noexcept { return link && ! single; }
    /** The channels an edit of channel c reaches: c, then the other while linked. */
    std::vector<int> reach (int c) const;

    /** The connected model (0..2, 3 none); every load choice is dropped, as the lists are refilled.
        False when the mode shown is one the model lacks (BRIDGE on model 2), which must be left. */
    bool setModel (int model);
    /** The mode the editor shows: one channel or two, bridged or not. A held load the mode does not
        take gives way as a choice of it would; while B follows A its delay and limiter are A's copies. */
    void showMode (int mode);

    //==============================================================================
    /** An edit of channel c's delay in ms, held on the parameter's grid; linked, the other channel
        takes the same. Both committed, the other first. Returns the value held. */
    float editDelay (EditSession& session, int c, float ms);
    /** The delay box of unit (0 ms, 1 m, 2 ft) as it shows what channel c holds. */
    juce::String delayText (int c, int unit) const;
    /** Text typed into a delay box: false, changing nothing, when it reads what the box shows or holds
        no number; else the delay is set from the distance (on the parameter's 0.01 ms, not the
        knob's grid) and edited as editDelay does. */
    bool typeDelay (EditSession& session, int c, int unit, const juce::String& text);
    /** Channel c's delay changed from outside (received, loaded): while the editor shows one channel,
        channel B's stays A's copy. */
    void delayChanged (int c);
    /** Polarity of channel c (and the other while linked), each sent. */
    void setPolarity (EditSession& session, int c, bool inverted);

    //==============================================================================
    /** The threshold the editor works with: the parameter's volts, never above the model's maximum. */
    float thresholdVolts (int c) const;
    float thresholdDbfs (int c) const;
    /** The volts box: twice the channel's volts when bridged. */
    juce::String voltsText (int c) const;
    /** Watts at the threshold into the channel's load. */
    juce::String wattsText (int c) const;

    /** The threshold knob's text: at rest the knob stands at the held threshold clamped to its range,
        so there the threshold really held is shown (below the knob's stop too); in 0.1 dB, never "-0.0". */
    static juce::String knobDbfsText (double knobValue, float heldDbfs, juce::Range<double> knobRange);
    /** A limiter knob of channel c moved to value; linked, the other channel takes it. Each sent, c first. */
    void editLimiter (EditSession& session, int c, LimiterItem item, float value);
    /** A typed dBFS threshold, limited to what the volts box takes (down to the lowest threshold) and
        put on the knob's 0.1 dB steps at and above knobStop; below the stop it is kept as typed. */
    static float typedDbfs (float dB, int model, float knobStop);
    /** Text typed under the threshold knob: nothing when it reads what is shown or holds no number;
        else the threshold set on channel c (both channels while linked, A first) and the dBFS set. */
    std::optional<float> typeThresholdDbfs (EditSession& session, int c, const juce::String& text, const juce::String& shown,
                                            float knobStop);
    /** Peak volts typed into channel c's box: halved when bridged, then limited to the model's maximum
        (a bridged 300 V is 150 V per channel, not the top halved). False, changing nothing, when the
        text reads what the box shows or holds no number. Linked, the other channel takes it after. */
    bool typeVolts (EditSession& session, int c, const juce::String& text);

    //==============================================================================
    /** Load-list id chosen for channel c (0 none). */
    int loadId (int c) const noexcept { return loadIds[c]; }
    /** A load chosen for channel c: the one the model and mode take (a refused 2 ohm gives way), for
        the other channel too while linked. The speaker takes channel A's ohms; channel c's limiter is
        sent. Returns the id kept. */
    int chooseLoad (EditSession& session, int c, int id);
    /** The amplifier reported its speaker load: each channel holds what its list can show. */
    void speakerReported();

    //==============================================================================
    /** The Channel Link switched: on, channel B takes A's delay, polarity, limiter and load, and B's
        groups are sent. */
    void setLink (EditSession& session, bool on);

    /** A mode change the model allows: the tree's mode set, reshape run (the views, this one's
        showMode among them, follow at once), channel A's load kept as the new mode takes it with its
        limiter sent, "/ampmode" sent, and channel B read back when it stops following A. False,
        changing nothing, for a mode the model lacks. */
    bool changeMode (EditSession& session, int mode, const std::function<void()>& reshape);
    /** Leaves a mode the model lacks for DUAL: set and reshaped; with tellAmplifier, sequenced as changeMode
        and B read back (it followed A while bridged). */
    void leaveToDual (EditSession& session, bool tellAmplifier, const std::function<void()>& reshape);
    /** A mode the tree received: reshaped, and B read back when it stops following A. False, changing
        nothing, for a mode the model lacks (leaveToDual then). */
    bool followReceivedMode (EditSession& session, int mode, const std::function<void()>& reshape);

private:
    /** Channel c's group sent; channel B's twin kept an exact copy while the editor shows one channel. */
    template <typename Group>
    void send (EditSession& session, Group* (&groups)[2], int c);
    void setThresholdVolts (int c, float volts);
    void finishModeChange (EditSession& session, bool readBack);

    Cioampmode* ampmode;
    Cdelay* delays[2];
    Climiter* limiters[2];
    Ciospeaker& speaker;

    int modelIndex = 0;
    int shownMode = 0;
    int loadIds[2] { 1, 1 };
    bool link = false;
    bool single = false;
    bool bridge = false;
};

/** The number at the start of text; false when there is none or it is not finite, so nothing is set
    from empty text. */
bool typedNumber (const juce::String& text, float& value);
} // namespace session
