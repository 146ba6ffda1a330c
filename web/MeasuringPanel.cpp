/*
 * Both ends of a page's measuring exchange: readMeasureRequest turns an incoming message into a
 * checked request, and panelState turns a filled MeasuringPanel into the JSON the page draws. Both
 * work from their arguments alone and share no state. panelState samples each curve at the
 * frequencies of panelFrequencies, so value i of every curve belongs to the same frequency. It
 * reads the panel's raw pointers without owning them, so what they point to must outlive the call.
 */
#include "MeasuringPanel.h"

#include "WebRemote.h"
#include "capture/Analysis.h"
#include "measure/PredictionCheck.h"

#include <algorithm>
#include <cmath>

namespace web
{
namespace
{
juce::var rounded (const std::vector<float>& db)
{
    // Hundredths of a decibel: what a page can draw, in a third of the text.
    juce::Array<juce::var> out;
    // A value that is not finite becomes an empty var instead of being skipped, so later values
    // keep their place on the frequency axis. Otherwise -3.14159 becomes -314, then -3.14.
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
    // Only the middle element has to be in its place, so a full sort is not needed. With an even
    // count this is the upper of the two middle values: the third smallest of four.
    std::nth_element (middle.begin(), middle.begin() + static_cast<long> (middle.size() / 2), middle.end());
    return -middle[middle.size() / 2];
}

// The range over which prediction and target are matched in level. When the playing range is
// empty, the measured range serves, cut to 20 Hz - 20 kHz: 10 Hz - 24 kHz becomes 20 Hz - 20 kHz.
measure::FrequencyRange levellingRange (const measure::Measurement& m, const measure::ChannelDsp& dsp, const measure::Target& target)
{
    const auto playing = measure::playingRange (m, dsp, target);
    if (playing.lowHz < playing.highHz)
        return playing;
    return { std::max (20.0f, m.lowestHz()), std::min (20000.0f, m.highestHz()) };
}

// Works on its own copy of the processing, so the panel's stays as it is. A band peq_section turns
// down becomes an identity section, so the current filter does not linger in the proposed curve.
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

MeasureRequest readMeasureRequest (const juce::var& message, int lastChannel, std::string& error)
{
    // The type is tested before the conversion, so text such as "1" and a missing value are
    // refused. 2.0 passes, 2.5 does not.
    const auto isWhole = [] (const juce::var& v, double low, double high)
    {
        if (! v.isInt() && ! v.isInt64() && ! v.isDouble())
            return false;
        const double d = v;
        return std::isfinite (d) && d == std::floor (d) && d >= low && d <= high;
    };
    MeasureRequest request;
    request.channel = lastChannel;
    const auto what = message["do"].toString().substring (0, 32).toStdString();
    static const char* const known[] = { "measure", "again", "stop", "remove", "attach", "fit", "apply" };
    if (std::none_of (std::begin (known), std::end (known), [&what] (const char* k) { return what == k; }))
    {
        error = "unknown measuring request \"" + what + "\"";
        return {};
    }
    if (const auto& ch = message["ch"]; ! ch.isVoid())
    {
        if (! isWhole (ch, 0, 1))
        {
            error = "the channel is 0 (A) or 1 (B)";
            return {};
        }
        request.channel = static_cast<int> (ch);
    }
    if (const auto& n = message["positions"]; ! n.isVoid())
    {
        if (! isWhole (n, 1, 16))
        {
            error = "positions: a whole number from 1 to 16";
            return {};
        }
        request.positions = static_cast<int> (n);
    }
    if (what == "remove")
    {
        // A missing position is refused too. The limit is the most positions a request may ask
        // for, not the number kept: 15 passes here even when three are kept.
        if (! isWhole (message["position"], 0, 15))
        {
            error = "There is no such position.";
            return {};
        }
        request.position = static_cast<int> (message["position"]);
    }
    // Only a real true confirms; 1 or "true" leaves it unconfirmed.
    const auto& confirm = message["confirm"];
    request.confirmed = confirm.isBool() && static_cast<bool> (confirm);
    request.what = what;
    return request;
}

std::vector<float> panelFrequencies()
{
    std::vector<float> hz;
    // The division is done in double, as whole numbers would give 0 for all points but the last.
    // The exponent runs from 0 to 1: 20 Hz at the start, about 632 Hz halfway, 20 kHz at the end.
    for (int i = 0; i < WebRemote::curvePoints; ++i)
        hz.push_back (static_cast<float> (20.0 * std::pow (1000.0, i / static_cast<double> (WebRemote::curvePoints - 1))));
    return hz;
}

juce::var panelState (const MeasuringPanel& panel)
{
    const auto hz = panelFrequencies();
    auto* o = new juce::DynamicObject();
    // The var holds the reference that keeps the object alive, also through the early return
    // below.
    juce::var result (o);
    o->setProperty ("ch", panel.channel);
    o->setProperty ("busy", panel.busy);
    o->setProperty ("positions", panel.positionsWanted);
    o->setProperty ("review", panel.review);
    o->setProperty ("status", juce::String::fromUTF8 (panel.status.c_str()));
    o->setProperty ("level", panel.levelDbfs);
    o->setProperty ("measured", panel.attached != nullptr);
    o->setProperty ("kept", static_cast<int> (panel.positions.size()));

    auto* curves = new juce::DynamicObject();
    o->setProperty ("curves", juce::var (curves));
    if (! panel.positions.empty())
    {
        const auto average = capture::averagePositions (panel.positions);
        // One offset for all positions and their average, so the differences in level between
        // positions stay visible.
        const float offset = centringOffset (average, hz);
        juce::Array<juce::var> thin;
        for (const auto& p : panel.positions)
            thin.add (rounded (levels (p, hz, offset)));
        curves->setProperty ("positions", thin);
        curves->setProperty ("average", rounded (levels (average, hz, offset)));
    }
    if (panel.attached == nullptr)
        return result;
    // As the window's graphs draw it, levelled to meet the target.
    const auto& measured = *panel.attached;
    measure::PredictionCurves prediction (measured, panel.target, levellingRange (measured, panel.dsp, panel.target), hz);
    prediction.update (panel.dsp);
    curves->setProperty ("measurement", rounded (prediction.measurement()));
    curves->setProperty ("prediction", rounded (prediction.prediction()));
    curves->setProperty ("target", rounded (prediction.target()));
    o->setProperty ("offset", std::round (prediction.levelOffset() * 10.0f) / 10.0);
    if (panel.again != nullptr)
    {
        curves->setProperty ("again", rounded (levels (*panel.again, hz, prediction.levelOffset())));
        o->setProperty ("againCurrent", panel.againCurrent);
        o->setProperty ("againText", panel.againCurrent ? "Measured again: " + juce::String::fromUTF8 (measure::heldText (panel.againDeviation).c_str())
                                                        : juce::String ("Measured with earlier settings"));
    }
    if (panel.proposal != nullptr)
    {
        // Reuses the prediction object with the proposed bands, so this has to come after the
        // current prediction has been copied out above.
        prediction.update (withBands (panel.dsp, *panel.proposal));
        curves->setProperty ("proposal", rounded (prediction.prediction()));
        juce::Array<juce::var> lines;
        for (const auto& line : measure::fitSummary (*panel.proposal, panel.channel))
            lines.add (juce::String::fromUTF8 (line.c_str()));
        o->setProperty ("fit", lines);
    }
    return result;
}
} // namespace web
