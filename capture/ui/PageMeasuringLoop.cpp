/*
 * Turns a browser page's messages into steps on the editor's measuring dialog and on the fit. The
 * steps build on each other: measure sweeps until the wanted positions are kept, attach finishes
 * them, fit computes a proposal from the attached measurement, and apply commits that proposal. A
 * command answers with an empty string when it was taken up, or with a sentence saying why not.
 * The dialog belongs to its window and can vanish between two calls, so each use first tests the
 * pointer for null.
 */
#include "PageMeasuringLoop.h"

#include "capture/Loop.h"
#include "measure/Align.h"
#include "measure/PredictionCheck.h"
#include "model/Tree.h"
#include "session/EditSession.h"
#include "web/MeasuringPanel.h"

#include <algorithm>
#include <cmath>

namespace capture
{
namespace
{
const char* letter (int channel) { return channel == 1 ? "B" : "A"; }
} // namespace

PageMeasuringLoop::PageMeasuringLoop (tuning::TuningState& s, OpenDialog o) : tuningState (s), opens (std::move (o)) {}

PageMeasuringLoop::~PageMeasuringLoop() = default;

// An empty answer means the page may measure. Missing settings count as off, like a key that was
// never set. command() does not ask this itself, so its caller has to.
std::string PageMeasuringLoop::whyNot() const
{
    auto* settings = tuningState.settings();
    if (settings == nullptr || ! settings->getBoolValue (pageMeasuringKey, false))
        return "Measuring from the page is off: in the editor's window, open \"Measure\xe2\x80\xa6\" and tick \"Allow measuring "
               "from the browser page\" (it plays sweeps through that computer's sound card).";
    if (theRoot == nullptr)
        return "The editor has no amplifier settings open.";
    return {};
}

// Keeps a dialog that already measures c, with its positions and settings; otherwise closes it and
// opens another. Null when there is no opener or the opener gives none.
MeasureDialog* PageMeasuringLoop::dialogFor (int c)
{
    if (dialog != nullptr && dialog->channelMeasured() == c)
        return dialog.getComponent();
    if (dialog != nullptr)
        if (auto* window = dialog->findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);   // the other channel's dialog: the window goes with it
    dialog = opens ? opens (c) : nullptr;
    return dialog.getComponent();
}

std::string PageMeasuringLoop::command (const juce::var& message)
{
    std::string error;
    const auto request = web::readMeasureRequest (message, channel, error);
    if (request.what.empty())
        return error;
    const auto& what = request.what;
    const int c = request.channel;
    const auto busyText = [this]
    {
        return std::string ("Channel ") + letter (channel) + " is being measured " + (startedHere ? "from a browser page" : "in the editor's window")
             + ": wait for the sweep to end or stop it.";
    };
    if (what == "stop")
    {
        if (dialog != nullptr)
            dialog->stop();
        return {};
    }
    if (what == "measure" || what == "again")
    {
        // Tested before dialogFor(), which would close the window of a dialog busy with another
        // channel.
        if (dialog != nullptr && dialog->busy())
            return busyText();
        if (c == 1 && theRoot != nullptr)
            if (const auto why = measure::whyChannelBFollows (*theRoot); ! why.empty())
                return "Channel B cannot be measured on its own: " + why + ".";
        if (what == "again" && ! tuningState.hasMeasurement (c))
            return std::string ("Channel ") + letter (c) + " has no measurement to measure again: measure and attach one first.";
        auto* d = dialogFor (c);
        if (d == nullptr)
            return "The measuring dialog could not be opened in the editor's window.";
        // Set only once a dialog is there, so the refusals above leave the page on the channel it
        // had.
        channel = c;
        // With all positions measured, the dialog's measure() attaches instead of sweeping, so the
        // request stops here and attaching is left to its own command.
        if (d->awaitingReview())
            return "Every position is measured: attach them, or remove one to measure it again.";
        // The count changes only while no position is kept, and 0 leaves it alone: asking for 5
        // when 1 of 3 is measured carries on with 3.
        if (request.positions > 0 && d->positionMeasurements().empty())
        {
            auto settings = d->settings();
            settings.positions = request.positions;
            d->setSettings (settings);
        }
        d->nextSweepIsFor ("a browser page");
        if (what == "again")
            d->measureAgain();
        else
            d->measure();
        startedHere = d->busy();
        // The proposal rests on the measurement this sweep may replace, so it goes even if no
        // sweep started; one for the other channel stays.
        if (proposalChannel == c)
            proposal.reset();
        return {};
    }
    if (what == "remove")
    {
        if (dialog == nullptr || dialog->busy())
            return dialog == nullptr ? "No positions are kept." : busyText();
        if (request.position >= dialog->positionsKept())
            return "There is no such position.";
        dialog->removePosition (request.position);
        return {};
    }
    if (what == "attach")
    {
        // Without this test, measure() would start a sweep while positions are still wanted.
        if (dialog == nullptr || ! dialog->awaitingReview())
            return "Nothing to attach yet: measure every position first.";
        dialog->measure();   // attaches the average (or, measured again, holds it against the prediction)
        return {};
    }
    if (what == "fit")
    {
        channel = c;
        return fit();
    }
    // Whatever matched no branch above ends here, so a new command needs its branch before this
    // line.
    return apply (request.confirmed);
}

// Fits the attached measurement, not positions still waiting in the dialog, and only stores the
// result for apply(). A refused or failed fit leaves an earlier proposal in place.
std::string PageMeasuringLoop::fit()
{
    const auto& tuned = tuningState.channel (channel);
    if (! tuned.measurement.has_value() || theRoot == nullptr)
        return std::string ("Channel ") + letter (channel) + " has no measurement: measure and attach one first.";
    if (channel == 1)
        if (const auto why = measure::whyChannelBFollows (*theRoot); ! why.empty())
            return "Channel B cannot be fitted: " + why + ".";
    if (const auto mismatch = markedMismatch (tuned.measurementPath); ! mismatch.empty())
        return std::string ("Channel ") + letter (channel) + "'s measurement does not fit its processing (" + mismatch
             + "): measure the channel again.";
    measure::FitOptions options;
    options.target = tuned.target;
    auto result = measure::fitChannel (*tuned.measurement, *theRoot->channels[channel], options);
    if (! result.ok)
        return result.error + ". Nothing was changed.";
    proposal = std::move (result);
    proposalChannel = channel;
    ++changes;
    return {};
}

std::string PageMeasuringLoop::apply (bool confirmed)
{
    if (! proposal.has_value() || theRoot == nullptr)
        return "Nothing to apply: fit to target first.";
    // Apply changes what the amplifier plays: only the page's own confirmation, after asking, applies.
    if (! confirmed)
        return std::string ("Apply changes channel ") + letter (proposalChannel) + "'s EQ on the amplifier: confirm it on the page.";
    // The channel that was fitted is the one changed, as the confirmation text names it, whatever
    // channel the request carries.
    const int c = proposalChannel;
    const auto bands = session::current().applyFit (*proposal, c);
    proposal.reset();
    ++changes;
    if (onApplied)
        onApplied (c, bands);
    return {};
}

// Reports the dialog whichever channel it measures, unlike state(); with none open, the defaults
// of Progress stand.
PageMeasuringLoop::Progress PageMeasuringLoop::progress() const
{
    Progress p;
    if (dialog != nullptr)
    {
        p.busy = dialog->busy();
        p.progress = dialog->progressShown();
        p.status = dialog->status().toStdString();
    }
    return p;
}

std::string PageMeasuringLoop::signature()
{
    // What state() shows, cheaply: the dialog's, the tuning's and the channel's processing.
    std::string s = std::to_string (channel) + "|" + std::to_string (tuningState.generation()) + "|" + std::to_string (changes);
    // An idle dialog on channel 0 with 3 of 3 positions waiting for review at -30 dBFS adds
    // "|0-r3/3|-30.000000|" and then its status.
    if (dialog != nullptr)
        s += "|" + std::to_string (dialog->channelMeasured()) + (dialog->busy() ? "b" : "-") + (dialog->awaitingReview() ? "r" : "-")
           + std::to_string (dialog->positionsKept()) + "/" + std::to_string (dialog->positionsWanted()) + "|"
           + std::to_string (dialog->levelShown()) + "|" + dialog->status().toStdString();
    if (theRoot != nullptr)
    {
        const auto dsp = measure::channelDsp (*theRoot->channels[channel]);
        // Takes the raw bytes from the start of dsp, so peq and xover have to stay its first
        // members. The explicit length keeps zero bytes from ending the string early.
        s += "|" + std::string (reinterpret_cast<const char*> (&dsp), sizeof (dsp.peq) + sizeof (dsp.xover))
           + std::to_string (dsp.gainDb) + (tuningState.measuredAgainWith (channel, dsp) ? "m" : "-");
    }
    return s;
}

int PageMeasuringLoop::generation()
{
    if (auto now = signature(); now != lastSignature)
    {
        lastSignature = std::move (now);
        ++changes;
    }
    return changes;
}

juce::var PageMeasuringLoop::state()
{
    web::MeasuringPanel panel;
    const auto settings = MeasureSettings::load (tuningState.settings(), channel);
    // The dialog's values count only when it measures the channel shown. With the dialog on 0 and
    // the page on 1, the position count and level come from channel 1's saved settings and the
    // status is empty.
    const bool open = dialog != nullptr && dialog->channelMeasured() == channel;
    panel.channel = channel;
    panel.busy = open && dialog->busy();
    panel.positionsWanted = open ? dialog->positionsWanted() : settings.positions;
    panel.review = open && dialog->awaitingReview();
    panel.status = open ? dialog->status().toStdString() : std::string();
    panel.levelDbfs = open ? dialog->levelShown() : levelToPlay (settings.levelDbfs, ! sessionHasSwept(), false);
    if (open)
        panel.positions = dialog->positionMeasurements();
    const auto& tuned = tuningState.channel (channel);
    if (tuned.measurement.has_value() && theRoot != nullptr)
    {
        // The panel borrows pointers into the tuning state and the proposal, so both must stay
        // unchanged until panelState() has returned.
        panel.attached = &*tuned.measurement;
        panel.target = tuned.target;
        panel.dsp = measure::channelDsp (*theRoot->channels[channel]);
        if (tuned.measuredAgain.has_value())
        {
            panel.again = &*tuned.measuredAgain;
            panel.againCurrent = tuningState.measuredAgainWith (channel, panel.dsp);
            panel.againDeviation = tuned.againDeviation;
        }
        if (proposal.has_value() && proposalChannel == channel)
            panel.proposal = &*proposal;
    }
    return web::panelState (panel);
}
} // namespace capture
