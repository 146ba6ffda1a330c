// The fit as a sound engineer would check it: on loudspeakers and rooms built here from known filters,
// ripple and noise, against a continuous fit under the same rules; the rules themselves (boost limit,
// range, crossover slopes, no whole-band cut, nulls left alone, cut-only); and the files that showed
// the faults.
#include "SyntheticMeasurements.h"
#include "TestHelpers.h"

#include "measure/Align.h"
#include "measure/Fit.h"
#include "presets/PresetText.h"
#include "tools/PresetCommands.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;
using namespace measure;
using namespace synthetic_measurements;

namespace
{
// The folder is joined on by literal concatenation, so TESSARO_TEST_DATA has to be defined as a
// quoted string, without a trailing slash.
std::string dataFile (const char* name)
{
    return std::string (TESSARO_TEST_DATA "/measurements/") + name;
}

/** Continuous reference under the fit's own rules (FitProblem's loss and boostExcess): coordinate steps on
    float values (log frequency and Q), halving down to tiny steps. It starts where it is told and keeps
    whatever lowers the loss while every rule holds. */
std::vector<BandValues> continuousFit (const FitProblem& problem, std::vector<BandValues> bands)
{
    const float maxBoost = problem.maxBoost();
    double best = problem.loss (bands);
    // Steps go 0.25, 0.125 and so on down to about 0.00024. Each size is repeated until a full
    // pass over the bands changes nothing, and only then halved.
    for (double h = 0.25; h > 2.0e-4; h /= 2.0)
        for (bool improved = true; improved;)
        {
            improved = false;
            for (auto& b : bands)
            {
                if (b.type == 0)
                    continue;
                for (int param = 0; param < 3; ++param)
                    for (double sign : { -1.0, 1.0 })
                    {
                        const BandValues kept = b;
                        // Frequency and Q move by a factor and gain by an amount: with h at 0.25,
                        // 1000 Hz tries about 779 and 1284 Hz, and the gain tries 2 dB either way.
                        // The clamps keep each trial within the limits, so a step against a limit
                        // changes nothing and is rejected below.
                        if (param == 0) b.frequencyHz = std::clamp (static_cast<float> (b.frequencyHz * std::exp (sign * h)), 20.0f, 20000.0f);
                        if (param == 1) b.gainDb = std::clamp (static_cast<float> (b.gainDb + sign * 8.0 * h), -15.0f, maxBoost);
                        if (param == 2) b.q = std::clamp (static_cast<float> (b.q * std::exp (sign * h)), 0.1f, 10.0f);
                        const double l = problem.loss (bands);
                        // The trial was written into bands through the reference b, so both calls
                        // see it. The small margin keeps rounding noise from counting as progress,
                        // which could otherwise keep the inner loop running. A trial that lowers
                        // the loss but breaks the boost rule is undone like one that does not
                        // help.
                        if (l < best - 1.0e-9 && problem.boostExcess (bands) <= 1.0e-3f)
                        {
                            best = l;
                            improved = true;
                        }
                        else
                            b = kept;
                    }
            }
        }
    return bands;
}

// Drops the bands that are off, so positions in the returned list are not band numbers. Code that
// needs the band number must read result.bands itself.
std::vector<BandValues> valuesOf (const FitResult& result)
{
    std::vector<BandValues> out;
    for (const auto& b : result.bands)
        if (b.type != 0)
            out.push_back (b.values);
    return out;
}

// Bands in series multiply, so their levels in dB add. The crossover and the output gain are not
// part of this sum.
double eqDb (const std::vector<BandValues>& bands, float f)
{
    double sum = 0.0;
    for (const auto& b : bands)
        sum += bandLevelDb (b, UnitPhase (f));
    return sum;
}

/** The EQ's mean over the range: a whole-band cut shows as a large negative mean. */
double eqMeanOverRange (const std::vector<BandValues>& bands, FrequencyRange range)
{
    const auto points = logSpaced (range.lowHz, range.highHz, 200);
    double sum = 0.0;
    for (float f : points)
        sum += eqDb (bands, f);
    return sum / static_cast<double> (points.size());
}

// Complements the mean: a deep cut over a small part of the range pulls the mean down but hardly
// moves the median, while a cut over the whole range moves both.
double eqMedianOverRange (const std::vector<BandValues>& bands, FrequencyRange range)
{
    std::vector<double> levels;
    for (float f : logSpaced (range.lowHz, range.highHz, 201))
        levels.push_back (eqDb (bands, f));
    // With 201 points, index 100 has 100 values on either side, so it is the median without
    // averaging two values. The count and the two uses of 100 must change together.
    std::nth_element (levels.begin(), levels.begin() + 100, levels.end());
    return levels[100];
}

struct Deviations
{
    std::vector<BandValues> filters; // what the loudspeaker or room does, off the grid
    double noiseDb = 0.0;
    std::function<double (double)> extra; // roll-offs and steps
};

// The random generator lives inside the call, so the same seed gives the same measurement within
// one build. The standard does not fix the output of normal_distribution, so another standard
// library may give other noise, and tolerances in the tests have to allow for that.
Measurement made (const Deviations& d, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> noise (0.0, 1.0);
    return synthetic ([&] (double f) {
        double level = 88.0 + 0.25 * std::sin (7.0 * std::log (f)); // ripple no band can follow
        for (const auto& b : d.filters)
            level += sectionDb (b.type, b.frequencyHz, b.gainDb, b.q, f);
        if (d.extra)
            level += d.extra (f);
        return level + d.noiseDb * noise (random);
    });
}

// Gives -3 dB at the corner, since the power is halved there. An octave below, the sum is 1 + 16 =
// 17, or about -12.3 dB, and well above the corner the result tends to 0.
double secondOrderHighPassDb (double f, double corner)
{
    return -10.0 * std::log10 (1.0 + std::pow (corner / f, 4.0));
}
} // namespace

//==============================================================================
TEST_F (FactoryTree, FitMeetsTheRulesAndComesWithinFifteenHundredthsOfAContinuousFit)
{
    struct Case
    {
        const char* what;
        Deviations deviations;
        const char* highPass;  // the channel's crossover, or nullptr
        const char* lowPass;
        // Zero means the row has no crossover; the corners are then set to 20 Hz and 20 kHz with
        // both filters OFF.
        float crossoverHz;
        float maxBoostDb;
        std::vector<float> nulls; // narrow dips the EQ must not fill (at most 2 dB of boost)
        std::vector<float> modes; // peaks to be cut to within 1.5 dB
    };
    // Filters are listed as type, frequency, gain in dB and Q. In the first row the -12 dB null at
    // 150 Hz would take 12 dB of boost to fill; the limit of 6 dB alone would still allow half of
    // that, hence the separate list of nulls.
    const Case cases[] = {
        { "room: two modes and a cancellation null",
          { { { 1, 55.0f, 5.0f, 6.0f }, { 1, 85.0f, 8.0f, 8.0f }, { 1, 150.0f, -12.0f, 8.0f } }, 0.2, {} },
          nullptr, nullptr, 0.0f, 6.0f, { 150.0f }, { 55.0f, 85.0f } },
        { "woofer: port peak, baffle step, break-up, roll-off, noise",
          { { { 1, 48.0f, 4.0f, 4.0f }, { 3, 400.0f, -3.0f, 1.0f }, { 1, 1234.0f, -3.2f, 1.3f }, { 1, 2800.0f, 5.5f, 4.5f } },
            0.3, [] (double f) { return secondOrderHighPassDb (f, 38.0) - 10.0 * std::log10 (1.0 + std::pow (f / 5000.0, 8.0)); } },
          nullptr, nullptr, 0.0f, 6.0f, {}, {} },
        { "horn tweeter behind a high-pass: resonances and a rising top",
          { { { 1, 2600.0f, 4.0f, 5.0f }, { 1, 6100.0f, -3.0f, 2.0f }, { 1, 11000.0f, 3.0f, 3.0f }, { 4, 9000.0f, 2.0f, 1.0f } },
            0.3, [] (double f) { return secondOrderHighPassDb (f, 900.0); } },
          "LR24", nullptr, 1800.0f, 6.0f, {}, {} },
        { "woofer behind a low-pass at 2 kHz, rising into it",
          { { { 1, 180.0f, 3.5f, 3.0f }, { 4, 1500.0f, 3.0f, 1.0f }, { 1, 650.0f, -2.5f, 2.0f } }, 0.3, {} },
          nullptr, "LR24", 2000.0f, 6.0f, {}, {} },
        { "more deviations than bands, noisy",
          { { { 1, 70.0f, 3.0f, 4.0f }, { 1, 110.0f, -4.0f, 3.0f }, { 1, 190.0f, 5.0f, 5.0f }, { 1, 330.0f, -3.0f, 2.0f },
              { 1, 560.0f, 4.0f, 4.0f }, { 1, 900.0f, -2.5f, 3.0f }, { 1, 1500.0f, 3.5f, 6.0f }, { 1, 2500.0f, -3.5f, 2.5f },
              { 1, 4100.0f, 4.5f, 5.0f }, { 1, 7000.0f, -3.0f, 3.0f }, { 1, 11500.0f, 3.0f, 4.0f } },
            0.5, {} },
          nullptr, nullptr, 0.0f, 6.0f, {}, {} },
        { "cut only: peaks and a dip",
          { { { 1, 120.0f, 4.0f, 3.0f }, { 1, 3000.0f, -5.0f, 2.0f }, { 1, 5200.0f, 6.0f, 5.0f } }, 0.2, {} },
          nullptr, nullptr, 0.0f, 0.0f, {}, { 120.0f, 5200.0f } },
    };
    // Each row gets the next seed, so inserting a row in the middle gives all later rows different
    // noise.
    unsigned seed = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Cchannel& a = channel (1);
        // The channel keeps its settings from row to row, so both types and both corners are
        // written each time. Otherwise the tweeter's LR24 high-pass would still be in force for
        // the woofer row after it.
        a.xover->hp->type->readText (c.highPass != nullptr ? c.highPass : "OFF");
        a.xover->lp->type->readText (c.lowPass != nullptr ? c.lowPass : "OFF");
        a.xover->hp->freq->setValue (c.crossoverHz > 0.0f ? c.crossoverHz : 20.0f);
        a.xover->lp->freq->setValue (c.crossoverHz > 0.0f ? c.crossoverHz : 20000.0f);
        const auto m = made (c.deviations, seed++);
        FitOptions options;
        options.maxBoostDb = c.maxBoostDb;
        const auto result = fitChannel (m, a, options);
        ASSERT_TRUE (result.ok) << result.error;
        const auto fitted = valuesOf (result);
        // Built from the same measurement, channel and options and from the ranges the fit
        // reports, so the checks and the reference fit judge the result on the problem it solved.
        // The fitted bands are not applied to the channel in this test.
        const FitProblem problem (m, channelDsp (a), options.target, result.range, options.maxBoostDb, result.cutRange);

        // The rules: the limit everywhere, nothing beyond a skirt outside the range or in a slope.
        EXPECT_LE (problem.boostExcess (fitted), 0.01f);
        EXPECT_LE (problem.largestBoost (fitted), c.maxBoostDb + 0.01f);
        EXPECT_LE (result.eqHighestDb, c.maxBoostDb + 0.01f);
        for (float f : logSpaced (20.0f, 20000.0f, 1000))
        {
            // A frequency counts as slope once the crossover alone is 3 dB or more down. There,
            // and outside the fitted range, only the tail of a boost placed elsewhere may remain,
            // up to skirtDb.
            const bool slope = xoverShapeDb (channelDsp (a), UnitPhase (f)) <= -3.0f;
            if (slope || f < result.range.lowHz || f > result.range.highHz)
            {
                ASSERT_LE (eqDb (fitted, f), skirtDb + 0.01) << f << " Hz";
            }
        }
        // The width rule concerns boosts of type 1 only; narrow cuts are allowed, since they are
        // what tames a resonance.
        for (const auto& b : fitted)
            if (b.gainDb > 0.0f && b.type == 1)
            {
                EXPECT_LE (b.q, widestBoostQ) << "a narrow boost at " << b.frequencyHz;
            }
        // No whole-band cut.
        EXPECT_NEAR (eqMeanOverRange (fitted, result.range), 0.0, 1.0);
        for (float f : c.nulls)
            EXPECT_LE (eqDb (fitted, f), 2.0) << "the null at " << f << " Hz was filled";
        const auto dsp = channelDsp (a);
        for (float f : c.modes)
        {
            // Adds the fit's level offset, the EQ and the crossover to the measured level, which
            // gives what is left of the peak. A mode standing 8 dB high has to be cut by roughly
            // 6.5 dB to pass.
            const double after = m.levelAt (f) + result.levelOffsetDb + eqDb (fitted, f) + xoverShapeDb (dsp, UnitPhase (f));
            EXPECT_LE (after, 1.5) << "the peak at " << f << " Hz was left";
        }
        EXPECT_LT (result.after.rmsDb, result.before.rmsDb) << "nothing was improved";

        // As good as a continuous fit under the same rules, started from the grid result and from the truth.
        std::vector<BandValues> truth;
        for (const auto& d : c.deviations.filters)
            if (d.gainDb > 0.0f || options.maxBoostDb > 0.0f)
                truth.push_back ({ d.type, d.frequencyHz, std::clamp (-d.gainDb, -15.0f, 0.0f), d.q }); // its peaks cut
        // A row may name more deviations than there are bands; the first ones in the list are
        // kept, so the reference has no more bands than the fit.
        truth.resize (std::min<std::size_t> (truth.size(), PEQ_BAND_COUNT));
        const auto fromTruth = continuousFit (problem, truth);
        const auto fromGrid = continuousFit (problem, fitted);
        // A coordinate search can stop in a local minimum, so the better of two starts is the
        // reference. The square root turns the loss into dB, which makes the 0.15 margin a
        // difference in dB.
        const double continuousRms = std::sqrt (std::min (problem.loss (fromTruth), problem.loss (fromGrid)));
        const double gridRms = std::sqrt (problem.loss (fitted));
        EXPECT_LE (gridRms, continuousRms + 0.15) << "grid " << gridRms << ", continuous " << continuousRms;
    }
}

TEST_F (FactoryTree, FitIsByteEqualLeavesUnneededBandsOffAndSaysItsRange)
{
    Cchannel& a = channel (1);
    a.xover->hp->type->readText ("LR24");
    a.xover->hp->freq->setValue (100.0f);
    // An output gain other than zero during the fit, changed to +6 dB further down, shows that the
    // reported deviation does not depend on it.
    a.xover->gain->gain->setValue (-3.0f);
    for (int b = 0; b < PEQ_BAND_COUNT; ++b)
        a.peq->bands[b]->type->readText ("OFF");
    // The one band left on is unrelated to the 800 Hz peak. It lets the test see that applying a
    // fit switches off a band the fit has no use for.
    setBand (a, 5, "PEQ", 3000.0f, 4.0f, 1.0f);
    // One peak, and a roll-off below the high-pass the fit must not fight.
    const auto m = synthetic ([] (double f) { return 88.0 + sectionDb (1, 800.0, 5.0, 2.0, f) + secondOrderHighPassDb (f, 50.0); });
    FitOptions options;
    options.maxBoostDb = 3.0f;
    const auto first = fitChannel (m, a, options);
    ASSERT_TRUE (first.ok) << first.error;
    // The pass band's -3 dB point (an LR24 is -6 dB at its corner), and the measurement's top.
    EXPECT_NEAR (xoverShapeDb (channelDsp (a), UnitPhase (first.range.lowHz)), -3.0f, 0.01f);
    EXPECT_GT (first.range.lowHz, 100.0f);
    EXPECT_EQ (first.range.highHz, 20000.0f);
    EXPECT_FALSE (first.rangeGiven);
    // One clean 5 dB peak should take one band, with two more tolerated; more would mean bands
    // spent on nothing.
    int used = 0;
    for (const auto& b : first.bands)
        used += b.type != 0 ? 1 : 0;
    EXPECT_GE (used, 1);
    EXPECT_LE (used, 3);

    // Runs the whole fit anew at each call, so comparing two results compares two separate fits.
    // The integer positions are added because the rounded figures of the summary could hide a
    // small difference. The channel must stay unchanged between the calls.
    const auto text = [&] {
        auto r = fitChannel (m, a, options);
        std::string out;
        for (const auto& line : fitSummary (r, 0))
            out += line + "\n";
        for (const auto& b : r.bands)
            out += std::to_string (b.type) + " " + std::to_string (b.frequencyPosition) + " " + std::to_string (b.gainPosition)
                   + " " + std::to_string (b.qPosition) + "\n";
        return out;
    };
    const auto summary = text();
    EXPECT_EQ (summary, text());
    // The low edge is not fixed as a number here. For an ideal LR24 at 100 Hz the -3 dB point lies
    // near 125 Hz, so the printed range has to begin with a 1.
    EXPECT_NE (summary.find ("range 1"), std::string::npos) << summary;
    EXPECT_NE (summary.find ("(where the loudspeaker plays)"), std::string::npos) << summary;
    EXPECT_NE (summary.find ("EQ over 20 Hz-20 kHz: lowest -"), std::string::npos) << summary;

    // Applying changes the fitted bands and band 6 (switched OFF), and only those.
    const auto changed = applyFit (first, a);
    for (int b = 0; b < PEQ_BAND_COUNT; ++b)
    {
        // Index 5 is band 6, which was on before: it must be listed whether the fit reuses it or
        // switches it off. A band that was OFF and stays OFF must not be listed.
        const bool fitted = first.bands[static_cast<std::size_t> (b)].type != 0;
        const bool listed = std::find (changed.begin(), changed.end(), b) != changed.end();
        EXPECT_EQ (listed, fitted || b == 5) << b;
    }
    // The same fixed level before and after, and the output gain is not the fit's.
    EXPECT_NEAR (deviation (m, options.target, channelDsp (a), first.range).rmsDb, first.after.rmsDb, 1.0e-4f);
    a.xover->gain->gain->setValue (+6.0f);
    EXPECT_NEAR (deviation (m, options.target, channelDsp (a), first.range).rmsDb, first.after.rmsDb, 1.0e-4f);

    // A range given is used as given within the measured span; one too narrow is refused.
    options.range = FrequencyRange { 300.0f, 3000.0f };
    const auto given = fitChannel (m, a, options);
    ASSERT_TRUE (given.ok);
    EXPECT_EQ (given.range.lowHz, 300.0f);
    EXPECT_TRUE (given.rangeGiven);
    // 24/20 is a ratio of 1.2, about 0.26 octave, which falls short of the third of an octave
    // named in the error.
    options.range = FrequencyRange { 20.0f, 24.0f };
    const auto refused = fitChannel (m, a, options);
    EXPECT_FALSE (refused.ok);
    EXPECT_NE (refused.error.find ("third of an octave"), std::string::npos) << refused.error;
}

TEST_F (FactoryTree, PlayingRangeLeavesADriversRollOffAloneButKeepsANullInside)
{
    // The roll-off is already about 24 dB down at 300 Hz and 3 dB down at 1200 Hz, which brackets
    // where the low edge may fall. The -14 dB null at 5 kHz is deep but narrow.
    const auto tweeter = synthetic ([] (double f) {
        return 90.0 + secondOrderHighPassDb (f, 1200.0) + sectionDb (1, 5000.0, -14.0, 9.0, f);
    });
    const auto range = playingRange (tweeter, channelDsp (channel (1)), Target {});
    EXPECT_GT (range.lowHz, 300.0f);
    EXPECT_LT (range.lowHz, 1200.0f);
    // If the null were taken for the end of the playing range, the top would stop near 5 kHz
    // instead of reaching 20 kHz.
    EXPECT_EQ (range.highHz, 20000.0f);
}

//==============================================================================
// The files that showed the faults: each row failed before.
TEST_F (FactoryTree, FitOfTheReportedFilesCutsNoWholeBandAndBoostsNoSlope)
{
    struct Row
    {
        const char* what;
        const char* file;
        const char* target;
        float maxBoostDb;
    };
    const Row rows[] = {
        { "tweeter muted its own band", "tweeter.frd", nullptr, 6.0f },
        { "woofer against a house curve cut by 30 dB", "woofer_utf16.txt", "house.txt", 6.0f },
        { "sub cut by 40 dB", "sub_comma.txt", nullptr, 6.0f },
        { "woofer export", "woofer_rew.txt", nullptr, 6.0f },
        { "cut only switched everything OFF", "peakdip.txt", nullptr, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto read = readMeasurementFile (dataFile (row.file));
        ASSERT_TRUE (read.ok) << read.error;
        FitOptions options;
        options.maxBoostDb = row.maxBoostDb;
        // A row without a target file keeps the default target of FitOptions.
        if (row.target != nullptr)
        {
            auto target = readTarget (dataFile (row.target));
            ASSERT_TRUE (target.ok) << target.error;
            options.target = target.target;
        }
        const auto result = fitChannel (read.measurement, channel (1), options);
        ASSERT_TRUE (result.ok) << result.error;
        const auto fitted = valuesOf (result);
        EXPECT_FALSE (fitted.empty());
        // A real driver's broad hump is cut where it is: the mean may move a little, the middle may not.
        EXPECT_NEAR (eqMeanOverRange (fitted, result.range), 0.0, 2.0);
        EXPECT_NEAR (eqMedianOverRange (fitted, result.range), 0.0, 1.0);
        // Leaves half a dB beyond the -15 dB used as the band limit in the reference fit, so cuts
        // of 30 or 40 dB like those named in the rows cannot pass.
        EXPECT_GE (result.eqLowestDb, -15.5f);
        EXPECT_LE (result.eqHighestDb, row.maxBoostDb + 0.01f);
        EXPECT_LT (result.after.rmsDb, result.before.rmsDb);
        const FitProblem problem (read.measurement, channelDsp (channel (1)), options.target, result.range, options.maxBoostDb);
        EXPECT_LE (problem.boostExcess (fitted), 0.01f);
    }

    // Both ways of a two-way speaker: no boost on the crossover's corner.
    for (auto* side : { channel (1).xover->lp, channel (2).xover->hp })
    {
        // The low-pass of channel 1 and the high-pass of channel 2 share a 2 kHz corner, where an
        // LR24 is 6 dB down. That point is in the slope of both ways, so each EQ may have no more
        // than a skirt there.
        side->type->readText ("LR24");
        side->freq->setValue (2000.0f);
    }
    const char* ways[2] = { "woofer_rew.txt", "tweeter.frd" };
    for (int c = 0; c < 2; ++c)
    {
        const auto read = readMeasurementFile (dataFile (ways[c]));
        ASSERT_TRUE (read.ok);
        const auto result = fitChannel (read.measurement, channel (c + 1), {});
        ASSERT_TRUE (result.ok) << result.error;
        EXPECT_LE (eqDb (valuesOf (result), 2000.0f), skirtDb + 0.01) << ways[c];
    }
}

TEST (MeasureCommands, FitRefusesWhatItCannotReadAndPrintsItsFigures)
{
    struct Case
    {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    // 1e39 is a valid number in the text but larger than a float can hold (about 3.4e38), so it
    // must be refused with its line instead of turning into infinity. The last two rows are the
    // ones that succeed, and they check the printed figures.
    const Case cases[] = {
        { { "fit", dataFile ("phase_only.txt"), "--channel", "A" }, 1, "the second column is \"Phase(degrees)\"" },
        { { "fit", dataFile ("phase_semicolon.txt"), "--channel", "A" }, 1, "the second column is \"Phase\"" },
        { { "fit", dataFile ("big1e39.txt"), "--channel", "A" }, 1, "line 152: the level 1e39 is not a finite number" },
        { { "align", dataFile ("big1e39.txt"), dataFile ("tweeter.frd") }, 1, "line 152" },
        { { "fit", dataFile ("tweeter.frd"), "--channel", "A" }, 0, "EQ over 20 Hz-20 kHz: lowest" },
        { { "fit", dataFile ("tweeter.frd"), "--channel", "A", "--range", "1000-10000" }, 0, "range 1000-10000 Hz (as given)" },
    };
    TempFolder temp;
    const auto outPath = temp.file ("out.kdp").getFullPathName().toStdString();
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.insert (args.end(), { "--out", outPath });
        // Removed before each run, so a file written by an earlier row cannot pass for this one's.
        // The last check then shows that a refused command leaves no output behind.
        temp.file ("out.kdp").deleteFile();
        std::ostringstream out, err;
        EXPECT_EQ (presetcli::run (args, out, err), c.code) << args[1] << ": " << err.str();
        // Both streams are searched together, so a row doesn't say whether its text is printed as
        // an error or as normal output.
        EXPECT_NE ((out.str() + err.str()).find (c.says), std::string::npos) << out.str() << err.str();
        EXPECT_EQ (temp.file ("out.kdp").existsAsFile(), c.code == 0) << args[1];
    }
}

TEST_F (FactoryTree, ChannelBIsNeitherFittedNorAlignedWhileItFollowsA)
{
    TempFolder temp;
    const auto stereo = temp.file ("stereo.kdp");
    // The mode is set in the live tree and then saved as preset text. The commands get it through
    // --into, so the refusal has to come from the mode stored in that file.
    root().ampmode->mode->readText ("STEREO");
    stereo.replaceWithText (juce::String (writePresetText().c_str()));
    struct Case
    {
        std::vector<std::string> args;
        int code;
    };
    const auto out = temp.file ("out.kdp").getFullPathName().toStdString();
    // Aligning involves both channels, so it is refused like fitting B. Fitting A from the same
    // stereo preset must still work, which shows that the mode alone is no reason to refuse.
    const Case cases[] = {
        { { "align", dataFile ("woofer_rew.txt"), dataFile ("tweeter.frd"), "--into", stereo.getFullPathName().toStdString(), "--out", out }, 1 },
        { { "fit", dataFile ("tweeter.frd"), "--channel", "B", "--into", stereo.getFullPathName().toStdString(), "--out", out }, 1 },
        { { "fit", dataFile ("tweeter.frd"), "--channel", "A", "--into", stereo.getFullPathName().toStdString(), "--out", out }, 0 },
    };
    for (const auto& c : cases)
    {
        temp.file ("out.kdp").deleteFile();
        std::ostringstream o, e;
        EXPECT_EQ (presetcli::run (c.args, o, e), c.code) << c.args[0] << " " << c.args[2] << ": " << e.str();
        // Both refusals must name the same cause, so a command that fails for another reason, such
        // as an unreadable measurement, does not pass.
        if (c.code != 0)
        {
            EXPECT_NE (e.str().find ("in STEREO channel B follows channel A"), std::string::npos) << e.str();
        }
        EXPECT_EQ (temp.file ("out.kdp").existsAsFile(), c.code == 0);
    }
}
