// Undo and redo of edits.
#include "EditHistory.h"

#include "model/Tree.h"
#include "session/EditSession.h"


EditHistory* theEditHistory = nullptr;

namespace
{
/** One step: the groups it changed, with their texts before and after. */
class StepAction final : public juce::UndoableAction
{
public:
    StepAction (EditHistory& h, std::vector<EditHistory::Change> c) : history (h), changes (std::move (c)) {}

    bool perform() override
    {
        // The edit itself already happened (and was sent); only a redo applies it.
        if (firstPerform)
        {
            firstPerform = false;
            return true;
        }
        history.applyChanges (changes, true);
        return true;
    }
    bool undo() override
    {
        history.applyChanges (changes, false);
        return true;
    }
    int getSizeInUnits() override { return 1; }

    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override
    {
        auto* later = dynamic_cast<StepAction*> (next);
        if (later == nullptr || later->changes.size() != changes.size())
            return nullptr;
        auto merged = changes;
        for (std::size_t i = 0; i < merged.size(); ++i)
        {
            if (merged[i].group != later->changes[i].group)
                return nullptr;
            merged[i].after = later->changes[i].after;
            merged[i].sent = merged[i].sent || later->changes[i].sent;
        }
        auto* action = new StepAction (history, std::move (merged));
        action->firstPerform = false;
        return action;
    }

private:
    EditHistory& history;
    std::vector<EditHistory::Change> changes;
    bool firstPerform = true;
};
} // namespace

EditHistory::EditHistory (Croot& treeRoot, Cnode* speakerGroup, std::function<bool()> isOnline)
    : root (treeRoot), speaker (speakerGroup), online (std::move (isOnline))
{
    resync();
    theEditObserver = this;
    theEditHistory = this;
}

EditHistory::~EditHistory()
{
    *alive = false;
    if (theEditObserver == this)
        theEditObserver = nullptr;
    if (theEditHistory == this)
        theEditHistory = nullptr;
}

std::string EditHistory::textOf (Cnode& group) const
{
    // With the type a band switched off keeps: an undo puts that back too.
    return groupStateText (group);
}

void EditHistory::forEachGroup (const std::function<void (Cnode&, const std::string&)>& visit)
{
    root.visitGroups ([&visit] (Cnode& group) { visit (group, group.getAddress()); });
    if (speaker != nullptr)
        visit (*speaker, "/speaker");
}

void EditHistory::resync()
{
    shadow.clear();
    forEachGroup ([this] (Cnode& group, const std::string&) { shadow[&group] = textOf (group); });
    sentInStep.clear();
    pending = false;
}

void EditHistory::scheduleCommit()
{
    if (pending)
        return;
    pending = true;
    // Everything that changes while this event is handled belongs to the step.
    juce::MessageManager::callAsync ([this, token = std::weak_ptr<bool> (alive)] {
        if (! token.expired())
            commitNow();
    });
}

void EditHistory::groupSent (Cnode& group)
{
    if (applying || suspended > 0)
        return;
    sentInStep.insert (&group);
    scheduleCommit();
}

void EditHistory::groupChangedUnsent (Cnode&)
{
    beginEdit();
}

void EditHistory::beginEdit()
{
    if (! applying && suspended == 0)
        scheduleCommit();
}

void EditHistory::groupChangedByAmplifier (Cnode& group)
{
    // An answer is never an edit: it becomes the baseline, unless this step edited that group.
    if (sentInStep.count (&group) == 0)
        shadow[&group] = textOf (group);
}

void EditHistory::commitNow()
{
    if (! pending)
        return;
    pending = false;

    std::vector<Change> changes;
    std::set<Cnode*> groups;
    forEachGroup ([&] (Cnode& group, const std::string& address) {
        const auto now = textOf (group);
        auto& before = shadow[&group];
        if (now != before)
        {
            changes.push_back ({ &group, address, before, now, sentInStep.count (&group) != 0 });
            groups.insert (&group);
            before = now;
        }
    });
    sentInStep.clear();
    if (changes.empty())
        return;

    if (! online())
    {
        ++editsOffline;
        ++unkeptEdits;
    }

    // Drag steps of one mouse gesture on the same groups are one step.
    const auto now = juce::Time::getMillisecondCounter();
    const bool sameGesture = gestureInProgress() && groups == lastStepGroups
                          && now - lastStepAt < 1500 && ! manager.canRedo() && manager.canUndo();
    if (! sameGesture)
        manager.beginNewTransaction();
    manager.perform (new StepAction (*this, std::move (changes)));
    lastStepGroups = groups;
    lastStepAt = now;
}

void EditHistory::applyChanges (const std::vector<Change>& changes, bool useAfter)
{
    applying = true;
    const bool sendThem = online();
    for (const auto& change : changes)
    {
        const auto& text = useAfter ? change.after : change.before;
        readGroupState (*change.group, text);
        change.group->sendChangeMessage();
        shadow[change.group] = textOf (*change.group);
    }
    // After every text is back, so the rule sees the mode the step restores.
    if (sendThem)
        for (const auto& change : changes)
            if (change.sent)
                session::current().toAmplifier (*change.group);
    if (! sendThem)
    {
        ++editsOffline;
        ++unkeptEdits;
    }
    applying = false;
}

bool EditHistory::undo()
{
    commitNow();
    lastStepGroups.clear(); // the next edit starts a step of its own
    return manager.undo();
}

bool EditHistory::redo()
{
    commitNow();
    lastStepGroups.clear();
    return manager.redo();
}
