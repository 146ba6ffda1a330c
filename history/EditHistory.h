// Undo and redo of the user's edits. Every edit sends its group, so an edit is recognised at the
// send; what it changed is found by comparing each group's text with the text before it, which
// also catches groups an edit writes without sending (channel B following A). All that changes
// while one event is handled (a click, a typed value, a drag step, a preset load) is one step;
// the drag steps of one mouse gesture on the same groups merge into one.
#pragma once

#include "model/EditObserver.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <set>
#include <string>

class Croot;

class EditHistory final : public EditObserver
{
public:
    static constexpr int maxSteps = 200;

    /** Watches root's groups and speaker (may be null); installs itself as theEditObserver.
        isOnline tells whether an undone or redone group goes to the amplifier. */
    EditHistory (Croot& root, Cnode* speaker, std::function<bool()> isOnline);
    ~EditHistory() override;

    void groupSent (Cnode& group) override;
    void groupChangedByAmplifier (Cnode& group) override;
    void groupChangedUnsent (Cnode& group) override;

    /** A change that sends nothing is about to be made (a file loaded offline): it becomes a step. */
    void beginEdit();
    /** Ends the step now rather than when the event is done (tests, and before undo). */
    void commitNow();

    bool undo();
    bool redo();
    bool canUndo() const { return manager.canUndo(); }
    bool canRedo() const { return manager.canRedo(); }
    int steps() const { return manager.getNumberOfUnitsTakenUpByStoredCommands(); }

    /** True while a mouse gesture goes on (a button is held): its steps merge. The app asks the
        mouse; without it nothing merges. */
    std::function<bool()> gestureInProgress = [] { return false; };

    /** Changes made while not online since the last connect: the work a connect must not lose. */
    int offlineEdits() const noexcept { return editsOffline; }
    void markConnected() noexcept { editsOffline = 0; unkeptEdits = 0; }
    /** Edits were queued for the amplifier but not answered when the link went: offline work. */
    void markUnsentWork() noexcept { ++editsOffline; ++unkeptEdits; }
    /** Offline work since the last save, load or connect: held by neither a file nor the amplifier,
        so closing the window would lose it. */
    bool holdsUnkeptWork() const noexcept { return unkeptEdits > 0; }
    /** The tree as it is now is a file's (saved or just loaded). */
    void markKeptInFile() noexcept { unkeptEdits = 0; }

    /** Takes the tree as it is as the new baseline, without a step (after a snapshot switch). */
    void resync();
    /** While held, sends are not edits (a snapshot switch sends what it restores). */
    struct Suspend
    {
        explicit Suspend (EditHistory* h) : history (h) { if (history != nullptr) ++history->suspended; }
        ~Suspend() { if (history != nullptr) { --history->suspended; history->resync(); } }
        EditHistory* history;
    };

    /** Applies texts to groups as an undo or redo does (used by the steps). */
    struct Change
    {
        Cnode* group;
        std::string address;
        std::string before, after;
        bool sent;
    };
    void applyChanges (const std::vector<Change>& changes, bool useAfter);

private:
    std::string textOf (Cnode& group) const;
    void forEachGroup (const std::function<void (Cnode&, const std::string&)>& visit);
    void scheduleCommit();

    Croot& root;
    Cnode* speaker;
    std::function<bool()> online;
    juce::UndoManager manager { maxSteps, 1 };
    std::map<Cnode*, std::string> shadow;
    std::set<Cnode*> sentInStep;
    bool pending = false;
    bool applying = false;
    int suspended = 0;
    int editsOffline = 0;
    int unkeptEdits = 0;
    std::set<Cnode*> lastStepGroups;
    juce::uint32 lastStepAt = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

/** The editor's history (made by the main panel), for the keys and the pages. */
extern EditHistory* theEditHistory;
