/*
 * Condenses one amplifier's link, tree and group offsets into a plain value that can be compared
 * with an earlier one. stripOf fills in the identity first and returns early when the amplifier is
 * not online. Otherwise it reads the session and the tree, and settles the alarm last, because
 * that rests on the lamps, the change flag and the link state.
 */
#include "Strip.h"

#include "AmplifierTrees.h"

#include "model/AmpModes.h"

#include <algorithm>

namespace rack
{
const char* linkStateText (LinkState state)
{
    switch (state)
    {
        case LinkState::online: return "online";
        case LinkState::stalled: return "stalled";
        case LinkState::locked: return "locked";
        case LinkState::notAnswering: return "not answering";
        case LinkState::offline: break;
    }
    return "offline";
}

const char* alarmText (Alarm alarm)
{
    switch (alarm)
    {
        case Alarm::offline: return "offline";
        case Alarm::changed: return "changed";
        case Alarm::limit: return "limit";
        case Alarm::clip: return "clip";
        case Alarm::none: break;
    }
    return "";
}

// Covers every field of Strip; a field added there must be added here too, or a change in it goes
// unnoticed.
bool Strip::operator== (const Strip& o) const
{
    return model == o.model && name == o.name && serial == o.serial && link == o.link && std::equal (metersDb, metersDb + 4, o.metersDb)
        && clip[0] == o.clip[0] && clip[1] == o.clip[1] && limit[0] == o.limit[0] && limit[1] == o.limit[1]
        && recalledSlot == o.recalledSlot && changedSince == o.changedSince && alarm == o.alarm && gain[0] == o.gain[0]
        && gain[1] == o.gain[1] && delay[0] == o.delay[0] && delay[1] == o.delay[1];
}

Strip stripOf (const Rack::Amplifier& a, const std::vector<ChannelGroup>& groups, std::int64_t nowMs)
{
    Strip strip;
    const int model = a.identity.model >= 0 && a.identity.model < amp::modelCount ? a.identity.model : amp::noModel;
    strip.model = amp::modelLabels[model];
    strip.name = a.identity.name;
    strip.serial = a.identity.key();
    strip.recalledSlot = a.recalledSlot;

    // Returns before a.link and a.tree are read, so meters stay at the floor, lamps off and the
    // gain and delay texts empty.
    if (! a.online())
    {
        const bool silent = a.outcome == LinkClient::Outcome::notAnswering || a.outcome == LinkClient::Outcome::timedOut;
        strip.link = silent ? LinkState::notAnswering : LinkState::offline;
        strip.alarm = Alarm::offline;
        return strip;
    }
    const auto& com = a.link->session();
    // A lock code outranks waiting. A wait since 5000 is still online at 6000 and stalled from
    // 6001; waitingSince 0 means nothing is waiting.
    strip.link = com.lockCode() != 0 ? LinkState::locked
               : a.waitingSince != 0 && nowMs - a.waitingSince > stalledAfterMs ? LinkState::stalled
                                                                               : LinkState::online;
    for (int m = 0; m < 4; ++m)
        strip.metersDb[m] = amp::meterDecibels (com.lastMeters()[m]);
    const int* lamps = com.lastLimitLeds();
    for (int c = 0; c < 2; ++c)
    {
        strip.clip[c] = lamps[c] != 0;
        strip.limit[c] = lamps[2 + c] != 0;
        // A channel B that follows A shows A's values, as its pages do.
        const int shown = c == 1 && amp_modes::followsA (a.tree->ampmode->mode->getPosition()) ? 0 : c;
        strip.gain[c] = gainWithOffset (*a.tree, c, gainOffsetOf (groups, { strip.serial, shown }));
        strip.delay[c] = delayWithOffset (*a.tree, c, delayOffsetOf (groups, { strip.serial, shown }));
    }
    // Without a recalled slot and the settings kept from that recall there is nothing to compare,
    // so the flag stays false.
    strip.changedSince = a.recalledSlot > 0 && ! a.recalledSettings.empty() && settingsOf (*a.tree) != a.recalledSettings;

    // The first match wins, so the tests run from the most severe down.
    strip.alarm = strip.clip[0] || strip.clip[1]     ? Alarm::clip
                : strip.limit[0] || strip.limit[1]   ? Alarm::limit
                : strip.changedSince                 ? Alarm::changed
                : strip.link == LinkState::stalled   ? Alarm::offline // sends wait unanswered: as good as offline
                                                     : Alarm::none;
    return strip;
}
} // namespace rack
