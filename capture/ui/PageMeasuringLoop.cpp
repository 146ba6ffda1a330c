#include "PageMeasuringLoop.h"

#include "capture/Loop.h"
#include "measure/Align.h"
#include "measure/PredictionCheck.h"
#include "model/Tree.h"
#include "session/EditSession.h"
#include "web/WebRemote.h"

#include <algorithm>
#include <cmath>

namespace capture
{
namespace
{
const char* letter (int channel) { return channel == 1 ? "B" : "A"; }

bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

juce::var rounded (const std::vector<float>& db)
{
    // Hundredths of a decibel: what a page can draw, in a third of the text.
    juce::Array<juce::var> out;
    for (float v : db)
        out.add (std::isfinite (v) ? juce::var (std::round (v * 100.0f) / 100.0) : juce::var());
    return out;
}

std::vector<float> levels (const measure::Measurement& m, const std::vector<float>& hz, float offset)
{
    std::vector<float> db;
    for (float f : hz)
        db.push_back (m.levelAt (f) + offset);
    return db;
}

/** Centres positions on the graph: their average's median over 200 Hz - 5 kHz comes to 0 dB. */
float centringOffset (const measure::Measurement& average, const std::vector<float>& hz)
{
    std::vector<float> middle;
    for (float f : hz)
        if (f >= 200.0f && f <= 5000.0f)
            middle.push_back (average.levelAt (f));
    if (middle.empty())
        return 0.0f;
    std::nth_element (middle.begin(), middle.begin() + static_cast<long> (middle.size() / 2), middle.end());
    return -middle[middle.size() / 2];
}

measure::FrequencyRange levellingRange (const measure::Measurement& m, const measure::ChannelDsp& dsp, const measure::Target& target)
{
    const auto playing = measure::playingRange (m, dsp, target);
    if (playing.lowHz < playing.highHz)
        return playing;
    return { juce::jmax (20.0f, m.lowestHz()), juce::jmin (20000.0f, m.highestHz()) };
}

measure::ChannelDsp withBands (measure::ChannelDsp dsp, const measure::FitResult& fit)
{
    for (int b = 0; b < PEQ_BAND_COUNT; ++b)
    {
        const auto& band = fit.bands[static_cast<size_t> (b)];
        if (! peq_section (band.type, band.values.frequencyHz, band.values.gainDb, band.values.q, dsp.peq[b]))
            dsp.peq[b] = identity_section();
    }
    return dsp;
}
} // namespace

PageMeasuringLoop::PageMeasuringLoop (tuning::TuningState& s, OpenDialog o) : tuningState (s), opens (std::move (o)) {}

PageMeasuringLoop::~PageMeasuringLoop() = default;

std::vector<float> PageMeasuringLoop::curveFrequencies()
{
    std::vector<float> hz;
    for (int i = 0; i < web::WebRemote::curvePoints; ++i)
        hz.push_back (static_cast<float> (20.0 * std::pow (1000.0, i / static_cast<double> (web::WebRemote::curvePoints - 1))));
    return hz;
}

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
    const auto what = message["do"].toString();
    const auto busyText = [this]
    {
        return std::string ("Channel ") + letter (channel) + " is being measured " + (startedHere ? "from a browser page" : "in the editor's window")
             + ": wait for the sweep to end or stop it.";
    };
    auto channelOf = [&] (int& c) -> std::string
    {
        const auto& ch = message["ch"];
        if (ch.isVoid())
            return {};
        if (! isNumber (ch) || (static_cast<double> (ch) != 0.0 && static_cast<double> (ch) != 1.0))
            return "the channel is 0 (A) or 1 (B)";
        c = static_cast<int> (ch);
        return {};
    };
    if (what == "stop")
    {
        if (dialog != nullptr)
            dialog->stop();
        return {};
    }
    if (what == "measure" || what == "again")
    {
        int c = channel;
        if (auto bad = channelOf (c); ! bad.empty())
            return bad;
        if (dialog != nullptr && dialog->busy())
            return busyText();
        if (c == 1 && theRoot != nullptr)
            if (const auto why = measure::whyChannelBFollows (*theRoot); ! why.empty())
                return "Channel B cannot be measured on its own: " + why + ".";
        if (what == "again" && ! tuningState.hasMeasurement (c))
            return std::string ("Channel ") + letter (c) + " has no measurement to measure again: measure and attach one first.";
        int positions = 0;   // as the dialog has it
        if (const auto& n = message["positions"]; ! n.isVoid())
        {
            if (! isNumber (n) || static_cast<double> (n) != std::floor (static_cast<double> (n)) || static_cast<double> (n) < 1.0
                || static_cast<double> (n) > 16.0)
                return "positions: a whole number from 1 to 16";
            positions = static_cast<int> (n);
        }
        auto* d = dialogFor (c);
        if (d == nullptr)
            return "The measuring dialog could not be opened in the editor's window.";
        channel = c;
        if (d->awaitingReview())
            return "Every position is measured: attach them, or remove one to measure it again.";
        if (positions > 0 && d->positionMeasurements().empty())
        {
            auto settings = d->settings();
            settings.positions = positions;
            d->setSettings (settings);
        }
        d->nextSweepIsFor ("a browser page");
        if (what == "again")
            d->measureAgain();
        else
            d->measure();
        startedHere = d->busy();
        if (proposalChannel == c)
            proposal.reset();
        return {};
    }
    if (what == "remove")
    {
        const auto& index = message["position"];
        if (dialog == nullptr || dialog->busy())
            return dialog == nullptr ? "No positions are kept." : busyText();
        if (! isNumber (index) || static_cast<int> (index) < 0 || static_cast<int> (index) >= static_cast<int> (dialog->positionMeasurements().size()))
            return "There is no such position.";
        dialog->removePosition (static_cast<int> (index));
        return {};
    }
    if (what == "attach")
    {
        if (dialog == nullptr || ! dialog->awaitingReview())
            return "Nothing to attach yet: measure every position first.";
        dialog->measure();   // attaches the average (or, measured again, holds it against the prediction)
        return {};
    }
    if (what == "fit")
    {
        int c = channel;
        if (auto bad = channelOf (c); ! bad.empty())
            return bad;
        channel = c;
        return fit();
    }
    if (what == "apply")
        return apply (message["confirm"]);
    return "unknown measuring request \"" + what.substring (0, 32).toStdString() + "\"";
}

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

std::string PageMeasuringLoop::apply (const juce::var& confirm)
{
    if (! proposal.has_value() || theRoot == nullptr)
        return "Nothing to apply: fit to target first.";
    // Apply changes what the amplifier plays: only the page's own confirmation, after asking, applies.
    if (! confirm.isBool() || ! static_cast<bool> (confirm))
        return std::string ("Apply changes channel ") + letter (proposalChannel) + "'s EQ on the amplifier: confirm it on the page.";
    const int c = proposalChannel;
    const auto bands = session::current().applyFit (*proposal, c);
    proposal.reset();
    ++changes;
    if (onApplied)
        onApplied (c, bands);
    return {};
}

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
    if (dialog != nullptr)
        s += "|" + std::to_string (dialog->channelMeasured()) + (dialog->busy() ? "b" : "-") + (dialog->awaitingReview() ? "r" : "-")
           + std::to_string (dialog->positionsKept()) + "/" + std::to_string (dialog->positionsWanted()) + "|"
           + std::to_string (dialog->levelShown()) + "|" + dialog->status().toStdString();
    if (theRoot != nullptr)
    {
        const auto dsp = measure::channelDsp (*theRoot->channels[channel]);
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
    const auto hz = curveFrequencies();
    auto* o = new juce::DynamicObject();
    juce::var result (o);
    const auto settings = MeasureSettings::load (tuningState.settings(), channel);
    const bool open = dialog != nullptr && dialog->channelMeasured() == channel;
    o->setProperty ("ch", channel);
    o->setProperty ("busy", open && dialog->busy());
    o->setProperty ("positions", open ? dialog->positionsWanted() : settings.positions);
    o->setProperty ("review", open && dialog->awaitingReview());
    o->setProperty ("status", open ? dialog->status() : juce::String());
    o->setProperty ("level", open ? dialog->levelShown() : levelToPlay (settings.levelDbfs, ! sessionHasSwept(), false));
    o->setProperty ("measured", tuningState.hasMeasurement (channel));

    auto* curves = new juce::DynamicObject();
    o->setProperty ("curves", juce::var (curves));
    // The positions kept, thin, behind their power average.
    const auto each = open ? dialog->positionMeasurements() : std::vector<measure::Measurement>();
    o->setProperty ("kept", static_cast<int> (each.size()));
    if (! each.empty())
    {
        const auto average = averagePositions (each);
        const float offset = centringOffset (average, hz);
        juce::Array<juce::var> thin;
        for (const auto& p : each)
            thin.add (rounded (levels (p, hz, offset)));
        curves->setProperty ("positions", thin);
        curves->setProperty ("average", rounded (levels (average, hz, offset)));
    }
    // Attached: as the window's graphs draw it, levelled to meet the target.
    const auto& tuned = tuningState.channel (channel);
    if (tuned.measurement.has_value() && theRoot != nullptr)
    {
        const auto dsp = measure::channelDsp (*theRoot->channels[channel]);
        measure::PredictionCurves prediction (*tuned.measurement, tuned.target, levellingRange (*tuned.measurement, dsp, tuned.target), hz);
        prediction.update (dsp);
        curves->setProperty ("measurement", rounded (prediction.measurement()));
        curves->setProperty ("prediction", rounded (prediction.prediction()));
        curves->setProperty ("target", rounded (prediction.target()));
        o->setProperty ("offset", std::round (prediction.levelOffset() * 10.0f) / 10.0);
        if (tuned.measuredAgain.has_value())
        {
            const bool current = tuningState.measuredAgainWith (channel, dsp);
            curves->setProperty ("again", rounded (levels (*tuned.measuredAgain, hz, prediction.levelOffset())));
            o->setProperty ("againCurrent", current);
            o->setProperty ("againText", current ? "Measured again: " + juce::String::fromUTF8 (measure::heldText (tuned.againDeviation).c_str())
                                                 : juce::String ("Measured with earlier settings"));
        }
        if (proposal.has_value() && proposalChannel == channel)
        {
            prediction.update (withBands (dsp, *proposal));
            curves->setProperty ("proposal", rounded (prediction.prediction()));
            juce::Array<juce::var> lines;
            for (const auto& line : measure::fitSummary (*proposal, channel))
                lines.add (juce::String::fromUTF8 (line.c_str()));
            o->setProperty ("fit", lines);
        }
    }
    return result;
}
} // namespace capture
