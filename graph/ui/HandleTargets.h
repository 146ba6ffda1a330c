// What a graph handle asks of the page that owns its graph: the node it edits and a call after each edit.
#pragma once

#include <memory>

class Cpeq;
class Cxover;
class Cdeq;

/** What a graph draws, and so what its handles edit. */
enum class GraphKind
{
    parametric, ///< the Parametric EQ page's bands
    crossover,  ///< the Filter/Crossover page's sides
    dynamic     ///< one band of the Dynamic EQ page
};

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
/** Implemented by the Parametric EQ page (GraphKind::parametric). */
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
/** Implemented by the Crossover page (GraphKind::crossover). Sides: 0 A high-pass, 1 A low-pass, 2 B high-pass,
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
/** Implemented by the Dynamic EQ page (GraphKind::dynamic). */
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

//==============================================================================
/** What a handle's gestures do, one behaviour per graph kind, on the node its page returns. */
class HandleBehaviour
{
public:
    virtual ~HandleBehaviour() = default;

    /** Which pointer coordinates a drag step used: the handle measures the next step from them. */
    struct Used
    {
        bool x, y;
    };
    /** dx: the pointer's offset from the handle's centre; dy: its vertical move since the last used position. */
    virtual Used drag (int dx, int dy) = 0;
    /** One wheel step up (+1) or down (-1). */
    virtual void wheel (int step) = 0;

    /** The behaviour of a handle of kind whose owner is owner (null, or not implementing the kind's
        interface: a handle that only draws). */
    static std::unique_ptr<HandleBehaviour> make (GraphKind kind, HandleTarget* owner, int handleId);
};
