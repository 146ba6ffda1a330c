// The measuring loop run from a browser page: the editor's window provides it (it plays the sweep through
// its sound card, attaches, fits and applies as its own dialogs do); without it, or while it is not
// allowed, a page's "measure" is refused with the reason. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace web
{
class PageMeasuring
{
public:
    virtual ~PageMeasuring() = default;

    /** Empty when pages may measure; else why not, in words for the page. */
    virtual std::string whyNot() const = 0;

    /** A page's "measure" message: "do" is measure (with "ch" and "positions"), stop, remove (with
        "position"), attach, fit, apply (with "confirm": true) or again. The refusal in words, or empty. */
    virtual std::string command (const juce::var& message) = 0;

    struct Progress
    {
        bool busy = false;
        /** 0..1 while the sweep plays, -1 while it is analysed. */
        double progress = 0.0;
        std::string status;
    };
    /** Polled at every update: what a progress bar shows. */
    virtual Progress progress() const = 0;
    /** Moves whenever state() would say something else (not with the progress alone). */
    virtual int generation() = 0;
    /** What every page's Measure panel shows, with its curves at the pages' curve points. */
    virtual juce::var state() = 0;
};
} // namespace web
