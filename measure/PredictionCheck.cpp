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
    if (! (range.lowHz < range.highHz))
        return result;
    const auto points = logSpaced (range.lowHz, range.highHz, rangePointCount);
    double sum = 0.0;
    for (float hz : points)
    {
        const float predicted = speaker.levelAt (hz) + dspLevelDb (dsp, UnitPhase (hz));
        const float error = again.levelAt (hz) - predicted;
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
    const auto predicted = acousticSumDb (speakerA, speakerB, dspA, dspB, points);
    double sum = 0.0;
    for (std::size_t i = 0; i < points.size() && i < predicted.size(); ++i)
    {
        const float error = again.levelAt (points[i]) - predicted[i];
        sum += static_cast<double> (error) * error;
        result.maxDb = std::max (result.maxDb, std::fabs (error));
    }
    result.rmsDb = static_cast<float> (std::sqrt (sum / static_cast<double> (std::max<std::size_t> (1, points.size()))));
    return result;
}

std::string heldText (float rmsDb)
{
    char text[64];
    std::snprintf (text, sizeof (text), "the prediction held within %.1f dB", static_cast<double> (rmsDb));
    return text;
}
} // namespace measure
