// Summing two ways and searching the delay and polarity that make the sum flattest at the crossover.
#include "Align.h"
#include "Figures.h"

#include "model/AmpModes.h"
#include "model/Groups.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace measure
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr int spanPoints = 96;
/** The delay parameter's step: 300 ms over 30000 positions. */
constexpr float delayStepMs = 0.01f, maxDelayMs = 300.0f;

// Returns the standard deviation of the sum's level in dB, so an overall level offset costs
// nothing and only ripple counts. Levels of 0 and 2 dB have mean 1 and mean square 2, giving 1 dB.
// Both ways must hold one value per entry of hz, and hz must not be empty. Pass levels to get the
// curve as well, or nullptr during the search.
float flatness (const std::vector<std::complex<float>>& wayA, const std::vector<std::complex<float>>& wayB,
                const std::vector<float>& hz, int channel, float addedMs, bool flip, std::vector<float>* levels)
{
    double sum = 0.0, squares = 0.0;
    if (levels != nullptr)
        levels->clear();
    for (std::size_t i = 0; i < hz.size(); ++i)
    {
        // A delay turns the phase in proportion to frequency: 1 ms at 500 Hz is half a turn, while
        // at 1000 Hz it is a full one. The division converts ms to seconds.
        const double angle = -kTwoPi * hz[i] * addedMs / 1000.0;
        // A polarity flip is a factor of -1 at every frequency, which no delay can imitate over a
        // span.
        const std::complex<float> shift (static_cast<float> (std::cos (angle)) * (flip ? -1.0f : 1.0f),
                                         static_cast<float> (std::sin (angle)) * (flip ? -1.0f : 1.0f));
        const auto total = channel == 0 ? wayA[i] * shift + wayB[i] : wayA[i] + wayB[i] * shift;
        // The norm is magnitude squared, hence 10 and not 20. The floor turns full cancellation
        // into -300 dB instead of minus infinity.
        const double level = 10.0 * std::log10 (std::max (std::norm (total), 1.0e-30f));
        sum += level;
        squares += level * level;
        if (levels != nullptr)
            levels->push_back (static_cast<float> (level));
    }
    const double n = static_cast<double> (hz.size());
    // Rounding can leave the variance of a flat sum slightly below zero, which the square root
    // could not take.
    return static_cast<float> (std::sqrt (std::max (0.0, squares / n - (sum / n) * (sum / n))));
}

} // namespace

std::vector<float> acousticSumDb (const Measurement& a, const Measurement& b, const ChannelDsp& dspA,
                                  const ChannelDsp& dspB, const std::vector<float>& frequencies)
{
    std::vector<float> out;
    out.reserve (frequencies.size());
    for (float f : frequencies)
    {
        // The ways are added as complex values before the level is taken, so phase decides: two
        // equal ways give 6 dB more in phase and cancel in opposition.
        const auto total = a.responseAt (f) * dspResponse (dspA, f) + b.responseAt (f) * dspResponse (dspB, f);
        out.push_back (10.0f * std::log10 (std::max (std::norm (total), 1.0e-30f)));
    }
    return out;
}

std::string whyNoSum (const Measurement& a, const Measurement& b)
{
    if (a.empty() || b.empty())
        return "No sum: both channels need a measurement.";
    // When both lack phase, A is the one named.
    if (! a.hasPhase || ! b.hasPhase)
        return std::string ("No sum: the measurement of channel ") + (! a.hasPhase ? "A" : "B")
               + " has no phase; both ways need phase from one timing reference.";
    return {};
}

WayLevels wayLevels (const Measurement& a, const Measurement& b, const ChannelDsp& dspA, const ChannelDsp& dspB,
                     float crossoverHz)
{
    WayLevels levels;
    const Measurement* m[2] = { &a, &b };
    const ChannelDsp* dsp[2] = { &dspA, &dspB };
    // A third of an octave centred on the crossover: for 1000 Hz, about 891 to 1122 Hz.
    const auto hz = logSpaced (crossoverHz / std::exp2 (1.0f / 6.0f), crossoverHz * std::exp2 (1.0f / 6.0f), 17);
    for (int c = 0; c < 2; ++c)
    {
        double power = 0.0;
        // Averaging power leaves phase out, so a way's level does not depend on the delay still to
        // be found.
        for (float f : hz)
            power += std::norm (m[c]->responseAt (f) * dspResponse (*dsp[c], f));
        levels.levelDb[c] = static_cast<float> (10.0 * std::log10 (std::max (power / static_cast<double> (hz.size()), 1.0e-30)));
        levels.gainDb[c] = dsp[c]->gainDb;
    }
    const UnitPhase at (crossoverHz);
    levels.intendedDb = xoverShapeDb (dspA, at) - xoverShapeDb (dspB, at);
    // Positive when A is too loud. With A at 80 dB, B at 76 dB and 1 dB intended, A is 3 dB over.
    levels.mismatchDb = levels.levelDb[0] - levels.levelDb[1] - levels.intendedDb;
    // The louder way comes down (a gain cut costs no headroom); what its gain cannot take, the other goes up.
    const int louder = levels.mismatchDb > 0.0f ? 0 : 1;
    constexpr float lowestGain = -12.0f, highestGain = 12.0f;
    const auto onGrid = [] (float v) { return std::round (v * 10.0f) / 10.0f; };
    const float wanted = levels.gainDb[louder] - std::fabs (levels.mismatchDb);
    // Rounded to the gain's positions and held at the lower limit. A gain of -10 dB with a 5 dB
    // mismatch wants -15 and stops at -12.
    const float lowered = std::max (lowestGain, onGrid (wanted));
    // What the cut could not deliver, 3 dB in that case, goes to the other way. It also carries
    // the rounding remainder, which can be slightly negative.
    const float rest = lowered - wanted;
    levels.gainDb[louder] = lowered;
    // Held at the upper limit too, so a very large mismatch can remain partly unmatched.
    levels.gainDb[1 - louder] = std::min (highestGain, onGrid (levels.gainDb[1 - louder] + rest));
    return levels;
}

float crossoverFrequency (const ChannelDsp& a, const ChannelDsp& b)
{
    // A filter counts as on when its frequency is above 0. A as the lower way is tried first and
    // wins if both pairs are on. 1000 and 1440 Hz give 1200 Hz.
    if (a.lowPassHz > 0.0f && b.highPassHz > 0.0f)
        return std::sqrt (a.lowPassHz * b.highPassHz);
    if (b.lowPassHz > 0.0f && a.highPassHz > 0.0f)
        return std::sqrt (b.lowPassHz * a.highPassHz);
    return 0.0f;
}

std::string whyChannelBFollows (const Croot& root)
{
    // Indexed by the mode parameter's position, so the order here must follow it.
    static const char* const modeNames[] = { "DUAL", "STEREO", "BIAMP1", "BIAMP2", "BRIDGE" };
    const int mode = root.ampmode->mode->getPosition();
    if (! amp_modes::followsA (mode))
        return {};
    return std::string ("in ") + modeNames[mode] + " channel B follows channel A and has no settings of its own; "
           "switch to DUAL, BIAMP1 or BIAMP2 first";
}

AlignResult alignWays (const Measurement& a, const Measurement& b, const Croot& root, float maxShiftMs, bool matchLevels)
{
    AlignResult result;
    if (auto why = whyChannelBFollows (root); ! why.empty())
    {
        result.error = "Align needs two ways on channels of their own: " + why;
        return result;
    }
    if (const auto why = whyNoSum (a, b); ! why.empty())
    {
        result.error = why;
        return result;
    }
    // Working values: the gain changes below stay in this array, and root is const. applyAlign
    // does the writing.
    ChannelDsp dsp[2] = { channelDsp (*root.channels[0]), channelDsp (*root.channels[1]) };
    result.crossoverHz = crossoverFrequency (dsp[0], dsp[1]);
    if (result.crossoverHz <= 0.0f)
    {
        result.error = "no crossover: one channel needs its low-pass on and the other its high-pass";
        return result;
    }
    // Filled before any refusal over levels, so the caller can still show them.
    result.levels = wayLevels (a, b, dsp[0], dsp[1], result.crossoverHz);
    if (matchLevels)
    {
        // Done before the responses are computed, so the search and the flatness before alignment
        // both see the matched gains.
        for (int c = 0; c < 2; ++c)
            dsp[c].gainDb = result.levels.gainDb[c];
        result.levelsMatched = true;
    }
    else if (std::fabs (result.levels.mismatchDb) > levelToleranceDb)
    {
        result.levelsDiffer = true;
        result.error = "the ways differ by " + fixed (std::fabs (result.levels.mismatchDb), 1) + " dB at the crossover (A "
                       + fixed (result.levels.levelDb[0], 1) + " dB, B " + fixed (result.levels.levelDb[1], 1)
                       + " dB), more than " + fixed (levelToleranceDb, 0)
                       + " dB: a delay would only hide it; match their output gains first";
        return result;
    }
    // An octave to each side, kept within 20 Hz to 20 kHz: a 30 Hz crossover is judged from 20 to
    // 60 Hz.
    const float low = std::max (20.0f, result.crossoverHz / 2.0f), high = std::min (20000.0f, result.crossoverHz * 2.0f);
    result.hz = logSpaced (low, high, spanPoints);

    std::vector<std::complex<float>> ways[2];
    for (float f : result.hz)
    {
        // Computed once per frequency; each candidate then only rotates these stored values.
        ways[0].push_back (a.responseAt (f) * dspResponse (dsp[0], f));
        ways[1].push_back (b.responseAt (f) * dspResponse (dsp[1], f));
    }

    // The unshifted sum is the score to beat. If no candidate does, the defaults stand: channel A,
    // nothing added, no flip.
    result.flatnessBeforeDb = flatness (ways[0], ways[1], result.hz, 0, 0.0f, false, &result.sumBefore);
    float best = result.flatnessBeforeDb;
    // Rounded, since the float quotient may fall just short of a whole number. 10 ms gives 1000
    // steps each way, so 2001 shifts with two polarities each. A negative maxShiftMs searches
    // nothing.
    const int steps = static_cast<int> (std::lround (maxShiftMs / delayStepMs));
    // Delay added to A for positive steps, to B for negative ones; the search order fixes ties.
    for (int step = -steps; step <= steps; ++step)
        for (bool flip : { false, true })
        {
            const int channel = step >= 0 ? 0 : 1;
            const float added = static_cast<float> (std::abs (step)) * delayStepMs;
            // The channel's existing delay counts towards the parameter's limit: at 295 ms only 5
            // ms more can be tried.
            if (dsp[channel].delayMs + added > maxDelayMs)
                continue;
            const float f = flatness (ways[0], ways[1], result.hz, channel, added, flip, nullptr);
            // The margin keeps rounding noise from replacing an earlier, equally good candidate.
            if (f < best - 1.0e-6f)
            {
                best = f;
                result.channel = channel;
                result.addedMs = added;
                result.flipped = flip;
            }
        }

    // Run again for the winner, this time to keep its curve.
    result.flatnessAfterDb = flatness (ways[0], ways[1], result.hz, result.channel, result.addedMs, result.flipped,
                                       &result.sumAfter);
    result.delayMs = dsp[result.channel].delayMs + result.addedMs;
    // Flipping toggles: a channel already inverted that gets flipped ends up normal.
    result.inverted = dsp[result.channel].inverted != result.flipped;
    result.ok = true;
    return result;
}

// Meant for a result whose ok is set, which is not checked here; a refused one would write 0 ms
// and normal polarity to channel A. The values are absolute, so applying the same result twice
// changes nothing more.
void applyAlign (const AlignResult& result, Croot& root)
{
    Cdelay& d = *root.channels[result.channel]->delay;
    d.del->setValue (result.delayMs);
    // The polarity parameter's positions are 0 and 180, not 0 and 1.
    d.pol->setPosition (result.inverted ? 180 : 0);
    if (result.levelsMatched)
        for (int c = 0; c < 2; ++c)
            root.channels[c]->xover->gain->gain->setValue (result.levels.gainDb[c]);
}

// Needs a successful result, because the frequency span is read from both ends of hz, which stays
// empty after a refusal. A mismatch under 0.05 dB would print as 0.0, so it is worded as intended
// instead.
std::vector<std::string> alignSummary (const AlignResult& result)
{
    const std::string name = result.channel == 0 ? "A" : "B";
    const auto& l = result.levels;
    std::vector<std::string> lines {
        "Level at the crossover: A " + fixed (l.levelDb[0], 1) + " dB, B " + fixed (l.levelDb[1], 1) + " dB ("
            + (std::fabs (l.mismatchDb) < 0.05f ? std::string ("as the crossover intends")
                                                : std::string (l.mismatchDb > 0.0f ? "A" : "B") + " "
                                                      + fixed (std::fabs (l.mismatchDb), 1) + " dB louder than the crossover intends")
            + ")",
    };
    if (result.levelsMatched)
        lines.push_back ("Levels matched: output gain A " + fixed (l.gainDb[0], 1) + " dB, B " + fixed (l.gainDb[1], 1) + " dB");
    const std::vector<std::string> alignment {
        "Crossover at " + fixed (result.crossoverHz, 0) + " Hz; flatness measured from "
            + fixed (result.hz.front(), 0) + " to " + fixed (result.hz.back(), 0) + " Hz",
        "Channel " + name + ": delay " + fixed (result.delayMs, 2) + " ms (" + fixed (result.addedMs, 2)
            + " ms added), polarity " + (result.inverted ? "inverted" : "normal")
            + (result.flipped ? " (flipped)" : ""),
        "Sum deviation before: " + fixed (result.flatnessBeforeDb, 2) + " dB RMS; after: "
            + fixed (result.flatnessAfterDb, 2) + " dB RMS",
    };
    lines.insert (lines.end(), alignment.begin(), alignment.end());
    return lines;
}
} // namespace measure
