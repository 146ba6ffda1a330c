#include "Sweep.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>

namespace capture
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** 1 up to high, falling as a raised cosine (log frequency) to nothing at top. */
double topTaper (double hz, double high, double top)
{
    if (hz > high)
    {
        const double span = std::max (std::log2 (top / high), 0.05);
        const double x = std::log2 (hz / high) / span;
        return x >= 1.0 ? 0.0 : 0.5 * (1.0 + std::cos (pi * x));
    }
    return 1.0;
}
} // namespace

std::complex<double> lowCut (double hz)
{
    const std::complex<double> s (0.0, hz / lowCutHz);
    return s * s / (s * s + std::sqrt (2.0) * s + 1.0);
}

SweepPlan::SweepPlan (const SweepSettings& settings) : config (settings)
{
    const double fs = config.sampleRate;
    // The sweep goes on an eighth of an octave past the top it measures (as far as the rate allows),
    // so its faded end lies above it: ending at the top read 20 kHz 3 dB low.
    const double playedTopHz = std::min (config.endHz * std::pow (2.0, 1.0 / 8.0), 0.45 * fs);
    topHz = std::min (config.endHz, playedTopHz);
    const double f1 = config.startHz;
    start = static_cast<int> (std::lround (config.silenceSeconds * fs));
    length = static_cast<int> (std::lround (config.lengthSeconds * fs));
    tail = static_cast<int> (std::lround (config.tailSeconds * fs));

    // x(t) = sin (2 pi f1 L (e^(t/L) - 1)), L = T / ln (f2 / f1): equal time per octave.
    const double octaves = std::log2 (playedTopHz / f1);
    const double T = config.lengthSeconds;
    const double L = T / std::log (playedTopHz / f1);
    const double amplitude = std::pow (10.0, config.levelDbfs / 20.0);
    // Faded over the first sixth and the last twelfth of an octave, so neither end clicks.
    const int fadeIn = std::max (1, static_cast<int> (length * (1.0 / 6.0) / octaves));
    const int fadeOut = std::max (1, static_cast<int> (length * (1.0 / 12.0) / octaves));
    played.assign (static_cast<size_t> (start + length + tail), 0.0f);
    std::vector<double> sweep (static_cast<size_t> (length));
    for (int n = 0; n < length; ++n)
    {
        const double t = n / fs;
        double v = std::sin (2.0 * pi * f1 * L * (std::exp (t / L) - 1.0));
        if (n < fadeIn)
            v *= 0.5 * (1.0 - std::cos (pi * n / fadeIn));
        if (n >= length - fadeOut)
            v *= 0.5 * (1.0 - std::cos (pi * (length - 1 - n) / fadeOut));
        sweep[static_cast<size_t> (n)] = amplitude * v;
        played[static_cast<size_t> (start + n)] = static_cast<float> (amplitude * v);
    }

    size = RealFft::nextPowerOfTwo (length + tail);
    RealFft fft (size);
    std::vector<double> padded (static_cast<size_t> (size), 0.0);
    for (int n = 0; n < length; ++n)
        padded[static_cast<size_t> (n)] = static_cast<double> (played[static_cast<size_t> (start + n)]);
    const int bins = size / 2 + 1;
    std::vector<std::complex<double>> spectrum (static_cast<size_t> (bins));
    fft.forward (padded.data(), spectrum.data());
    power.resize (static_cast<size_t> (bins));
    double largest = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        power[static_cast<size_t> (k)] = std::norm (spectrum[static_cast<size_t> (k)]);
        largest = std::max (largest, power[static_cast<size_t> (k)]);
    }
    inverseBins.resize (static_cast<size_t> (bins));
    const double floor = 1e-8 * largest;
    for (int k = 0; k < bins; ++k)
    {
        const double hz = k * fs / size;
        const double taper = topTaper (hz, playedTopHz, 0.5 * fs);
        inverseBins[static_cast<size_t> (k)] = taper * lowCut (hz) * std::conj (spectrum[static_cast<size_t> (k)])
                                             / (power[static_cast<size_t> (k)] + floor);
    }
}
} // namespace capture
