// The editing core: what the editor does to one amplifier, below every surface (the pages, the OSC and
// browser remotes, the command line, tuning and history). A change is applied to the session's tree,
// the one send rule decides what goes to the amplifier, what must be read back is asked for, and the
// history hears every send. No GUI code: the tools link it as the window does.
#pragma once

#include "model/Groups.h"
#include "model/OscPacket.h"

#include <functional>
#include <string>
#include <vector>

namespace osc
{
class OscCom;
}
namespace measure
{
struct FitResult;
struct AlignResult;
struct WayLevels;
} // namespace measure

class EditObserver;

namespace session
{
class EditSession
{
public:
    /** tree: the session's parameters; link: its amplifier (null: none, so never online). Packets go to
        sink, or, without one, to the process's packet sink (the window's link and the tests' spies).
        observer: the history that hears every send, or, without one, the process's. */
    EditSession (Croot& tree, osc::OscCom* link, PacketSink* sink = nullptr, EditObserver* observer = nullptr);

    Croot& root() const noexcept { return *tree; }
    osc::OscCom* link() const noexcept { return amplifier; }
    /** Whether the link is up: read-backs are only worth asking then. */
    bool online() const;
    /** Channel B plays with channel A's settings (STEREO, BRIDGE). */
    bool channelBFollowsA() const;

    //==============================================================================
    /** Sends group as it holds now if the editor's rule lets it: never the speaker load, never channel
        B while it follows A. The history hears it. True when it was sent. */
    bool toAmplifier (Cnode& group);
    /** An edit of group: sent under the rule, then, while B follows A and group is channel A's, copied
        into B's twin, which is told (never sent: the amplifier keeps B's own settings). While the
        amplifier is locked the edit is undone instead (the group takes the amplifier's last answer),
        onLockedEdit is told, and false returned. */
    bool commit (Cnode& group);
    /** Whether the amplifier is online and locked: it refuses every edit then. */
    bool locked() const;
    /** Told when an edit is refused because the amplifier is locked (the group already shows what
        the amplifier keeps again), so the surface that made it can say so. */
    std::function<void()> onLockedEdit;
    /** For changes of many groups at once (a preset loaded, undo and redo, A/B): true, and
        onLockedEdit told, when the amplifier is locked, so the caller changes nothing. */
    bool refusedWhileLocked();
    /** An edit that arrives as a message's arguments (a remote's): taken as the amplifier's answer
        would be (floats onto the parameter's grid, integers clamped), then committed. */
    void commit (Cnode& group, osc::ReceivedMessageArgumentIterator begin, osc::ReceivedMessageArgumentIterator end);
    /** An edit of what is never sent (the type a band switched off keeps): the history hears it,
        and B's twin takes it while B follows A. Nothing goes to the amplifier. */
    void keep (Cnode& group);
    /** Groups that changed together (A/B, undo and redo, a loaded preset, an import): each sent under
        the rule as it is now, after all of them changed, so the rule sees the mode they restore.
        Returns how many were sent. */
    int sendChanged (const std::vector<Cnode*>& groups);
    /** Every group of the tree, under the rule (a preset loaded or sent as a whole). */
    int sendAll();

    //==============================================================================
    /** Whether model (AmpModel index) has mode; the reason when not. */
    static bool modeAllowed (int mode, int model, std::string& reason);
    /** A mode change: the tree's mode set and told at once (the pages reshape before the next edit),
        B made A's copy on entering STEREO or BRIDGE, "/ampmode" sent, and B read back on leaving
        them. Refused, with the reason, for a mode the model lacks. */
    bool setAmpMode (int mode, int model, std::string& reason);
    /** Where a view shows the mode (the window's Configuration page: its load rules and its reshape of
        the pages), that view's way of changing it; setAmpMode then takes it, for every surface. */
    void setModeChange (std::function<bool (int mode)> change) { modeChange = std::move (change); }
    /** While B followed A the editor's B held copies of A that were never sent, and the amplifier kept
        its own: ask for them, so the screen (and a preset saved now) shows what the amplifier holds. */
    void readBackChannelB();
    /** Channel B made A's copy, each changed group told; nothing is sent. */
    void copyAIntoB();

    //==============================================================================
    /** A fit written into the channel's bands; only the bands that changed are told and sent. Returns
        them (0..7). */
    std::vector<int> applyFit (const measure::FitResult& result, int channel);
    /** An alignment written into its channel's delay and sent when it changed; refused while B follows
        A (nothing of B is ever sent then). */
    bool applyAlign (const measure::AlignResult& result, std::string& reason);
    /** Both channels' output gains set to the matched levels' (levels.gainDb), each sent if it changed;
        refused while B follows A. */
    bool applyLevels (const measure::WayLevels& levels, std::string& reason);

private:
    PacketSink* sink() const;

    Croot* tree;
    osc::OscCom* amplifier;
    PacketSink* ownSink;
    EditObserver* ownObserver;
    std::function<bool (int)> modeChange;
};

/** The editor window's session, while the window's link lives; null in the tools and most tests. */
extern EditSession* theSession;

/** theSession (while it edits theRoot), or a session on theRoot and the process's link, sink and
    history: what a surface without a session of its own uses. */
EditSession& current();
} // namespace session
