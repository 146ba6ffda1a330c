/*
 * Divides the processing out of a measurement made through it, judges whether a measurement fits
 * its channel's crossover, and names the files kept beside a preset. processingMismatch puts a
 * misfit into words; markedMismatch finds the line that begins with mismatchMark in a
 * measurement's text and gives back the words after it. Both use an empty string for "nothing
 * wrong", so their callers can test the result alone. The path functions only build names and
 * touch no file.
 */
#include "Loop.h"

#include "Analysis.h"
#include "presets/PresetFile.h"

#include <algorithm>
#include <vector>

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
        // The floor of 1e-9 (-180 dB) keeps the logarithm finite where the processing lets nothing
        // through; the level then rises by 180 dB at most.
        const float magnitude = std::max (std::abs (response), 1e-9f);
        speaker.db[i] -= 20.0f * std::log10 (magnitude);
        if (speaker.hasPhase && i < speaker.phaseDeg.size())
            speaker.phaseDeg[i] -= std::arg (response) * 180.0f / 3.14159265f;
    }
    // Goes upwards because each point is compared with its already corrected neighbour: after 170,
    // a -175 gives round (345 / 360) = 1 turn and becomes 185.
    if (speaker.hasPhase)
    {
        // Unwrapped again: the division may step by a turn where the processing's phase wraps.
        for (std::size_t i = 1; i < speaker.phaseDeg.size(); ++i)
            speaker.phaseDeg[i] += 360.0f * std::round ((speaker.phaseDeg[i - 1] - speaker.phaseDeg[i]) / 360.0f);
    }
    return speaker;
}

const char* const mismatchMark = "Attached although it does not fit the channel's processing:";

std::string processingMismatch (const measure::Measurement& measured, const measure::ChannelDsp& dsp)
{
    std::vector<float> pass, stop;
    float stopHz = 0.0f;
    for (size_t i = 0; i < measured.hz.size(); ++i)
    {
        const float hz = measured.hz[i];
        if (hz < 20.0f || hz > 20000.0f)
            continue;
        // Points between -20 and -3 dB, on the crossover's slope, count for neither side.
        const float crossover = measure::xoverShapeDb (dsp, UnitPhase (hz));
        if (crossover >= -3.0f)
            pass.push_back (measured.db[i]);
        else if (crossover <= -20.0f)
        {
            stop.push_back (measured.db[i]);
            stopHz = stop.size() == 1 ? hz : stopHz;
        }
    }
    // A few points only (a crossover barely inside the measured band) say nothing either way.
    if (pass.size() < 10 || stop.size() < 10)
        return {};
    // Takes a copy, since nth_element reorders what it is given. v must not be empty, which the
    // counts checked above ensure.
    auto median = [] (std::vector<float> v)
    {
        std::nth_element (v.begin(), v.begin() + static_cast<long> (v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // Medians keep a few peaks or dips from deciding. Pass 80 dB against stop 74 dB is a gap of 6
    // and gives a reason; stop 65 dB makes it 15 and fits.
    const float gap = median (pass) - median (stop);
    if (gap >= 10.0f)
        return {};
    char text[240];
    std::snprintf (text, sizeof (text),
                   "it has energy where this channel's crossover takes 20 dB or more away (only %.1f dB below its pass "
                   "band, from %s on): it most likely played through another output, into the other channel.",
                   static_cast<double> (gap), describeHz (stopHz).c_str());
    return text;
}

std::string markedMismatch (const std::string& path)
{
    std::string text;
    if (presetfile::readContentLimited (juce::File (juce::String::fromUTF8 (path.c_str())), measure::maxMeasurementBytes, text)
        != presetfile::ReadStatus::ok)
        return {};
    const auto at = text.find (std::string ("* ") + mismatchMark);
    if (at == std::string::npos)
        return {};
    const auto from = at + 2 + std::string (mismatchMark).size();
    const auto end = text.find ('\n', from);
    std::string reason = text.substr (from, end == std::string::npos ? std::string::npos : end - from);
    while (! reason.empty() && (reason.front() == ' ' || reason.back() == '\r'))
        reason.erase (reason.front() == ' ' ? reason.begin() : reason.end() - 1);
    // Empty means unmarked, so a mark with no words after it still has to return some text.
    return reason.empty() ? std::string ("marked") : reason;
}

std::string measuredPathFor (const std::string& presetPath, int channel)
{
    const auto slash = presetPath.find_last_of ("/\\");
    const auto dot = presetPath.find_last_of ('.');
    // A dot before the last slash belongs to a folder: "my.dir/Stage" is kept whole.
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? presetPath.substr (0, dot) : presetPath;
    return stem + ".measured-" + (channel == 1 ? "B" : "A") + ".txt";
}
std::string measuredAgainPathFor (const std::string& presetPath, int channel)
{
    std::string path = measuredPathFor (presetPath, channel == 1 ? 1 : 0);
    // Five from the end is just before the letter in "A.txt"; for bothWays the B then goes in four
    // from the end, giving "again-AB.txt". Both offsets rely on measuredPathFor ending in one
    // letter and ".txt".
    path.insert (path.size() - 5, "again-");
    return channel == bothWays ? path.insert (path.size() - 4, "B") : path;
}

std::string untitledPresetPath()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tessaro").getChildFile ("Untitled.kdp").getFullPathName().toStdString();
}
} // namespace capture
