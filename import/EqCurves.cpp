// EQ files as curves.
#include "EqCurves.h"

#include "graph/ResponseMath.h"
#include "measure/Prediction.h"
#include "model/Groups.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace eqimport
{
namespace
{
// Turns the filters of an equaliser file into response curves and finds band settings whose curves
// come closest. A file filter becomes biquad coefficients in design, and levelDb reads their level
// at a frequency. From there two paths part: placeByCurve searches the band grid for one filter on
// its own, while reproduce hands the summed curve of all the filters to measure::fitCurve and
// scores the bands it returns. The resulting Reproduction is then written to a channel by apply or
// put into words by summary. Curves from both sides are compared in dB at shared, logarithmically
// spaced points.
constexpr double sampleRate = DISPLAY_SAMPLE_RATE;
constexpr int frequencySteps = measure::BandGrid::frequencySteps, gainSteps = measure::BandGrid::gainSteps,
              qSteps = measure::BandGrid::qSteps;

// Fixed-point text with the given number of decimals; snprintf cuts anything past 31 characters
// instead of overrunning the buffer.
std::string formatted (double v, int decimals)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.*f", decimals, v);
    return text;
}

using Grid = measure::BandGrid;

const Grid& grid()
{
    return measure::BandGrid::get();
}

// Coefficients already divided by a0, so the denominator starts with an implied 1. The defaults
// pass the signal unchanged, at 0 dB.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** The file's filter as biquad coefficients at 96 kHz: the cookbook peak and shelves, and the
    first-order shelves whose half-gain point is the filter's frequency. */
Biquad design (const FileFilter& f)
{
    // Dividing by 40 gives the square root of the linear gain. For a +12 dB peak a is about 2, and
    // at the centre the numerator's a over the denominator's 1/a makes about 4, which is 12 dB
    // again.
    const double a = std::pow (10.0, f.gain / 40.0);
    const double w0 = 2.0 * 3.14159265358979323846 * f.frequency / sampleRate;
    // q must not be zero for a peak or a second-order shelf, as alpha divides by it; the
    // first-order branch never uses alpha.
    const double cw = std::cos (w0), alpha = std::sin (w0) / (2.0 * f.q), root = std::sqrt (a);
    double b0, b1, b2, a0, a1, a2;
    if (f.shape == FileFilter::peak)
    {
        b0 = 1.0 + alpha * a; b1 = -2.0 * cw; b2 = 1.0 - alpha * a;
        a0 = 1.0 + alpha / a; a1 = -2.0 * cw; a2 = 1.0 - alpha / a;
    }
    else if (f.order == 1)
    {
        // Low: (s/w + A)/(s/w + 1/A) with A = sqrt(gain): half the gain at w. High: the mirror image.
        const double k = std::tan (w0 / 2.0), g = a; // a is already the square root of the linear gain
        if (f.shape == FileFilter::lowShelf)
        {
            // At 0 Hz the coefficient sums are 2kg over 2k/g, the full gain g squared; at half the
            // sample rate both differences are 2, so the level there is unchanged. The high shelf
            // below swaps the two ends.
            b0 = 1.0 + k * g; b1 = k * g - 1.0; a0 = 1.0 + k / g; a1 = k / g - 1.0;
        }
        else
        {
            b0 = g + k; b1 = k - g; a0 = 1.0 / g + k; a1 = k - 1.0 / g;
        }
        b2 = a2 = 0.0;
    }
    else if (f.shape == FileFilter::lowShelf)
    {
        b0 = a * ((a + 1) - (a - 1) * cw + 2 * root * alpha);
        b1 = 2 * a * ((a - 1) - (a + 1) * cw);
        b2 = a * ((a + 1) - (a - 1) * cw - 2 * root * alpha);
        a0 = (a + 1) + (a - 1) * cw + 2 * root * alpha;
        a1 = -2 * ((a - 1) + (a + 1) * cw);
        a2 = (a + 1) + (a - 1) * cw - 2 * root * alpha;
    }
    else
    {
        b0 = a * ((a + 1) + (a - 1) * cw + 2 * root * alpha);
        b1 = -2 * a * ((a - 1) + (a + 1) * cw);
        b2 = a * ((a + 1) + (a - 1) * cw - 2 * root * alpha);
        a0 = (a + 1) - (a - 1) * cw + 2 * root * alpha;
        a1 = 2 * ((a - 1) - (a + 1) * cw);
        a2 = (a + 1) - (a - 1) * cw - 2 * root * alpha;
    }
    // levelDb assumes a leading denominator coefficient of 1, so all the others must be scaled by
    // a0 here.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

double levelDb (const Biquad& s, double hz)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * 3.14159265358979323846 * hz / sampleRate);
    const auto z2 = z1 * z1;
    const auto h = (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
    // std::norm is the squared magnitude, hence 10 and not 20 before the logarithm.
    return 10.0 * std::log10 (std::norm (h));
}

/** The points a placement is searched on: 12 an octave. */
const std::vector<float>& searchPoints()
{
    static const auto points = measure::logSpaced (20.0f, 20000.0f, 121);
    return points;
}

// One point of the search: a band type plus indices into the grid's frequency, gain and Q tables,
// not values in Hz or dB. The upper index of each table is its step count, inclusive.
struct Candidate
{
    int type = 1, f = 0, g = 30, q = 50;
    bool operator== (const Candidate& o) const { return type == o.type && f == o.f && g == o.g && q == o.q; }
};

/** Mean squared difference in dB between a band and a target at points (their phases). */
double meanSquare (const Candidate& c, const std::vector<UnitPhase>& phases, const std::vector<double>& target)
{
    const Grid& t = grid();
    BiquadSection s;
    // Settings that give no section get a loss so large that a real curve beats them.
    if (! peq_section (c.type, t.frequency[c.f], t.gain[c.g], t.q[c.q], s))
        return 1.0e30;
    double squares = 0.0;
    for (std::size_t i = 0; i < phases.size(); ++i)
    {
        const double d = 10.0 * std::log10 (magnitude_squared_at (s, phases[i])) - target[i];
        squares += d * d;
    }
    return squares / static_cast<double> (phases.size());
}
} // namespace

const std::vector<float>& comparisonPoints()
{
    static const auto points = measure::logSpaced (20.0f, 20000.0f, 481);
    return points;
}

double fileLevelDb (const FileFilter& filter, float frequencyHz)
{
    return levelDb (design (filter), frequencyHz);
}

Placement placeByCurve (const FileFilter& filter)
{
    const Grid& t = grid();
    const auto section = design (filter);
    std::vector<UnitPhase> phases;
    std::vector<double> target;
    for (float f : searchPoints())
    {
        // The phases are worked out once, because the scan evaluates thousands of candidates at
        // these same points.
        phases.emplace_back (f);
        target.push_back (levelDb (section, f));
    }

    const int f0 = Grid::nearest (t.frequency, frequencySteps, std::clamp (filter.frequency, 20.0f, 20000.0f), true);
    const int g0 = Grid::nearest (t.gain, gainSteps, filter.gain, false);
    const int q0 = Grid::nearest (t.q, qSteps, filter.q, true);
    // Both slopes of a shelf compete, whatever order the file's filter has: the closer curve
    // decides.
    std::vector<int> types;
    if (filter.shape == FileFilter::peak)
        types = { 1 };
    else if (filter.shape == FileFilter::lowShelf)
        types = { 2, 3 };
    else
        types = { 4, 5 };

    // A coarse scan first: a shelf's corner may lie two octaves from the file's half-gain point, and a
    // peak off the grid may want another Q and gain where the grid ends.
    Candidate best { types.front(), f0, g0, q0 };
    double bestLoss = meanSquare (best, phases, target);
    const auto consider = [&] (const Candidate& c) {
        const double l = meanSquare (c, phases, target);
        // Strictly smaller, so a tie keeps the earlier candidate and the stepping loop below
        // cannot circle between equals.
        if (l < bestLoss)
        {
            bestLoss = l;
            best = c;
        }
    };
    const bool peak = filter.shape == FileFilter::peak;
    // Away from the grid's ends, a shelf tries 101 frequencies by 17 gains for each of two types,
    // 3434 candidates. A peak tries 13 by 13 with every third Q.
    const int fReach = peak ? 12 : 150, fStep = peak ? 2 : 3, gReach = peak ? 6 : 8;
    for (int type : types)
        for (int f = std::max (0, f0 - fReach); f <= std::min (frequencySteps, f0 + fReach); f += fStep)
            for (int g = std::max (0, g0 - gReach); g <= std::min (gainSteps, g0 + gReach); ++g)
                if (peak)
                    for (int q = 0; q <= qSteps; q += 3)
                        consider ({ type, f, g, q });
                else
                    consider ({ type, f, g, q0 });

    // Then single steps while any helps.
    for (bool again = true; again;)
    {
        const Candidate start = best;
        for (int sign : { -1, 1 })
        {
            // Each trial starts from the current best, not from start, so one pass can move along
            // several settings in turn. It ends when no single step or change of type lowers the
            // loss.
            Candidate c = best;
            c.f = std::clamp (c.f + sign, 0, frequencySteps);
            consider (c);
            c = best;
            c.g = std::clamp (c.g + sign, 0, gainSteps);
            consider (c);
            if (peak)
            {
                c = best;
                c.q = std::clamp (c.q + sign, 0, qSteps);
                consider (c);
            }
        }
        for (int type : types)
        {
            Candidate c = best;
            c.type = type;
            consider (c);
        }
        again = ! (best == start);
    }

    Placement p;
    p.type = best.type;
    p.frequency = t.frequency[best.f];
    p.gain = t.gain[best.g];
    p.q = t.q[best.q];
    BiquadSection band;
    // The reported errors are taken afresh at the comparison points, four times as dense as the
    // search points, so a miss between search points shows too.
    peq_section (p.type, p.frequency, p.gain, p.q, band);
    double squares = 0.0;
    for (float f : comparisonPoints())
    {
        const double d = 10.0 * std::log10 (magnitude_squared_at (band, UnitPhase (f))) - levelDb (section, f);
        squares += d * d;
        p.maxDb = std::max (p.maxDb, std::fabs (d));
    }
    p.rmsDb = std::sqrt (squares / static_cast<double> (comparisonPoints().size()));
    return p;
}

bool Reproduction::within (double limitDb) const
{
    // Both limits must hold, since a small RMS can hide a large miss over a narrow range.
    return rmsDb <= limitDb && maxDb <= reproductionPeakFactor * limitDb;
}

std::string Reproduction::figure() const
{
    return "within " + formatted (rmsDb, 2) + " dB RMS (" + formatted (maxDb, 2) + " dB at most)";
}

Reproduction reproduce (const ParsedEq& eq)
{
    std::vector<Biquad> sections;
    std::vector<measure::BandValues> start;
    for (const auto& f : eq.filters)
    {
        sections.push_back (design (f.written));
        // Only the starting point is clamped. A filter of +18 dB starts at +15, while the target
        // curve, built from the filter as written, keeps its 18.
        start.push_back ({ f.type, f.frequency, std::clamp (f.gain, -15.0f, 15.0f), std::clamp (f.q, 0.1f, 10.0f) });
    }
    const auto filtersDb = [&sections] (float hz) {
        double sum = 0.0;
        for (const auto& s : sections)
            sum += levelDb (s, hz);
        return sum;
    };
    // The preamp is left out of the target, so the bands need not imitate an overall gain.
    const auto fit = measure::fitCurve (filtersDb, start);

    Reproduction r;
    r.bands = fit.bands;
    r.fileFilters = static_cast<int> (eq.filters.size());
    r.setsOutputGain = eq.hasPreamp;
    // The preamp is the output gain's, on its 0.1 dB grid within its range.
    r.outputGainDb = eq.hasPreamp ? std::round (std::clamp (eq.preamp, -12.0f, 12.0f) * 10.0f) / 10.0f : 0.0f;
    std::vector<BiquadSection> bands;
    for (const auto& b : r.bands)
    {
        BiquadSection s;
        if (b.type != 0 && peq_section (b.type, b.values.frequencyHz, b.values.gainDb, b.values.q, s))
            bands.push_back (s);
    }
    double squares = 0.0;
    r.hz = comparisonPoints();
    for (float f : r.hz)
    {
        // The preamp counts as written here, without clamping or rounding: a preamp of -14 dB
        // against an output gain of -12 dB shows up as 2 dB of error.
        const double file = filtersDb (f) + (eq.hasPreamp ? eq.preamp : 0.0f);
        double eight = r.outputGainDb;
        const UnitPhase phase (f);
        for (const auto& s : bands)
            eight += 10.0 * std::log10 (magnitude_squared_at (s, phase));
        r.fileDb.push_back (static_cast<float> (file));
        r.bandsDb.push_back (static_cast<float> (eight));
        squares += (eight - file) * (eight - file);
        r.maxDb = std::max (r.maxDb, std::fabs (eight - file));
    }
    r.rmsDb = std::sqrt (squares / static_cast<double> (r.hz.size()));
    return r;
}

void apply (const Reproduction& reproduction, Cchannel& channel)
{
    // Without a preamp in the file, the channel's output gain stays as it was.
    measure::FitResult result;
    result.bands = reproduction.bands;
    measure::applyFit (result, channel);
    if (reproduction.setsOutputGain)
        channel.xover->gain->gain->setValue (reproduction.outputGainDb);
}

std::vector<std::string> summary (const Reproduction& reproduction, int channelIndex)
{
    // Indexed by band type, so a type must be within 0 to 5.
    static const char* const typeNames[6] = { "OFF", "PEQ", "LS6", "LS12", "HS6", "HS12" };
    std::vector<std::string> lines;
    lines.push_back ("The file's " + std::to_string (reproduction.fileFilters) + " filters, reproduced "
                     + reproduction.figure() + " over 20 Hz-20 kHz by eight bands:");
    for (std::size_t b = 0; b < reproduction.bands.size(); ++b)
    {
        const auto& f = reproduction.bands[b];
        std::string line = "Band " + std::to_string (b + 1) + ": " + typeNames[f.type];
        if (f.type != 0)
            line += " " + formatted (f.values.frequencyHz, 1) + " Hz " + formatted (f.values.gainDb, 1) + " dB"
                    + (f.type == 1 ? " Q " + formatted (f.values.q, 2) : std::string());
        lines.push_back (line);
    }
    if (reproduction.setsOutputGain)
        lines.push_back ("Output gain of channel " + std::string (channelIndex == 0 ? "A" : "B") + ": "
                         + formatted (reproduction.outputGainDb, 1) + " dB");
    return lines;
}
} // namespace eqimport
