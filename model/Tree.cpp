// Process-wide tree pointers.
#include "Tree.h"

Croot* theRoot = nullptr;
Ciospeaker* theSpeaker = nullptr;

ScopedTree::ScopedTree()
    : tree (std::make_unique<Croot>()),
      speaker (std::make_unique<Ciospeaker>()),
      previousRoot (theRoot),
      previousSpeaker (theSpeaker)
{
    tree->buildAddresses();
    theRoot = tree.get();
    theSpeaker = speaker.get();
}

ScopedTree::~ScopedTree()
{
    theRoot = previousRoot;
    theSpeaker = previousSpeaker;
}
