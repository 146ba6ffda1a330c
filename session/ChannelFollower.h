// Channel B following channel A in STEREO and BRIDGE, for changes that come from outside the pages.
#pragma once

#include "model/Groups.h"

#include <juce_events/juce_events.h>

#include <utility>
#include <vector>

/** While the tree's amplifier mode makes channel B follow A, keeps every channel-B group an exact copy
    of its channel-A group after a received message or preset text changed either of them. The pages
    copy their own edits when they send them. Nothing is sent: the amplifier plays B with A's settings. */
class ChannelFollower final : public juce::ChangeListener
{
public:
    explicit ChannelFollower (Croot& root);
    ~ChannelFollower() override;

    /** Copies every channel-A group into channel B when the mode follows A. */
    void copyAll();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    bool following() const;

    Croot& root;
    /** Channel-A group and its channel-B twin. */
    std::vector<std::pair<Cnode*, Cnode*>> pairs;

    JUCE_DECLARE_NON_COPYABLE (ChannelFollower)
};
