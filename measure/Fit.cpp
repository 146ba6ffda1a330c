// The fit in three stages: bands placed one at a time on the grid where they reduce the deviation most;
// all of them moved together by a Levenberg-Marquardt solver on continuous values, the rules as penalties;
// then back on the parameters' positions and moved step by step until no single step helps, with the
// rules as hard limits, and the bands that barely help dropped.
#include "Fit.h"
#include "Figures.h"

#include "model/Groups.h"

#include <unsupported/Eigen/LevenbergMarquardt>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace measure
{
BandGrid::BandGrid()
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

int BandGrid::nearest (const float* values, int steps, float v, bool logAxis)
{
    const auto it = std::lower_bound (values, values + steps + 1, v);
    const int above = std::clamp (static_cast<int> (it - values), 0, steps);
    const int below = std::max (0, above - 1);
    const auto distance = [&] (int p) { return logAxis ? std::fabs (std::log (values[p] / v)) : std::fabs (values[p] - v); };
    return distance (below) <= distance (above) ? below : above;
}

const BandGrid& BandGrid::get()
{
    static const BandGrid grid;
    return grid;
}

namespace
{
/** The parameters' coarse positions: frequency, gain (0 dB at zeroGain) and Q. */
constexpr int frequencySteps = BandGrid::frequencySteps, gainSteps = BandGrid::gainSteps, zeroGain = gainSteps / 2,
              qSteps = BandGrid::qSteps;
/** A band stays only if it lowers the RMS deviation by this much: on a loudspeaker a band that does less
    is noise the microphone's next position undoes; a curve is reproduced as closely as eight bands go. */
constexpr double neededRmsGainDb = 0.1, neededCurveGainDb = 0.02;
constexpr float boostTolerance = 1.0e-3f;
/** A shelf's corner may sit up to an octave (60 positions) outside the range: its plateau is what the
    range sees. */
constexpr int shelfReach = 60;

/** The band grid with the fit's own limits on Q. */
struct Grid : BandGrid
{
    /** The highest Q position a boost may take, and a cut above the modal region. */
    int widestBoostQPosition = 0, narrowestCutQPosition = 0;

    Grid()
    {
        for (int p = 0; p <= qSteps; ++p)
        {
            if (q[p] <= widestBoostQ)
                widestBoostQPosition = p;
            if (q[p] <= narrowestCutQ)
                narrowestCutQPosition = p;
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

/** What one point costs: above the target the measurement as given, below it the bridged one. */
inline double residual (double base, double bridged, double eq)
{
    const double high = base + eq;
    if (high > 0.0)
        return high;
    const double low = bridged + eq;
    return low < 0.0 ? low : 0.0;
}

float sectionDb (const BiquadSection& s, const UnitPhase& phase)
{
    return 10.0f * std::log10 (magnitude_squared_at (s, phase));
}

void curveOf (const BandValues& v, const std::vector<UnitPhase>& phases, std::vector<float>& out)
{
    out.resize (phases.size());
    BiquadSection s;
    if (v.type == 0 || ! peq_section (v.type, v.frequencyHz, v.gainDb, v.q, s))
    {
        std::fill (out.begin(), out.end(), 0.0f);
        return;
    }
    for (std::size_t i = 0; i < phases.size(); ++i)
        out[i] = sectionDb (s, phases[i]);
}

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
        sum += sectionDb (s, phase);
    return sum;
}

/** A band's own rules: no boost above the limit; on a loudspeaker (wide) no boosting peak narrower than an
    octave, no boosting shelf starting in the top octave and no cut narrower than Q 5 above the modal region. */
float bandExcess (const BandValues& b, float maxBoostDb, bool wide)
{
    if (b.type == 0)
        return 0.0f;
    if (b.gainDb < 0.0f)
        return wide && b.type == 1 && b.frequencyHz > modalRegionHz ? b.q - narrowestCutQ : 0.0f;
    float excess = b.gainDb - maxBoostDb;
    if (wide && b.type == 1 && b.q > widestBoostQ)
        excess = std::max (excess, b.q - widestBoostQ);
    if (wide && b.type >= 4 && b.frequencyHz > topOctaveHz)
        excess = std::max (excess, b.gainDb);
    return excess;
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

/** A grid band as the fit hands it out: its positions and the values they stand for. */
FitBand fitBandOf (const GridBand& g)
{
    FitBand out;
    out.type = g.type;
    out.frequencyPosition = g.f;
    out.gainPosition = g.g;
    out.qPosition = g.q;
    out.values = g.values();
    return out;
}

class Fitter
{
public:
    Fitter (const FitProblem& p, int bandCount, const Cchannel* channel)
        : problem (p), count (bandCount), maxBoostDb (p.maxBoost()), base (p.base()), bridged (p.bridged()),
          allowed (p.allowedBoost()), boostQTop (p.wideBoostsOnly() ? grid().widestBoostQPosition : qSteps),
          qBottom (p.wideBoostsOnly() ? widestQFor (p.range()) : 0),
          neededGain (p.wideBoostsOnly() ? neededRmsGainDb : neededCurveGainDb)
    {
        const Grid& t = grid();
        peqLow = t.frequencyPosition (p.range().lowHz, false);
        peqHigh = std::max (peqLow, t.frequencyPosition (p.range().highHz, true));
        cutLow = std::min (peqLow, t.frequencyPosition (p.cutRange().lowHz, false));
        cutHigh = std::max (peqHigh, t.frequencyPosition (p.cutRange().highHz, true));
        shelfLow = std::max (0, peqLow - shelfReach);
        shelfHigh = std::min (frequencySteps, peqHigh + shelfReach);
        if (p.wideBoostsOnly())
        {
            // A shelf whose corner lies beyond the range's far end moves the whole range: a level change,
            // the output gain's job. Its corner stays an octave inside.
            lowShelfHigh = std::max (shelfLow, peqHigh - shelfReach);
            highShelfLow = std::min (shelfHigh, peqLow + shelfReach);
        }
        else
        {
            lowShelfHigh = shelfHigh;
            highShelfLow = shelfLow;
        }

        for (float f : problem.checkPoints())
            checkPhases.emplace_back (f);
        for (float f : problem.points())
            fitPhases.emplace_back (f);

        for (int b = 0; b < PEQ_BAND_COUNT; ++b)
        {
            if (channel != nullptr)
            {
                const Cpeq& band = *channel->peq->bands[b];
                bands[b].f = band.freq->getPosition();
                bands[b].g = band.gain->getPosition();
                bands[b].q = band.qual->getPosition();
            }
            bands[b].type = 0;
            fitCurves[b].assign (fitPhases.size(), 0.0f);
            checkCurves[b].assign (checkPhases.size(), 0.0f);
        }
        sumFit.assign (fitPhases.size(), 0.0);
        sumCheck.assign (checkPhases.size(), 0.0);
    }

    void run()
    {
        place();
        polish();
        refine();
        prune();
        refine();
    }

    /** The same stages from the given bands instead of the first placement: each put on its nearest
        positions, within the search's bounds. */
    void runFrom (const std::vector<BandValues>& start)
    {
        const Grid& t = grid();
        for (int k = 0; k < count && k < static_cast<int> (start.size()); ++k)
        {
            const auto& v = start[static_cast<std::size_t> (k)];
            GridBand b;
            b.type = v.type;
            const bool shelf = isShelf (v.type);
            b.f = std::clamp (Grid::nearest (t.frequency, frequencySteps, v.frequencyHz, true), lowFor (v.type), highFor (v.type));
            b.g = Grid::nearest (t.gain, gainSteps, v.gainDb, false);
            b.q = shelf ? bands[k].q : Grid::nearest (t.q, qSteps, v.q, true);
            if (b.g > zeroGain && b.type == 1)
                b.q = std::min (b.q, boostQTop);
            if (b.type == 0 || b.g == zeroGain)
                continue;
            put (k, b);
        }
        // A start that breaks the rules is lowered until it holds, as a polish would be.
        lowerBoostsUntilHeld();
        polish();
        refine();
        prune();
        refine();
    }

    double loss() const { return currentLoss(); }

    const GridBand& band (int b) const { return bands[b]; }

private:
    //==============================================================================
    /** The frequency positions a band of this type may take. */
    int lowFor (int type) const { return ! isShelf (type) ? cutLow : type <= 3 ? shelfLow : highShelfLow; }
    int highFor (int type) const { return ! isShelf (type) ? cutHigh : type <= 3 ? lowShelfHigh : shelfHigh; }

    /** The narrowest Q a cut at frequency position f may take. */
    int cutQTop (int f) const
    {
        return problem.wideBoostsOnly() && grid().frequency[f] > modalRegionHz ? grid().narrowestCutQPosition : qSteps;
    }

    double lossOf (const std::vector<double>& eq) const
    {
        double squares = 0.0;
        for (std::size_t i = 0; i < eq.size(); ++i)
        {
            const double r = residual (base[i], bridged[i], eq[i]);
            squares += r * r;
        }
        return squares / static_cast<double> (eq.size());
    }

    double currentLoss() const { return lossOf (sumFit); }

    /** Loss with band k's curve replaced by c. */
    double lossWith (int k, const std::vector<float>& c) const
    {
        double squares = 0.0;
        for (std::size_t i = 0; i < c.size(); ++i)
        {
            const double r = residual (base[i], bridged[i], sumFit[i] - fitCurves[k][i] + c[i]);
            squares += r * r;
        }
        return squares / static_cast<double> (c.size());
    }

    bool bandAllowed (const GridBand& b) const
    {
        if (b.type == 0)
            return true;
        if (b.g == zeroGain)
            return false; // a band that does nothing is OFF
        return bandExcess (b.values(), maxBoostDb, problem.wideBoostsOnly()) <= boostTolerance
               && (b.type != 1 || ((b.g < zeroGain || b.q <= boostQTop) && b.q >= qBottom));
    }

    /** Whether band k as candidate keeps the whole EQ within what the rules allow. */
    bool sumHolds (int k, const GridBand& candidate, std::vector<float>& checkCurve) const
    {
        curveOf (candidate.values(), checkPhases, checkCurve);
        for (std::size_t j = 0; j < checkCurve.size(); ++j)
            if (sumCheck[j] - checkCurves[k][j] + checkCurve[j] > allowed[j] + boostTolerance)
                return false;
        std::vector<BandValues> all;
        for (int b = 0; b < PEQ_BAND_COUNT; ++b)
            all.push_back (b == k ? candidate.values() : bands[b].values());
        return centresHold (all);
    }

    /** Every boosting band's peak lies at its centre, which the check points may straddle: checked
        there exactly. */
    bool centresHold (const std::vector<BandValues>& all) const
    {
        const auto sections = sectionsOf (all);
        for (const auto& centre : all)
            if (centre.type != 0 && centre.gainDb > 0.0f
                && sumDb (sections, UnitPhase (centre.frequencyHz)) > problem.allowedAt (centre.frequencyHz) + boostTolerance)
                return false;
        return true;
    }

    void commit (int k, const GridBand& b, const std::vector<float>& fitCurve, const std::vector<float>& checkCurve)
    {
        fitCurves[k] = fitCurve;
        checkCurves[k] = checkCurve;
        bands[k] = b;
        // Summed afresh, in band order, so the sums never drift from the curves.
        std::fill (sumFit.begin(), sumFit.end(), 0.0);
        std::fill (sumCheck.begin(), sumCheck.end(), 0.0);
        for (int n = 0; n < PEQ_BAND_COUNT; ++n)
        {
            if (bands[n].type == 0)
                continue;
            for (std::size_t i = 0; i < sumFit.size(); ++i)
                sumFit[i] += fitCurves[n][i];
            for (std::size_t j = 0; j < sumCheck.size(); ++j)
                sumCheck[j] += checkCurves[n][j];
        }
    }

    /** Tries band k as candidate; keeps it when the loss drops below best and the rules hold. */
    bool tryBand (int k, const GridBand& candidate, double& best)
    {
        if (! bandAllowed (candidate))
            return false;
        curveOf (candidate.values(), fitPhases, scratchFit);
        const double l = lossWith (k, scratchFit);
        if (! (l < best - 1.0e-12))
            return false;
        if (! sumHolds (k, candidate, scratchCheck))
            return false;
        commit (k, candidate, scratchFit, scratchCheck);
        best = l;
        return true;
    }

    void switchOff (int k)
    {
        GridBand off = bands[k];
        off.type = 0;
        std::vector<float> zeroFit (fitPhases.size(), 0.0f), zeroCheck (checkPhases.size(), 0.0f);
        commit (k, off, zeroFit, zeroCheck);
    }

    //==============================================================================
    /** Candidate shapes for the first placement: each type, frequency and (for a peak) Q, as a cut and,
        where boosting is allowed, as a boost, so a dot product with the residual predicts the best gain. */
    struct Shape
    {
        GridBand band;
        std::vector<float> curve;
        double norm = 0.0;
        /** A boost's level at every shapeCheckStride-th check point, to know how far it may go. */
        std::vector<float> check;
    };
    static constexpr std::size_t shapeCheckStride = 3;

    void makeShapes (int shelfQ)
    {
        const int cut = zeroGain - 12, boost = zeroGain + 12;
        std::vector<UnitPhase> coarseChecks;
        for (std::size_t j = 0; j < checkPhases.size(); j += shapeCheckStride)
            coarseChecks.push_back (checkPhases[j]);
        auto add = [this, &coarseChecks] (GridBand b) {
            Shape s;
            s.band = b;
            curveOf (b.values(), fitPhases, s.curve);
            if (b.g > zeroGain)
                curveOf (b.values(), coarseChecks, s.check);
            for (float v : s.curve)
                s.norm += static_cast<double> (v) * v;
            if (s.norm > 1.0e-9)
                shapes.push_back (std::move (s));
        };
        const bool boosts = maxBoostDb > 0.0f;
        for (int f = cutLow; f <= cutHigh; f += 8)
            for (int q = qBottom; q <= qSteps; q += 15)
            {
                if (q <= cutQTop (f))
                    add ({ 1, f, cut, q });
                if (boosts && q <= boostQTop && f >= peqLow && f <= peqHigh)
                    add ({ 1, f, boost, q });
            }
        for (int type = 2; type <= 5; ++type)
            for (int f = lowFor (type); f <= highFor (type); f += 8)
            {
                add ({ type, f, cut, shelfQ });
                if (boosts)
                    add ({ type, f, boost, shelfQ });
            }
    }

    void currentResidual (std::vector<double>& r) const
    {
        r.resize (sumFit.size());
        for (std::size_t i = 0; i < r.size(); ++i)
            r[i] = residual (base[i], bridged[i], sumFit[i]);
    }

    void place()
    {
        makeShapes (bands[0].q);
        std::vector<double> r;
        for (int k = 0; k < count; ++k)
        {
            const double before = currentLoss();
            currentResidual (r);
            struct Scored { double gain; std::size_t index; double scale; };
            std::vector<Scored> scored;
            for (std::size_t s = 0; s < shapes.size(); ++s)
            {
                double dot = 0.0;
                const auto& c = shapes[s].curve;
                for (std::size_t i = 0; i < c.size(); ++i)
                    dot += r[i] * c[i];
                double scale = -dot / shapes[s].norm;
                if (! (scale > 0.0)) // the shape's own sign: cut shapes for peaks, boost shapes for dips
                    continue;
                // No deeper than the gain allows (shapes are 6 dB), no higher than the rules leave room for.
                scale = std::min (scale, shapes[s].band.g > zeroGain ? maxBoostDb / 6.0 : 2.5);
                for (std::size_t j = 0; j < shapes[s].check.size(); ++j)
                {
                    const float level = shapes[s].check[j];
                    if (level > 0.01f)
                        scale = std::min (scale, (allowed[j * shapeCheckStride] - sumCheck[j * shapeCheckStride]) / level);
                }
                if (scale > 1.0 / 12.0) // at least one gain step
                    scored.push_back ({ scale * (-2.0 * dot - scale * shapes[s].norm), s, scale });
            }
            const std::size_t keep = std::min<std::size_t> (12, scored.size());
            std::partial_sort (scored.begin(), scored.begin() + static_cast<std::ptrdiff_t> (keep), scored.end(),
                               [] (const Scored& a, const Scored& b) { return a.gain > b.gain || (a.gain == b.gain && a.index < b.index); });

            double best = before;
            for (std::size_t i = 0; i < keep; ++i)
            {
                GridBand b = shapes[scored[i].index].band;
                const int step = static_cast<int> (std::lround (scored[i].scale * (b.g - zeroGain)));
                b.g = std::clamp (zeroGain + step, 0, gainSteps);
                if (b.g > zeroGain) // 0.5 dB a position
                    b.g = std::min (b.g, zeroGain + static_cast<int> (std::floor (maxBoostDb * 2.0f + 1.0e-3f)));
                if (tryBand (k, b, best))
                    continue;
                // The rules may have refused it: a smaller boost may pass.
                while (b.g > zeroGain + 1)
                {
                    --b.g;
                    if (tryBand (k, b, best))
                        break;
                }
            }
            // Placing goes on while a band helps at all: one peak of many may be worth little alone, and
            // the pruning afterwards judges each band with the others moved around it.
            if (std::sqrt (before) - std::sqrt (best) < neededCurveGainDb)
            {
                switchOff (k);
                break; // nothing worth a band is left
            }
            refineBand (k);
        }
    }

    //==============================================================================
    /** The bands that are on, moved together on continuous values. */
    struct Continuous : Eigen::DenseFunctor<double>
    {
        struct Parameter { int band, what; double low, high; }; // what: 0 log2 frequency, 1 gain, 2 log2 Q

        Continuous (const Fitter& f, std::vector<BandValues> start, std::vector<Parameter> ps)
            : Eigen::DenseFunctor<double> (static_cast<int> (ps.size()),
                                           static_cast<int> (f.fitPhases.size() + f.checkPhases.size())),
              fitter (f), startBands (std::move (start)), parameters (std::move (ps))
        {
        }

        // Each parameter through a sine onto its bounds: the solver moves freely, the values never leave them.
        double valueOf (const Parameter& p, double u) const { return p.low + (p.high - p.low) * 0.5 * (1.0 + std::sin (u)); }
        double unbounded (const Parameter& p, double v) const
        {
            return std::asin (std::clamp (2.0 * (v - p.low) / (p.high - p.low) - 1.0, -1.0, 1.0));
        }

        std::vector<BandValues> bandsAt (const Eigen::VectorXd& x) const
        {
            auto out = startBands;
            for (std::size_t n = 0; n < parameters.size(); ++n)
            {
                const auto& p = parameters[n];
                const double v = valueOf (p, x[static_cast<Eigen::Index> (n)]);
                auto& b = out[static_cast<std::size_t> (p.band)];
                if (p.what == 0) b.frequencyHz = static_cast<float> (std::exp2 (v));
                if (p.what == 1) b.gainDb = static_cast<float> (v);
                if (p.what == 2) b.q = static_cast<float> (std::exp2 (v));
            }
            return out;
        }

        Eigen::VectorXd start() const
        {
            Eigen::VectorXd x (static_cast<Eigen::Index> (parameters.size()));
            for (std::size_t n = 0; n < parameters.size(); ++n)
            {
                const auto& p = parameters[n];
                const auto& b = startBands[static_cast<std::size_t> (p.band)];
                const double v = p.what == 0 ? std::log2 (b.frequencyHz) : p.what == 1 ? b.gainDb : std::log2 (b.q);
                x[static_cast<Eigen::Index> (n)] = unbounded (p, v);
            }
            return x;
        }

        void curves (const std::vector<BandValues>& bs, std::vector<std::vector<float>>& fit,
                     std::vector<std::vector<float>>& check) const
        {
            fit.resize (bs.size());
            check.resize (bs.size());
            for (std::size_t b = 0; b < bs.size(); ++b)
            {
                curveOf (bs[b], fitter.fitPhases, fit[b]);
                curveOf (bs[b], fitter.checkPhases, check[b]);
            }
        }

        void residuals (const std::vector<std::vector<float>>& fit, const std::vector<std::vector<float>>& check,
                        Eigen::VectorXd& out) const
        {
            const std::size_t n = fitter.fitPhases.size();
            const double scale = 1.0 / std::sqrt (static_cast<double> (n));
            for (std::size_t i = 0; i < n; ++i)
            {
                double eq = 0.0;
                for (const auto& c : fit)
                    eq += c[i];
                out[static_cast<Eigen::Index> (i)] = scale * residual (fitter.base[i], fitter.bridged[i], eq);
            }
            const double penaltyScale = penalty / std::sqrt (static_cast<double> (fitter.checkPhases.size()));
            for (std::size_t j = 0; j < fitter.checkPhases.size(); ++j)
            {
                double eq = 0.0;
                for (const auto& c : check)
                    eq += c[j];
                out[static_cast<Eigen::Index> (n + j)] = penaltyScale * std::max (0.0, eq - fitter.allowed[j]);
            }
        }

        int operator() (const Eigen::VectorXd& x, Eigen::VectorXd& out) const
        {
            std::vector<std::vector<float>> fit, check;
            curves (bandsAt (x), fit, check);
            residuals (fit, check, out);
            return 0;
        }

        /** Forward differences, one band's curves at a time. */
        int df (const Eigen::VectorXd& x, Eigen::MatrixXd& jacobian) const
        {
            const auto bs = bandsAt (x);
            std::vector<std::vector<float>> fit, check;
            curves (bs, fit, check);
            Eigen::VectorXd at (values()), moved (values());
            residuals (fit, check, at);
            for (std::size_t n = 0; n < parameters.size(); ++n)
            {
                const auto band = static_cast<std::size_t> (parameters[n].band);
                Eigen::VectorXd xs = x;
                xs[static_cast<Eigen::Index> (n)] += step;
                const auto shifted = bandsAt (xs);
                const auto keptFit = std::move (fit[band]);
                const auto keptCheck = std::move (check[band]);
                curveOf (shifted[band], fitter.fitPhases, fit[band]);
                curveOf (shifted[band], fitter.checkPhases, check[band]);
                residuals (fit, check, moved);
                jacobian.col (static_cast<Eigen::Index> (n)) = (moved - at) / step;
                fit[band] = keptFit;
                check[band] = keptCheck;
            }
            return 0;
        }

        static constexpr double penalty = 30.0;
        static constexpr double step = 1.0e-3;
        const Fitter& fitter;
        std::vector<BandValues> startBands;
        std::vector<Parameter> parameters;
    };

    /** Moves the placed bands together on continuous values, then back onto the grid; kept only when
        that lowers the loss within the rules. */
    void polish()
    {
        const Grid& t = grid();
        std::vector<BandValues> start;
        std::vector<Continuous::Parameter> parameters;
        for (int k = 0; k < PEQ_BAND_COUNT; ++k)
        {
            start.push_back (bands[k].values());
            if (bands[k].type == 0)
                continue;
            const bool shelf = isShelf (bands[k].type), boost = bands[k].g > zeroGain;
            const int fLow = boost && ! shelf ? peqLow : lowFor (bands[k].type);
            const int fHigh = boost && ! shelf ? peqHigh : highFor (bands[k].type);
            parameters.push_back ({ k, 0, std::log2 (t.frequency[fLow]), std::log2 (t.frequency[fHigh]) });
            parameters.push_back ({ k, 1, boost ? 0.0 : t.gain[0], boost ? maxBoostDb : 0.0 });
            if (! shelf)
                parameters.push_back ({ k, 2, std::log2 (t.q[qBottom]), std::log2 (boost ? t.q[boostQTop] : t.q[qSteps]) });
        }
        if (parameters.empty())
            return;

        Continuous functor (*this, start, parameters);
        Eigen::VectorXd x = functor.start();
        Eigen::LevenbergMarquardt<Continuous> solver (functor);
        solver.setMaxfev (60);
        solver.setXtol (1.0e-6);
        solver.setFtol (1.0e-8);
        solver.minimize (x);
        const auto moved = functor.bandsAt (x);

        // Back on the grid, each value at its nearest position.
        GridBand kept[PEQ_BAND_COUNT];
        std::copy (std::begin (bands), std::end (bands), std::begin (kept));
        const double before = currentLoss();
        for (int k = 0; k < PEQ_BAND_COUNT; ++k)
        {
            if (bands[k].type == 0)
                continue;
            GridBand b = bands[k];
            const auto& v = moved[static_cast<std::size_t> (k)];
            const bool shelf = isShelf (b.type);
            b.f = std::clamp (Grid::nearest (t.frequency, frequencySteps, v.frequencyHz, true), lowFor (b.type), highFor (b.type));
            b.g = Grid::nearest (t.gain, gainSteps, v.gainDb, false);
            if (kept[k].g < zeroGain)
                b.g = std::min (b.g, zeroGain - 1);
            else
                b.g = std::max (b.g, zeroGain + 1);
            if (! shelf)
            {
                b.q = Grid::nearest (t.q, qSteps, v.q, true);
                b.q = std::max (qBottom, std::min (b.q, b.g > zeroGain ? boostQTop : cutQTop (b.f)));
            }
            put (k, b);
        }
        // A boost rounded up may break the limits: smaller boosts until the sum holds.
        lowerBoostsUntilHeld();
        if (! wholeHolds() || ! (currentLoss() < before))
            for (int k = 0; k < PEQ_BAND_COUNT; ++k)
                put (k, kept[k]);
    }

    void lowerBoostsUntilHeld()
    {
        for (int guard = 0; guard < gainSteps * PEQ_BAND_COUNT && ! wholeHolds(); ++guard)
        {
            int largest = -1;
            for (int k = 0; k < PEQ_BAND_COUNT; ++k)
                if (bands[k].type != 0 && bands[k].g > zeroGain && (largest < 0 || bands[k].g > bands[largest].g))
                    largest = k;
            if (largest < 0)
                break;
            GridBand b = bands[largest];
            --b.g;
            if (b.g == zeroGain)
                b.type = 0;
            put (largest, b);
        }
    }

    /** Puts band k at b without asking the rules. */
    void put (int k, const GridBand& b)
    {
        std::vector<float> fit, check;
        curveOf (b.values(), fitPhases, fit);
        curveOf (b.values(), checkPhases, check);
        commit (k, b, fit, check);
    }

    bool wholeHolds() const
    {
        for (std::size_t j = 0; j < sumCheck.size(); ++j)
            if (sumCheck[j] > allowed[j] + boostTolerance)
                return false;
        std::vector<BandValues> all;
        for (const auto& b : bands)
        {
            if (! bandAllowed (b))
                return false;
            all.push_back (b.values());
        }
        return centresHold (all);
    }

    //==============================================================================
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
            const int fLow = lowFor (start.type), fHigh = highFor (start.type);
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
            // Switching a band off may break the limits where it cut under another band's boost.
            GridBand off = bands[k];
            off.type = 0;
            if (std::sqrt (without) - std::sqrt (with) < neededGain && sumHolds (k, off, scratchCheck))
                switchOff (k);
        }
    }

    const FitProblem& problem;
    const int count;
    const float maxBoostDb;
    const std::vector<double>& base;
    const std::vector<double>& bridged;
    const std::vector<float>& allowed;
    const int boostQTop; // the highest Q position a boosting peak may take
    /** On a loudspeaker no peak is wider than the range: a band over all of it is a level change, the
        output gain's job (a Q 0.23 band of +0.5 dB across a tweeter's 3 octaves, say). */
    const int qBottom;
    static int widestQFor (FrequencyRange range)
    {
        const double octaves = std::log2 (std::max (1.0001, static_cast<double> (range.highHz) / std::max (1.0f, range.lowHz)));
        const double q = 1.0 / (2.0 * std::sinh (octaves * std::log (2.0) / 2.0)); // bandwidth in octaves -> Q
        int p = 0;
        while (p < qSteps && grid().q[p] < q)
            ++p;
        return std::min (p, grid().widestBoostQPosition);
    }
    const double neededGain;
    int peqLow = 0, peqHigh = frequencySteps, cutLow = 0, cutHigh = frequencySteps, shelfLow = 0, shelfHigh = frequencySteps;
    int lowShelfHigh = frequencySteps, highShelfLow = 0;
    std::vector<UnitPhase> fitPhases, checkPhases;
    GridBand bands[PEQ_BAND_COUNT];
    std::vector<float> fitCurves[PEQ_BAND_COUNT], checkCurves[PEQ_BAND_COUNT];
    std::vector<double> sumFit, sumCheck;
    std::vector<Shape> shapes;
    std::vector<float> scratchFit, scratchCheck;
};


std::string signedFixed (float v, int decimals)
{
    return (v > 0.0f ? "+" : "") + fixed (v, decimals);
}

int octaveCount (float lowHz, float highHz, int perOctave)
{
    return static_cast<int> (std::lround (std::log2 (highHz / lowHz) * perOctave)) + 1;
}
} // namespace

float bandLevelDb (const BandValues& band, const UnitPhase& phase)
{
    if (band.type == 0)
        return 0.0f;
    BiquadSection s;
    if (! peq_section (band.type, band.frequencyHz, band.gainDb, band.q, s))
        return 0.0f;
    return sectionDb (s, phase);
}

FitProblem::FitProblem (const Measurement& measurement, const ChannelDsp& dsp, const Target& target, FrequencyRange range,
                        float maxBoost, std::optional<FrequencyRange> cutting)
    : fitted (range), cuts (range), maxBoostDb (maxBoost), offsetDb (levelOffsetDb (measurement, target, range)),
      crossover (dsp), checkHz (logSpaced (20.0f, 20000.0f, octaveCount (20.0f, 20000.0f, checksPerOctave)))
{
    if (cutting.has_value())
    {
        // Beyond the range only what rises above the target counts: the cut range ends a sixth of an
        // octave past the outermost such point, so a roll-off that never rises costs no points.
        const FrequencyRange wide { std::min (range.lowHz, cutting->lowHz), std::max (range.highHz, cutting->highHz) };
        const float margin = std::exp2 (1.0f / 6.0f);
        for (float f : logSpaced (wide.lowHz, wide.highHz, std::max (2, octaveCount (wide.lowHz, wide.highHz, pointsPerOctave))))
            if ((f < range.lowHz || f > range.highHz) && measurement.levelAt (f) + offsetDb - target.levelAt (f) > 0.0f)
            {
                cuts.lowHz = std::min (cuts.lowHz, std::max (wide.lowHz, f / margin));
                cuts.highHz = std::max (cuts.highHz, std::min (wide.highHz, f * margin));
            }
    }
    hz = logSpaced (cuts.lowHz, cuts.highHz, std::clamp (octaveCount (cuts.lowHz, cuts.highHz, pointsPerOctave), 33, 321));

    // Each dip against the lower of the highest levels within an octave either side (a comb's first notch
    // is an octave wide, so a smoothing would hide it). A narrow one (under a third of an octave at half
    // its depth) or a deep one (over 10 dB) is a null no EQ fills: bridged. A broad one is what is missing
    // over a band: raised. A null, or any dip of 6 dB or more (a comb's notch), keeps the bands' sum
    // under nullBoostDb.
    const auto smooth = smoothedDb (measurement, hz, 1.0f);
    std::vector<float> level;
    for (float f : hz)
        level.push_back (measurement.levelAt (f));
    std::vector<FrequencyRange> bridgeSpans;
    if (! measurement.empty())
    {
        constexpr int perOctave = 48;
        const float low = std::max (measurement.lowestHz(), range.lowHz / 2.0f);
        const float high = std::min (measurement.highestHz(), range.highHz * 2.0f);
        const auto at = logSpaced (low, high, std::max (2, octaveCount (low, high, perOctave)));
        std::vector<float> db;
        for (float f : at)
            db.push_back (measurement.levelAt (f));
        const int n = static_cast<int> (at.size());
        const auto u = [] (int i) { return static_cast<std::size_t> (i); };
        for (int i = 1; i + 1 < n; ++i)
        {
            if (at[u (i)] < range.lowHz || at[u (i)] > range.highHz || ! (db[u (i)] <= db[u (i - 1)] && db[u (i)] < db[u (i + 1)]))
                continue;
            const float left = *std::max_element (db.begin() + std::max (0, i - perOctave), db.begin() + i);
            const float right = *std::max_element (db.begin() + i + 1, db.begin() + std::min (n, i + perOctave + 1));
            const float depth = std::min (left, right) - db[u (i)];
            if (depth < 1.0f)
                continue;
            int from = i, to = i;
            while (from > 0 && db[u (from - 1)] < db[u (i)] + depth / 2.0f)
                --from;
            while (to + 1 < n && db[u (to + 1)] < db[u (i)] + depth / 2.0f)
                ++to;
            const bool narrow = std::log2 (at[u (to)] / at[u (from)]) < 1.0f / 3.0f || depth > 10.0f;
            const float margin = std::exp2 (0.5f / perOctave);
            if (narrow || depth >= 6.0f)
                nullSpans.push_back ({ at[u (from)] / margin, at[u (to)] * margin });
            if (narrow)
            {
                int a = from, b = to; // the whole dip, up to where it is within 1 dB of its edges
                while (a > 0 && db[u (a - 1)] < std::min (left, right) - 1.0f && db[u (a - 1)] >= db[u (a)])
                    --a;
                while (b + 1 < n && db[u (b + 1)] < std::min (left, right) - 1.0f && db[u (b + 1)] >= db[u (b)])
                    ++b;
                bridgeSpans.push_back ({ at[u (a)] / margin, at[u (b)] * margin });
            }
        }
    }
    std::vector<bool> bridge (hz.size(), false);
    for (std::size_t i = 0; i < hz.size(); ++i)
        for (const auto& span : bridgeSpans)
            bridge[i] = bridge[i] || (hz[i] >= span.lowHz && hz[i] <= span.highHz);

    for (std::size_t i = 0; i < hz.size(); ++i)
    {
        const float f = hz[i];
        if (f < range.lowHz || f > range.highHz)
        {
            // Beyond the range only the driver's own peaks count, against the target without the slope
            // (the roll-off into a slope is the crossover's). A cut there costs what it takes below the
            // peak's top at the target, or below the level where nothing rose: else a deep cut beside
            // the range would be free, and its skirt would do the work of bands inside it.
            const double base = level[i] + static_cast<double> (offsetDb) - target.levelAt (f);
            baseDb.push_back (base);
            bridgedDb.push_back (std::max (base, 0.0));
            continue;
        }
        const double rest = static_cast<double> (offsetDb) + xoverShapeDb (dsp, UnitPhase (f)) - target.levelAt (f);
        baseDb.push_back (level[i] + rest);
        bridgedDb.push_back ((bridge[i] ? std::max (level[i], smooth[i]) : level[i]) + rest);
    }

    // Where the allowance steps down (the range's ends, the pass band's edges, the top octave, the nulls),
    // checked just outside too.
    const auto band = passBand (dsp);
    std::vector<float> edges { range.lowHz, range.highHz, band.lowHz, band.highHz, topOctaveHz };
    for (const auto& n : nullSpans)
        edges.insert (edges.end(), { n.lowHz, n.highHz });
    for (float edge : edges)
        for (float f : { edge * 0.9995f, edge * 1.0005f })
            if (f > 20.0f && f < 20000.0f)
                checkHz.push_back (f);
    std::sort (checkHz.begin(), checkHz.end());
    for (float f : checkHz)
        allowedDb.push_back (allowedAt (f));
}

FitProblem FitProblem::forCurve (const std::function<double (float)>& curveDb)
{
    FitProblem p;
    p.fitted = { 20.0f, 20000.0f };
    p.cuts = p.fitted;
    // As large as a band takes: the file's boosts are the user's choice.
    p.maxBoostDb = 15.0f;
    p.wideBoosts = false;
    p.curve = curveDb;
    p.hz = logSpaced (20.0f, 20000.0f, octaveCount (20.0f, 20000.0f, pointsPerOctave));
    p.checkHz = logSpaced (20.0f, 20000.0f, octaveCount (20.0f, 20000.0f, checksPerOctave));
    for (float f : p.hz)
    {
        p.baseDb.push_back (-curveDb (f));
        p.bridgedDb.push_back (-curveDb (f));
    }
    for (float f : p.checkHz)
        p.allowedDb.push_back (p.allowedAt (f));
    return p;
}

float FitProblem::allowedAt (float frequencyHz) const
{
    if (curve)
        return curve (frequencyHz) > 0.0 ? PEQ_BAND_COUNT * maxBoostDb : skirtDb;
    constexpr float slopeDb = 3.0f;
    const bool inRange = frequencyHz >= fitted.lowHz && frequencyHz <= fitted.highHz;
    if (! inRange || xoverShapeDb (crossover, UnitPhase (frequencyHz)) <= -slopeDb)
        return skirtDb;
    float allowed = std::max (maxBoostDb, skirtDb);
    if (frequencyHz > topOctaveHz)
        allowed = std::min (allowed, std::max (topOctaveBoostDb, skirtDb));
    for (const auto& n : nullSpans)
        if (frequencyHz >= n.lowHz && frequencyHz <= n.highHz)
            allowed = std::min (allowed, std::max (nullBoostDb, skirtDb));
    return allowed;
}

double FitProblem::loss (const std::vector<BandValues>& bands) const
{
    const auto sections = sectionsOf (bands);
    double squares = 0.0;
    for (std::size_t i = 0; i < hz.size(); ++i)
    {
        const double r = residual (baseDb[i], bridgedDb[i], sumDb (sections, UnitPhase (hz[i])));
        squares += r * r;
    }
    return squares / static_cast<double> (hz.size());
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

float FitProblem::boostExcess (const std::vector<BandValues>& bands) const
{
    const auto sections = sectionsOf (bands);
    auto checks = logSpaced (20.0f, 20000.0f, 4000);
    float excess = -1.0e9f;
    for (const auto& b : bands)
    {
        excess = std::max (excess, bandExcess (b, maxBoostDb, wideBoosts));
        if (b.type != 0)
            checks.push_back (b.frequencyHz);
    }
    for (float f : checks)
        excess = std::max (excess, sumDb (sections, UnitPhase (f)) - allowedAt (f));
    return excess;
}

FitResult fitChannel (const Measurement& measurement, const Cchannel& channel, const FitOptions& options)
{
    FitResult result;
    const ChannelDsp dsp = channelDsp (channel);
    result.rangeGiven = options.range.has_value();
    if (options.range.has_value())
    {
        result.range = *options.range;
        if (! measurement.empty())
        {
            result.range.lowHz = std::max (result.range.lowHz, measurement.lowestHz());
            result.range.highHz = std::min (result.range.highHz, measurement.highestHz());
        }
    }
    else
    {
        const auto reach = loudspeakerReach (measurement, dsp, options.target);
        result.range = reach.playing;
        result.cutRange = reach.cutting;
    }
    if (result.rangeGiven)
        result.cutRange = result.range;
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
        if (options.range.has_value())
            result.error = "the range " + fixed (options.range->lowHz, 0) + "-" + fixed (options.range->highHz, 0)
                           + " Hz leaves less than a third of an octave inside the measurement";
        else
            result.error = "the loudspeaker plays less than a third of an octave inside the crossover's pass band "
                           "and the measurement";
        return result;
    }

    const FitProblem problem (measurement, dsp, options.target, result.range, options.maxBoostDb, result.cutRange);
    result.levelOffsetDb = problem.levelOffset();
    result.before = deviation (measurement, options.target, dsp, result.range);

    Fitter fitter (problem, options.bands, &channel);
    fitter.run();

    ChannelDsp fitted = dsp;
    std::vector<BandValues> eq;
    for (int b = 0; b < PEQ_BAND_COUNT; ++b)
    {
        FitBand& out = result.bands[static_cast<std::size_t> (b)];
        out = fitBandOf (fitter.band (b));
        if (! peq_section (out.type, out.values.frequencyHz, out.values.gainDb, out.values.q, fitted.peq[b]))
            fitted.peq[b] = identity_section();
        eq.push_back (out.values);
    }
    result.after = deviation (measurement, options.target, fitted, result.range);
    const auto sections = sectionsOf (eq);
    result.eqLowestDb = 1.0e9f;
    result.eqHighestDb = -1.0e9f;
    for (float f : logSpaced (20.0f, 20000.0f, 2000))
    {
        const float level = sumDb (sections, UnitPhase (f));
        result.eqLowestDb = std::min (result.eqLowestDb, level);
        result.eqHighestDb = std::max (result.eqHighestDb, level);
    }
    result.ok = true;
    return result;
}

CurveFit fitCurve (const std::function<double (float)>& curveDb, const std::vector<BandValues>& start)
{
    const auto problem = FitProblem::forCurve (curveDb);
    // More bands than the channel has: the one whose loss costs least left out, one at a time; the
    // stages then move the rest to make up for it.
    std::vector<BandValues> kept = start;
    if (kept.size() > PEQ_BAND_COUNT)
    {
        std::vector<UnitPhase> phases;
        for (float f : problem.points())
            phases.emplace_back (f);
        std::vector<std::vector<float>> curves (kept.size());
        std::vector<double> sum (phases.size(), 0.0);
        for (std::size_t k = 0; k < kept.size(); ++k)
        {
            curveOf (kept[k], phases, curves[k]);
            for (std::size_t i = 0; i < phases.size(); ++i)
                sum[i] += curves[k][i];
        }
        while (kept.size() > PEQ_BAND_COUNT)
        {
            std::size_t weakest = 0;
            double lowest = -1.0;
            for (std::size_t k = 0; k < kept.size(); ++k)
            {
                double squares = 0.0;
                for (std::size_t i = 0; i < phases.size(); ++i)
                {
                    const double r = sum[i] - curves[k][i] + problem.base()[i];
                    squares += r * r;
                }
                if (lowest < 0.0 || squares < lowest)
                {
                    lowest = squares;
                    weakest = k;
                }
            }
            for (std::size_t i = 0; i < phases.size(); ++i)
                sum[i] -= curves[weakest][i];
            kept.erase (kept.begin() + static_cast<std::ptrdiff_t> (weakest));
            curves.erase (curves.begin() + static_cast<std::ptrdiff_t> (weakest));
        }
    }
    // From the file's own bands and from nothing: the first keeps what the file meant, the second finds
    // shapes the file's bands, fewer than given, cannot.
    Fitter fromStart (problem, PEQ_BAND_COUNT, nullptr);
    fromStart.runFrom (kept);
    Fitter fresh (problem, PEQ_BAND_COUNT, nullptr);
    fresh.run();
    const Fitter& best = fresh.loss() < fromStart.loss() ? fresh : fromStart;

    CurveFit out;
    std::vector<BandValues> eq;
    for (int b = 0; b < PEQ_BAND_COUNT; ++b)
    {
        FitBand& f = out.bands[static_cast<std::size_t> (b)];
        f = fitBandOf (best.band (b));
        eq.push_back (f.values);
    }
    const auto sections = sectionsOf (eq);
    double squares = 0.0;
    for (std::size_t i = 0; i < problem.points().size(); ++i)
    {
        const double r = sumDb (sections, UnitPhase (problem.points()[i])) + problem.base()[i];
        squares += r * r;
        out.maxDb = std::max (out.maxDb, std::fabs (r));
    }
    out.rmsDb = std::sqrt (squares / static_cast<double> (problem.points().size()));
    return out;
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
        band.setType (f.type);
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
    lines.push_back ("Channel " + std::string (channelIndex == 0 ? "A" : "B") + ", range " + fixed (result.range.lowHz, 0)
                     + "-" + fixed (result.range.highHz, 0) + " Hz ("
                     + (result.rangeGiven ? "as given" : "where the loudspeaker plays") + "), measurement levelled by "
                     + fixed (result.levelOffsetDb, 1) + " dB");
    for (std::size_t b = 0; b < result.bands.size(); ++b)
    {
        const FitBand& f = result.bands[b];
        std::string line = "Band " + std::to_string (b + 1) + ": " + typeNames[f.type];
        if (f.type != 0)
            line += " " + fixed (f.values.frequencyHz, 1) + " Hz " + signedFixed (f.values.gainDb, 1) + " dB"
                    + (f.type == 1 ? " Q " + fixed (f.values.q, 2) : std::string());
        lines.push_back (line);
    }
    lines.push_back ("EQ over 20 Hz-20 kHz: lowest " + signedFixed (result.eqLowestDb, 1) + " dB, highest "
                     + signedFixed (result.eqHighestDb, 1) + " dB");
    lines.push_back ("Deviation before: RMS " + fixed (result.before.rmsDb, 2) + " dB, largest "
                     + fixed (result.before.maxDb, 2) + " dB");
    lines.push_back ("Deviation after: RMS " + fixed (result.after.rmsDb, 2) + " dB, largest "
                     + fixed (result.after.maxDb, 2) + " dB");
    return lines;
}
} // namespace measure
