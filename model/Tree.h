// Process-wide tree pointers and a scoped way for tests and tools to install a fresh tree.
#pragma once

#include "Groups.h"

#include <memory>
#include <string>

/** The tree root once the main window has built it. */
extern Croot* theRoot;
/** The speaker group, made by the Configuration page; outside the tree. */
extern Ciospeaker* theSpeaker;

/** Copies every parameter's exact position, fine steps included, into a group of the same kind;
    nothing is broadcast or sent. */
void copyPositions (const Cnode& from, Cnode& to);

/** A group's text as its line holds it (writeText). */
std::string groupText (Cnode& group);
/** A group's text (writeText) and what the tree keeps beside it: for a band switched off, the type it
    plays when switched on again (" OFF ... 1.00 remembers LS12"). What the history and A/B keep, so
    they put the whole state back; never sent and never a preset line. */
std::string groupStateText (Cnode& group);
/** Reads groupStateText's text into group (readText's result); text without the remembered type
    reads as readText does. */
int readGroupState (Cnode& group, const std::string& text);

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
