/*
 * Works out what a change of a group's gain and delay offsets means for its channels, without
 * changing a tree. planMove adds the difference between the new and the old offset to each
 * channel's present position, which keeps the channels' own differences. It returns either a move
 * for all of them or a refusal with no moves, and Rack::moveGroup carries the plan out. The offset
 * sums and the text functions go the other way and split a channel's output value into its own
 * part and the groups' part.
 */
#include "ChannelGroups.h"

#include "model/AmpModes.h"

#include <algorithm>

namespace rack
{
namespace
{
Cparam& gainOf (const Croot& tree, int channel)
{
    return *tree.channels[channel]->xover->gain->gain;
}

Cparam& delayOf (const Croot& tree, int channel)
{
    return *tree.channels[channel]->delay->del;
}

bool bFollowsA (const Croot& tree)
{
    return amp_modes::followsA (tree.ampmode->mode->getPosition());
}

std::string named (const ChannelRef& channel, const RackLookup& rack)
{
    const auto name = rack.name ? rack.name (channel.serial) : std::string();
    return channel.text() + (name.empty() ? std::string() : " (" + name + ")");
}
} // namespace

std::vector<ChannelRef> movedChannels (const ChannelGroup& group, const RackLookup& rack)
{
    std::vector<ChannelRef> channels;
    for (auto member : group.members)
    {
        // member is a copy, so the group itself still lists B. The mode of an offline amplifier
        // cannot be read: B stays B here, and planMove refuses the move afterwards.
        if (const Croot* tree = rack.tree (member.serial); tree != nullptr && member.channel == 1 && bFollowsA (*tree))
            member.channel = 0;
        // The search comes after B has been turned into A, since that is what makes two members
        // equal. Without it a STEREO pair would get the step twice.
        if (std::find (channels.begin(), channels.end(), member) == channels.end())
            channels.push_back (member);
    }
    return channels;
}

GroupPlan planMove (const ChannelGroup& group, int gainTenths, int delayHundredths, const RackLookup& rack)
{
    GroupPlan plan;
    // A group going from 15 to 20 tenths gives a step of 5, so a channel at position 100 goes to
    // 105 whatever its own gain is.
    const int gainStep = gainTenths - group.gainTenths, delayStep = delayHundredths - group.delayHundredths;
    const auto refuse = [&] (const std::string& why) {
        plan.refused = true;
        plan.reason = "Group \"" + group.name + "\": " + why + "; nothing was changed";
        // Moves already planned for earlier channels are dropped, so a refused plan holds nothing
        // to apply.
        plan.moves.clear();
        return plan;
    };
    for (const auto& channel : movedChannels (group, rack))
    {
        const Croot* tree = rack.tree (channel.serial);
        if (tree == nullptr)
            return refuse (named (channel, rack) + " is not online");
        auto& gain = gainOf (*tree, channel.channel);
        auto& delay = delayOf (*tree, channel.channel);
        MemberMove move { channel, gain.getPosition() + gainStep, delay.getPosition() + delayStep };
        // The middle of the gain grid is 0 dB. On a grid ending at 240, position 245 is refused
        // and reported as 245 - 120 = 125 tenths, or 12.5 dB.
        if (move.gainPosition < 0 || move.gainPosition > gain.getMaxPosition())
            return refuse (tenthsText (gainTenths) + " dB would take " + named (channel, rack) + " to "
                           + tenthsText (move.gainPosition - gain.getMaxPosition() / 2) + " dB, past "
                           + (move.gainPosition < 0 ? "-12.0" : "+12.0") + " dB");
        // The delay grid starts at zero, so its position is already the value in hundredths of a
        // millisecond.
        if (move.delayPosition < 0 || move.delayPosition > delay.getMaxPosition())
            return refuse (hundredthsText (delayHundredths) + " ms would take " + named (channel, rack) + " to "
                           + hundredthsText (move.delayPosition) + " ms, past "
                           + (move.delayPosition < 0 ? "0.00" : "300.00") + " ms");
        plan.moves.push_back (move);
    }
    return plan;
}

int gainOffsetOf (const std::vector<ChannelGroup>& groups, const ChannelRef& channel)
{
    // Offsets of overlapping groups add up: 15 and -5 tenths make 10.
    int sum = 0;
    for (const auto& g : groups)
        sum += g.contains (channel) ? g.gainTenths : 0;
    return sum;
}

int delayOffsetOf (const std::vector<ChannelGroup>& groups, const ChannelRef& channel)
{
    int sum = 0;
    for (const auto& g : groups)
        sum += g.contains (channel) ? g.delayHundredths : 0;
    return sum;
}

std::string gainWithOffset (const Croot& tree, int channel, int offsetTenths)
{
    auto& gain = gainOf (tree, channel);
    // Position 115 on a grid ending at 240, with an offset of 15, gives 115 - 120 - 15 = -20
    // tenths, shown as "-2.0 (+1.5)".
    const std::string own = tenthsText (gain.getPosition() - gain.getMaxPosition() / 2 - offsetTenths);
    return offsetTenths == 0 ? own : own + " (" + tenthsText (offsetTenths) + ")";
}

std::string delayWithOffset (const Croot& tree, int channel, int offsetHundredths)
{
    const std::string own = hundredthsText (delayOf (tree, channel).getPosition() - offsetHundredths);
    // The channel's own delay is a plain time and loses a leading plus; the offset in brackets
    // keeps its sign.
    const std::string plain = own[0] == '+' ? own.substr (1) : own;
    return offsetHundredths == 0 ? plain : plain + " (" + hundredthsText (offsetHundredths) + ")";
}
} // namespace rack
