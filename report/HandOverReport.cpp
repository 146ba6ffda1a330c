// The hand-over report's document: header, amplifier facts, blocks in use, and per channel the plots and
// tables of every block.
#include "HandOverReport.h"

#include "measure/Align.h"
#include "measure/PredictionCheck.h"

#include "HtmlText.h"
#include "SvgPlot.h"

#include "graph/ResponseFromTree.h"
#include "graph/ResponseMath.h"
#include "link/AmpCommands.h"
#include "model/BlockActivity.h"
#include "model/ConfigTables.h"
#include "model/Groups.h"
#include "model/XoverSlopes.h"

#include <algorithm>
#include <cstring>

using html::escape;
using html::fixed;

namespace
{
// Indexed by mode, which the constructor clamps to 0..4, so the order must follow the positions of
// the tree's amplifier mode parameter.
const char* const modeNames[5] = { "Dual", "Stereo", "Bi-Amp 1", "Bi-Amp 2", "Bridge" };

/** Curve colours: the editor's amber for channel A (darkened to print on white) and its blue for B. */
const char* const channelColour[2] = { "#e39b00", "#007dc3" };
/** A channel measured again, both ways measured together, anything measured with earlier settings. */
const char* const againColour = "#c9a400";
const char* const bothWaysColour = "#e0409a";
const char* const earlierColour = "#9a9a9a";
/** Dynamic EQ curves from the -50 dB input (light) to the 0 dB input (dark). */
const char* const levelColours[2][DEQ_LEVEL_COUNT] = {
    { "#f2d48a", "#ecbd52", "#e0a21a", "#c08400", "#966700", "#624400" },
    { "#a9d3ef", "#72b6e2", "#3a98d1", "#007dc3", "#005d92", "#003d60" },
};
// Shares its index with levelColours and with the level argument of the dynamic EQ callbacks;
// reordering one alone would put the wrong level beside a colour in the legend.
const int levelDb[DEQ_LEVEL_COUNT] = { -50, -40, -30, -20, -10, 0 };

// Embedded in the page so that it needs no style file beside it. The class names here are the ones
// the write methods emit, so both change together. A .channel section that follows another starts
// a new printed page, which includes the section for both ways, and a .block is kept whole on one
// page where it fits.
constexpr const char* styleSheet = R"(
@page { size: auto; margin: 14mm; }
* { box-sizing: border-box; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, Helvetica, sans-serif; font-size: 10pt; color: #1a1a1a;
       background: #fff; max-width: 182mm; margin: 0 auto; padding: 8mm 0; line-height: 1.35; }
@media print { body { max-width: none; padding: 0; } }
h1 { font-size: 18pt; margin: 0 0 2pt; }
.subtitle { color: #555; margin: 0 0 10pt; }
h2 { font-size: 14pt; border-bottom: 2px solid #333; padding-bottom: 2pt; margin: 14pt 0 8pt; }
h3 { font-size: 11pt; margin: 0 0 5pt; }
table { border-collapse: collapse; width: 100%; font-size: 9pt; }
th, td { border-bottom: 1px solid #ddd; padding: 2.5pt 5pt; text-align: left; vertical-align: top; }
th { background: #f0f0f0; font-weight: 600; }
.num { text-align: right; font-variant-numeric: tabular-nums; }
td.num { white-space: nowrap; }
table.facts { width: auto; margin-bottom: 8pt; }
table.facts th { background: none; padding-right: 16pt; }
.block { border-left: 4px solid #d9d9d9; padding: 5pt 8pt 6pt; margin: 0 0 10pt; break-inside: avoid; page-break-inside: avoid; }
.block.active { border-left-color: #e39b00; background: #fff7e3; }
.block.inactive { color: #666; }
.state { font-size: 8pt; font-weight: normal; border-radius: 3px; padding: 0.5pt 5pt; margin-left: 6pt; }
.block.active .state { background: #e39b00; color: #fff; }
.block.inactive .state { background: #e6e6e6; color: #555; }
tr.off td { color: #9a9a9a; }
tr.active td { font-weight: bold; }
td.in-use { background: #ffe5a0; font-weight: bold; }
.unused { color: #aaa; }
figure { margin: 0 0 8pt; break-inside: avoid; page-break-inside: avoid; }
svg.plot { width: 100%; height: auto; display: block; background: #fff; }
.pair { display: flex; gap: 8pt; }
.pair > figure { flex: 1 1 0; min-width: 0; }
.channel + .channel { break-before: page; page-break-before: always; }
.plot text { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 10px; fill: #333; }
.plot .title { font-size: 11px; font-weight: bold; fill: #1a1a1a; }
.plot .axis { fill: #666; }
.plot .grid line { stroke: #ececec; stroke-width: 0.6; }
.plot .grid line.major { stroke: #c8c8c8; }
.plot .grid line.zero { stroke: #7a7a7a; stroke-width: 0.9; }
.plot .frame { fill: none; stroke: #8c8c8c; stroke-width: 0.8; }
.plot .curve { fill: none; stroke-width: 1.6; stroke-linejoin: round; stroke-linecap: round; }
.plot .curve.thin { stroke-width: 0.8; }
.plot .curve.dashed { stroke-dasharray: 5 3; }
.plot .area { opacity: 0.12; stroke: none; }
.legend { font-size: 8.5pt; color: #444; margin: 0 0 6pt; }
.legend span { margin-right: 9pt; white-space: nowrap; }
.legend svg { vertical-align: middle; margin-right: 2pt; }
.note { font-size: 9pt; color: #555; margin: 0 0 8pt; }
footer { margin-top: 14pt; font-size: 8pt; color: #777; border-top: 1px solid #ddd; padding-top: 4pt; }
)";

/** A parameter's text as the preset and the pages' fields write it, without the padding. */
std::string textOf (Cparam& p)
{
    // Leading spaces are skipped by moving the start pointer and trailing ones popped from the
    // copy, so a text made of spaces alone ends up empty.
    char buffer[64];
    p.writeText (buffer, sizeof buffer);
    const char* start = buffer;
    while (*start == ' ')
        ++start;
    std::string text (start);
    while (! text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string cell (const std::string& text, const char* cls = nullptr)
{
    // The text is escaped but the class name goes in as it is, so cls must stay a fixed name from
    // the style sheet and never carry text from a preset or an amplifier.
    return cls == nullptr ? "<td>" + escape (text) + "</td>" : "<td class=\"" + std::string (cls) + "\">" + escape (text) + "</td>";
}

std::string number (const std::string& text)
{
    return cell (text, "num");
}

std::string rowStart (const char* cls)
{
    return cls == nullptr ? std::string ("<tr>") : "<tr class=\"" + std::string (cls) + "\">";
}

/** Opens a block: highlighted when active, with its state beside the heading. */
std::string blockStart (const std::string& heading, bool active)
{
    // Leaves the div open: each caller adds its own plots and tables and then writes the closing
    // tag. Only the heading is escaped, as the rest is fixed text.
    return std::string ("<div class=\"block ") + (active ? "active" : "inactive") + "\"><h3>" + escape (heading)
           + "<span class=\"state\">" + (active ? "in use" : "not in use") + "</span></h3>";
}

std::string loadText (int loadId)
{
    // Ids 2 to 5 name a load and sit one place lower in the table, so id 2 reads loadTexts[1]. Id
    // 1 and anything out of range become "not chosen" without touching the table.
    return loadId >= 2 && loadId <= 5 ? config_tables::loadTexts[loadId - 1] : "not chosen";
}

std::string levelLegend (int c)
{
    // One short line sample for each input level, in the colours writeDeq gives the curves of the
    // same channel, so c has to be the channel whose plots stand above the legend.
    std::string out = "<div class=\"legend\">Input level: ";
    for (int k = 0; k < DEQ_LEVEL_COUNT; ++k)
        out += std::string ("<span><svg width=\"18\" height=\"8\" aria-hidden=\"true\"><line x1=\"1\" y1=\"4\" x2=\"17\" "
                            "y2=\"4\" stroke=\"")
               + levelColours[c][k] + "\" stroke-width=\"2.5\"/></svg>" + std::to_string (levelDb[k]) + " dB</span>";
    return out + "</div>";
}
} // namespace

//==============================================================================
HandOverReport::HandOverReport (Croot& treeRoot, const ReportContext& reportContext)
    : root (treeRoot), context (reportContext),
      mode (std::clamp (treeRoot.ampmode->mode->getPosition(), 0, 4))
{
    // Brought into range once, in the report's own copy, so the methods below share one index. The
    // mode is also read only at construction, while the other settings are read from the tree when
    // html() runs: the tree must outlive the report, and a changed mode needs a new one.
    context.model = config_tables::modelOrNone (context.model);
}

int HandOverReport::shownChannels() const noexcept
{
    // Stereo (1) and Bridge (4) give one section, the other modes two. The facts, the overview,
    // the channel loop and the section for both ways all rely on this count, so a mode whose
    // channels are linked has to be added here.
    return mode == 1 || mode == 4 ? 1 : 2;
}

bool HandOverReport::bridged() const noexcept
{
    return mode == 4;
}

int HandOverReport::loadIdOf (int c) const noexcept
{
    // The stored id is passed through the table's rule for the model before use, so the facts and
    // the limiter's watts refer to the same load. The bridged flag is set for channel A alone, the
    // one channel shown in that mode.
    return config_tables::allowedLoadId (context.loadId[c], context.model, c == 0 && bridged());
}

std::string HandOverReport::channelName (int c) const
{
    // Only Stereo gets the joint name; in Bridge the single section is still called Channel A.
    if (c == 0 && mode == 1)
        return "Channel A+B";
    return c == 0 ? "Channel A" : "Channel B";
}

std::string HandOverReport::html() const
{
    // Must stay alive until the last writer has returned: the writers set display channels in
    // theResponseTables and draw their curves through the response callbacks. The filters are
    // designed before any plot is drawn, or the curves would not show this tree's settings.
    ScopedResponseTables scoped;
    design_all_from_tree (root);

    std::string out;
    // Room for a page with many plots, so that the appends below seldom have to move the text. It
    // is no limit; a longer page still grows the string.
    out.reserve (256 * 1024);
    writeHead (out);
    writeFacts (out);
    if (context.amplifier.has_value())
        writeAmplifier (out);
    writeOverview (out);
    // The writers only append, so the order of these calls is the order of the page. Some leave
    // tags open for a later one: writeHead opens the header that writeFacts closes, and the body
    // is closed by the footer below.
    for (int c = 0; c < shownChannels(); ++c)
        writeChannel (out, c);
    writeBothWays (out);
    // A measurement on either channel changes the footer, which otherwise says that nothing on the
    // page was measured.
    const bool measured = context.measurement[0].has_value() || context.measurement[1].has_value();
    out += std::string ("<footer>Written by Tessaro. The plots are the editor's display filters (designed at 96 kHz)")
           + (measured ? "; only the measured and predicted curves come from a measurement" : ", not a measurement")
           + ".</footer>\n</body>\n</html>\n";
    return out;
}

//==============================================================================
void HandOverReport::writeHead (std::string& out) const
{
    // The title comes from outside the program's fixed text and is escaped in both places it
    // appears. The style sheet goes in unescaped, because entities are not decoded inside a style
    // element.
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + escape (context.title)
           + " - hand-over report</title>\n<style>";
    out += styleSheet;
    out += "</style>\n</head>\n<body>\n<header>\n<h1>" + escape (context.title)
           + "</h1>\n<p class=\"subtitle\">Hand-over report of a KDSseries amplifier setting</p>\n";
}

void HandOverReport::writeFacts (std::string& out) const
{
    // Escapes the value but not the name, so callers pass names as fixed text and values as plain
    // text that has not been escaped already.
    auto fact = [&out] (const char* name, const std::string& value) {
        out += std::string ("<tr><th>") + name + "</th><td>" + escape (value) + "</td></tr>\n";
    };

    out += "<table class=\"facts\">\n";
    // Skipped when empty or equal to the heading, so the same title is not printed twice.
    if (! context.presetTitle.empty() && context.presetTitle != context.title)
        fact ("Preset title", context.presetTitle);
    fact ("Date", context.date);
    fact ("Source", context.source);
    fact ("Amplifier mode", modeNames[mode]);
    // Only indices 0 to 2 have a label and a peak voltage to show; 3 stands for no known model and
    // takes the text with the 100 V reference instead of a table lookup.
    fact ("Model", context.model < 3 ? std::string (amp::modelLabels[context.model]) + " ("
                                           + fixed (config_tables::maxPeakVolts[context.model], 0) + " V peak)"
                                     : "not known: limiter volts refer to 100 V peak");
    // The loads are compared after loadIdOf, so two stored ids that come out as the same allowed
    // load give one line. With a single channel shown, only channel A's load is printed.
    if (shownChannels() == 2 && loadIdOf (0) != loadIdOf (1))
        fact ("Load", "channel A " + loadText (loadIdOf (0)) + ", channel B " + loadText (loadIdOf (1)));
    else
        fact ("Load", loadText (loadIdOf (0)));
    out += "</table>\n</header>\n";
}

void HandOverReport::writeAmplifier (std::string& out) const
{
    const AmplifierFacts& a = *context.amplifier;
    out += "<section class=\"amplifier\">\n<h2>Amplifier</h2>\n<table class=\"facts\">\n";
    out += "<tr><th>Name</th><td>" + escape (a.name) + "</td></tr>\n";
    // This model is the one the amplifier reported and is separate from context.model, which the
    // constructor has already brought into range, so it needs the same step before it indexes the
    // labels.
    out += "<tr><th>Model</th><td>" + escape (amp::modelLabels[config_tables::modelOrNone (a.model)]) + "</td></tr>\n";
    out += "<tr><th>Identification</th><td>" + escape (a.identification) + "</td></tr>\n";
    out += std::string ("<tr><th>Lock</th><td>") + (a.locked ? "locked with a code" : "unlocked") + "</td></tr>\n";
    out += "</table>\n";

    // Slots 1-10 beside 11-20, as the Setup page lists them.
    out += "<table>\n<tr><th class=\"num\">Slot</th><th>Preset name</th><th class=\"num\">Slot</th><th>Preset name</th></tr>\n";
    // A list shorter than 20 names gives empty cells rather than a read past its end, so the table
    // keeps all its rows.
    auto slotName = [&a] (std::size_t i) { return i < a.slotNames.size() ? a.slotNames[i] : std::string(); };
    // Each row holds two slots ten apart: row 0 shows slots 1 and 11, row 9 shows 10 and 20. The
    // printed numbers count from 1, the list from 0.
    for (std::size_t row = 0; row < 10; ++row)
        out += "<tr>" + number (std::to_string (row + 1)) + cell (slotName (row)) + number (std::to_string (row + 11))
               + cell (slotName (row + 10)) + "</tr>\n";
    out += "</table>\n</section>\n";
}

void HandOverReport::writeOverview (std::string& out) const
{
    out += "<section class=\"overview\">\n<h2>Blocks in use</h2>\n<table>\n<tr><th></th><th>Crossover</th>"
           "<th>Parametric EQ</th><th>Dynamic EQ</th><th>Delay</th><th>Limiter</th></tr>\n";
    for (int c = 0; c < shownChannels(); ++c)
    {
        const Cchannel& ch = *root.channels[c];
        // The order must match the column headings written above, since the cells carry no names.
        // The limiter is judged with the model as well as its threshold, as in writeLimiter, so
        // both places agree.
        const bool used[5] = { block_activity::xoverInUse (ch), block_activity::peqInUse (ch),
                               block_activity::deqInUse (ch), block_activity::delayActive (*ch.delay),
                               config_tables::limiterActive (ch.limiter->thres->getValue(), context.model) };
        out += "<tr><th>" + escape (channelName (c)) + "</th>";
        for (const bool u : used)
            out += u ? "<td class=\"in-use\">in use</td>" : "<td class=\"unused\">off</td>";
        out += "</tr>\n";
    }
    out += "</table>\n";
    // One shown channel means Stereo or Bridge; the note tells the reader why there is no row for
    // channel B.
    if (shownChannels() == 1)
        out += std::string ("<p class=\"note\">In ") + modeNames[mode]
               + " mode channel B follows channel A, so the report shows channel A only.</p>\n";
    out += "</section>\n";
}

//==============================================================================
void HandOverReport::writeChannel (std::string& out, int c) const
{
    out += "<section class=\"channel\" id=\"channel-" + std::string (c == 0 ? "a" : "b") + "\">\n<h2>"
           + escape (channelName (c)) + "</h2>\n";

    // peq_response is not told the channel in the call below, so the display channel has to be set
    // in the shared record before the curve is drawn. The second flag adds the crossover to it, as
    // the plot's title says.
    ResponseTables& t = *theResponseTables;
    t.peq_display_channel = c;
    t.peq_shows_xover = true;
    // The PEQ and crossover callbacks give twice the level (20 log10 of a squared magnitude).
    SvgPlot overall ("Parametric EQ and crossover", plotWidth, 260, { -30.0f, 18.0f, 6.0f, 6.0f });
    // With the halving, a callback value of -12 is drawn at -6 dB. Leaving it out would double
    // every boost and cut on the plot.
    overall.addCurve ([] (float hz) { return peq_response (0, hz) / 2.0f; }, channelColour[c], true);
    // The channel number is part of the name so that the two channels' plots differ within the one
    // document; the other plots follow the same pattern.
    out += "<figure>" + overall.svg ("overall-" + std::to_string (c)) + "</figure>\n";

    writeMeasurement (out, c);
    writeCrossover (out, c);
    writePeq (out, c);
    writeDeq (out, c);
    writeDelay (out, c);
    writeLimiter (out, c);
    out += "</section>\n";
}

void HandOverReport::writeMeasurement (std::string& out, int c) const
{
    // Measurements are optional per channel, and without one the whole block is left out.
    if (! context.measurement[c].has_value())
        return;
    const measure::Measurement& m = *context.measurement[c];
    const measure::ChannelDsp dsp = measure::channelDsp (*root.channels[c]);
    const measure::Target& target = context.channelTarget[c].has_value() ? *context.channelTarget[c] : context.target;
    // The playing range depends on the channel's processing as well as on the measurement and
    // target, so it is worked out first; the levelling, the deviation and the printed limits then
    // all use the same band.
    auto range = measure::playingRange (m, dsp, target);
    // Written as a negated comparison so that an empty range, a reversed one and one holding NaN
    // all take the fallback. That is the measured span cut to 20 Hz to 20 kHz: data from 10 Hz to
    // 18 kHz gives 20 Hz to 18 kHz.
    if (! (range.lowHz < range.highHz)) // the crossover passes nothing the measurement holds
        range = { std::max (20.0f, m.lowestHz()), std::min (20000.0f, m.highestHz()) };
    // One offset serves the measured, predicted and repeated curves. It moves them together onto
    // the target's scale and leaves the differences between them as they were.
    const float offset = measure::levelOffsetDb (m, target, range);
    const auto deviation = measure::deviation (m, target, dsp, range);

    // Points into the report's own context, so it stays valid for the whole method; null means the
    // channel was not measured again.
    const auto* again = context.measuredAgain[c].has_value() ? &*context.measuredAgain[c] : nullptr;
    // Decides the title, the colour, the line style and the closing sentence together. A repeat
    // made with earlier settings is still drawn, but thin and grey, and is not compared with the
    // prediction.
    const bool againCurrent = again != nullptr && ! context.againWithEarlierSettings[c];

    out += "<div class=\"block\">\n<h3>Measurement, prediction and target</h3>\n";
    SvgPlot plot (again == nullptr ? "Measured (thin), predicted and target (dashed) level"
                                   : againCurrent ? "Measured (thin), predicted, measured again (yellow) and target (dashed) level"
                                                  : "Measured (thin), predicted, measured with earlier settings (grey) and target (dashed) level",
                  plotWidth, 260, { -24.0f, 12.0f, 3.0f, 6.0f });
    plot.addCurve ([&m, offset] (float hz) { return m.levelAt (hz) + offset; }, "#8a8a8a", false, "thin");
    // The processing is added in dB to the levelled measurement: 78 dB measured, an offset of -80
    // dB and +3 dB from the filters give a prediction of 1 dB. m and dsp are captured by
    // reference, so the plot has to be rendered before this method returns, as it is below.
    plot.addCurve ([&m, offset, &dsp] (float hz) { return m.levelAt (hz) + offset + measure::dspLevelDb (dsp, UnitPhase (hz)); },
                   channelColour[c]);
    plot.addCurve ([&target] (float hz) { return target.levelAt (hz); }, "#2e8b57", false, "dashed");
    // Uses the first measurement's offset, not one of its own: levelling the repeat separately
    // would hide an overall level difference from the prediction.
    if (again != nullptr)
        plot.addCurve ([again, offset] (float hz) { return again->levelAt (hz) + offset; }, againCurrent ? againColour : earlierColour,
                       false, againCurrent ? std::string() : "thin");
    out += "<figure>" + plot.svg ("measured-" + std::to_string (c)) + "</figure>\n";
    out += "<p class=\"note\">Target " + escape (target.describe()) + ". The measurement is levelled by "
           + fixed (offset, 1) + " dB, the median of target minus measurement from " + fixed (range.lowHz, 0) + " to "
           + fixed (range.highHz, 0) + " Hz (where the loudspeaker plays), so peaks, nulls and roll-offs do not move "
             "it. The prediction is the measurement with the crossover, PEQ and output gain; "
             "dynamic EQ and limiter are left out. Deviation from the target after levelling: RMS "
           + fixed (deviation.rmsDb, 2) + " dB, largest " + fixed (deviation.maxDb, 2) + " dB.";
    // The figure compares the repeat with the prediction over the same range as above. With
    // earlier settings only a sentence is added, because the prediction is for the settings in
    // this report.
    if (again != nullptr)
        out += againCurrent ? " Measured again through these settings, from " + fixed (range.lowHz, 0) + " to " + fixed (range.highHz, 0)
                                  + " Hz: " + measure::heldText (measure::predictionDeviation (*again, m, dsp, range)) + "."
                            : std::string (" Measured again with earlier settings: it shows what played then, and says nothing about these.");
    out += "</p>\n</div>\n";
}

void HandOverReport::writeBothWays (std::string& out) const
{
    // Two ways of one loudspeaker: both measured, both with phase, not one channel following the other.
    if (shownChannels() < 2 || ! context.measurement[0].has_value() || ! context.measurement[1].has_value())
        return;
    // From here both measurements exist and the mode shows two channels, so a and b can be bound
    // by reference without further checks.
    const auto& a = *context.measurement[0];
    const auto& b = *context.measurement[1];
    out += "<section class=\"channel\">\n<h2>Both ways together</h2>\n<div class=\"block\">\n";
    // A non-empty reason means that the two measurements cannot be summed. The section then shows
    // that reason in place of the plot, and because it returns early it has to close its own tags.
    if (const auto why = measure::whyNoSum (a, b); ! why.empty())
    {
        out += "<p class=\"note\">" + escape (why) + "</p>\n</div>\n</section>\n";
        return;
    }
    const auto dspA = measure::channelDsp (*root.channels[0]);
    const auto dspB = measure::channelDsp (*root.channels[1]);
    // The sum is one curve and needs one target: channel A's own where it has one, otherwise the
    // shared one. Channel B's own target plays no part here.
    const auto& target = context.channelTarget[0].has_value() ? *context.channelTarget[0] : context.target;
    // Worked out from the summed response, not from either channel alone, so it differs from the
    // offsets in the channel sections. The same value shifts the predicted sum and the joint
    // measurement.
    const float offset = measure::sumLevelOffsetDb (a, b, dspA, dspB, target);
    const auto range = measure::sumRange (a, b);
    const auto* again = context.sumMeasuredAgain.has_value() ? &*context.sumMeasuredAgain : nullptr;
    const bool againCurrent = again != nullptr && ! context.sumWithEarlierSettings;

    SvgPlot plot (again == nullptr ? "Predicted sum of both ways" : againCurrent ? "Predicted sum of both ways and both ways measured together (pink)"
                                                                                  : "Predicted sum of both ways and both ways measured with earlier settings (grey)",
                  plotWidth, 260, { -24.0f, 12.0f, 3.0f, 6.0f });
    // Asks for one frequency at a time, so the result's first element is the value for hz. The sum
    // has to be made with phase: two equal levels in phase give about 6 dB more, while in opposite
    // phase they cancel, which adding plain levels could not show.
    plot.addCurve ([&] (float hz) { return measure::acousticSumDb (a, b, dspA, dspB, { hz }).front() + offset; }, "#404040");
    plot.addCurve ([&target] (float hz) { return target.levelAt (hz); }, "#2e8b57", false, "dashed");
    if (again != nullptr)
        plot.addCurve ([again, offset] (float hz) { return again->levelAt (hz) + offset; }, againCurrent ? bothWaysColour : earlierColour,
                       false, againCurrent ? std::string() : "thin");
    out += "<figure>" + plot.svg ("both-ways") + "</figure>\n";
    out += "<p class=\"note\">The sum of both measurements through their crossover, PEQ, output gain, delay and polarity, "
           "added with phase, levelled by " + fixed (offset, 1) + " dB so its mean from " + fixed (range.lowHz, 0) + " to "
           + fixed (range.highHz, 0) + " Hz meets channel A's target.";
    // The three cases match the plot's titles: no joint measurement, one made with the present
    // settings, which gets a figure for how well the prediction held, and one made with earlier
    // settings, which gets none.
    if (again == nullptr)
        out += " Both ways were not measured together.";
    else if (againCurrent)
        out += " Both ways measured together: " + measure::heldText (measure::sumPredictionDeviation (*again, a, b, dspA, dspB, range)) + ".";
    else
        out += " Both ways were measured together with earlier settings: that shows what played then, and says nothing about these.";
    out += "</p>\n</div>\n</section>\n";
}

void HandOverReport::writeCrossover (std::string& out, int c) const
{
    Cxoversection& x = *root.channels[c]->xover;
    out += blockStart ("Crossover", block_activity::xoverActive (*x.hp, *x.lp, *x.gain));

    SvgPlot plot ("Crossover with its output gain", plotWidth, 240, { -48.0f, 12.0f, 6.0f, 12.0f });
    // This callback takes the channel as an argument, so no display channel has to be set first.
    // Its value is halved for the same reason as in writeChannel.
    plot.addCurve ([c] (float hz) { return xover_response (c, hz) / 2.0f; }, channelColour[c], true);
    out += "<figure>" + plot.svg ("xover-" + std::to_string (c)) + "</figure>\n";

    out += "<table>\n<tr><th>Side</th><th>Filter</th><th>Slope</th><th class=\"num\">Frequency (Hz)</th></tr>\n";
    for (Cxover* side : { x.hp, x.lp })
    {
        // The filter position is a token that selects both family and slope. Clamping keeps a
        // position outside the list from reading past the tables, and token 0 is the filter
        // switched off.
        const int token = std::clamp (side->type->getPosition(), 0, xover_slopes::tokenCount - 1);
        // Slope choices count from 1, with 0 for none: choice 3 reads slopeNames[2], and 0 prints
        // a dash instead of reading before the start of the table.
        const int choice = xover_slopes::tokenChoice[token];
        out += rowStart (token > 0 ? "active" : "off") + cell (side == x.hp ? "High pass" : "Low pass")
               + cell (xover_slopes::familyNames[xover_slopes::tokenFamily[token]])
               + cell (choice > 0 ? xover_slopes::slopeNames[choice - 1] : "-") + number (textOf (*side->freq)) + "</tr>\n";
    }
    // Closes the table and the block as well. The gain has a row of its own since it belongs to
    // neither side, and it is highlighted at any value other than exactly 0.
    out += rowStart (x.gain->gain->getValue() != 0.0f ? "active" : "off") + "<td colspan=\"3\">Output gain</td>"
           + number (textOf (*x.gain->gain) + " dB") + "</tr>\n</table>\n</div>\n";
}

void HandOverReport::writePeq (std::string& out, int c) const
{
    const Cchannel& ch = *root.channels[c];
    out += blockStart ("Parametric EQ", block_activity::peqInUse (ch));
    out += "<table>\n<tr><th class=\"num\">Band</th><th>State</th><th>Type</th><th class=\"num\">Frequency (Hz)</th>"
           "<th class=\"num\">Gain (dB)</th><th class=\"num\">Q</th></tr>\n";
    int b = 1;
    for (Cpeq* band : ch.peq->bands)
    {
        // Position 0 is off. A row then has three looks: highlighted when block_activity counts
        // the band as active, plain when it is on but not counted, and grey when off. The band
        // number is advanced inside the row, so b++ must appear there once only.
        const int type = band->type->getPosition();
        const bool on = type > 0;
        // The page greys the quality out for shelves: only the peaking filter uses it.
        out += rowStart (block_activity::peqBandActive (*band) ? "active" : (on ? nullptr : "off"))
               + number (std::to_string (b++)) + cell (on ? "on" : "off") + cell (textOf (*band->type))
               + number (textOf (*band->freq)) + number (textOf (*band->gain))
               + cell (textOf (*band->qual), type == 1 ? "num" : "num unused") + "</tr>\n";
    }
    out += "</table>\n</div>\n";
}

void HandOverReport::writeDeq (std::string& out, int c) const
{
    const Cchannel& ch = *root.channels[c];
    out += blockStart ("Dynamic EQ", block_activity::deqInUse (ch));

    // The band callbacks receive only a level and a frequency, so the channel is chosen here,
    // before any curve is added; without it channel B's section could draw the other channel's
    // curves.
    theResponseTables->deq_display_channel = c;
    out += "<div class=\"pair\">";
    for (int b = 0; b < DEQ_BAND_COUNT; ++b)
    {
        // Half the page width less 5, so 335 for each plot: two stand side by side in the pair
        // with room for the gap between them.
        SvgPlot plot ("Band " + std::to_string (b + 1) + ": output level", plotWidth / 2 - 5, 240,
                      { -60.0f, 10.0f, 10.0f, 10.0f });
        for (int k = 0; k < DEQ_LEVEL_COUNT; ++k)
        {
            // Each band has its own callback, hence the branch; a third band would need one too,
            // as the else serves every band but the first. k is captured by value because the plot
            // is rendered after the loop over the levels has ended.
            if (b == 0)
                plot.addCurve ([k] (float hz) { return deq_response_band1 (k, hz); }, levelColours[c][k]);
            else
                plot.addCurve ([k] (float hz) { return deq_response_band2 (k, hz); }, levelColours[c][k]);
        }
        out += "<figure>" + plot.svg ("deq-" + std::to_string (c) + "-" + std::to_string (b)) + "</figure>";
    }
    out += "</div>\n" + levelLegend (c) + "\n";

    out += "<table>\n<tr><th class=\"num\">Band</th><th>State</th><th>Type</th><th class=\"num\">Frequency (Hz)</th>"
           "<th class=\"num\">Q</th><th class=\"num\">Gain (dB)</th><th class=\"num\">Threshold (dB)</th>"
           "<th class=\"num\">Ratio</th><th class=\"num\">Attack (ms)</th><th class=\"num\">Release (ms)</th></tr>\n";
    int b = 1;
    for (Cdeq* band : ch.deq->bands)
    {
        Cdeqfilt& f = *band->filt;
        Cdeqcomp& k = *band->comp;
        Cdeqtime& t = *band->time;
        // As with the parametric bands, position 0 is off, and a band that is on without being
        // counted as active keeps a plain row. The activity test takes both the filter and the
        // compressor part, while the times are only printed.
        const bool on = f.type->getPosition() > 0;
        // Only the band pass uses the quality, as on the page.
        out += rowStart (block_activity::deqBandActive (f, k) ? "active" : (on ? nullptr : "off"))
               + number (std::to_string (b++)) + cell (on ? "on" : "off") + cell (textOf (*f.type))
               + number (textOf (*f.freq)) + cell (textOf (*f.qual), f.type->getPosition() <= 1 ? "num" : "num unused")
               + number (textOf (*k.mgain)) + number (textOf (*k.thres)) + number ("1:" + textOf (*k.ratio))
               + number (textOf (*t.att)) + number (textOf (*t.rel)) + "</tr>\n";
    }
    out += "</table>\n</div>\n";
}

void HandOverReport::writeDelay (std::string& out, int c) const
{
    const Cdelay& d = *root.channels[c]->delay;
    out += blockStart ("Delay and polarity", block_activity::delayActive (d));

    const float ms = d.del->getValue();
    const int polarity = d.pol->getPosition();
    out += "<table>\n<tr><th class=\"num\">Delay (ms)</th><th class=\"num\">Distance (m)</th>"
           "<th class=\"num\">Distance (ft)</th><th>Polarity</th></tr>\n<tr>";
    // Writes one cell per factor under the fixed headings, so the table must hold three factors in
    // the order milliseconds, metres, feet.
    for (const float factor : config_tables::delayUnitFactor)
        out += number (fixed (ms * factor, 2));
    // The page's toggles: "0", or "180 deg" for any value but 0 (a stray "1 deg" meant inverted).
    out += polarity == 0 ? cell ("0 deg (normal)") : cell ("180 deg (inverted)", "in-use");
    out += "</tr>\n</table>\n</div>\n";
}

void HandOverReport::writeLimiter (std::string& out, int c) const
{
    Climiter& l = *root.channels[c]->limiter;
    const float threshold = l.thres->getValue();
    out += blockStart ("Peak limiter", config_tables::limiterActive (threshold, context.model));

    // The threshold is turned into volts for the model in use, so the same setting can read
    // differently on another model. These are the volts of one channel, before any doubling for
    // Bridge.
    const float volts = config_tables::limiterVolts (threshold, context.model);
    const int loadId = loadIdOf (c);
    // wattsText receives the single channel's volts and the bridged flag, so the doubled figure
    // printed below must not be passed to it. The text is trimmed because it is compared with "-"
    // further down, and padding would make that comparison fail.
    const auto watts = config_tables::wattsText (volts, loadId, bridged()).trim().toStdString();
    // The load is named only from id 2 up, where loadText has a real load to give; otherwise the
    // heading would read "W into not chosen".
    const std::string wattsHeading = loadId >= 2 ? "Power (W into " + loadText (loadId) + ")" : "Power (W)";

    out += "<table>\n<tr><th class=\"num\">Threshold (dBFS)</th><th class=\"num\">Threshold (Vp)</th><th class=\"num\">"
           + escape (wattsHeading) + "</th><th class=\"num\">Hold (ms)</th><th class=\"num\">Release (ms)</th></tr>\n<tr>";
    out += number (fixed (config_tables::limiterDbfs (threshold, context.model), 1));
    // In Bridge the load sees both channels' outputs in opposite phase, so a threshold of 40 V per
    // channel is printed as 80 V. The dBFS value before it is not doubled, since it describes the
    // setting.
    out += number (fixed (bridged() ? 2.0f * volts : volts, 1));
    out += number (watts == "-" ? "- (no load chosen)" : watts);
    out += number (textOf (*l.hold)) + number (textOf (*l.rel));
    out += "</tr>\n</table>\n";
    // Tells the reader that the figures are for the bridged pair, as they would otherwise seem too
    // high for one channel.
    if (bridged())
        out += "<p class=\"note\">Bridged: volts and watts are those of the bridged output, as the page shows them.</p>\n";
    out += "</div>\n";
}
