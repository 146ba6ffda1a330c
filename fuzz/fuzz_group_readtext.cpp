// A group's readText on any argument text, in a fresh tree; then its own text read by its twin in
// another tree writes the same text again.
//
// Input: byte 0 picks the group (the tree's 39 in preset order, then the speaker); the rest is
// the argument text.
#include "FuzzChecks.h"

#include <cstdint>
#include <vector>

namespace
{
std::vector<Cnode*> groupsOf (Croot& root, Ciospeaker& speaker)
{
    std::vector<Cnode*> groups;
    root.visitGroups ([&groups] (Cnode& group) { groups.push_back (&group); });
    groups.push_back (&speaker);
    return groups;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    ScopedTree tree;
    const auto groups = groupsOf (tree.root(), *theSpeaker);
    const std::size_t pick = data[0] % groups.size();
    Cnode& group = *groups[pick];

    const std::string text (reinterpret_cast<const char*> (data + 1), size - 1);
    const int result = group.readText (text.c_str());
    if (result != 0 && result != -1)
        fuzzcheck::fail ("readText returned " + std::to_string (result));
    fuzzcheck::parametersInRange (group);

    Croot otherRoot;
    otherRoot.buildAddresses();
    Ciospeaker otherSpeaker;
    fuzzcheck::groupTextStable (group, *groupsOf (otherRoot, otherSpeaker)[pick]);
    // Read into the group itself, its own text changes nothing.
    const std::string before = fuzzcheck::argumentText (group);
    if (group.readText (before.c_str()) != 0 || fuzzcheck::argumentText (group) != before)
        fuzzcheck::fail (std::string (group.getAddress()) + ": reading its own text changed it");
    return 0;
}
