// Drawing the measurement, prediction, target and sum over a response graph.
#include "GraphOverlay.h"
#include "measure/Figures.h"

#include "measure/PredictionCheck.h"
#include "model/Tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <cstdio>

namespace tuning
{
namespace
{
/** The range a channel is levelled over: where the loudspeaker plays (the fit's own range), or the
    measured span when the crossover leaves nothing of it. */
measure::FrequencyRange levellingRange (const measure::Measurement& m, const measure::ChannelDsp& dsp,
                                        const measure::Target& target)
{
    // The playing range is used only when its low end lies below its high end. An empty or
    // reversed range falls through to the measured span, so the levelling still has something to
    // work on.
    const auto playing = measure::playingRange (m, dsp, target);
    if (playing.lowHz < playing.highHz)
        return playing;
    // The measured span is cut to 20 Hz to 20 kHz: a measurement from 10 Hz to 24 kHz gives 20 to
    // 20000, while one from 200 Hz to 8 kHz stays as it is.
    return { juce::jmax (20.0f, m.lowestHz()), juce::jmin (20000.0f, m.highestHz()) };
}

juce::String signedDb (float db)
{
    // The sign is chosen from the text as well as from the value, so a small positive level shown
    // as "0.0" gets no plus. 1.5 becomes "+1.5 dB"; -1.5 already carries its minus from the number
    // itself.
    const auto text = measure::fixed (db, 1);
    return juce::String (text == "0.0" || db < 0.0f ? "" : "+") + text + " dB";
}
} // namespace

GraphOverlay::GraphOverlay (EQGraph& g, Page p, TuningState& s, std::array<juce::Colour, 2> channelColours)
    : graph (g), page (p), state (s), colours (channelColours)
{
    // The callback holds this object's address, so it must not stay installed longer than the
    // object lives. The destructor takes it away again.
    graph.setOverlay ([this] (juce::Graphics& gr) { paint (gr); });
    state.addChangeListener (this);
}

GraphOverlay::~GraphOverlay()
{
    // Both registrations are undone here, through the references the constructor kept: the graph
    // and the tuning state must therefore outlive the overlay.
    state.removeChangeListener (this);
    graph.setOverlay (nullptr);
}

void GraphOverlay::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Nothing is recomputed or thrown away here. The repaint runs paint(), where the generation
    // number shows whether the kept lookups are still good.
    graph.repaint();
}

const DrawnCurves* GraphOverlay::drawn (int channel) const noexcept
{
    // The index is checked while still signed, before the cast. The pointer is borrowed: the next
    // paint resets or replaces the curves behind it, so callers must not keep it.
    return channel >= 0 && channel < 2 ? curves[static_cast<size_t> (channel)].get() : nullptr;
}

void GraphOverlay::computeChannel (int channel, const std::vector<float>& hz)
{
    auto& slot = curves[static_cast<size_t> (channel)];
    // Emptied before the checks, so that an early return leaves null, which paint() and drawn()
    // take as a channel without curves.
    slot.reset();
    const auto& tuned = state.channel (channel);
    if (! tuned.measurement.has_value() || theRoot == nullptr)
        return;
    const auto dsp = measure::channelDsp (*theRoot->channels[channel]);
    auto& lookup = lookups[static_cast<size_t> (channel)];
    // The range is looked up again when the measurement or target may have changed (the
    // generation) or when the crossover sections differ byte for byte. The new generation is not
    // stored here but in the next block, which has to see the old one to know that its curves are
    // stale too.
    if (! lookup.rangeKnown || lookup.generation != state.generation()
        || std::memcmp (lookup.crossover, dsp.xover, sizeof (dsp.xover)) != 0)
    {
        lookup.range = levellingRange (*tuned.measurement, dsp, tuned.target);
        std::memcpy (lookup.crossover, dsp.xover, sizeof (dsp.xover));
        lookup.rangeKnown = true;
        // Dropping the curves forces the rebuild below, even if the new range happens to have the
        // same ends.
        lookup.curves.reset();
    }
    const auto range = lookup.range;
    // The width alone stands for the columns: paint() derives every frequency from the column and
    // the width, so equal widths mean equal frequencies. A resize from 600 to 601 pixels rebuilds
    // the curves; a PEQ edit leaves them alone.
    if (lookup.curves == nullptr || lookup.generation != state.generation() || lookup.width != static_cast<int> (hz.size())
        || lookup.lowHz != range.lowHz || lookup.highHz != range.highHz)
    {
        lookup.curves = std::make_unique<measure::PredictionCurves> (*tuned.measurement, tuned.target, range, hz);
        lookup.generation = state.generation();
        lookup.width = static_cast<int> (hz.size());
        lookup.lowHz = range.lowHz;
        lookup.highHz = range.highHz;
    }
    auto& prediction = *lookup.curves;
    // Runs at each paint, also when the kept curves are reused. This is what lets a knob move show
    // without a rebuild.
    prediction.update (dsp);
    slot = std::make_unique<DrawnCurves>();
    slot->hz = hz;
    slot->measurement = prediction.measurement();
    slot->prediction = prediction.prediction();
    slot->target = prediction.target();
    slot->levelOffsetDb = prediction.levelOffset();
    slot->range = range;
    // Beyond what was measured there is nothing to draw: a level held at the last point read as measured.
    const auto notMeasured = [&hz] (const measure::Measurement& m, std::vector<float>& db)
    {
        // NaN marks a column without a value, which drawCurve() turns into a gap. The ends
        // themselves count as measured: with a measurement from 200 Hz to 8 kHz, a column at 150
        // Hz is blanked and one at exactly 200 Hz is kept.
        for (std::size_t x = 0; x < hz.size() && x < db.size(); ++x)
            if (hz[x] < m.lowestHz() || hz[x] > m.highestHz())
                db[x] = std::numeric_limits<float>::quiet_NaN();
    };
    notMeasured (*tuned.measurement, slot->measurement);
    notMeasured (*tuned.measurement, slot->prediction);
    if (tuned.measuredAgain.has_value())
    {
        // Shifted by the first measurement's offset, not by one of its own, so a real level
        // difference between the two sweeps stays visible: with an offset of -80 dB, 83 dB is
        // drawn at +3.
        for (float f : hz)
            slot->again.push_back (tuned.measuredAgain->levelAt (f) + slot->levelOffsetDb);
        // Blanked by the repeated measurement's own span, which may differ from the first one's.
        notMeasured (*tuned.measuredAgain, slot->again);
        slot->againCurrent = state.measuredAgainWith (channel, dsp);
    }
}

void GraphOverlay::computeSum (const std::vector<float>& hz)
{
    sumDb.clear();
    const auto& a = state.channel (0);
    const auto& b = state.channel (1);
    // Without any measurement the sum is left out silently. With just one, the code goes on, so
    // that the reason for the missing sum reaches the legend.
    if (theRoot == nullptr || (! a.measurement.has_value() && ! b.measurement.has_value()))
        return;
    const measure::Measurement none;
    // An empty measurement takes the place of a missing one here. Further down both optionals are
    // dereferenced unchecked, which relies on an empty reason meaning that both are present.
    const auto why = measure::whyNoSum (a.measurement ? *a.measurement : none, b.measurement ? *b.measurement : none);
    if (! why.empty())
    {
        sumLine = juce::String::fromUTF8 (why.c_str());
        return;
    }
    const auto dspA = measure::channelDsp (*theRoot->channels[0]);
    const auto dspB = measure::channelDsp (*theRoot->channels[1]);
    sumDb = measure::acousticSumDb (*a.measurement, *b.measurement, dspA, dspB, hz);

    // Levelled like a single way: its mean over the range meets channel A's target there.
    const auto offset = measure::sumLevelOffsetDb (*a.measurement, *b.measurement, dspA, dspB, a.target);
    for (auto& v : sumDb)
        v += offset;
    sumLine = "Sum of both ways (white), level offset " + signedDb (offset);
    // Both ways measured again together, levelled as the sum they are held against.
    sumAgainDb.clear();
    if (const auto& again = state.sumMeasuredAgain())
    {
        for (float f : hz)
            sumAgainDb.push_back (again->levelAt (f) + offset);
        sumAgainIsCurrent = state.sumMeasuredAgainWith (dspA, dspB);
        sumAgainLine = sumAgainIsCurrent ? "Both ways measured again (pink): "
                                               + juce::String::fromUTF8 (measure::heldText (state.sumAgainDeviation()).c_str())
                                         : juce::String ("Both ways measured with earlier settings (grey)");
    }
}

void GraphOverlay::paint (juce::Graphics& g)
{
    // Called before anything below reads the state, so one paint works from one picture of it.
    state.followDocument();
    // Everything the accessors report is cleared first. An early return or a page without a sum
    // then leaves empty results rather than those of the previous paint.
    legendLines.clear();
    legendEnd = 0;
    sumDb.clear();
    sumLine.clear();
    sumAgainDb.clear();
    sumAgainLine.clear();
    sumAgainIsCurrent = false;
    const int width = graph.getWidth();
    std::vector<float> hz;
    hz.reserve (static_cast<size_t> (juce::jmax (0, width)));
    // One entry per pixel column: from here on an index into these vectors is also an x position,
    // on which the shading and drawCurve() depend. A width of zero gives empty vectors.
    for (int x = 0; x < width; ++x)
        hz.push_back (EQGraph::columnFrequency (x, width));

    // Limited to 0 or 1, so an odd value in the tables still selects a channel.
    const int shown = juce::jlimit (0, 1, theResponseTables->peq_display_channel);
    for (int c = 0; c < 2; ++c)
    {
        // The channel not displayed is reset, or its curves from an earlier paint would be drawn
        // again below.
        if (page == Page::parametric && c != shown)
            curves[static_cast<size_t> (c)].reset();
        else
            computeChannel (c, hz);
    }
    if (page == Page::crossover)
        computeSum (hz);

    bool anyDrawn = false;
    for (int c = 0; c < 2; ++c)
    {
        const auto* drawnCurves = curves[static_cast<size_t> (c)].get();
        if (drawnCurves == nullptr)
            continue;
        anyDrawn = true;
        const auto colour = colours[static_cast<size_t> (c)];
        // The range the fit works on, shaded, so what lies outside it is plainly left alone.
        const auto& columns = drawnCurves->hz;
        // The two searches need ascending frequencies and give a half-open span. With columns at
        // 100, 200, 400 and 800 Hz and a range of 200 to 400, first is 1 and last is 3, so two
        // pixels are shaded from x = 1. A range falling between two columns shades nothing.
        const auto first = std::lower_bound (columns.begin(), columns.end(), drawnCurves->range.lowHz);
        const auto last = std::upper_bound (columns.begin(), columns.end(), drawnCurves->range.highHz);
        if (first < last)
        {
            g.setColour (colour.withAlpha (0.08f));
            g.fillRect (juce::Rectangle<float> (static_cast<float> (first - columns.begin()), 0.0f,
                                                static_cast<float> (last - first), static_cast<float> (graph.getHeight())));
        }
        // Later curves cover earlier ones, so the prediction lies over the measurement and the
        // target.
        drawCurve (g, drawnCurves->target, juce::Colours::lightgrey.withAlpha (0.8f), 1.0f, true);
        drawCurve (g, drawnCurves->measurement, colour.withAlpha (0.75f), 1.0f, false);
        drawCurve (g, drawnCurves->prediction, colour.brighter (0.6f), 2.0f, false);
        const auto& tuned = state.channel (c);
        legendLines.add (juce::String (c == 0 ? "A" : "B") + ": measured (thin), level offset " + signedDb (drawnCurves->levelOffsetDb)
                                + "; predicted (thick); target " + juce::String::fromUTF8 (tuned.target.describe().c_str()) + " (dashed); fit range "
                                + juce::String (juce::roundToInt (drawnCurves->range.lowHz)) + "-"
                                + juce::String (juce::roundToInt (drawnCurves->range.highHz)) + " Hz (shaded)");
        if (! drawnCurves->again.empty())
        {
            // The figure belongs to the settings of that sweep: after an edit, undo or A/B the curve is
            // only what played then, and says nothing about the prediction drawn now.
            const juce::String letter (c == 0 ? "A" : "B");
            if (drawnCurves->againCurrent)
            {
                drawCurve (g, drawnCurves->again, againColour().withAlpha (0.9f), 1.5f, false);
                legendLines.add (letter + ": measured again (yellow): " + juce::String::fromUTF8 (measure::heldText (tuned.againDeviation).c_str()));
            }
            else
            {
                drawCurve (g, drawnCurves->again, earlierSettingsColour().withAlpha (0.7f), 1.0f, false);
                legendLines.add (letter + ": measured with earlier settings (grey)");
            }
        }
    }
    if (! sumDb.empty())
        drawCurve (g, sumDb, juce::Colours::white, 2.0f, false);
    // Tested apart from the curve: when no sum could be made, this line holds the reason.
    if (sumLine.isNotEmpty())
        legendLines.add (sumLine);
    if (! sumDb.empty() && ! sumAgainDb.empty())
    {
        if (sumAgainIsCurrent)
            drawCurve (g, sumAgainDb, bothWaysAgainColour().withAlpha (0.9f), 1.5f, false);
        else
            drawCurve (g, sumAgainDb, earlierSettingsColour().withAlpha (0.7f), 1.0f, false);
        legendLines.add (sumAgainLine);
    }
    // The legend's end stays 0 on this path.
    if (legendLines.isEmpty())
        return;
    if (anyDrawn)
        legendLines.add ("Prediction: crossover, PEQ and output gain; dynamic EQ and limiter left out");

    // At the top, under the handles' numbers: the lower part of the graph is where the crossover's
    // slopes and a sum's dip are read.
    g.setFont (juce::Font (10.5f));
    const int lineHeight = 11;
    // Lines start at 22, 33, 44 and so on; three of them leave the legend's end at 55.
    int y = 22;
    for (const auto& line : legendLines)
    {
        const juce::Rectangle<int> area (6, y, width - 12, lineHeight);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        // The backing is as wide as the text plus 3 pixels on either side, matching the trim
        // below, and stops at the area's edge.
        g.fillRect (area.withWidth (juce::jmin (area.getWidth(), g.getCurrentFont().getStringWidth (line) + 6)));
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.drawText (line, area.withTrimmedLeft (3), juce::Justification::centredLeft, false);
        y += lineHeight;
    }
    legendEnd = y;
}

void GraphOverlay::drawCurve (juce::Graphics& g, const std::vector<float>& db, juce::Colour colour, float width, bool dashed) const
{
    if (db.empty())
        return;
    // Far values are held 1000 pixels outside the graph: out of sight, yet finite, as path
    // coordinates have to be.
    const float limit = static_cast<float> (graph.getHeight()) + 1000.0f;
    // The level is doubled before the graph converts it, so 3 dB is drawn where the graph puts the
    // value 6. Infinities are sorted out before that: y grows downwards, so minus infinity goes to
    // the lower limit, which is 1300 for a graph 300 pixels high.
    auto yOf = [&] (float v) { return std::isinf (v) ? (v < 0.0f ? limit : -1000.0f) : juce::jlimit (-1000.0f, limit, graph.valueToY (2.0f * v)); };
    // A gap where there is no value (outside what was measured); a null (-inf) goes down off the graph.
    juce::Path path;
    bool drawing = false;
    for (std::size_t x = 0; x < db.size(); ++x)
    {
        // Caught before yOf(), since a NaN passes through the limiting unchanged. The values NaN,
        // 1, 2, NaN, 3 give two separate pieces, one over x = 1 to 2 and one starting at x = 4.
        if (std::isnan (db[x]))
        {
            drawing = false;
            continue;
        }
        if (drawing)
            path.lineTo (static_cast<float> (x), yOf (db[x]));
        else
            path.startNewSubPath (static_cast<float> (x), yOf (db[x]));
        drawing = true;
    }
    g.setColour (colour);
    const juce::PathStrokeType stroke (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    if (dashed)
    {
        const float dashes[] = { 5.0f, 4.0f };
        juce::Path dashedPath;
        // The dashes, 5 pixels on and 4 off, come back as finished outlines with the stroke's
        // width already in them. They are therefore filled, where a solid line is stroked.
        stroke.createDashedStroke (dashedPath, path, dashes, 2);
        g.fillPath (dashedPath);
    }
    else
        g.strokePath (path, stroke);
}
} // namespace tuning
