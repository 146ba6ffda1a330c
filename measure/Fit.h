// Fitting a channel's eight PEQ bands so the predicted response meets the target, on the parameters' own
// positions (what the amplifier runs), never fitted continuously and rounded afterwards.
#pragma once

#include "Prediction.h"

#include <array>
#include <string>
#include <vector>

class Cchannel;

namespace measure
{
struct FitOptions
{
    Target target;
    /** Clipped to the measured span and the crossover's pass band before fitting. */
    FrequencyRange range;
    /** Bands 1..bands are fitted; the others are switched OFF. 1..8. */
    int bands = PEQ_BAND_COUNT;
    /** No band, and the whole EQ at no frequency, boosts more than this. 0..15 dB. */
    float maxBoostDb = 6.0f;
};

/** One PEQ band as values (a continuous optimiser's view, or the grid's values). type as the band's
    type index: 0 OFF, 1 PEQ, 2 LS6, 3 LS12, 4 HS6, 5 HS12. */
struct BandValues
{
    int type = 0;
    float frequencyHz = 1000.0f, gainDb = 0.0f, q = 1.0f;
};

/** The fit's loss: the mean squared deviation in dB of the prediction (measurement, crossover, output
    gain and the bands) from the target over log-spaced points, after levelling (its mean removed). */
class FitProblem
{
public:
    FitProblem (const Measurement& measurement, const ChannelDsp& dsp, const Target& target, FrequencyRange range);

    double loss (const std::vector<BandValues>& bands) const;
    /** The bands' summed level in dB at its highest over 20 Hz - 20 kHz (and at every band's centre). */
    float largestBoost (const std::vector<BandValues>& bands) const;

    const std::vector<float>& points() const noexcept { return hz; }
    /** Deviation before any band: measurement + crossover + gain - target, in dB, at points(). */
    const std::vector<double>& base() const noexcept { return baseDb; }

    static constexpr int pointCount = 320;

private:
    std::vector<float> hz;
    std::vector<UnitPhase> phases;
    std::vector<double> baseDb;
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
    FrequencyRange range;
    float levelOffsetDb = 0.0f;
    std::array<FitBand, PEQ_BAND_COUNT> bands;
    /** With the channel's bands as they were, and with the fitted ones. */
    Deviation before, after;
};

/** Fits the channel's PEQ bands to the measurement; the channel is not changed. Deterministic: the same
    input gives the same result to the bit. */
FitResult fitChannel (const Measurement& measurement, const Cchannel& channel, const FitOptions& options);

/** Writes a result's bands into the channel (positions only, as knobs would); returns the bands
    (0..7) whose values changed, so an online editor sends only those. */
std::vector<int> applyFit (const FitResult& result, Cchannel& channel);

/** Lines for a summary: the range and offset, every band, the deviations before and after. */
std::vector<std::string> fitSummary (const FitResult& result, int channelIndex);
} // namespace measure
