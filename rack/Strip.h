// What a rack strip shows of one amplifier, read from its link and tree: who it is, the link's
// state, the four meters and lamps, the slot last recalled and whether it changed since, each
// channel's gain and delay with the groups' offsets, and one severity a glance across eight reads.
#pragma once

#include "Rack.h"

#include "link/AmpCommands.h"

#include <string>
#include <vector>

namespace rack
{
enum class LinkState { online, stalled, offline, locked, notAnswering };
/** The strip's one severity, least to most: offline < changed < limit < clip. */
enum class Alarm { none, offline, changed, limit, clip };

struct Strip
{
    std::string model, name, serial;
    LinkState link = LinkState::offline;
    int metersDb[4] = { amp::meterFloorDb, amp::meterFloorDb, amp::meterFloorDb, amp::meterFloorDb }; ///< in A, in B, out A, out B
    bool clip[2] = { false, false };
    bool limit[2] = { false, false };
    int recalledSlot = -1;
    bool changedSince = false;
    Alarm alarm = Alarm::none;
    std::string gain[2], delay[2]; ///< "-2.0 (+1.5)", "0.00 (+2.00)"

    bool operator== (const Strip& other) const;
    bool operator!= (const Strip& other) const { return ! (*this == other); }
};

/** Sends waiting longer than this make an online amplifier "stalled". */
constexpr int stalledAfterMs = 1000;

Strip stripOf (const Rack::Amplifier& amplifier, const std::vector<ChannelGroup>& groups, std::int64_t nowMs);

const char* linkStateText (LinkState state);
const char* alarmText (Alarm alarm);
} // namespace rack
