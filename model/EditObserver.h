// Who hears about edits: the editor's history. A group's send is the mark of an edit (pages,
// handles, remote tools and imports all send what they change); answers from the amplifier are
// reported separately so they never count as edits.
#pragma once

class Cnode;

class EditObserver
{
public:
    virtual ~EditObserver() = default;
    /** group is being sent after an edit (also offline, where nothing goes out). */
    virtual void groupSent (Cnode& group) = 0;
    /** group took values from the amplifier: an answer, a report, a read-back. */
    virtual void groupChangedByAmplifier (Cnode& group) = 0;
    /** group was edited in what is never sent (the type a band switched off keeps). */
    virtual void groupChangedUnsent (Cnode& group) = 0;
};

/** The editor's history; absent in the tools. */
extern EditObserver* theEditObserver;
