// Channel groups across amplifiers: a group gain and a group delay offset carried by each member's
// output gain and delay on top of its own value. The rule: a move that would take any member past
// its limit (or finds one not online) is refused for the whole group, naming that member; no member
// is ever clipped while the others move.
#pragma once

#include "SystemFile.h"

#include "model/Groups.h"

#include <functional>
#include <string>
#include <vector>

namespace rack
{
/** What the rule needs to know of the rack: each amplifier's tree while it is online (else null), and
    its name for messages. */
struct RackLookup
{
    std::function<Croot* (const std::string& serial)> tree;
    std::function<std::string (const std::string& serial)> name;
};

/** The channels a group moves: a member B of an amplifier whose B follows A (STEREO, BRIDGE) is
    moved through A, and counted once. */
std::vector<ChannelRef> movedChannels (const ChannelGroup& group, const RackLookup& rack);

/** One channel's new output gain and delay, as positions on their grids. */
struct MemberMove
{
    ChannelRef channel;
    int gainPosition = 0;
    int delayPosition = 0;
};

struct GroupPlan
{
    bool refused = false;
    std::string reason; ///< why, naming the member, when refused
    std::vector<MemberMove> moves;
};

/** The group's offsets set to gainTenths and delayHundredths: each moved channel's gain and delay
    moved by the differences. Refused whole when a member is not online or would pass its limits. */
GroupPlan planMove (const ChannelGroup& group, int gainTenths, int delayHundredths, const RackLookup& rack);

/** What a channel carries of the groups: the sums of the offsets of every group it is a member of. */
int gainOffsetOf (const std::vector<ChannelGroup>& groups, const ChannelRef& channel);
int delayOffsetOf (const std::vector<ChannelGroup>& groups, const ChannelRef& channel);

/** "-2.0 (+1.5)": the channel's own gain (its output gain less the offset) and the offset; the
    plain value without an offset. */
std::string gainWithOffset (const Croot& tree, int channel, int offsetTenths);
std::string delayWithOffset (const Croot& tree, int channel, int offsetHundredths);
} // namespace rack
