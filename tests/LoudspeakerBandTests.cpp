// Held-out loudspeakers built here from known filters, each fitted as a user would (no range given), and
// each of the loudspeaker's own rules checked against figures worked out from those filters: where it
// plays, no boost beyond its roll-off, its peaks cut in the crossover region, nulls and comb notches left,
// broad dips raised.
#include "SyntheticMeasurements.h"
#include "TestHelpers.h"

#include "measure/Fit.h"
#include "presets/PresetText.h"
#include "tools/PresetCommands.h"

#include <cmath>
#include <complex>
#include <sstream>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;
using namespace measure;
using namespace synthetic_measurements;

namespace
{
constexpr double pi = 3.141592653589793;

/** An n-th order Butterworth roll-off below (high-pass) or above (low-pass) fc. */
double highPassDb (double f, double fc, int order) { return -10.0 * std::log10 (1.0 + std::pow (fc / f, 2.0 * order)); }
double lowPassDb (double f, double fc, int order) { return -10.0 * std::log10 (1.0 + std::pow (f / fc, 2.0 * order)); }

/** Where an n-th order Butterworth roll-off is `db` down, from its corner. */
double fallsBy (double db, double fc, int order, bool below)
{
    const double ratio = std::pow (std::pow (10.0, db / 10.0) - 1.0, 1.0 / (2.0 * order));
    return below ? fc / ratio : fc * ratio;
}

/** The direct sound plus a reflection r as loud, delayed tauMs. */
double reflectionDb (double f, double r, double tauMs)
{
    return 10.0 * std::log10 (1.0 + r * r + 2.0 * r * std::cos (2.0 * pi * f * tauMs / 1000.0));
}

double eqDb (const FitResult& result, double f)
{
    double sum = 0.0;
    for (const auto& b : result.bands)
        sum += bandLevelDb (b.values, UnitPhase (static_cast<float> (f)));
    return sum;
}

struct Fitted
{
    const FitResult& result;
    const Measurement& m;
    const ChannelDsp& dsp;

    /** Measurement, levelled, with crossover and EQ, against the flat target. */
    double after (double f) const
    {
        return m.levelAt (static_cast<float> (f)) + result.levelOffsetDb + xoverShapeDb (dsp, UnitPhase (static_cast<float> (f)))
               + eqDb (result, f);
    }
};

/** Every peak's width (octaves at half its gain, from its Q) within the range's (a tenth of slack). */
void expectNoPeakWiderThanTheRange (const FitResult& result)
{
    const double rangeOctaves = std::log2 (result.range.highHz / result.range.lowHz);
    for (const auto& band : result.bands)
    {
        if (band.type == 1)
        {
            EXPECT_LE (2.0 * std::asinh (1.0 / (2.0 * band.values.q)) / std::log (2.0), rangeOctaves * 1.1)
                << "a band of Q " << band.values.q << " over the whole " << result.range.lowHz << "-" << result.range.highHz << " Hz";
        }
    }
}

double highestEq (const Fitted& x, double low, double high)
{
    double highest = -100.0;
    for (double f = low; f <= high; f *= 1.005)
        highest = std::max (highest, eqDb (x.result, f));
    return highest;
}

double rmsOver (const Fitted& x, double low, double high)
{
    double squares = 0.0;
    int n = 0;
    for (double f = low; f <= high; f *= 1.01, ++n)
        squares += x.after (f) * x.after (f);
    return std::sqrt (squares / n);
}

struct Loudspeaker
{
    const char* what;
    std::function<double (double)> level;
    const char* lowPass; // on the channel, with its frequency, or nullptr
    float lowPassHz;
    std::function<void (const Fitted&)> check;
};
} // namespace

TEST_F (FactoryTree, FitKeepsToTheLoudspeakersOwnBand)
{
    const double sixth = std::exp2 (1.0 / 6.0);
    const Loudspeaker speakers[] = {
        { "horn tweeter, its band from 1.2 kHz at 24 dB an octave",
          [] (double f) { return 92.0 + highPassDb (f, 1200.0, 4) + sectionDb (1, 3000.0, 3.0, 4.0, f); }, nullptr, 0.0f,
          [sixth] (const Fitted& x) {
              const double edge = fallsBy (6.0, 1200.0, 4, true); // 6 dB below the pass band
              EXPECT_GT (x.result.range.lowHz, edge / sixth);
              EXPECT_LT (x.result.range.lowHz, edge * sixth);
              for (double f : { 400.0, 700.0, 935.0, edge / sixth })
                  EXPECT_LE (eqDb (x.result, f), skirtDb + 0.01) << "boosted below the horn's band at " << f << " Hz";
          } },
        { "room sub rolling off at 26 Hz, two modes and a null",
          [] (double f) {
              return 95.0 + highPassDb (f, 26.0, 4) + lowPassDb (f, 400.0, 4) + sectionDb (1, 45.0, 6.0, 5.0, f)
                     + sectionDb (1, 70.0, 5.0, 6.0, f) + sectionDb (1, 190.0, -14.0, 8.0, f);
          },
          nullptr, 0.0f,
          [] (const Fitted& x) {
              const double edge = fallsBy (6.0, 26.0, 4, true);
              EXPECT_LE (highestEq (x, 20.0, edge * 0.97), skirtDb + 0.01) << "boosted below the sub's roll-off";
              EXPECT_LE (eqDb (x.result, 190.0), 2.0) << "the null filled";
              for (double f : { 45.0, 70.0 })
                  EXPECT_LE (x.after (f), 1.5) << "the mode at " << f << " Hz left";
          } },
        { "woofer under LR24 at 2 kHz, a 6 dB break-up peak at 2.8 kHz",
          [] (double f) { return 90.0 + highPassDb (f, 45.0, 2) + sectionDb (1, 2800.0, 6.0, 4.0, f); }, "LR24", 2000.0f,
          [] (const Fitted& x) {
              // The peak is the driver's: cut to within 1.5 dB of what the crossover alone leaves there.
              EXPECT_LE (eqDb (x.result, 2800.0), -6.0 + 1.5) << "the break-up peak left in the crossover region";
              // LR24 is a second-order Butterworth squared: 3 dB down where 1 + (f/fc)^4 = 10^0.15.
              const double slope = 2000.0 * std::pow (std::pow (10.0, 0.15) - 1.0, 0.25);
              EXPECT_LE (highestEq (x, slope, 20000.0), skirtDb + 0.01) << "boosted in the slope";
          } },
        { "woofer under LR24 at 1.8 kHz, a broad 4 dB break-up peak at 2.6 kHz",
          [] (double f) { return 88.0 + highPassDb (f, 55.0, 2) + sectionDb (1, 2600.0, 4.0, 2.5, f); }, "LR24", 1800.0f,
          [] (const Fitted& x) {
              EXPECT_LE (eqDb (x.result, 2600.0), -4.0 + 1.5) << "the break-up peak left";
              // Cut as deep as the peak, not deeper: a cut beside the range is no free tool for the range.
              for (double f = 1000.0; f < 8000.0; f *= 1.02)
                  EXPECT_GE (eqDb (x.result, f), -4.0 - 1.5) << "cut deeper than the peak at " << f << " Hz";
          } },
        { "full-range with a wall reflection",
          [] (double f) { return 88.0 + reflectionDb (f, 0.6, 1.27) + highPassDb (f, 60.0, 2) + lowPassDb (f, 18000.0, 2); },
          nullptr, 0.0f,
          [] (const Fitted& x) {
              // The comb's notches: where the reflection arrives half a period late.
              for (int k = 0; (2 * k + 1) / (2.0 * 1.27e-3) < x.result.range.highHz; ++k)
              {
                  const double notch = (2 * k + 1) / (2.0 * 1.27e-3);
                  if (notch > x.result.range.lowHz)
                  {
                      EXPECT_LE (eqDb (x.result, notch), 2.0) << "boosted into the notch at " << notch << " Hz";
                  }
              }
              for (const auto& b : x.result.bands)
              {
                  if (b.type == 1 && b.values.gainDb < 0.0f && b.values.frequencyHz > 300.0f)
                  {
                      EXPECT_LE (b.values.q, 5.0f + 1.0e-3f) << "a comb peak cut at " << b.values.frequencyHz << " Hz";
                  }
                  // A shelf shapes the range: it is not the same at both ends of it (a level change).
                  if (b.type >= 2 && b.type <= 5)
                  {
                      const double spread = bandLevelDb (b.values, UnitPhase (x.result.range.lowHz))
                                            - bandLevelDb (b.values, UnitPhase (x.result.range.highHz));
                      EXPECT_GE (std::fabs (spread), std::fabs (b.values.gainDb) / 2.0) << "a shelf for a level change";
                  }
              }
              EXPECT_LE (highestEq (x, 10000.0, 20000.0), 3.0 + 0.01) << "the top octave raised by more than 3 dB";
          } },
        { "box loudspeaker: a broad dip at 410 Hz and a falling top",
          [] (double f) {
              return 87.0 + highPassDb (f, 45.0, 2) + sectionDb (1, 410.0, -3.9, 1.4, f) + sectionDb (5, 9000.0, -3.4, 0.7, f);
          },
          nullptr, 0.0f,
          [] (const Fitted& x) {
              // A broad dip within the boost limit is raised; the top octave by up to 3 dB.
              // A broad dip within the boost limit is raised: a band of its own shape undoes it, so over its
              // octave little more than the grid's steps is left.
              EXPECT_LE (rmsOver (x, 290.0, 580.0), 0.35) << "the broad dip left";
              // The top octave's shortfall is broad: raised by up to 3 dB.
              const double top = sectionDb (5, 9000.0, -3.4, 0.7, 14000.0);
              EXPECT_GE (x.after (14000.0), std::min (0.0, top + 3.0) - 0.8) << "the falling top left";
          } },
    };
    for (const auto& s : speakers)
    {
        SCOPED_TRACE (s.what);
        Cchannel& a = channel (1);
        a.xover->hp->type->readText ("OFF");
        a.xover->lp->type->readText (s.lowPass != nullptr ? s.lowPass : "OFF");
        a.xover->lp->freq->setValue (s.lowPass != nullptr ? s.lowPassHz : 20000.0f);
        const auto m = synthetic (s.level);
        const auto result = fitChannel (m, a, {});
        ASSERT_TRUE (result.ok) << result.error;
        const auto dsp = channelDsp (a);
        s.check ({ result, m, dsp });
        EXPECT_LT (result.after.rmsDb, result.before.rmsDb);
        EXPECT_LE (result.eqHighestDb, 6.0f + 0.01f);
        // No peak wider than the range: over all of it a band is a level change, the output gain's job.
        expectNoPeakWiderThanTheRange (result);
    }
}

//==============================================================================
namespace
{
/** A way flat at levelDb whose sound arrives delayMs late, written as a frequency, level, phase file. */
void writeWay (const juce::File& file, double levelDb, double delayMs)
{
    std::ostringstream text;
    text << "Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (float f : logSpaced (20.0f, 20000.0f, 400))
    {
        double phase = std::remainder (-360.0 * f * delayMs / 1000.0, 360.0);
        text << f << " " << levelDb << " " << phase << "\n";
    }
    file.replaceWithText (juce::String (text.str()));
}

/** An analogue LR24 (a second-order Butterworth squared) at fc, low- or high-pass. */
std::complex<double> lr24 (double f, double fc, bool lowPass)
{
    const std::complex<double> s (0.0, f / fc);
    const auto butterworth = 1.0 / (s * s + std::sqrt (2.0) * s + 1.0);
    return lowPass ? butterworth * butterworth : (s * s * butterworth) * (s * s * butterworth);
}

struct Alignment
{
    int channel = 0;
    double delayMs = 0.0;
    bool inverted = false;
};

/** The delay (either way, 0.01 ms steps up to 10 ms) and polarity that make the sum of two flat ways through
    LR24s flattest (the least spread of its level) from an octave below to an octave above fc. */
Alignment bruteForce (double levelA, double delayA, double levelB, double delayB, double fc)
{
    Alignment best;
    double lowest = 1.0e9;
    for (int channel = 0; channel < 2; ++channel)
        for (int step = 0; step <= 1000; ++step)
            for (bool inverted : { false, true })
            {
                double sum = 0.0, squares = 0.0;
                const int n = 96;
                for (int i = 0; i < n; ++i)
                {
                    const double f = fc / 2.0 * std::pow (4.0, i / (n - 1.0));
                    const auto way = [f] (double level, double delayMs) {
                        return std::pow (10.0, level / 20.0) * std::exp (std::complex<double> (0.0, -2.0 * pi * f * delayMs / 1000.0));
                    };
                    const double added = step * 0.01;
                    auto a = way (levelA, delayA + (channel == 0 ? added : 0.0)) * lr24 (f, fc, true);
                    auto b = way (levelB, delayB + (channel == 1 ? added : 0.0)) * lr24 (f, fc, false);
                    (channel == 0 ? a : b) *= inverted ? -1.0 : 1.0;
                    const double level = 10.0 * std::log10 (std::norm (a + b));
                    sum += level;
                    squares += level * level;
                }
                const double spread = squares / n - (sum / n) * (sum / n);
                if (spread < lowest - 1.0e-9)
                {
                    lowest = spread;
                    best = { channel, step * 0.01, inverted };
                }
            }
    return best;
}
} // namespace

TEST_F (FactoryTree, AlignRefusesWaysAtDifferentLevelsAndMatchesThemFirst)
{
    // A two-way: the woofer on A under a low-pass, the tweeter on B above a high-pass, 8 dB hot and
    // arriving 0.25 ms before the woofer.
    TempFolder temp;
    channel (1).xover->lp->type->readText ("LR24");
    channel (1).xover->lp->freq->setValue (2000.0f);
    channel (2).xover->hp->type->readText ("LR24");
    channel (2).xover->hp->freq->setValue (2000.0f);
    const auto preset = temp.file ("two-way.kdp");
    preset.replaceWithText (juce::String (writePresetText().c_str()));
    writeWay (temp.file ("woofer.txt"), 90.0, 0.25);
    writeWay (temp.file ("tweeter.txt"), 98.0, 0.0);
    const auto path = [&temp] (const char* name) { return temp.file (name).getFullPathName().toStdString(); };
    const std::vector<std::string> args { "align", path ("woofer.txt"), path ("tweeter.txt"), "--into", path ("two-way.kdp"),
                                          "--out", path ("out.kdp") };

    std::ostringstream out, err;
    EXPECT_EQ (presetcli::run (args, out, err), 2) << err.str();
    EXPECT_NE (err.str().find ("differ by 8.0 dB at the crossover"), std::string::npos) << err.str();
    EXPECT_FALSE (temp.file ("out.kdp").existsAsFile());

    auto matching = args;
    matching.push_back ("--match-levels");
    std::ostringstream out2, err2;
    ASSERT_EQ (presetcli::run (matching, out2, err2), 0) << err2.str();
    EXPECT_NE (out2.str().find ("Level at the crossover: A "), std::string::npos) << out2.str();
    applyPresetText (temp.file ("out.kdp").loadFileAsString().toStdString());
    const float gainA = channel (1).xover->gain->gain->getValue(), gainB = channel (2).xover->gain->gain->getValue();
    EXPECT_LE (gainB - gainA, -7.0f) << "B was not brought down to A";
    EXPECT_NEAR (gainB - gainA, -8.0f, 0.15f);

    // The delay a search of its own picks for the pair at those gains.
    const auto expected = bruteForce (90.0 + gainA, 0.25, 98.0 + gainB, 0.0, 2000.0);
    EXPECT_EQ (expected.channel, 1); // the tweeter, which sounds first
    EXPECT_NEAR (expected.delayMs, 0.25, 0.015);
    const int c = expected.channel + 1;
    EXPECT_NEAR (channel (c).delay->del->getValue(), expected.delayMs, 0.015) << "channel " << c;
    EXPECT_EQ (channel (c).delay->pol->getPosition() != 0, expected.inverted);
    EXPECT_NEAR (channel (3 - c).delay->del->getValue(), 0.0, 1.0e-6);
}

// The quick start's tweeter behind its LR24 high-pass, fitted to its house curve: nearly nothing to take,
// and a band as wide as its whole band (Q 0.23 over three octaves, +0.5 dB) stood in for the output gain.
TEST_F (FactoryTree, NoBandOfTheFitIsALevelChange)
{
    const auto read = readMeasurementFile (TESSARO_TEST_DATA "/../../docs/examples/tweeter.txt");
    ASSERT_TRUE (read.ok) << read.error;
    Cchannel& b = channel (2);
    b.xover->hp->type->readText ("LR24");
    b.xover->hp->freq->setValue (1800.0f);
    const auto house = readTarget (TESSARO_TEST_DATA "/../../docs/examples/house-curve.txt");
    ASSERT_TRUE (house.ok) << house.error;
    FitOptions options;
    options.target = house.target;
    const auto result = fitChannel (read.measurement, b, options);
    ASSERT_TRUE (result.ok) << result.error;
    expectNoPeakWiderThanTheRange (result);
}
