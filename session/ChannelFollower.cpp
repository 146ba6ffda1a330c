// Channel B following channel A.
#include "ChannelFollower.h"

#include "model/SendRules.h"
#include "model/Tree.h"

ChannelFollower::ChannelFollower (Croot& tree) : root (tree)
{
    root.channels[0]->visitGroups ([this] (Cnode& a) {
        if (Cnode* b = channelBTwin (root, a))
            pairs.emplace_back (&a, b);
    });
    for (auto& [a, b] : pairs)
    {
        a->addChangeListener (this);
        b->addChangeListener (this);
    }
}

ChannelFollower::~ChannelFollower()
{
    // The main window deletes the tree before its pages; only a tree still installed may be told.
    if (theRoot != &root)
        return;
    for (auto& [a, b] : pairs)
    {
        a->removeChangeListener (this);
        b->removeChangeListener (this);
    }
}

bool ChannelFollower::following() const
{
    return send_rules::channelBFollowsA (root);
}

void ChannelFollower::copyAll()
{
    if (following())
        for (auto& [a, b] : pairs)
            copyPositions (*a, *b);
}

void ChannelFollower::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! following())
        return;
    // A received channel-B message (the read-back at connect, a recalled slot) is the amplifier's
    // dormant B; while B follows A the editor's B stays A's copy.
    for (auto& [a, b] : pairs)
        if (source == a || source == b)
            return copyPositions (*a, *b);
}
