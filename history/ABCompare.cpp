// A/B compare.
#include "ABCompare.h"

#include "EditHistory.h"

#include "model/Tree.h"
#include "session/EditSession.h"

#include <vector>

ABCompare::ABCompare (Croot& treeRoot, Cnode* speakerGroup, EditHistory* editHistory, std::function<bool()> isOnline)
    : root (treeRoot), speaker (speakerGroup), history (editHistory), online (std::move (isOnline))
{
}

ABCompare::Snapshot ABCompare::capture()
{
    // Group texts with the types switched-off bands keep, so a switch puts those back too.
    Snapshot snapshot;
    root.visitGroups ([&] (Cnode& group) { snapshot[group.getAddress()] = groupStateText (group); });
    if (speaker != nullptr)
        snapshot["/speaker"] = groupStateText (*speaker);
    return snapshot;
}

int ABCompare::show (const Snapshot& snapshot)
{
    // Not an edit: the history takes the result as its new baseline.
    if (history != nullptr)
        history->commitNow();
    EditHistory::Suspend quiet (history);
    const auto now = capture();
    std::vector<std::pair<Cnode*, std::string>> changed;
    auto restore = [&] (Cnode& group, const std::string& address) {
        const auto wanted = snapshot.find (address);
        if (wanted == snapshot.end() || now.at (address) == wanted->second)
            return;
        char before[64] = {}, after[64] = {};
        group.writeText (before, sizeof (before));
        readGroupState (group, wanted->second);
        group.writeText (after, sizeof (after));
        // Only the remembered type of an OFF band differs: the amplifier has nothing to hear.
        if (std::string (before) != after)
            changed.emplace_back (&group, address);
    };
    root.visitGroups ([&] (Cnode& group) { restore (group, group.getAddress()); });
    if (speaker != nullptr)
        restore (*speaker, "/speaker");
    if (! online())
        return 0;

    // Sent as an edit would be, under the mode just restored: never the speaker load, never
    // channel B's copies while B follows A.
    std::vector<Cnode*> groups;
    for (const auto& [group, address] : changed)
        groups.push_back (group);
    return session::current().sendChanged (groups);
}

int ABCompare::toggle()
{
    slots[current] = capture();
    taken[current] = true;
    current = 1 - current;
    if (! taken[current])
    {
        // The first time, the other side starts as a copy of this one.
        slots[current] = slots[1 - current];
        taken[current] = true;
    }
    return show (slots[current]);
}

void ABCompare::copyShownToOther()
{
    slots[current] = capture();
    slots[1 - current] = slots[current];
    taken[0] = taken[1] = true;
}

int ABCompare::copyOtherToShown()
{
    if (! taken[1 - current])
        return 0;
    slots[current] = slots[1 - current];
    taken[current] = true;
    return show (slots[current]);
}
