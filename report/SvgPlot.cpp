// Inline SVG level plots.
#include "SvgPlot.h"

#include "HtmlText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Room for the dB labels on the left, the title on top and the frequency labels and axis name below.
constexpr float marginLeft = 38.0f, marginRight = 14.0f, marginTop = 32.0f, marginBottom = 34.0f;

// Each entry must be a digit from 1 to 9 times a power of ten and lie on the axis: writeGrid finds
// its darker lines by exact comparison with this list, and labels each entry without a range
// check.
constexpr float labelledHz[] = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };

std::string hzLabel (float hz)
{
    return hz >= 1000.0f ? html::fixed (hz / 1000.0f, 0) + "k" : html::fixed (hz, 0);
}

void appendNumber (std::string& out, float value)
{
    char buffer[24];
    std::snprintf (buffer, sizeof buffer, "%.1f", static_cast<double> (value));
    out += buffer;
}

/** Appends name="value" with a number. */
void attribute (std::string& out, const char* name, float value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendNumber (out, value);
    out += '"';
}
} // namespace

// The plot area is what the margins leave: a width of 680 gives 680 - 38 - 14 = 628. The width
// must therefore exceed 52 and the height 66.
SvgPlot::SvgPlot (std::string plotTitle, int w, int h, LevelAxis levelAxis)
    : title (std::move (plotTitle)), width (w), height (h), axis (levelAxis), left (marginLeft), top (marginTop),
      plotWidth (static_cast<float> (w) - marginLeft - marginRight),
      plotHeight (static_cast<float> (h) - marginTop - marginBottom)
{
}

// Curves are drawn in the order they are added, later ones on top. level is only stored here and
// runs inside svg(), so whatever it refers to must still exist then.
void SvgPlot::addCurve (Level level, std::string colour, bool fill, std::string style)
{
    curves.push_back ({ std::move (level), std::move (colour), fill, std::move (style) });
}

// Only the ratio of the logarithms counts: on a plot 680 wide, 200 Hz lies a third of the way
// along, at 38 + 628 / 3 = 247.3. hz must be above zero, and nothing is clamped to the axis.
float SvgPlot::xAt (float hz) const noexcept
{
    return left + plotWidth * std::log (hz / lowestHz) / std::log (highestHz / lowestHz);
}

// SVG's y grows downwards, so highDb maps to the top. With a height of 266 and an axis from -24 to
// 12 dB, 0 dB lies at 32 + 200 * 12 / 36 = 98.7.
float SvgPlot::yAt (float db) const noexcept
{
    return top + plotHeight * (axis.highDb - db) / (axis.highDb - axis.lowDb);
}

void SvgPlot::writeGrid (std::string& out) const
{
    const float bottom = top + plotHeight, right = left + plotWidth;

    // Frequency lines at 1-2-3...9 of every decade, darker where labelled.
    out += "<g class=\"grid\">";
    // The range check leaves 20 to 90 Hz of the first decade and 10 and 20 kHz of the last. The
    // products are whole numbers that float holds exactly, which the search in labelledHz relies
    // on.
    for (float decade = 10.0f; decade <= 10000.0f; decade *= 10.0f)
        for (int m = 1; m <= 9; ++m)
        {
            const float hz = decade * static_cast<float> (m);
            if (hz < lowestHz || hz > highestHz)
                continue;
            const bool major = std::find (std::begin (labelledHz), std::end (labelledHz), hz) != std::end (labelledHz);
            const float x = xAt (hz);
            out += major ? "<line class=\"major\"" : "<line";
            attribute (out, "x1", x);
            attribute (out, "y1", top);
            attribute (out, "x2", x);
            attribute (out, "y2", bottom);
            out += "/>";
        }

    // From -24 to 12 dB every 6 dB gives 6 steps and so 7 lines. gridDb must divide the range for
    // the last line to stand on highDb; rounding only absorbs float error.
    const int steps = static_cast<int> (std::lround ((axis.highDb - axis.lowDb) / axis.gridDb));
    for (int i = 0; i <= steps; ++i)
    {
        const float db = axis.lowDb + axis.gridDb * static_cast<float> (i);
        // remainder gives the signed distance to the nearest multiple of labelDb, so -12 counts as
        // labelled with a labelDb of 12, while -18 is 6 away and does not.
        const bool labelled = std::fabs (std::remainder (db, axis.labelDb)) < 1.0e-3f;
        out += db == 0.0f ? "<line class=\"zero\"" : (labelled ? "<line class=\"major\"" : "<line");
        attribute (out, "x1", left);
        attribute (out, "y1", yAt (db));
        attribute (out, "x2", right);
        attribute (out, "y2", yAt (db));
        out += "/>";
    }
    out += "</g>";

    // Labels: frequencies centred under their lines, levels centred beside theirs.
    for (const float hz : labelledHz)
    {
        out += "<text class=\"xl\" text-anchor=\"middle\"";
        attribute (out, "x", xAt (hz));
        attribute (out, "y", bottom + 13.0f);
        out += ">" + hzLabel (hz) + "</text>";
    }
    for (int i = 0; i <= steps; ++i)
    {
        const float db = axis.lowDb + axis.gridDb * static_cast<float> (i);
        if (std::fabs (std::remainder (db, axis.labelDb)) >= 1.0e-3f)
            continue;
        out += "<text class=\"yl\" text-anchor=\"end\" dominant-baseline=\"middle\"";
        attribute (out, "x", left - 5.0f);
        attribute (out, "y", yAt (db));
        out += ">" + (db > 0.0f ? "+" : std::string()) + html::fixed (db, 0) + "</text>";
    }
    out += "<text class=\"axis\" text-anchor=\"middle\"";
    attribute (out, "x", left + plotWidth / 2.0f);
    attribute (out, "y", bottom + 28.0f);
    out += ">Frequency (Hz)</text>";
    out += "<text class=\"axis\" text-anchor=\"end\"";
    attribute (out, "x", left - 5.0f);
    attribute (out, "y", top - 7.0f);
    out += ">dB</text>";

    // SVG fills shapes black by default and no fill is given here, so the document's style sheet
    // has to turn it off for this class.
    out += "<rect class=\"frame\"";
    attribute (out, "x", left);
    attribute (out, "y", top);
    attribute (out, "width", plotWidth);
    attribute (out, "height", plotHeight);
    out += "/>";
}

void SvgPlot::writeCurve (std::string& out, const Curve& curve, const std::string& clipId) const
{
    // About one point per 1.5 units: smooth at any print size, and cheap.
    const int points = static_cast<int> (std::ceil (plotWidth / 1.5f)) + 1;
    // Values off the axis (or not numbers) are held just outside it, where the clip hides them.
    const float above = top - 3.0f, below = top + plotHeight + 3.0f;

    std::string d;
    d.reserve (static_cast<std::size_t> (points) * 14);
    for (int i = 0; i < points; ++i)
    {
        const float t = static_cast<float> (i) / static_cast<float> (points - 1);
        // The inverse of xAt, so points are evenly spaced across the page: t = 0.5 samples 20 *
        // sqrt (1000), about 632 Hz.
        const float hz = lowestHz * std::pow (highestHz / lowestHz, t);
        const float level = curve.level (hz);
        // NaN is caught first because clamp would let it through into the path. A level of minus
        // infinity needs no such case: it clamps to below.
        const float y = std::isnan (level) ? below : std::clamp (yAt (level), above, below);
        d += i == 0 ? 'M' : 'L';
        appendNumber (d, left + plotWidth * t);
        d += ',';
        appendNumber (d, y);
    }

    const std::string clip = " clip-path=\"url(#" + clipId + ")\"";
    if (curve.fill)
    {
        // The area closes along the 0 dB line, or along the nearer edge of the plot when the axis
        // does not reach 0 dB.
        const float zero = std::clamp (yAt (0.0f), top, top + plotHeight);
        std::string area = d;
        area += 'L';
        appendNumber (area, left + plotWidth);
        area += ',';
        appendNumber (area, zero);
        area += 'L';
        appendNumber (area, left);
        area += ',';
        appendNumber (area, zero);
        area += 'Z';
        out += "<path class=\"area\"" + clip + " fill=\"" + curve.colour + "\" d=\"" + area + "\"/>";
    }
    out += "<path class=\"curve" + (curve.style.empty() ? std::string() : " " + curve.style) + "\"" + clip + " stroke=\"" + curve.colour + "\" d=\"" + d + "\"/>";
}

std::string SvgPlot::svg (const std::string& id) const
{
    // A second plot with the same id would make url(#...) ambiguous and could clip its curves to
    // the other plot's area.
    const std::string clipId = id + "-clip";
    std::string out;
    out.reserve (4096 + curves.size() * 8192);
    out += "<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string (width) + " "
           + std::to_string (height) + "\" role=\"img\" aria-label=\"" + html::escape (title) + "\">";
    out += "<title>" + html::escape (title) + "</title>";
    out += "<defs><clipPath id=\"" + clipId + "\"><rect";
    attribute (out, "x", left);
    attribute (out, "y", top);
    attribute (out, "width", plotWidth);
    attribute (out, "height", plotHeight);
    out += "/></clipPath></defs>";
    out += "<text class=\"title\"";
    attribute (out, "x", left);
    attribute (out, "y", 13.0f);
    out += ">" + html::escape (title) + "</text>";

    writeGrid (out);
    for (const auto& curve : curves)
        writeCurve (out, curve, clipId);
    out += "</svg>";
    return out;
}
