// A level-over-frequency plot as inline SVG: a logarithmic 20 Hz - 20 kHz axis, a linear dB axis, both
// labelled, and curves sampled from level functions. No scripts, no external references.
#pragma once

#include <functional>
#include <string>
#include <vector>

class SvgPlot
{
public:
    /** The dB axis: from lowDb to highDb, a grid line every gridDb and a label every labelDb (a multiple
        of gridDb; labels stand on multiples of labelDb). */
    struct LevelAxis
    {
        float lowDb, highDb, gridDb, labelDb;
    };

    /** Level in dB at a frequency in Hz. */
    using Level = std::function<float (float hz)>;

    static constexpr float lowestHz = 20.0f;
    static constexpr float highestHz = 20000.0f;

    /** width and height in SVG units; the page scales the plot to its column, so a width of 680 draws
        text at about its nominal size across an A4 or Letter page. */
    SvgPlot (std::string title, int width, int height, LevelAxis axis);

    /** A curve in colour (any CSS colour); with fill, the area between it and 0 dB is tinted. style adds
        a class to the curve's path ("thin", "dashed") for the document's style sheet. */
    void addCurve (Level level, std::string colour, bool fill = false, std::string style = {});

    /** The plot as one <svg> element. id must be unique in the document (it names the clip path). */
    std::string svg (const std::string& id) const;

    /** Where a frequency and a level lie in SVG units. */
    float xAt (float hz) const noexcept;
    float yAt (float db) const noexcept;

private:
    struct Curve
    {
        Level level;
        std::string colour;
        bool fill;
        std::string style;
    };

    void writeGrid (std::string& out) const;
    void writeCurve (std::string& out, const Curve& curve, const std::string& clipId) const;

    std::string title;
    int width, height;
    LevelAxis axis;
    float left, top, plotWidth, plotHeight;
    std::vector<Curve> curves;
};
