#include "Analysis.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace capture
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** The recording from the sweep's first sample on, deconvolved into an impulse response of fftSize(). */
std::vector<double> deconvolve (const SweepPlan& plan, RealFft& fft, const float* input, int frameCount)
{
    const int n = plan.fftSize();
    std::vector<double> buffer (static_cast<size_t> (n), 0.0);
    const int first = plan.sweepStart();
    const int available = std::max (0, std::min (n, frameCount - first));
    for (int i = 0; i < available; ++i)
        buffer[static_cast<size_t> (i)] = input[first + i];
    std::vector<std::complex<double>> bins (static_cast<size_t> (n / 2 + 1));
    fft.forward (buffer.data(), bins.data());
    const auto& inverse = plan.inverse();
    for (size_t k = 0; k < bins.size(); ++k)
    {
        const auto a = bins[k], b = inverse[k];
        bins[k] = { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
    }
    fft.inverse (bins.data(), buffer.data());
    return buffer;
}

int loudestWithin (const std::vector<double>& h, int count)
{
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (std::fabs (h[static_cast<size_t> (i)]) > std::fabs (h[static_cast<size_t> (best)]))
            best = i;
    return best;
}

/** The peak's position to a fraction of a sample: a parabola through it and its neighbours. */
double refinedPeak (const std::vector<double>& h, int at)
{
    if (at <= 0 || at + 1 >= static_cast<int> (h.size()))
        return at;
    const double a = std::fabs (h[static_cast<size_t> (at - 1)]), b = std::fabs (h[static_cast<size_t> (at)]),
                 c = std::fabs (h[static_cast<size_t> (at + 1)]);
    const double denominator = a - 2.0 * b + c;
    return denominator < 0.0 ? at + 0.5 * (a - c) / denominator : at;
}

/** Where the direct sound rises through half its peak, walking back from the peak: lower, the swept band's
    own ringing (a fifth of the peak beside it) would be taken for the rise. */
double onsetBefore (const std::vector<double>& h, int peak)
{
    const double threshold = 0.5 * std::fabs (h[static_cast<size_t> (peak)]);
    for (int i = peak - 1; i >= 0; --i)
    {
        const double here = std::fabs (h[static_cast<size_t> (i)]);
        if (here < threshold)
        {
            const double next = std::fabs (h[static_cast<size_t> (i + 1)]);
            return i + (threshold - here) / std::max (next - here, 1e-30);
        }
    }
    return peak;
}

/** Where the response begins to build up: walking back from the peak, the last point still above a
    hundredth of it (40 dB down), at most maxBack samples back. */
int buildUpBefore (const std::vector<double>& h, int peak, int maxBack)
{
    const double threshold = 0.01 * std::fabs (h[static_cast<size_t> (peak)]);
    int i = peak;
    while (i > 0 && peak - i < maxBack && std::fabs (h[static_cast<size_t> (i - 1)]) >= threshold)
        --i;
    // A sample or two below the threshold within the build-up (a zero crossing) is not its start.
    while (i > 2 && peak - i < maxBack
           && std::max (std::fabs (h[static_cast<size_t> (i - 2)]), std::fabs (h[static_cast<size_t> (i - 3)])) >= threshold)
    {
        i -= 2;
        while (i > 0 && peak - i < maxBack && std::fabs (h[static_cast<size_t> (i - 1)]) >= threshold)
            --i;
    }
    return i;
}

/** Per-sample noise power density of the silence before the sweep (Welch, Hann, half overlap), per bin
    of a segmentLength-point transform; empty when the silence is too short to tell. */
std::vector<double> noiseDensity (const float* mic, int from, int to, int& segmentLength)
{
    segmentLength = 4096;
    while (segmentLength > 256 && segmentLength > to - from)
        segmentLength /= 2;
    if (to - from < segmentLength)
        return {};
    RealFft fft (segmentLength);
    std::vector<double> window (static_cast<size_t> (segmentLength)), buffer (window.size());
    double windowPower = 0.0;
    for (int i = 0; i < segmentLength; ++i)
    {
        window[static_cast<size_t> (i)] = 0.5 - 0.5 * std::cos (2.0 * pi * i / segmentLength);
        windowPower += window[static_cast<size_t> (i)] * window[static_cast<size_t> (i)];
    }
    std::vector<std::complex<double>> bins (static_cast<size_t> (segmentLength / 2 + 1));
    std::vector<double> density (bins.size(), 0.0);
    int segments = 0;
    for (int at = from; at + segmentLength <= to; at += segmentLength / 2, ++segments)
    {
        for (int i = 0; i < segmentLength; ++i)
            buffer[static_cast<size_t> (i)] = window[static_cast<size_t> (i)] * mic[at + i];
        fft.forward (buffer.data(), bins.data());
        for (size_t k = 0; k < bins.size(); ++k)
            density[k] += std::norm (bins[k]);
    }
    for (auto& d : density)
        d /= segments * windowPower;
    return density;
}

/** Log-spaced frequencies, more of them where the phase turns fast, so a reader that unwraps by the
    nearest turn reads it back as written. */
std::vector<double> frequencyGrid (double low, double high, const std::vector<double>& phase, double binHz)
{
    std::vector<double> grid;
    const int perOctave = 96;
    const int count = std::max (2, static_cast<int> (std::ceil (std::log2 (high / low) * perOctave)) + 1);
    auto phaseAt = [&] (double hz)
    {
        const double x = hz / binHz;
        const size_t k = std::min (static_cast<size_t> (x), phase.size() - 2);
        return phase[k] + (x - k) * (phase[k + 1] - phase[k]);
    };
    double previous = low;
    grid.push_back (low);
    for (int i = 1; i < count; ++i)
    {
        const double hz = low * std::pow (high / low, static_cast<double> (i) / (count - 1));
        const double turn = std::fabs (phaseAt (hz) - phaseAt (previous)) * 180.0 / pi;
        const int steps = std::min (64, static_cast<int> (std::ceil (turn / 90.0)));
        for (int s = 1; s < steps; ++s)
            grid.push_back (previous * std::pow (hz / previous, static_cast<double> (s) / steps));
        grid.push_back (hz);
        previous = hz;
    }
    return grid;
}

std::string bandText (double low, double high)
{
    return "from " + describeHz (low) + " to " + describeHz (high);
}
} // namespace

std::string leftOutComment (const std::vector<Analysis>& positions, double snrLimitDb)
{
    std::vector<std::pair<double, double>> bands;
    for (const auto& p : positions)
        bands.insert (bands.end(), p.invalidBands.begin(), p.invalidBands.end());
    if (bands.empty())
        return {};
    std::sort (bands.begin(), bands.end());
    std::string text = "left out, signal-to-noise below " + std::to_string (static_cast<int> (snrLimitDb)) + " dB:";
    double shownTo = 0.0;
    for (const auto& [low, high] : bands)
    {
        if (high <= shownTo)
            continue;
        text += " " + describeHz (std::max (low, shownTo)) + " - " + describeHz (high) + ",";
        shownTo = high;
    }
    text.pop_back();
    return text;
}

std::string calibrationGap (const measure::Measurement& calibration, const SweepSettings& sweep)
{
    const double tolerance = std::pow (2.0, 1.0 / 6.0);
    const double top = std::min (sweep.endHz, 20000.0);
    if (! calibration.empty() && calibration.lowestHz() <= sweep.startHz * tolerance && calibration.highestHz() >= top / tolerance)
        return {};
    return "covers " + (calibration.empty() ? std::string ("nothing")
                                            : describeHz (calibration.lowestHz()) + " to " + describeHz (calibration.highestHz()))
         + ", not the measured band " + describeHz (sweep.startHz) + " to " + describeHz (top);
}

std::string describeHz (double hz)
{
    char text[32];
    if (hz >= 1000.0)
        std::snprintf (text, sizeof (text), hz >= 9950.0 ? "%.0f kHz" : "%.1f kHz", hz / 1000.0);
    else
        std::snprintf (text, sizeof (text), "%.0f Hz", hz);
    return text;
}

Analysis analyse (const SweepPlan& plan, const float* mic, const float* reference, int frameCount,
                  const AnalysisOptions& options)
{
    Analysis result;
    const double fs = plan.rate();
    const int n = plan.fftSize();

    auto unusable = [&result] (std::string message)
    {
        result.problem = Problem::unusable;
        result.message = std::move (message);
        return result;
    };
    // A sample that is no number would pass every level check below (comparisons with NaN are false)
    // and come out as "nan" in the file.
    for (const float* input : { mic, reference })
        if (input != nullptr && ! std::all_of (input, input + frameCount, [] (float x) { return std::isfinite (x); }))
            return unusable (std::string (input == mic ? "The microphone" : "The reference")
                             + " input delivered samples that are not numbers (NaN or infinite): the device or its driver "
                               "is at fault. Nothing was measured.");

    float peak = 0.0f;
    for (int i = 0; i < frameCount; ++i)
        peak = std::max (peak, std::fabs (mic[i]));
    if (peak >= 0.999f)
    {
        result.problem = Problem::clipped;
        result.message = "The microphone input clipped (it reached full scale): lower the level or the input's gain, "
                         "then measure again.";
        return result;
    }
    if (peak < 1e-5f)
    {
        result.problem = Problem::noSignal;
        result.message = "No signal on the microphone input: check the input chosen, the cable and that the amplifier "
                         "plays.";
        return result;
    }

    if (reference != nullptr)
    {
        float referencePeak = 0.0f;
        for (int i = 0; i < frameCount; ++i)
            referencePeak = std::max (referencePeak, std::fabs (reference[i]));
        // Timed from a silent reference, the phase would carry the interface's whole latency.
        if (referencePeak < 1e-5f)
            return unusable ("No signal on the loop-back reference input"
                             + (options.referenceInput > 0 ? " (input " + std::to_string (options.referenceInput) + ")" : std::string())
                             + ": connect the output to it as a loop-back, or measure without a reference. Nothing was measured.");
    }

    RealFft transform (n); // both deconvolutions share its buffers
    const std::vector<double> h = deconvolve (plan, transform, mic, frameCount);
    // The direct sound comes back within the tail: later would mean the sweep's end was cut off.
    const int searched = std::min (n, plan.tailLength());
    const int loudest = loudestWithin (h, searched);
    result.directSamples = onsetBefore (h, loudest);
    // The sound and the response after it must have come back before the recording ended; else the
    // sweep's top is missing from the recording and the levels are wrong.
    const double windowAfterMs = options.gateMs > 0.0 ? options.gateMs : roomWindowMs;
    const int loudestAnywhere = loudestWithin (h, n);
    const double arrivedMs = 1000.0 * (loudestAnywhere >= searched ? loudestAnywhere : result.directSamples) / fs;
    const bool cameBackTooLate = loudestAnywhere >= searched || arrivedMs + windowAfterMs > 1000.0 * plan.tailLength() / fs;
    if (reference != nullptr)
    {
        const std::vector<double> r = deconvolve (plan, transform, reference, frameCount);
        result.referenceSamples = refinedPeak (r, loudestWithin (r, searched));
    }
    result.arrivalSamples = reference != nullptr ? result.referenceSamples : result.directSamples;
    // Said once the recording is known to hold a signal at all (noise alone peaks anywhere).
    auto lateRefusal = [&]
    {
        char text[240];
        std::snprintf (text, sizeof (text),
                       "The sound came back %.0f ms after the sweep left: with the %.0f ms of response after it, more than "
                       "the recording's %.1f s after the sweep holds. Check the interface's latency and the loop-back. "
                       "Nothing was measured.", arrivedMs, windowAfterMs, plan.tailLength() / fs);
        return unusable (text);
    };

    // The window: from a millisecond before the response begins to build up (the swept band's own
    // ringing) to the gate, or to roomWindowMs for the whole response. A low-passed response (a sub)
    // builds up over milliseconds before its half-peak onset: a window from just before the onset cut
    // that off (17 dB wrong at 90 Hz). With a reference, nothing acoustic comes before its arrival.
    const bool gated = options.gateMs > 0.0;
    const int pre = static_cast<int> (std::lround (0.001 * fs));
    const int onset = static_cast<int> (std::floor (buildUpBefore (h, loudest, static_cast<int> (0.03 * fs))));
    const int begin = reference != nullptr
                          ? std::max (0, std::min (static_cast<int> (std::floor (result.referenceSamples)), onset - pre))
                          : std::max (0, onset - pre);
    const double afterMs = gated ? options.gateMs : roomWindowMs;
    const int end = std::min (n, static_cast<int> (std::ceil (result.directSamples + afterMs * 0.001 * fs)));
    const int length = std::max (1, end - begin);
    const int fadeIn = std::max (1, onset - begin);
    const int fadeOut = std::max (1, static_cast<int> ((end - onset) * (gated ? 0.2 : 0.1)));
    const int m = std::max (65536, RealFft::nextPowerOfTwo (2 * length));
    std::vector<double> segment (static_cast<size_t> (m), 0.0);
    double windowPower = 0.0;
    for (int i = 0; i < length; ++i)
    {
        double w = 1.0;
        if (i < fadeIn)
            w = 0.5 - 0.5 * std::cos (pi * i / fadeIn);
        if (i >= length - fadeOut)
            w *= 0.5 - 0.5 * std::cos (pi * (length - i) / fadeOut);
        segment[static_cast<size_t> (i)] = w * h[static_cast<size_t> (begin + i)];
        windowPower += w * w;
    }
    RealFft fft (m);
    std::vector<std::complex<double>> bins (static_cast<size_t> (m / 2 + 1));
    fft.forward (segment.data(), bins.data());
    const double binHz = fs / m;
    // Referred to the arrival: a pure delay from there on reads as no phase at all.
    const double shift = result.arrivalSamples - begin;
    for (size_t k = 0; k < bins.size(); ++k)
        bins[k] *= std::polar (1.0, 2.0 * pi * static_cast<double> (k) * shift / m);

    result.validFromHz = gated ? std::max (3000.0 / options.gateMs, plan.settings().startHz) : plan.settings().startHz;
    result.validToHz = plan.endHz();

    // Signal-to-noise ratio per third of an octave: the windowed response against the noise of the
    // silence as the deconvolution and the window pass it.
    int noiseLength = 0;
    const int silence = plan.silenceLength();
    const std::vector<double> density = noiseDensity (mic, silence / 4, std::min (silence, frameCount), noiseLength);
    if (! density.empty())
    {
        struct Band { double low, high, signal, noise; };
        std::vector<Band> bands;
        for (int i = -30; i <= 13; ++i)
        {
            const double centre = 1000.0 * std::pow (2.0, i / 3.0);
            const double low = std::max (centre * std::pow (2.0, -1.0 / 6.0), result.validFromHz);
            const double high = std::min (centre * std::pow (2.0, 1.0 / 6.0), result.validToHz);
            if (high <= low * 1.01)
                continue;
            Band band { low, high, 0.0, 0.0 };
            int count = 0;
            for (auto k = static_cast<size_t> (std::ceil (low / binHz)); k <= static_cast<size_t> (high / binHz) && k < bins.size(); ++k, ++count)
            {
                const double hz = k * binHz;
                const double sweep = plan.sweepPower()[std::min (plan.sweepPower().size() - 1, static_cast<size_t> (std::lround (hz * n / fs)))];
                const double noiseBin = hz * noiseLength / fs;
                const size_t j = std::min (static_cast<size_t> (noiseBin), density.size() - 2);
                const double p = density[j] + (noiseBin - j) * (density[j + 1] - density[j]);
                band.signal += std::norm (bins[k]);
                band.noise += windowPower * p / std::max (sweep, 1e-300);
            }
            if (count > 0)
                bands.push_back (band);
        }
        double loudest = 0.0, signalSum = 0.0, noiseSum = 0.0;
        for (const auto& b : bands)
        {
            loudest = std::max (loudest, b.signal / (b.high - b.low));
            signalSum += b.signal;
            noiseSum += b.noise;
        }
        if (noiseSum > 0.0 && signalSum < 10.0 * noiseSum)
        {
            result.problem = Problem::noSignal;
            result.message = "No signal on the microphone input above the noise: check the input chosen, the cable and "
                             "that the amplifier plays.";
            return result;
        }
        if (cameBackTooLate)
            return lateRefusal();
        double worst = 1e9, lowHz = 0.0, highHz = 0.0;
        for (const auto& b : bands)
        {
            const double density = b.signal / (b.high - b.low);
            const double snr = b.noise > 0.0 ? 10.0 * std::log10 (b.signal / b.noise) : 200.0;
            if (snr >= options.snrLimitDb)
            {
                worst = std::min (worst, snr);
                continue;
            }
            // Below the limit where the loudspeaker plays (within 10 dB of its loudest band) the
            // measurement is refused; elsewhere (a woofer's top, a tweeter's bottom, the band its
            // crossover takes away) those frequencies are left out, not divided up into noise.
            if (density >= loudest * 0.1)
            {
                worst = std::min (worst, snr);
                if (lowHz == 0.0)
                    lowHz = b.low;
                highHz = b.high;
            }
            else if (! result.invalidBands.empty() && result.invalidBands.back().second >= b.low * 0.999)
                result.invalidBands.back().second = b.high;
            else
                result.invalidBands.push_back ({ b.low, b.high });
        }
        result.worstSnrDb = worst;
        if (lowHz > 0.0)
        {
            char text[64];
            std::snprintf (text, sizeof (text), " (%.0f dB at its lowest)", worst);
            result.problem = Problem::lowSnr;
            result.message = "The signal-to-noise ratio is below " + std::to_string (static_cast<int> (options.snrLimitDb))
                           + " dB " + bandText (lowHz, highHz) + text
                           + ": raise the level, lengthen the sweep or make the room quieter.";
            result.invalidBands.clear();
            return result;
        }
    }

    if (cameBackTooLate)
        return lateRefusal();

    // Level (smoothed in power) and phase (unwrapped over the dense bins) at the measurement's frequencies.
    std::vector<double> cumulative (bins.size() + 1, 0.0), phase (bins.size(), 0.0);
    for (size_t k = 0; k < bins.size(); ++k)
    {
        cumulative[k + 1] = cumulative[k] + std::norm (bins[k]);
        phase[k] = k == 0 ? std::arg (bins[0]) : phase[k - 1] + std::arg (bins[k] * std::conj (bins[k - 1]));
    }
    const std::vector<double> grid = frequencyGrid (result.validFromHz, result.validToHz, phase, binHz);
    auto& out = result.measurement;
    out.hasPhase = true;
    const double half = options.smoothingOctaves > 0.0 ? std::pow (2.0, options.smoothingOctaves / 2.0) : 1.0;
    for (double hz : grid)
    {
        if (std::any_of (result.invalidBands.begin(), result.invalidBands.end(),
                         [hz] (const auto& band) { return hz >= band.first && hz <= band.second; }))
            continue;
        const double x = hz / binHz;
        const size_t k = std::min (static_cast<size_t> (x), bins.size() - 2);
        const double t = x - k;
        double power = (1.0 - t) * std::norm (bins[k]) + t * std::norm (bins[k + 1]);
        const auto lo = static_cast<size_t> (std::ceil (hz / half / binHz));
        const auto hi = std::min (bins.size() - 1, static_cast<size_t> (hz * half / binHz));
        if (hi > lo)
            power = (cumulative[hi + 1] - cumulative[lo]) / static_cast<double> (hi - lo + 1);
        const auto cut = lowCut (hz);
        double db = 10.0 * std::log10 (std::max (power, 1e-30) / std::norm (cut));
        double degrees = (phase[k] + t * (phase[k + 1] - phase[k]) - std::arg (cut)) * 180.0 / pi;
        if (options.calibration != nullptr && ! options.calibration->empty())
        {
            db -= options.calibration->levelAt (static_cast<float> (hz));
            degrees -= options.calibration->phaseAt (static_cast<float> (hz));
        }
        out.hz.push_back (static_cast<float> (hz));
        out.db.push_back (static_cast<float> (db));
        out.phaseDeg.push_back (static_cast<float> (degrees));
    }

    const int kept = std::min (n, end + static_cast<int> (fs * 0.2));
    result.impulse.assign (h.begin(), h.begin() + kept);
    return result;
}

measure::Measurement averagePositions (const std::vector<measure::Measurement>& positions)
{
    if (positions.size() == 1)
        return positions.front();
    measure::Measurement average;
    if (positions.empty())
        return average;
    const auto& first = positions.front();
    average.hasPhase = std::all_of (positions.begin(), positions.end(), [] (const auto& p) { return p.hasPhase; });
    for (size_t i = 0; i < first.hz.size(); ++i)
    {
        const float hz = first.hz[i];
        // A frequency one position left out (below its noise) is left out of the average too.
        if (! std::all_of (positions.begin(), positions.end(), [hz] (const auto& p) { return p.covers (hz); }))
            continue;
        double power = 0.0;
        std::complex<double> sum;
        for (const auto& p : positions)
        {
            const double level = std::pow (10.0, p.levelAt (hz) / 20.0);
            power += level * level;
            sum += std::polar (level, p.phaseAt (hz) * pi / 180.0);
        }
        average.hz.push_back (hz);
        average.db.push_back (static_cast<float> (10.0 * std::log10 (power / positions.size())));
        if (average.hasPhase)
        {
            double degrees = std::arg (sum) * 180.0 / pi;
            if (! average.phaseDeg.empty())
                degrees += 360.0 * std::round ((average.phaseDeg.back() - degrees) / 360.0);
            average.phaseDeg.push_back (static_cast<float> (degrees));
        }
    }
    return average;
}

measure::MeasurementRead readCalibrationFile (const std::string& path)
{
    measure::MeasurementRead read = measure::readMeasurementFile (path);
    if (read.ok || read.unreadable)
        return read;
    // Calibration files begin with a line of their own ("Sens Factor =-.7dB, SERNO: 1234"): read without it.
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    const auto firstLineEnd = content.find ('\n');
    if (firstLineEnd == std::string::npos)
        return read;
    const std::string first = content.substr (0, firstLineEnd);
    if (first.find ('"') == std::string::npos && first.find ("Sens") == std::string::npos && first.find ('=') == std::string::npos)
        return read;
    return measure::readMeasurementText (content.substr (firstLineEnd + 1), path);
}
} // namespace capture
