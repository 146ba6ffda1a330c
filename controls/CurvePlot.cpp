// Drawing curves for a question.
#include "CurvePlot.h"

#include "Styling.h"

#include <cmath>

namespace controls
{
namespace
{
// Draws a question's curves over one logarithmic frequency axis, with a legend above them. The
// constructor takes the curves, fixes the dB span once and sets a height that grows with their
// number. Each paint works out the plot area afresh and passes it to xOf and yOf, which place both
// the grid and the curves, so the two stay aligned at any size.
const juce::Colour curveColours[] = { lightText, accent, channelBBlue, juce::Colours::lightgreen };
} // namespace

CurvePlot::CurvePlot (osc::ShownCurves curves) : shown (std::move (curves))
{
    // Both extremes start at 0, so the 0 dB line is always in the span, even with no curves.
    // Levels from -4.2 to 7.1 give -6 to 9.
    float lowest = 0.0f, highest = 0.0f;
    for (const auto& c : shown.curves)
        for (float v : c.db)
            if (std::isfinite (v))
            {
                lowest = std::min (lowest, v);
                highest = std::max (highest, v);
            }
    low = std::floor (lowest / 3.0f) * 3.0f;
    high = std::ceil (highest / 3.0f) * 3.0f;
    // Padding in whole 3 dB steps keeps both ends on grid lines: -3 to 3 spans 6, lacks 3 a side
    // and becomes -6 to 6. The span that yOf divides by is thus at least 12.
    if (high - low < 12.0f)
    {
        const float more = (12.0f - (high - low)) / 2.0f;
        low -= std::ceil (more / 3.0f) * 3.0f;
        high += std::ceil (more / 3.0f) * 3.0f;
    }
    setSize (560, 260 + 16 * static_cast<int> (shown.curves.size()));
}

float CurvePlot::xOf (float hz, juce::Rectangle<float> area) const
{
    // 20 Hz falls on the left edge and 20 kHz, 1000 times higher, on the right; 200 Hz lies a
    // third of the way across. Nothing is clamped, so hz must be above 0.
    return area.getX() + area.getWidth() * std::log (hz / 20.0f) / std::log (1000.0f);
}

float CurvePlot::yOf (float db, juce::Rectangle<float> area) const
{
    // The clamp puts an infinite level, which the span ignored, on the plot's edge.
    return area.getBottom() - area.getHeight() * (std::clamp (db, low, high) - low) / (high - low);
}

void CurvePlot::paint (juce::Graphics& g)
{
    g.fillAll (panelGrey);
    // The legend above the plot, one line per curve, so it never hides a curve.
    const float legend = 16.0f * static_cast<float> (shown.curves.size()) + 4.0f;
    const auto area = getLocalBounds().toFloat().withTrimmedLeft (34.0f).withTrimmedBottom (18.0f).withTrimmedTop (legend)
                          .withTrimmedRight (10.0f).reduced (6.0f);
    g.setFont (11.0f);

    // Decades and their halves across, every 3 dB (labelled every 6) up.
    for (float decade : { 20.0f, 100.0f, 1000.0f, 10000.0f })
        for (float m : { 1.0f, 2.0f, 5.0f })
        {
            // The first decade stands for 20 and 50 Hz only; its third mark becomes 0 and is
            // skipped below, as is 50 kHz.
            const float hz = decade == 20.0f ? (m == 1.0f ? 20.0f : m == 2.0f ? 50.0f : 0.0f) : decade * m;
            if (hz < 20.0f || hz > 20000.0f)
                continue;
            const float x = xOf (hz, area);
            g.setColour (outlineGrey);
            g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());
            g.setColour (labelGrey);
            const auto label = hz >= 1000.0f ? juce::String (hz / 1000.0f, 0) + "k" : juce::String (hz, 0);
            g.drawText (label, juce::Rectangle<float> (x - 20.0f, area.getBottom() + 2.0f, 40.0f, 14.0f), juce::Justification::centred);
        }
    // db steps through whole multiples of 3, which a float holds exactly, so the test against 0
    // below finds the zero line.
    for (float db = low; db <= high + 0.01f; db += 3.0f)
    {
        const float y = yOf (db, area);
        g.setColour (db == 0.0f ? labelGrey : outlineGrey);
        g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());
        if (std::fmod (std::fabs (db), 6.0f) < 0.01f)
        {
            g.setColour (labelGrey);
            g.drawText ((db > 0.0f ? "+" : "") + juce::String (db, 0), juce::Rectangle<float> (0.0f, y - 7.0f, 36.0f, 14.0f),
                        juce::Justification::centredRight);
        }
    }

    for (std::size_t c = 0; c < shown.curves.size(); ++c)
    {
        const auto& curve = shown.curves[c];
        juce::Path path;
        // Stops at the shorter list, so a curve with fewer levels than frequencies simply ends
        // early.
        for (std::size_t i = 0; i < shown.hz.size() && i < curve.db.size(); ++i)
        {
            const juce::Point<float> p (xOf (shown.hz[i], area), yOf (curve.db[i], area));
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        // Colours repeat after the last one: with four, the fifth curve looks like the first but
        // is thinner.
        const auto colour = curveColours[c % std::size (curveColours)];
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (c == 0 ? 3.0f : 1.6f));
        // The 16 pixel row must match the one used for legend and in the constructor's setSize.
        const float y = 4.0f + 16.0f * static_cast<float> (c);
        g.fillRect (area.getX() + 8.0f, y + 5.0f, 18.0f, c == 0 ? 3.0f : 2.0f);
        g.setColour (lightText);
        g.drawText (juce::String::fromUTF8 (curve.name.c_str()), juce::Rectangle<float> (area.getX() + 32.0f, y, 400.0f, 14.0f),
                    juce::Justification::centredLeft);
    }
}
} // namespace controls
