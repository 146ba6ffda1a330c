// The fit: bands placed one at a time where they reduce the levelled deviation most, then moved step by
// step on the parameters' positions until no single step helps, then the bands that barely help dropped.
#include "Fit.h"

#include "model/Groups.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace measure
{
namespace
{
constexpr int frequencySteps = 600;
constexpr int gainSteps = 60;
constexpr int zeroGain = 30;
constexpr int qSteps = 100;
/** Points per octave where the boost limit is checked, over 20 Hz - 20 kHz. */
constexpr int boostChecksPerOctave = 96;
/** A band stays only if it lowers the RMS deviation by this much. */
constexpr double neededRmsGainDb = 0.02;
constexpr float boostTolerance = 1.0e-3f;

/** The values a band's parameters take at each coarse position, from the parameters themselves. */
struct Grid
{
    float frequency[frequencySteps + 1];
    float gain[gainSteps + 1];
    float q[qSteps + 1];

    Grid()
    {
        Cpeq band (1, 1);
        for (int p = 0; p <= frequencySteps; ++p)
        {
            band.freq->setPosition (p);
            frequency[p] = band.freq->getValue();
        }
        for (int p = 0; p <= gainSteps; ++p)
        {
            band.gain->setPosition (p);
            gain[p] = band.gain->getValue();
        }
        for (int p = 0; p <= qSteps; ++p)
        {
            band.qual->setPosition (p);
            q[p] = band.qual->getValue();
        }
    }

    /** The lowest frequency position at or above hz (or the highest at or below, with below). */
    int frequencyPosition (float hz, bool below) const
    {
        const auto it = std::lower_bound (std::begin (frequency), std::end (frequency), hz);
        int p = static_cast<int> (it - std::begin (frequency));
        if (below && (p > frequencySteps || frequency[p] > hz))
            --p;
        return std::clamp (p, 0, frequencySteps);
    }
};

const Grid& grid()
{
    static const Grid g;
    return g;
}

bool isShelf (int type)
{
    return type >= 2 && type <= 5;
}

struct GridBand
{
    int type = 0, f = 0, g = zeroGain, q = 0;

    BandValues values() const
    {
        const Grid& t = grid();
        return { type, t.frequency[f], t.gain[g], t.q[q] };
    }
    bool operator== (const GridBand& o) const { return type == o.type && f == o.f && g == o.g && q == o.q; }
};

/** Mean squared deviation after removing the mean. */
double levelledLoss (const std::vector<double>& r)
{
    double sum = 0.0, squares = 0.0;
    for (double v : r)
    {
        sum += v;
        squares += v * v;
    }
    const double n = static_cast<double> (r.size());
    return std::max (0.0, squares / n - (sum / n) * (sum / n));
}

class Fitter
{
public:
    Fitter (const FitProblem& p, FrequencyRange range, int bandCount, float maxBoost, const Cchannel& channel)
        : problem (p), count (bandCount), maxBoostDb (maxBoost)
    {
        const Grid& t = grid();
        peqLow = t.frequencyPosition (range.lowHz, false);
        peqHigh = std::max (peqLow, t.frequencyPosition (range.highHz, true));
        // A shelf's corner may sit up to an octave outside the range; its plateau is what the range sees.
        shelfLow = std::max (0, peqLow - 60);
        shelfHigh = std::min (frequencySteps, peqHigh + 60);

        const auto checkHz = logSpaced (20.0f, 20000.0f, static_cast<int> (std::log2 (1000.0) * boostChecksPerOctave) + 1);
        for (float f : checkHz)
            checkPhases.emplace_back (f);
        for (float f : problem.points())
            fitPhases.emplace_back (f);

        const std::size_t n = fitPhases.size();
        for (int b = 0; b < PEQ_BAND_COUNT; ++b)
        {
            const Cpeq& band = *channel.peq->bands[b];
            bands[b].f = band.freq->getPosition();
            bands[b].g = band.gain->getPosition();
            bands[b].q = band.qual->getPosition();
            bands[b].type = 0;
            fitCurves[b].assign (n, 0.0f);
            checkCurves[b].assign (checkPhases.size(), 0.0f);
        }
        residual.assign (problem.base().begin(), problem.base().end());
    }

    void run()
    {
        place();
        refine();
        prune();
        refine();
    }

    const GridBand& band (int b) const { return bands[b]; }

private:
    void curve (const GridBand& b, const std::vector<UnitPhase>& phases, std::vector<float>& out) const
    {
        const BandValues v = b.values();
        out.resize (phases.size());
        for (std::size_t i = 0; i < phases.size(); ++i)
            out[i] = bandLevelDb (v, phases[i]);
    }

    /** Loss with band k's curve replaced by c. */
    double lossWith (int k, const std::vector<float>& c) const
    {
        double sum = 0.0, squares = 0.0;
        for (std::size_t i = 0; i < c.size(); ++i)
        {
            const double v = residual[i] - fitCurves[k][i] + c[i];
            sum += v;
            squares += v * v;
        }
        const double n = static_cast<double> (c.size());
        return std::max (0.0, squares / n - (sum / n) * (sum / n));
    }

    /** Whether band k as candidate keeps the whole EQ within the boost limit. */
    bool boostHolds (int k, const GridBand& candidate, const std::vector<float>& fitCurve,
                     std::vector<float>& checkCurve) const
    {
        if (candidate.g > zeroGain && grid().gain[candidate.g] > maxBoostDb + boostTolerance)
            return false;
        for (std::size_t i = 0; i < fitCurve.size(); ++i)
        {
            float sum = fitCurve[i];
            for (int b = 0; b < PEQ_BAND_COUNT; ++b)
                if (b != k)
                    sum += fitCurves[b][i];
            if (sum > maxBoostDb + boostTolerance)
                return false;
        }
        curve (candidate, checkPhases, checkCurve);
        for (std::size_t i = 0; i < checkCurve.size(); ++i)
        {
            float sum = checkCurve[i];
            for (int b = 0; b < PEQ_BAND_COUNT; ++b)
                if (b != k)
                    sum += checkCurves[b][i];
            if (sum > maxBoostDb + boostTolerance)
                return false;
        }
        // Every band's peak lies at its centre: check those exactly too.
        std::vector<BandValues> all;
        for (int b = 0; b < PEQ_BAND_COUNT; ++b)
            all.push_back (b == k ? candidate.values() : bands[b].values());
        for (const auto& centre : all)
        {
            if (centre.type == 0)
                continue;
            const UnitPhase phase (centre.frequencyHz);
            float sum = 0.0f;
            for (const auto& v : all)
                sum += bandLevelDb (v, phase);
            if (sum > maxBoostDb + boostTolerance)
                return false;
        }
        return true;
    }

    void commit (int k, const GridBand& b, const std::vector<float>& fitCurve, const std::vector<float>& checkCurve)
    {
        for (std::size_t i = 0; i < fitCurve.size(); ++i)
            residual[i] += static_cast<double> (fitCurve[i]) - fitCurves[k][i];
        fitCurves[k] = fitCurve;
        checkCurves[k] = checkCurve;
        bands[k] = b;
    }

    double currentLoss() const { return levelledLoss (residual); }

    /** Tries band k as candidate; keeps it when the loss drops below best and the boost limit holds. */
    bool tryBand (int k, const GridBand& candidate, double& best)
    {
        if (candidate.type != 0 && candidate.g == zeroGain)
            return false;
        curve (candidate, fitPhases, scratchFit);
        const double l = lossWith (k, scratchFit);
        if (! (l < best - 1.0e-12))
            return false;
        if (! boostHolds (k, candidate, scratchFit, scratchCheck))
            return false;
        commit (k, candidate, scratchFit, scratchCheck);
        best = l;
        return true;
    }

    /** Candidate shapes for the first placement: each type, frequency and (for a peak) Q at a 6 dB cut
        and a 6 dB boost, mean removed, so a dot product with the residual predicts the best gain. */
    struct Shape
    {
        GridBand band;
        std::vector<float> centred;
        double norm = 0.0;
    };

    void makeShapes()
    {
        const int cut = zeroGain - 12, boost = zeroGain + 12;
        auto add = [this] (GridBand b) {
            Shape s;
            s.band = b;
            curve (b, fitPhases, s.centred);
            const double mean = std::accumulate (s.centred.begin(), s.centred.end(), 0.0) / static_cast<double> (s.centred.size());
            for (auto& v : s.centred)
            {
                v = static_cast<float> (v - mean);
                s.norm += static_cast<double> (v) * v;
            }
            if (s.norm > 1.0e-9)
                shapes.push_back (std::move (s));
        };
        for (int g : { cut, boost })
        {
            for (int f = peqLow; f <= peqHigh; f += 5)
                for (int q = 0; q <= qSteps; q += 10)
                    add ({ 1, f, g, q });
            for (int type = 2; type <= 5; ++type)
                for (int f = shelfLow; f <= shelfHigh; f += 5)
                    add ({ type, f, g, 0 });
        }
    }

    void place()
    {
        makeShapes();
        for (int k = 0; k < count; ++k)
        {
            const double before = currentLoss();
            struct Scored { double gain; std::size_t index; double scale; };
            std::vector<Scored> scored;
            for (std::size_t s = 0; s < shapes.size(); ++s)
            {
                double dot = 0.0;
                const auto& c = shapes[s].centred;
                for (std::size_t i = 0; i < c.size(); ++i)
                    dot += residual[i] * c[i];
                const double scale = -dot / shapes[s].norm;
                if (scale > 0.0) // the shape's own sign: cut shapes for peaks, boost shapes for dips
                    scored.push_back ({ dot * dot / shapes[s].norm, s, scale });
            }
            const std::size_t keep = std::min<std::size_t> (16, scored.size());
            std::partial_sort (scored.begin(), scored.begin() + static_cast<std::ptrdiff_t> (keep), scored.end(),
                               [] (const Scored& a, const Scored& b) { return a.gain > b.gain || (a.gain == b.gain && a.index < b.index); });

            double best = before;
            for (std::size_t i = 0; i < keep; ++i)
            {
                GridBand b = shapes[scored[i].index].band;
                const int step = static_cast<int> (std::lround (scored[i].scale * (b.g - zeroGain)));
                b.g = std::clamp (zeroGain + step, 0, gainSteps);
                if (tryBand (k, b, best))
                    continue;
                // The boost limit may have refused it: a smaller boost may pass.
                while (b.g > zeroGain + 1)
                {
                    --b.g;
                    if (tryBand (k, b, best))
                        break;
                }
            }
            if (std::sqrt (before) - std::sqrt (best) < neededRmsGainDb)
            {
                switchOff (k);
                break; // nothing worth a band is left
            }
            refineBand (k);
        }
    }

    void switchOff (int k)
    {
        GridBand off = bands[k];
        off.type = 0;
        std::vector<float> zeroFit (fitPhases.size(), 0.0f), zeroCheck (checkPhases.size(), 0.0f);
        commit (k, off, zeroFit, zeroCheck);
    }

    /** Single steps of one band's positions; true when any helped. */
    bool refineBand (int k)
    {
        if (bands[k].type == 0)
            return false;
        double best = currentLoss();
        bool improved = false;
        for (bool again = true; again;)
        {
            again = false;
            const GridBand start = bands[k];
            const bool shelf = isShelf (start.type);
            const int fLow = shelf ? shelfLow : peqLow, fHigh = shelf ? shelfHigh : peqHigh;
            struct Steps { int f, g, q; };
            for (const Steps step : { Steps { 12, 4, 6 }, Steps { 4, 2, 2 }, Steps { 1, 1, 1 } })
            {
                for (int sign : { -1, 1 })
                {
                    GridBand b = bands[k];
                    b.f = std::clamp (b.f + sign * step.f, fLow, fHigh);
                    again |= b.f != bands[k].f && tryBand (k, b, best);
                    b = bands[k];
                    b.g = std::clamp (b.g + sign * step.g, 0, gainSteps);
                    again |= b.g != bands[k].g && tryBand (k, b, best);
                    if (shelf)
                        continue;
                    b = bands[k];
                    b.q = std::clamp (b.q + sign * step.q, 0, qSteps);
                    again |= b.q != bands[k].q && tryBand (k, b, best);
                    // Narrower and deeper (or wider and shallower) together: one valley of the loss.
                    b = bands[k];
                    b.q = std::clamp (b.q + sign * step.q, 0, qSteps);
                    b.g = std::clamp (b.g + (b.g > zeroGain ? sign : -sign) * step.g, 0, gainSteps);
                    again |= ! (b == bands[k]) && tryBand (k, b, best);
                }
            }
            if (shelf)
            {
                GridBand b = bands[k];
                b.type = b.type % 2 == 0 ? b.type + 1 : b.type - 1; // the other slope of the same shelf
                again |= tryBand (k, b, best);
            }
            improved |= again;
            if (bands[k] == start)
                break;
        }
        return improved;
    }

    void refine()
    {
        for (int sweep = 0; sweep < 40; ++sweep)
        {
            bool any = false;
            for (int k = 0; k < count; ++k)
                any |= refineBand (k);
            if (! any)
                break;
        }
    }

    void prune()
    {
        for (int k = 0; k < count; ++k)
        {
            if (bands[k].type == 0)
                continue;
            const double with = currentLoss();
            std::vector<float> zero (fitPhases.size(), 0.0f);
            const double without = lossWith (k, zero);
            if (std::sqrt (without) - std::sqrt (with) < neededRmsGainDb)
                switchOff (k);
        }
    }

    const FitProblem& problem;
    const int count;
    const float maxBoostDb;
    int peqLow = 0, peqHigh = frequencySteps, shelfLow = 0, shelfHigh = frequencySteps;
    std::vector<UnitPhase> fitPhases, checkPhases;
    GridBand bands[PEQ_BAND_COUNT];
    std::vector<float> fitCurves[PEQ_BAND_COUNT], checkCurves[PEQ_BAND_COUNT];
    std::vector<double> residual;
    std::vector<Shape> shapes;
    std::vector<float> scratchFit, scratchCheck;
};

std::string fixed (float v, int decimals)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.*f", decimals, static_cast<double> (v));
    return text;
}
} // namespace

float bandLevelDb (const BandValues& band, const UnitPhase& phase)
{
    if (band.type == 0)
        return 0.0f;
    BiquadSection s;
    if (! peq_section (band.type, band.frequencyHz, band.gainDb, band.q, s))
        return 0.0f;
    return 10.0f * std::log10 (magnitude_squared_at (s, phase));
}

FitProblem::FitProblem (const Measurement& measurement, const ChannelDsp& dsp, const Target& target, FrequencyRange range)
    : hz (logSpaced (range.lowHz, range.highHz, pointCount))
{
    for (float f : hz)
    {
        phases.emplace_back (f);
        baseDb.push_back (static_cast<double> (measurement.levelAt (f)) + xoverLevelDb (dsp, phases.back())
                          - target.levelAt (f));
    }
}

namespace
{
/** Each band's section, designed once; OFF and unknown types left out. */
std::vector<BiquadSection> sectionsOf (const std::vector<BandValues>& bands)
{
    std::vector<BiquadSection> out;
    for (const auto& b : bands)
    {
        BiquadSection s;
        if (b.type != 0 && peq_section (b.type, b.frequencyHz, b.gainDb, b.q, s))
            out.push_back (s);
    }
    return out;
}

float sumDb (const std::vector<BiquadSection>& sections, const UnitPhase& phase)
{
    float sum = 0.0f;
    for (const auto& s : sections)
        sum += 10.0f * std::log10 (magnitude_squared_at (s, phase));
    return sum;
}
} // namespace

double FitProblem::loss (const std::vector<BandValues>& bands) const
{
    const auto sections = sectionsOf (bands);
    std::vector<double> r (baseDb);
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] += sumDb (sections, phases[i]);
    return levelledLoss (r);
}

float FitProblem::largestBoost (const std::vector<BandValues>& bands) const
{
    const auto sections = sectionsOf (bands);
    auto checks = logSpaced (20.0f, 20000.0f, 4000);
    for (const auto& b : bands)
        if (b.type != 0)
            checks.push_back (b.frequencyHz);
    float largest = -1.0e9f;
    for (float f : checks)
        largest = std::max (largest, sumDb (sections, UnitPhase (f)));
    return largest;
}

FitResult fitChannel (const Measurement& measurement, const Cchannel& channel, const FitOptions& options)
{
    FitResult result;
    const ChannelDsp dsp = channelDsp (channel);
    result.range = clippedRange (options.range, dsp, measurement);
    if (options.bands < 1 || options.bands > PEQ_BAND_COUNT)
    {
        result.error = "the number of bands must be 1 to 8";
        return result;
    }
    if (! (options.maxBoostDb >= 0.0f && options.maxBoostDb <= 15.0f))
    {
        result.error = "the largest boost must be 0 to 15 dB";
        return result;
    }
    if (! (result.range.highHz > result.range.lowHz * 1.26f)) // a third of an octave at least
    {
        result.error = "the range " + fixed (options.range.lowHz, 0) + "-" + fixed (options.range.highHz, 0)
                       + " Hz leaves less than a third of an octave inside the measurement and the crossover's pass band";
        return result;
    }

    result.levelOffsetDb = levelOffsetDb (measurement, options.target, result.range);
    result.before = deviation (measurement, options.target, dsp, result.range);

    const FitProblem problem (measurement, dsp, options.target, result.range);
    Fitter fitter (problem, result.range, options.bands, options.maxBoostDb, channel);
    fitter.run();

    ChannelDsp fitted = dsp;
    for (int b = 0; b < PEQ_BAND_COUNT; ++b)
    {
        const GridBand& g = fitter.band (b);
        FitBand& out = result.bands[static_cast<std::size_t> (b)];
        out.type = g.type;
        out.frequencyPosition = g.f;
        out.gainPosition = g.g;
        out.qPosition = g.q;
        out.values = g.values();
        if (! peq_section (out.type, out.values.frequencyHz, out.values.gainDb, out.values.q, fitted.peq[b]))
            fitted.peq[b] = identity_section();
    }
    result.after = deviation (measurement, options.target, fitted, result.range);
    result.ok = true;
    return result;
}

std::vector<int> applyFit (const FitResult& result, Cchannel& channel)
{
    std::vector<int> changed;
    for (int b = 0; b < PEQ_BAND_COUNT; ++b)
    {
        Cpeq& band = *channel.peq->bands[b];
        const FitBand& f = result.bands[static_cast<std::size_t> (b)];
        const int before[4] = { band.type->getRawPosition(), band.freq->getRawPosition(), band.gain->getRawPosition(),
                                band.qual->getRawPosition() };
        band.type->setPosition (f.type);
        if (f.type != 0)
        {
            band.freq->setPosition (f.frequencyPosition);
            band.gain->setPosition (f.gainPosition);
            band.qual->setPosition (f.qPosition);
        }
        const int after[4] = { band.type->getRawPosition(), band.freq->getRawPosition(), band.gain->getRawPosition(),
                               band.qual->getRawPosition() };
        if (! std::equal (std::begin (before), std::end (before), std::begin (after)))
            changed.push_back (b);
    }
    return changed;
}

std::vector<std::string> fitSummary (const FitResult& result, int channelIndex)
{
    static const char* const typeNames[6] = { "OFF", "PEQ", "LS6", "LS12", "HS6", "HS12" };
    std::vector<std::string> lines;
    lines.push_back ("Channel " + std::string (channelIndex == 0 ? "A" : "B") + ", " + fixed (result.range.lowHz, 0)
                     + "-" + fixed (result.range.highHz, 0) + " Hz, measurement levelled by "
                     + fixed (result.levelOffsetDb, 1) + " dB");
    for (std::size_t b = 0; b < result.bands.size(); ++b)
    {
        const FitBand& f = result.bands[b];
        std::string line = "Band " + std::to_string (b + 1) + ": " + typeNames[f.type];
        if (f.type != 0)
            line += " " + fixed (f.values.frequencyHz, 1) + " Hz " + (f.values.gainDb > 0.0f ? "+" : "")
                    + fixed (f.values.gainDb, 1) + " dB" + (f.type == 1 ? " Q " + fixed (f.values.q, 2) : std::string());
        lines.push_back (line);
    }
    lines.push_back ("Deviation before: RMS " + fixed (result.before.rmsDb, 2) + " dB, largest "
                     + fixed (result.before.maxDb, 2) + " dB");
    lines.push_back ("Deviation after: RMS " + fixed (result.after.rmsDb, 2) + " dB, largest "
                     + fixed (result.after.maxDb, 2) + " dB");
    return lines;
}
} // namespace measure
