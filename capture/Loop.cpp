#include "Loop.h"

#include <algorithm>

#include <cmath>
#include <cstdio>

namespace capture
{
measure::Measurement withoutProcessing (const measure::Measurement& measured, const measure::ChannelDsp& dsp,
                                        bool delayInPhase)
{
    measure::ChannelDsp divided = dsp;
    if (! delayInPhase)
        divided.delayMs = 0.0f;
    measure::Measurement speaker = measured;
    for (std::size_t i = 0; i < speaker.hz.size(); ++i)
    {
        const auto response = measure::dspResponse (divided, speaker.hz[i]);
        const float magnitude = std::max (std::abs (response), 1e-9f);
        speaker.db[i] -= 20.0f * std::log10 (magnitude);
        if (speaker.hasPhase && i < speaker.phaseDeg.size())
            speaker.phaseDeg[i] -= std::arg (response) * 180.0f / 3.14159265f;
    }
    if (speaker.hasPhase)
    {
        // Unwrapped again: the division may step by a turn where the processing's phase wraps.
        for (std::size_t i = 1; i < speaker.phaseDeg.size(); ++i)
            speaker.phaseDeg[i] += 360.0f * std::round ((speaker.phaseDeg[i - 1] - speaker.phaseDeg[i]) / 360.0f);
    }
    return speaker;
}

std::string measuredPathFor (const std::string& presetPath, int channel)
{
    const auto slash = presetPath.find_last_of ("/\\");
    const auto dot = presetPath.find_last_of ('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? presetPath.substr (0, dot) : presetPath;
    return stem + ".measured-" + (channel == 1 ? "B" : "A") + ".txt";
}
std::string measuredAgainPathFor (const std::string& presetPath, int channel)
{
    std::string path = measuredPathFor (presetPath, channel);
    return path.insert (path.size() - 5, "again-");
}
} // namespace capture
