// Process-wide tree pointers and a scoped way for tests and tools to install a fresh tree.
#pragma once

#include "Groups.h"

#include <memory>

/** The tree root once the main window has built it. */
extern Croot* theRoot;
/** The speaker group, made by the Configuration page; outside the tree. */
extern Ciospeaker* theSpeaker;

/** Copies every parameter's exact position, fine steps included, into a group of the same kind;
    nothing is broadcast or sent. */
void copyPositions (const Cnode& from, Cnode& to);

/** Channel B's group at the place of a channel-A group of root ("channel/1/..." -> "channel/2/..."),
    or nullptr for any other node. */
Cnode* channelBTwin (const Croot& root, const Cnode& groupA);

/** Builds a new tree with addresses, installs it in theRoot (and a speaker in theSpeaker)
    and restores the previous pointers when it goes. */
class ScopedTree
{
public:
    ScopedTree();
    ~ScopedTree();

    Croot& root() noexcept { return *tree; }

private:
    std::unique_ptr<Croot> tree;
    std::unique_ptr<Ciospeaker> speaker;
    Croot* previousRoot;
    Ciospeaker* previousSpeaker;

    JUCE_DECLARE_NON_COPYABLE (ScopedTree)
};
