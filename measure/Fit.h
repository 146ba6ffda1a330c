// Fitting a channel's eight PEQ bands so the predicted response meets the target, on the parameters' own
// positions (what the amplifier runs), never fitted continuously and rounded afterwards.
//
// The rules a loudspeaker can take:
// - the measurement is levelled once (levelOffsetDb, a median), so a band that moves the whole response
//   up or down costs what it moves; output gain is not the fit's;
// - the range is where the loudspeaker plays (loudspeakerReach) unless one is given; peaks are cut beyond
//   it too, into the crossover's slopes, while the loudspeaker with its crossover is within 20 dB of its
//   level (the driver's own peaks there against the target; its roll-off is not chased);
// - peaks are cut on the measurement as given; for boosting, narrow dips and nulls (narrower than a third
//   of an octave at half their depth, or deeper than 10 dB) are bridged (the larger of the measurement and
//   its 1-octave smoothing), broad dips are raised; boosting bands stay an octave wide or wider;
// - no band and the bands' sum at no frequency from 20 Hz to 20 kHz boost more than maxBoostDb, nor more
//   than nullBoostDb in a null or comb notch, nor more than topOctaveBoostDb above 10 kHz, and not outside
//   the range or where the crossover takes away 3 dB or more (beyond a skirt of skirtDb);
// - above the modal region no cut is narrower than Q 5 (comb peaks move with the microphone); no shelf
//   stands for a level change (its corner an octave inside the range) and no boosting shelf starts in the
//   top octave; a band stays only if it lowers the RMS deviation by 0.1 dB.
#pragma once

#include "Prediction.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Cchannel;

namespace measure
{
/** The values a PEQ band's parameters take at each coarse position, from the parameters themselves:
    the grid both the fit and the placing of an EQ file's filters search. */
struct BandGrid
{
    static constexpr int frequencySteps = 600, gainSteps = 60, qSteps = 100;
    float frequency[frequencySteps + 1];
    float gain[gainSteps + 1];
    float q[qSteps + 1];

    BandGrid();
    /** The position whose value lies nearest (on a log axis for frequency and Q); values rise. */
    static int nearest (const float* values, int steps, float v, bool logAxis);
    /** The one grid, made once. */
    static const BandGrid& get();
};

struct FitOptions
{
    Target target;
    /** The range fitted; without one, where the loudspeaker plays (playingRange). Clipped to the measured
        span. */
    std::optional<FrequencyRange> range;
    /** Bands 1..bands are fitted; the others are switched OFF. 1..8. */
    int bands = PEQ_BAND_COUNT;
    /** No band, and the whole EQ at no frequency, boosts more than this over 0 dB. 0..15 dB (0: cut only). */
    float maxBoostDb = 6.0f;
};

/** One PEQ band as values (a continuous optimiser's view, or the grid's values). type as the band's
    type index: 0 OFF, 1 PEQ, 2 LS6, 3 LS12, 4 HS6, 5 HS12. */
struct BandValues
{
    int type = 0;
    float frequencyHz = 1000.0f, gainDb = 0.0f, q = 1.0f;
};

/** Outside the range and where the crossover takes away 3 dB or more, the bands' sum may rise no higher than
    this: a boost's far skirt, never a boost of its own. */
constexpr float skirtDb = 0.5f;

/** A boosting peak band is never narrower than an octave: a boost fills what is missing over a band,
    never a null. */
constexpr float widestBoostQ = 1.42f;

/** In a measured null or comb notch the bands' sum rises no higher than this, however many overlap. */
constexpr float nullBoostDb = 2.0f;
/** Above topOctaveHz only a broad shortfall is raised, and by no more than this. */
constexpr float topOctaveBoostDb = 3.0f, topOctaveHz = 10000.0f;
/** Above the modal region a cut is no narrower than this Q. */
constexpr float narrowestCutQ = 5.0f, modalRegionHz = 300.0f;

/** The fit's fixed data and its rules, shared by the fit and by anyone checking it. */
class FitProblem
{
public:
    /** cutting: where peaks are cut (the range when not given, or when narrower). */
    FitProblem (const Measurement& measurement, const ChannelDsp& dsp, const Target& target, FrequencyRange range,
                float maxBoostDb, std::optional<FrequencyRange> cutting = std::nullopt);

    /** A curve to reproduce as it is over 20 Hz - 20 kHz (an EQ file's response): the bands' sum against the
        curve, no level offset, no bridging; boosts as large as the bands take and as narrow as they come, but
        the sum may rise above 0 dB (beyond skirtDb) only where the curve itself does. */
    static FitProblem forCurve (const std::function<double (float)>& curveDb);

    /** Mean squared deviation in dB over points(): above the target the measurement as given counts, below
        it the bridged one; between the two nothing counts (a narrow dip is not chased). */
    double loss (const std::vector<BandValues>& bands) const;
    /** The bands' summed level in dB at its highest over 20 Hz - 20 kHz (and at every band's centre). */
    float largestBoost (const std::vector<BandValues>& bands) const;
    /** How far the bands' sum rises above what the rules allow anywhere from 20 Hz to 20 kHz (maxBoost
        inside the range where the crossover passes, 0 dB elsewhere); 0 or less when they hold. Also counts
        a band boosting more than maxBoost or narrower than widestBoostQ. */
    float boostExcess (const std::vector<BandValues>& bands) const;

    const std::vector<float>& points() const noexcept { return hz; }
    /** Deviation before any band, at the fixed level: measurement + crossover - target, at points(). */
    const std::vector<double>& base() const noexcept { return baseDb; }
    /** The same with the measurement bridged over narrow dips (never below base()). */
    const std::vector<double>& bridged() const noexcept { return bridgedDb; }
    /** Where the sums are checked, and how far the sum may rise there. */
    const std::vector<float>& checkPoints() const noexcept { return checkHz; }
    const std::vector<float>& allowedBoost() const noexcept { return allowedDb; }
    FrequencyRange range() const noexcept { return fitted; }
    /** Where peaks are cut: the range, widened into the crossover's slopes for a measured loudspeaker. */
    FrequencyRange cutRange() const noexcept { return cuts; }
    /** The measured nulls and notches (each as the span below half its depth), where the sum stays under
        nullBoostDb. */
    const std::vector<FrequencyRange>& nulls() const noexcept { return nullSpans; }
    float maxBoost() const noexcept { return maxBoostDb; }
    /** How far the bands' sum may rise at a frequency. */
    float allowedAt (float frequencyHz) const;
    float levelOffset() const noexcept { return offsetDb; }
    /** Whether a boosting peak must be an octave wide or wider (a loudspeaker's fit; not a curve's). */
    bool wideBoostsOnly() const noexcept { return wideBoosts; }

    static constexpr int pointsPerOctave = 32;
    static constexpr int checksPerOctave = 48;

private:
    FitProblem() = default;
    FrequencyRange fitted, cuts;
    std::vector<FrequencyRange> nullSpans;
    float maxBoostDb = 0.0f, offsetDb = 0.0f;
    bool wideBoosts = true;
    std::function<double (float)> curve; // set for a curve to reproduce
    ChannelDsp crossover;
    std::vector<float> hz, checkHz, allowedDb;
    std::vector<double> baseDb, bridgedDb;
};

/** A band's level in dB at a precomputed frequency (0 for OFF or an unknown type). */
float bandLevelDb (const BandValues& band, const UnitPhase& phase);

/** One fitted band on the parameters' coarse positions: frequency 0..600, gain 0..60 (0.5 dB steps),
    Q 0..100. A band the fit does not need has type 0 and keeps the channel's values. */
struct FitBand
{
    int type = 0;
    int frequencyPosition = 0, gainPosition = 30, qPosition = 0;
    BandValues values;
};

struct FitResult
{
    bool ok = false;
    std::string error;
    /** The range fitted, and whether it was given (else where the loudspeaker plays). */
    FrequencyRange range;
    bool rangeGiven = false;
    /** Where peaks were cut: the range widened into the crossover's slopes (the range when given). */
    FrequencyRange cutRange;
    float levelOffsetDb = 0.0f;
    std::array<FitBand, PEQ_BAND_COUNT> bands;
    /** With the channel's bands as they were, and with the fitted ones, at the same fixed level. */
    Deviation before, after;
    /** The fitted EQ's lowest and highest level over 20 Hz - 20 kHz. */
    float eqLowestDb = 0.0f, eqHighestDb = 0.0f;
};

/** Eight bands reproducing a curve (FitProblem::forCurve), started from the given bands as well as from
    nothing, whichever ends closer; rmsDb and maxDb over FitProblem's points. */
struct CurveFit
{
    std::array<FitBand, PEQ_BAND_COUNT> bands;
    double rmsDb = 0.0, maxDb = 0.0;
};
CurveFit fitCurve (const std::function<double (float)>& curveDb, const std::vector<BandValues>& start);

/** Fits the channel's PEQ bands to the measurement; the channel is not changed. Deterministic: the same
    input gives the same result to the bit. */
FitResult fitChannel (const Measurement& measurement, const Cchannel& channel, const FitOptions& options);

/** Writes a result's bands into the channel (positions only, as knobs would); returns the bands
    (0..7) whose values changed, so an online editor sends only those. */
std::vector<int> applyFit (const FitResult& result, Cchannel& channel);

/** Lines for a summary: the range and offset, every band, the EQ's extremes, the deviations before and
    after. */
std::vector<std::string> fitSummary (const FitResult& result, int channelIndex);
} // namespace measure
