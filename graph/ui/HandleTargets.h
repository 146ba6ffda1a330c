// What a graph handle asks of the page that owns its graph: the node it edits and a call after each edit.
#pragma once

class Cpeq;
class Cxover;
class Cdeq;

/** The owner a page hands to its EQGraph. A page implements the one interface below that matches its
    graph kind; a handle whose owner does not implement it (or is null) ignores every gesture.

    The handles do the parameter arithmetic themselves (coarse steps, clamping, the "OFF" rules) on the node
    the page returns, then tell the page, which refreshes its controls, sends the node and redesigns, exactly
    as after any other edit. Everything runs on the message thread. */
class HandleTarget
{
public:
    virtual ~HandleTarget() = default;
};

//==============================================================================
/** Implemented by the Parametric EQ page (graph kind 0). */
class PeqHandleTarget : public virtual HandleTarget
{
public:
    /** Band 0..7 of the editor of peq_display_channel (the editor's own node, never the mirror);
        nullptr when there is none. */
    virtual Cpeq* peqBandForHandle (int band) = 0;

    /** A handle has just changed the band's frequency, gain or Q. The page runs that editor's
        changeListenerCallback for the node, then commitBand (band). */
    virtual void peqBandEditedByHandle (int band) = 0;
};

//==============================================================================
/** Implemented by the Crossover page (graph kind 1). Sides: 0 A high-pass, 1 A low-pass, 2 B high-pass,
    3 B low-pass. */
class XoverHandleTarget : public virtual HandleTarget
{
public:
    /** The node of side 0..3; nullptr when there is none. */
    virtual Cxover* xoverSideForHandle (int side) = 0;

    /** A handle has just stepped the side's frequency or slope (or tried to: the step may have been refused
        or clamped). This is the rest of the page's stepSide: when offline the page's changeListenerCallback
        for the side's node; when the link is on and side > 0, linkUpdate (side); selected_handle = side;
        refreshSide (side). A page can write its own stepSide (side, what, delta) as
        filter_drag::stepSideNode (node, what, delta) followed by this call. */
    virtual void xoverSideEditedByHandle (int side) = 0;
};

//==============================================================================
/** Implemented by the Dynamic EQ page (graph kind 2). */
class DeqHandleTarget : public virtual HandleTarget
{
public:
    /** Values of `what` in deqBandEditedByHandle, as the editor's commitBand takes them. */
    enum : int
    {
        compressorChanged = 0,
        filterChanged = 2
    };

    /** Band 0..1 of the editor of deq_display_channel (own nodes, never the mirrors); nullptr when none. */
    virtual Cdeq* deqBandForHandle (int band) = 0;

    /** A handle has changed the band's filter (frequency, Q: filterChanged) or compressor gain
        (compressorChanged). The page runs that editor's changeListenerCallback for the filt or comp node,
        then commitBand (band, what). */
    virtual void deqBandEditedByHandle (int band, int what) = 0;
};
