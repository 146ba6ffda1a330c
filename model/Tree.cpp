// Process-wide tree pointers.
#include "Tree.h"

#include <cstring>
#include <string>

// Holds the two global pointers to the current tree and speaker group, and offers helpers that
// work on groups of a tree. A scoped object swaps both pointers for its own and later puts the old
// ones back. The state text is the group's plain text plus, for a band switched off, a separator
// and a type name; reading splits at the same separator, so both directions depend on one
// constant.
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
    // Restores what was installed at construction, so nested objects must go in reverse order of
    // creation.
    theRoot = previousRoot;
    theSpeaker = previousSpeaker;
}

void copyPositions (const Cnode& from, Cnode& to)
{
    const Cnode* a = from.firstChildOrNull();
    Cnode* b = to.firstChildOrNull();
    // Children are paired by order, not by name, and the walk ends with the shorter list. Only
    // direct children are copied.
    for (; a != nullptr && b != nullptr; a = from.childAfter (a), b = to.childAfter (b))
    {
        const auto* source = dynamic_cast<const Cparam*> (a);
        auto* target = dynamic_cast<Cparam*> (b);
        if (source != nullptr && target != nullptr)
            target->setRawPosition (source->getRawPosition());
    }
    if (const auto* band = dynamic_cast<const Cpeq*> (&from))
        if (auto* twin = dynamic_cast<Cpeq*> (&to))
            twin->rememberType (band->typeWhenOn());
}

namespace
{
constexpr const char* remembersWord = " remembers ";
}

std::string groupText (Cnode& group)
{
    char text[64] = {};
    group.writeText (text, sizeof (text));
    return text;
}

std::string groupStateText (Cnode& group)
{
    std::string state = groupText (group);
    if (auto* band = dynamic_cast<Cpeq*> (&group); band != nullptr && band->type->getPosition() == 0)
        state += std::string (remembersWord) + texts::peqTypes[band->typeWhenOn()];
    return state;
}

int readGroupState (Cnode& group, const std::string& text)
{
    // The separator includes its surrounding spaces, so " OFF 1.00 remembers LS12" splits into "
    // OFF 1.00" and "LS12".
    const auto at = text.find (remembersWord);
    if (at == std::string::npos)
        return group.readText (text.c_str());
    const int result = group.readText (text.substr (0, at).c_str());
    if (auto* band = dynamic_cast<Cpeq*> (&group))
    {
        const auto name = text.substr (at + std::strlen (remembersWord));
        // Entry 0 is left out, and a name that matches none of the others leaves the remembered
        // type alone.
        for (int t = 1; t < 6; ++t)
            if (name == texts::peqTypes[t])
                band->rememberType (t);
    }
    return result;
}

Cnode* channelBTwin (const Croot& root, const Cnode& groupA)
{
    static constexpr char prefix[] = "/channel/1/";
    const std::string address = groupA.getAddress();
    // sizeof counts the terminating zero, so one is taken off to compare just the 11 visible
    // characters.
    if (address.compare (0, sizeof (prefix) - 1, prefix) != 0)
        return nullptr;
    const std::string twin = "channel/2/" + address.substr (sizeof (prefix) - 1);
    Cnode* found = root.find (twin.c_str());
    // The result of find counts only if its own address, past the leading slash, is exactly the
    // one asked for.
    return found != nullptr && std::strcmp (found->getAddress() + 1, twin.c_str()) == 0 ? found : nullptr;
}
