// Process-wide tree pointers.
#include "Tree.h"

#include <cstring>
#include <string>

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

void copyPositions (const Cnode& from, Cnode& to)
{
    const Cnode* a = from.firstChildOrNull();
    Cnode* b = to.firstChildOrNull();
    for (; a != nullptr && b != nullptr; a = from.childAfter (a), b = to.childAfter (b))
    {
        const auto* source = dynamic_cast<const Cparam*> (a);
        auto* target = dynamic_cast<Cparam*> (b);
        if (source != nullptr && target != nullptr)
            target->setRawPosition (source->getRawPosition());
    }
}

Cnode* channelBTwin (const Croot& root, const Cnode& groupA)
{
    static constexpr char prefix[] = "/channel/1/";
    const std::string address = groupA.getAddress();
    if (address.compare (0, sizeof (prefix) - 1, prefix) != 0)
        return nullptr;
    const std::string twin = "channel/2/" + address.substr (sizeof (prefix) - 1);
    Cnode* found = root.find (twin.c_str());
    return found != nullptr && std::strcmp (found->getAddress() + 1, twin.c_str()) == 0 ? found : nullptr;
}
