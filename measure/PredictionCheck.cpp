/*
 * Compares a repeated measurement with the level calculated from the loudspeaker and its
 * processing, at logarithmically spaced frequencies, and puts the result into words. One channel
 * is predicted by adding its processing level in dB to the loudspeaker's level, two channels by
 * acousticSumDb. The level offset takes its span from sumRange, whereas the two deviation
 * functions get theirs from the caller. Nothing is kept between calls.
 */
#include "PredictionCheck.h"

#include "Align.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace measure
{
Deviation predictionDeviation (const Measurement& again, const Measurement& speaker,
                                        const ChannelDsp& dsp, FrequencyRange range)
{
    Deviation result;
    // Written as a negation so that a NaN limit is refused along with an empty or reversed range;
    // the caller then gets a default Deviation.
    if (! (range.lowHz < range.highHz))
        return result;
    const auto points = logSpaced (range.lowHz, range.highHz, rangePointCount);
    double sum = 0.0;
    for (float hz : points)
    {
        const float predicted = speaker.levelAt (hz) + dspLevelDb (dsp, UnitPhase (hz));
        const float error = again.levelAt (hz) - predicted;
        // Squaring keeps errors of opposite sign from cancelling: errors of 1 and -3 dB give a
        // maximum of 3 and an RMS of sqrt (10 / 2), about 2.24 dB.
        sum += static_cast<double> (error) * error;
        result.maxDb = std::max (result.maxDb, std::fabs (error));
    }
    result.rmsDb = static_cast<float> (std::sqrt (sum / static_cast<double> (points.size())));
    return result;
}

Deviation sumPredictionDeviation (const Measurement& again, const Measurement& speakerA,
                                           const Measurement& speakerB, const ChannelDsp& dspA,
                                           const ChannelDsp& dspB, FrequencyRange range)
{
    Deviation result;
    if (! (range.lowHz < range.highHz))
        return result;
    const auto points = logSpaced (range.lowHz, range.highHz, rangePointCount);
    // Two levels in dB cannot simply be added, as the phase between the channels decides whether
    // they reinforce or cancel; the whole list of points is therefore predicted in one call.
    const auto predicted = acousticSumDb (speakerA, speakerB, dspA, dspB, points);
    double sum = 0.0;
    for (std::size_t i = 0; i < points.size() && i < predicted.size(); ++i)
    {
        const float error = again.levelAt (points[i]) - predicted[i];
        sum += static_cast<double> (error) * error;
        result.maxDb = std::max (result.maxDb, std::fabs (error));
    }
    // The divisor is at least 1, so an empty list gives 0 dB and not a division by zero.
    result.rmsDb = static_cast<float> (std::sqrt (sum / static_cast<double> (std::max<std::size_t> (1, points.size()))));
    return result;
}

FrequencyRange sumRange (const Measurement& a, const Measurement& b)
{
    // The higher of the low ends and the lower of the high ends: spans of 20-20000 Hz and 80-12000
    // Hz give 80-12000 Hz. Measurements that do not overlap give low >= high, which callers must
    // test for.
    return { std::max (40.0f, std::max (a.lowestHz(), b.lowestHz())), std::min (16000.0f, std::min (a.highestHz(), b.highestHz())) };
}

// Averages target minus predicted sum, so the result is what to add to the sum: a target of 80 dB
// over a sum averaging 74 dB gives +6. Without a common span it is 0, which leaves the level as it
// is.
float sumLevelOffsetDb (const Measurement& a, const Measurement& b, const ChannelDsp& dspA, const ChannelDsp& dspB,
                        const Target& target)
{
    const auto range = sumRange (a, b);
    if (! (range.lowHz < range.highHz))
        return 0.0f;
    const auto points = logSpaced (range.lowHz, range.highHz, rangePointCount);
    const auto atPoints = acousticSumDb (a, b, dspA, dspB, points);
    double difference = 0.0;
    for (std::size_t i = 0; i < points.size() && i < atPoints.size(); ++i)
        difference += target.levelAt (points[i]) - atPoints[i];
    return static_cast<float> (difference / static_cast<double> (std::max<std::size_t> (1, points.size())));
}

std::string heldText (const Deviation& deviation)
{
    // snprintf cuts a longer text at this size and still terminates it.
    char text[160];
    const auto rms = static_cast<double> (deviation.rmsDb), most = static_cast<double> (deviation.maxDb);
    // Under a tenth of a decibel a second decimal, so a close match does not read "within 0.0 dB".
    if (deviation.rmsDb < 0.095f && deviation.maxDb < 0.095f)
        std::snprintf (text, sizeof (text), "matches the prediction within %.2f dB RMS (%.2f dB at most)", rms, most);
    else if (deviation.rmsDb < 1.0f)
        std::snprintf (text, sizeof (text), "matches the prediction within %.1f dB RMS (%.1f dB at most)", rms, most);
    else
        std::snprintf (text, sizeof (text),
                       "differs from the prediction by %.1f dB RMS (%.1f dB at most): the loudspeaker, the microphone or the room changed",
                       rms, most);
    return text;
}

// Compares with exact equality and no tolerance, so the smallest change of a coefficient counts as
// other processing. A new ChannelDsp field that alters the sound has to be added here too.
bool sameProcessing (const ChannelDsp& a, const ChannelDsp& b)
{
    const auto sameSections = [] (const BiquadSection* x, const BiquadSection* y, int count)
    {
        for (int i = 0; i < count; ++i)
            if (x[i].b0 != y[i].b0 || x[i].b1 != y[i].b1 || x[i].b2 != y[i].b2 || x[i].a1 != y[i].a1 || x[i].a2 != y[i].a2)
                return false;
        return true;
    };
    return sameSections (a.peq, b.peq, PEQ_BAND_COUNT) && sameSections (a.xover, b.xover, XOVER_SECTION_COUNT)
        && a.gainDb == b.gainDb && a.delayMs == b.delayMs && a.inverted == b.inverted
        && a.highPassHz == b.highPassHz && a.lowPassHz == b.lowPassHz;
}
} // namespace measure
