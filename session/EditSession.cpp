// The editing core's one send rule, one edit path, mode changes and read-backs.
#include "EditSession.h"

#include "link/OscCom.h"
#include "measure/Align.h"
#include "measure/Fit.h"
#include "model/AmpModes.h"
#include "model/EditObserver.h"
#include "model/SendRules.h"
#include "model/Tree.h"

#include <memory>

namespace session
{
EditSession* theSession = nullptr;

EditSession::EditSession (Croot& root, osc::OscCom* link, PacketSink* packets, EditObserver* observer)
    : tree (&root), amplifier (link), ownSink (packets), ownObserver (observer)
{
}

// Thread of choice: the process's sink is looked up on every call, so one installed after the
// session was built takes the next packet. The result may still be null.
PacketSink* EditSession::sink() const
{
    return ownSink != nullptr ? ownSink : thePacketSink;
}

bool EditSession::online() const
{
    return amplifier != nullptr && amplifier->online == 1;
}

bool EditSession::channelBFollowsA() const
{
    return send_rules::channelBFollowsA (*tree);
}

bool EditSession::toAmplifier (Cnode& group)
{
    // A group outside the tree (the speaker load) has no address of its own: nothing to send.
    const char* address = group.getAddress();
    // The null test has to come before the first character is read, and the rule is asked last, so
    // it only gets an address that starts with a slash.
    if (address == nullptr || address[0] != '/' || ! group.holdsParameters() || ! send_rules::editorSends (*tree, address))
        return false;
    // The history is told before the packet is queued, and also when there is no sink. True
    // therefore means that the rule let the group go, not that a packet left.
    if (auto* observer = ownObserver != nullptr ? ownObserver : theEditObserver)
        observer->groupSent (group);
    if (auto* packets = sink())
        packets->queuePacket (OscPacket::build (address, [&group] (osc::OutboundPacketStream& s) { group.appendArguments (s); }));
    return true;
}

void EditSession::commit (Cnode& group, osc::ReceivedMessageArgumentIterator begin, osc::ReceivedMessageArgumentIterator end)
{
    // The arguments land in the group before the lock is looked at. When the amplifier is locked,
    // the commit that follows puts the last answered values back over them.
    group.receive (begin, end);
    commit (group);
}

bool EditSession::locked() const
{
    return online() && amplifier->lockCode() != 0;
}

bool EditSession::refusedWhileLocked()
{
    if (! locked())
        return false;
    if (onLockedEdit)
        onLockedEdit();
    return true;
}

bool EditSession::commit (Cnode& group)
{
    // The caller has already changed the group, so a refusal has to restore it and not merely skip
    // the send. This branch leaves B's twin alone: a caller that wrote the twin itself must copy
    // the restored group into it, as xover_edits::setChannelGain does.
    if (locked())
    {
        // The amplifier would refuse it: the screen must not show a value nothing plays.
        if (const Cnode* kept = amplifier->lastAnswered (group.getAddress()))
            copyPositions (*kept, group);
        group.sendChangeMessage();
        if (onLockedEdit)
            onLockedEdit();
        return false;
    }
    // The result is ignored on purpose of the return value below: a group the rule holds back,
    // such as the speaker load, still counts as committed.
    toAmplifier (group);
    if (! channelBFollowsA())
        return true;
    if (Cnode* twin = channelBTwin (*tree, group))
    {
        copyPositions (group, *twin);
        twin->sendChangeMessage();
    }
    return true;
}

void EditSession::keep (Cnode& group)
{
    if (auto* observer = ownObserver != nullptr ? ownObserver : theEditObserver)
        observer->groupChangedUnsent (group);
    if (! channelBFollowsA())
        return;
    if (Cnode* twin = channelBTwin (*tree, group))
    {
        copyPositions (group, *twin);
        twin->sendChangeMessage();
    }
}

int EditSession::sendChanged (const std::vector<Cnode*>& groups)
{
    int sent = 0;
    // This goes straight to toAmplifier, past commit's lock check and its copy into B's twin.
    // Callers ask refusedWhileLocked() first and pass groups that already hold their final values.
    // Null entries are skipped and not counted.
    for (auto* group : groups)
        sent += group != nullptr && toAmplifier (*group) ? 1 : 0;
    return sent;
}

int EditSession::sendAll()
{
    int sent = 0;
    tree->visitGroups ([this, &sent] (Cnode& group) { sent += toAmplifier (group) ? 1 : 0; });
    return sent;
}

bool EditSession::modeAllowed (int mode, int model, std::string& reason)
{
    // The modes are 0 DUAL, 1 STEREO, 2 BIAMP1, 3 BIAMP2 and 4 BRIDGE. Checking the range first
    // means modelHasMode is asked about these alone.
    if (mode < 0 || mode > 4)
    {
        reason = "no such amplifier mode";
        return false;
    }
    if (! amp_modes::modelHasMode (model, mode))
    {
        reason = "the KDS-900 has no BRIDGE mode";
        return false;
    }
    return true;
}

bool EditSession::setAmpMode (int mode, int model, std::string& reason)
{
    if (! modeAllowed (mode, model, reason))
        return false;
    // An installed handler takes over the whole change: none of the steps below run, so telling
    // the pages, copying, sending and reading back are up to it. If it called setAmpMode it would
    // land here again.
    if (modeChange)
    {
        if (modeChange (mode))
            return true;
        reason = "amplifier mode not available on this model";
        return false;
    }
    const int before = tree->ampmode->mode->getPosition();
    // Entering and leaving compare the old mode with the new one, so the old one is read before it
    // is overwritten. 0 to 1 enters and 4 to 2 leaves; 1 to 4 does neither, because B is A's copy
    // already and stays so.
    const bool enters = ! amp_modes::followsA (before) && amp_modes::followsA (mode);
    const bool leaves = amp_modes::followsA (before) && ! amp_modes::followsA (mode);
    tree->ampmode->mode->setPosition (mode);
    // Told at once: the pages reshape before anything that follows reaches them.
    tree->ampmode->sendSynchronousChangeMessage();
    if (enters)
        copyAIntoB();
    toAmplifier (*tree->ampmode);
    // The requests for B are queued behind the mode change that releases it.
    if (leaves)
        readBackChannelB();
    return true;
}

void EditSession::readBackChannelB()
{
    auto* packets = sink();
    if (! online() || packets == nullptr)
        return;
    // An address without arguments asks for the group's values. These packets skip toAmplifier, so
    // the history does not take a question for a sent edit.
    tree->channels[1]->visitGroups ([packets] (Cnode& group) { packets->queuePacket (OscPacket::build (group.getAddress())); });
}

void EditSession::copyAIntoB()
{
    // Groups of A without a twin are passed over. Each twin found is told, whether or not the copy
    // altered it.
    tree->channels[0]->visitGroups ([this] (Cnode& a) {
        if (Cnode* b = channelBTwin (*tree, a))
        {
            copyPositions (a, *b);
            b->sendChangeMessage();
        }
    });
}

std::vector<int> EditSession::applyFit (const measure::FitResult& result, int channel)
{
    // The channel indexes the tree directly, so it must be 0 or 1.
    const auto changed = measure::applyFit (result, *tree->channels[channel]);
    for (const int band : changed)
    {
        Cnode& group = *tree->channels[channel]->peq->bands[band];
        group.sendChangeMessage();
        commit (group);
    }
    return changed;
}

bool EditSession::applyAlign (const measure::AlignResult& result, std::string& reason)
{
    if (! result.ok)
    {
        reason = result.error;
        return false;
    }
    // An empty text means B is free. Both refusals come before the tree is touched, so false
    // leaves it unchanged.
    if (const auto why = measure::whyChannelBFollows (*tree); ! why.empty())
    {
        reason = why;
        return false;
    }
    // The delay, and both output gains when the levels were matched: each group sent if it changed.
    std::vector<Cnode*> groups { tree->channels[result.channel == 1 ? 1 : 0]->delay };
    if (result.levelsMatched)
        for (auto* channel : tree->channels)
            groups.push_back (channel->xover->gain);
    // What changed is found by comparing each group's text from before the write with its text
    // after. A difference that does not show in the text is neither told nor sent.
    std::vector<std::string> before;
    for (auto* group : groups)
    {
        char text[64] = {};
        group->writeText (text, sizeof (text));
        before.emplace_back (text);
    }
    measure::applyAlign (result, *tree);
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        char text[64] = {};
        groups[g]->writeText (text, sizeof (text));
        if (before[g] != text)
        {
            groups[g]->sendChangeMessage();
            commit (*groups[g]);
        }
    }
    return true;
}

bool EditSession::applyLevels (const measure::WayLevels& levels, std::string& reason)
{
    if (const auto why = measure::whyChannelBFollows (*tree); ! why.empty())
    {
        reason = why;
        return false;
    }
    for (int c = 0; c < 2; ++c)
    {
        auto& gain = *tree->channels[c]->xover->gain;
        // The comparison is exact: a level that differs at all from the stored value is set, told
        // and committed.
        if (gain.gain->getValue() == levels.gainDb[c])
            continue;
        gain.gain->setValue (levels.gainDb[c]);
        gain.sendChangeMessage();
        commit (gain);
    }
    return true;
}

EditSession& current()
{
    if (theSession != nullptr && &theSession->root() == theRoot)
        return *theSession;
    // Rebuilt when the tree is replaced (each test and tool installs its own).
    static std::unique_ptr<EditSession> fallback;
    // A change of link also forces a rebuild, since a session keeps the link it was built with.
    // Rebuilding destroys the former fallback together with its handlers, so call current() afresh
    // instead of keeping the reference. theRoot must be set by then.
    if (fallback == nullptr || &fallback->root() != theRoot || fallback->link() != osc::theOscCom)
        fallback = std::make_unique<EditSession> (*theRoot, osc::theOscCom);
    return *fallback;
}
} // namespace session
