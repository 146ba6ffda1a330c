// A/B compare: two snapshots of the whole tree. Editing works on the one shown; switching
// restores the other and sends only the groups that differ, so comparing on a live system is
// quick and glitch-light.
#pragma once

#include <functional>
#include <map>
#include <string>

class Cnode;
class Croot;
class EditHistory;

class ABCompare
{
public:
    ABCompare (Croot& root, Cnode* speaker, EditHistory* history, std::function<bool()> isOnline);

    /** 0 while A is shown, 1 while B is. */
    int shown() const noexcept { return current; }
    /** Keeps the tree as the shown snapshot and shows the other; returns the groups sent. */
    int toggle();
    /** The shown snapshot is copied over the other (A to B when A is shown): both equal. */
    void copyShownToOther();
    /** The other snapshot is copied over the shown one, which the tree then shows. */
    int copyOtherToShown();

    /** "A" or "B". */
    const char* shownName() const noexcept { return current == 0 ? "A" : "B"; }

private:
    using Snapshot = std::map<std::string, std::string>;
    Snapshot capture();
    int show (const Snapshot& snapshot);

    Croot& root;
    Cnode* speaker;
    EditHistory* history;
    std::function<bool()> online;
    Snapshot slots[2];
    bool taken[2] = { false, false };
    int current = 0;
};
